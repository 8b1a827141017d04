/*
 * Lists a site's command files and turns one of them into a job ready to hand over.
 * ReadOutboundJob goes from the command file's name to its "S" lines, from these to the data and
 * execute files, and from the execute file to the recipients, and stops with a reason at the first
 * step that fails. The listings match by pattern alone, so a listed file may still be refused
 * there. ReadFromLine works apart from this, on an open data file.
 */
#include "bridge/outbound_jobs.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "common/files.h"
#include "common/text.h"
#include "gateway/sources/uucp_toss.h"

namespace zk {

namespace {

constexpr size_t kMaxCommandFile = 4096;
// A "From " line whose end lies beyond these bytes counts as absent.
constexpr size_t kMaxFromLine = 1024;

// The times are read once, before sorting, so a file that changes meanwhile cannot upset the
// comparison. A file whose time cannot be read sorts first; equal times fall back to the path.
std::vector<std::string> ByAge(std::vector<std::string> paths) {
  std::vector<std::pair<std::filesystem::file_time_type, std::string>> dated;
  for (std::string& p : paths) {
    std::error_code ec;
    auto t = std::filesystem::last_write_time(p, ec);
    dated.emplace_back(ec ? std::filesystem::file_time_type::min() : t, std::move(p));
  }
  std::sort(dated.begin(), dated.end());
  std::vector<std::string> out;
  for (auto& d : dated) out.push_back(std::move(d.second));
  return out;
}

// "PGHHHH.CMD" in any letter case.
bool IsJobName(const std::string& name, char* grade) {
  // The length test comes first and makes the fixed indexes below valid. What follows the dot is
  // not compared, so PM0001.CLM passes as well as PM0001.CMD.
  if (name.size() != 10 || (name[0] != 'P' && name[0] != 'p') || name[6] != '.') return false;
  char g = name[1];
  if (!((g >= 'A' && g <= 'Z') || (g >= 'a' && g <= 'z'))) return false;
  for (int i = 2; i < 6; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  *grade = static_cast<char>(std::toupper(static_cast<unsigned char>(g)));
  return true;
}

// A bare file name of the directory.
bool IsLocalName(const std::string& name) {
  // The leading dot rules out "." and ".." as well as hidden files.
  if (name.empty() || name[0] == '.' || name.size() > 64) return false;
  for (char c : name) {
    // Without the cast, bytes above 0x7F would be negative where char is signed and would fail as
    // control characters.
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= ' ' || u == 0x7F || c == '/' || c == '\\' || c == '*' || c == '?') return false;
  }
  return true;
}

// A file longer than the limit is cut there and still counts as read.
bool ReadSmallFile(const std::string& path, size_t limit, std::string* text) {
  File file;
  if (!OpenFile(file, path, "R", 1, kReadDenyNone)) return false;
  text->assign(limit, '\0');
  text->resize(file.ReadBytes(text->data(), text->size()));
  return true;
}

}  // namespace

std::vector<std::string> ListCommandFiles(const std::string& dir) {
  return ByAge(FindFiles(dir + "P*." + kCommandExtension, FindKind::kFiles));
}

std::vector<std::string> ListClaimFiles(const std::string& dir) {
  return FindFiles(dir + "P*." + kClaimExtension, FindKind::kFiles);
}

std::string WithExtension(const std::string& path, const std::string& extension) {
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a directory: in "/s/a.b/PM0001" the dot is at 4 and the
  // slash at 6, so the extension is appended.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return path + "." + extension;
  }
  return path.substr(0, dot + 1) + extension;
}

// On false the job keeps what was filled in before the failing step, so its fields are complete
// only after true.
bool ReadOutboundJob(const std::string& command_path, OutboundJob* job, std::string* reason) {
  *job = OutboundJob();
  job->command_path = command_path;
  std::string dir = DirPart(command_path);
  if (!IsJobName(command_path.substr(dir.size()), &job->grade)) {
    *reason = "not a job name";
    return false;
  }
  std::string text;
  if (!ReadSmallFile(command_path, kMaxCommandFile, &text)) {
    *reason = "cannot read it";
    return false;
  }
  std::string data_name, execute_name;
  size_t pos = 0;
  while (pos < text.size()) {
    // A CR LF pair yields an empty line between the two characters, which the test for "S" skips.
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    std::string rest = Trim(std::string_view(text).substr(pos, end - pos));
    pos = end + 1;
    std::string word, local, remote, tail;
    SplitFirstWord(rest, &word, &tail);
    if (word != "S") continue;
    SplitFirstWord(tail, &local, &tail);
    SplitFirstWord(tail, &remote, &tail);
    // The remote name tells the kind of file, the local name is what gets opened: "S PM0001.Dat
    // D.abc" sets data_name to PM0001.Dat. If a kind occurs twice, the last line wins.
    if (remote.starts_with("D.")) data_name = local;
    if (remote.starts_with("X.")) execute_name = local;
  }
  if (data_name.empty() || execute_name.empty()) {
    *reason = "no data and execute file named";
    return false;
  }
  // Checked before the names are joined to dir, since a "/" in one would lead out of it.
  if (!IsLocalName(data_name) || !IsLocalName(execute_name)) {
    *reason = "a file name outside the spool directory";
    return false;
  }
  job->data_path = ResolveName(dir + data_name);
  job->execute_path = ResolveName(dir + execute_name);
  if (!FileExists(job->data_path) || !FileExists(job->execute_path)) {
    *reason = "data or execute file missing";
    return false;
  }
  std::string execute;
  if (!ReadSmallFile(job->execute_path, kMaxExecuteFile, &execute)) {
    *reason = "cannot read " + job->execute_path;
    return false;
  }
  ExecuteFile parsed = ParseExecuteFile(execute);
  job->news = parsed.news;
  if (!job->news) {
    std::string rest = parsed.recipients;
    while (true) {
      std::string word, tail;
      SplitFirstWord(rest, &word, &tail);
      if (word.empty()) break;
      job->recipients.push_back(word);
      rest = tail;
    }
    if (job->recipients.empty()) {
      *reason = "neither an rmail job with recipients nor an rnews job";
      return false;
    }
  }
  return true;
}

FromLine ReadFromLine(int fd) {
  FromLine from;
  std::string head(kMaxFromLine, '\0');
  // pread leaves the descriptor's file position where the caller had it.
  ssize_t got = pread(fd, head.data(), head.size(), 0);
  if (got <= 0) return from;
  head.resize(static_cast<size_t>(got));
  if (!head.starts_with("From ")) return from;
  size_t end = head.find('\n');
  if (end == std::string::npos) return from;
  std::string word, tail;
  SplitFirstWord(head.substr(5, end - 5), &word, &tail);
  // The MTA wants a domain address: "host!user@domain" gives the address
  // after the last "!", a single hop "domain!user" gives user@domain.
  size_t bang = word.rfind('!');
  if (bang != std::string::npos) {
    if (word.find('@', bang) != std::string::npos) {
      word = word.substr(bang + 1);
    } else if (word.find('!') == bang && word.find('@') == std::string::npos && bang > 0 &&
               bang + 1 < word.size()) {
      // Both sides of the "!" must hold text, so "!joe" and "joe!" stay as they are.
      word = word.substr(bang + 1) + "@" + word.substr(0, bang);
    }
  }
  from.sender = word;
  // For "From a!b!joe 26 Dec" the LF is at 19 and the next line at 20. Any complete "From " line
  // gives at least 6, even one without a sender, so 0 means there was none.
  from.next_line = static_cast<long>(end + 1);
  return from;
}

}  // namespace zk
