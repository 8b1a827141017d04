/*
 * Turns the name a remote system gave a job's data file into a local spool file name. The name is
 * checked first, then shortened, and a lookup in the directory decides between the short name and
 * one built from the execute file. An empty string reports every refusal.
 */
#include "gateway/message/spool_file_name.h"

#include <algorithm>

#include "common/files.h"
#include "common/text.h"

namespace zk {

namespace {

constexpr size_t kMaxGivenName = 80;
constexpr size_t kKeptCharacters = 7;
constexpr size_t kCaseBits = 5;

bool SafeRemoteName(std::string_view name) {
  if (name.find("..") != std::string_view::npos) return false;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == '*' || c == '?') return false;
  }
  return true;
}

size_t SharedPrefix(std::string_view a, std::string_view b) {
  size_t n = 0;
  while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
  return n;
}

std::string_view Last(std::string_view text, size_t n) {
  return text.size() > n ? text.substr(text.size() - n) : text;
}

}  // namespace

std::string SpoolFileName(std::string_view spool_dir, std::string_view execute_name,
                          std::string_view given_name, std::string_view remote_site,
                          std::string_view own_site) {
  if (!(given_name.starts_with("D.") || given_name.starts_with("X."))) return "";
  if (!SafeRemoteName(given_name)) return "";
  // The prefix test above ensures two characters, so substr cannot throw. The cut comes before the
  // site name is dropped, so that name counts towards the 80.
  std::string_view part = given_name.substr(2, kMaxGivenName);
  if (part.empty()) return "";

  size_t shared = std::max(SharedPrefix(part, remote_site), SharedPrefix(part, own_site));
  part.remove_prefix(shared);

  unsigned bits = 0;
  // Must read the letters before UpperCase below: "AbCdE" gives 01010, or 10, hence 'A'. Shorter
  // names leave the leading bits 0, so "ab" gives 3.
  for (char c : Last(part, kCaseBits)) bits = bits * 2 + (c >= 'a' && c <= 'z' ? 1 : 0);
  char mark = static_cast<char>(bits < 10 ? '0' + bits : 'A' + (bits - 10));
  std::string candidate =
      UpperCase(std::string(1, mark) + std::string(Last(part, kKeptCharacters)) + "." +
                std::string(1, given_name[0]));

  std::string dir(spool_dir);
  if (!dir.empty() && dir.back() != '/') dir += '/';
  if (FileExists(dir + candidate)) return candidate;

  // Without a '/', rfind gives npos and npos + 1 wraps to 0, keeping the whole name.
  std::string_view own = execute_name.substr(execute_name.rfind('/') + 1);
  size_t dot = own.rfind('.');
  if (dot == std::string_view::npos) return "";
  return std::string(own.substr(0, dot + 1)) + "D";
}

}  // namespace zk
