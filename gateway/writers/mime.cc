/*
 * Builds the MIME headers and boundary lines of a multipart message and writes files into it as
 * base64 parts. MimeText supplies the text pieces, and new boundaries draw on one generator shared
 * by the whole process. WriteBase64Part puts a part header in front of the data and encodes it
 * through EncodeGroup, as Base64 does for text in memory. A source that cannot be read gives
 * false, while a failed write to the target throws.
 */
#include "gateway/writers/mime.h"

#include <algorithm>
#include <array>
#include <random>

#include "common/fatal.h"

namespace zk {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kBoundaryDigits = 20;
constexpr size_t kReadBlock = 512;
constexpr int kDiskWriteError = 101;

// minstd_rand is defined to the last bit by the standard, so the sequence
// is the same with every compiler and library.
std::minstd_rand& Generator() {
  static std::minstd_rand generator;
  return generator;
}

void Put(File& target, std::string_view text) {
  if (!target.WriteBytes(text.data(), text.size())) {
    throw RuntimeError(kDiskWriteError, "WriteBase64Part");
  }
}

// The name ends up between quotes in a header line, where a quote, backslash or line break would
// upset the syntax: a"b.txt becomes a_b.txt.
std::string SafeFileName(std::string_view name) {
  std::string safe(name);
  for (char& c : safe) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\' || u < 32 || u == 127) c = '_';
  }
  return safe;
}

// Takes one to three bytes and gives four characters, with "=" for each missing byte: "Ma" becomes
// "TWE=".
void EncodeGroup(const unsigned char* in, size_t n, std::string* out) {
  uint32_t v = static_cast<uint32_t>(in[0]) << 16;
  if (n > 1) v |= static_cast<uint32_t>(in[1]) << 8;
  if (n > 2) v |= in[2];
  out->push_back(kAlphabet[(v >> 18) & 63]);
  out->push_back(kAlphabet[(v >> 12) & 63]);
  out->push_back(n > 1 ? kAlphabet[(v >> 6) & 63] : '=');
  out->push_back(n > 2 ? kAlphabet[v & 63] : '=');
}

}  // namespace

std::string MimeText(int kind, std::string_view boundary, std::string_view file_name) {
  std::string b(boundary);
  switch (kind) {
    case kMimeMultipartHeader:
      return "Mime-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"" + b + "\"\n";
    case kMimeNewBoundary: {
      // The base64 alphabet has no "-", so no line of encoded data can be taken for this boundary.
      std::string digits = "-";
      for (int i = 0; i < kBoundaryDigits; ++i) {
        digits.push_back(static_cast<char>('0' + Generator()() % 10));
      }
      return digits + "zk";
    }
    case kMimeFilePartHeader:
      return "--" + b + "\nContent-Type: application/octet-stream; name=\"" +
             SafeFileName(file_name) + "\"\nContent-Transfer-Encoding: base64\n";
    case kMimeBoundaryLine:
      return "--" + b;
    case kMimeTextPartHeader:
      return "--" + b + "\nContent-Type: text/plain; charset=US-ASCII\n";
    default:
      return {};
  }
}

// Puts the generator back to its default seed, after which the same boundaries come again in the
// same order.
void ResetMimeBoundaries() { Generator().seed(); }

std::string Base64(std::string_view data) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  for (size_t i = 0; i < data.size(); i += 3) {
    EncodeGroup(p + i, std::min<size_t>(3, data.size() - i), &out);
  }
  return out;
}

bool WriteBase64Part(File& target, std::string_view path, std::string_view boundary,
                     std::string_view line_end) {
  File source;
  // The source is opened before anything is written, so a file that cannot be opened leaves the
  // target unchanged.
  if (!OpenFile(source, path, "R", 1, kReadDenyNone)) return false;
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The first line end puts the boundary at the start of a line; the last makes the empty line
  // that closes the part's headers.
  Put(target, "\n" + MimeText(kMimeFilePartHeader, boundary, name) + "\n");

  std::array<unsigned char, kReadBlock> block;
  // Carries bytes from one block to the next: 512 is 170 groups of three and two bytes over, and
  // padding may stand only at the end of the data.
  unsigned char pending[3];
  size_t pending_count = 0;
  std::string line;
  auto flush_line = [&]() {
    line.append(line_end);
    Put(target, line);
    line.clear();
  };
  while (true) {
    size_t n = source.ReadBytes(block.data(), block.size());
    // A part cut short by a read error must not pass for the file.
    if (source.last_error() != 0) {
      CloseFile(source);
      return false;
    }
    if (n == 0) break;
    for (size_t i = 0; i < n; ++i) {
      pending[pending_count++] = block[i];
      if (pending_count == 3) {
        EncodeGroup(pending, 3, &line);
        pending_count = 0;
        if (line.size() >= kBase64LineLength) flush_line();
      }
    }
  }
  CloseFile(source);
  // One or two bytes left over make the padded last group. An empty file gives a part with headers
  // and no data lines.
  if (pending_count > 0) EncodeGroup(pending, pending_count, &line);
  if (!line.empty()) flush_line();
  return true;
}

}  // namespace zk
