/*
 * Builds UUCP jobs in a site's spool directory, each made of a data file, an execute file and a
 * command file that share one base name. CreateUucpJob opens all three and fills the last two;
 * SendMailByUucp then has WriteMailJob put the message into the data file and closes them.
 * Refusals come back as false, while a failed write travels up as the RuntimeError thrown by Put,
 * and both paths delete the files made so far. The region functions copy or measure text read
 * straight from the source file, with line ends converted.
 */
#include "gateway/routing/uucp_jobs.h"

#include <unistd.h>

#include <array>

#include "common/fatal.h"
#include "common/text.h"
#include "gateway/message/address_conversion.h"
#include "gateway/routing/mime.h"

namespace zk {

namespace {

constexpr size_t kRegionBlock = 1024;
constexpr size_t kMaxExecuteBlock = 255;

void Put(File& file, std::string_view text, const char* where) {
  if (!file.WriteBytes(text.data(), text.size())) throw RuntimeError(kDiskWriteError, where);
}

void CrToLf(TextBuffer& buffer) {
  char* p = buffer.data();
  for (size_t i = 0; i < buffer.size(); ++i) {
    if (p[i] == '\r') p[i] = '\n';
  }
}

// The recipient goes into a line of the execute file, where a CR or LF would begin a new line. The
// unsigned cast keeps bytes from 128 up, which a signed char would make negative.
std::string WithoutControls(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 32 && c != 127) out.push_back(c);
  }
  return out;
}

// Reads the region block by block; `sink` gets each converted block.
template <typename Sink>
uint32_t TransferRegion(int fd, uint32_t first, uint32_t end, bool to_lf, Sink sink) {
  // CR LF, a lone CR and a lone LF each come out as one line end: with to_lf, "a\r\nb" gives
  // "a\nb" and adds 3. The result counts the bytes handed to sink, so a read that ends early gives
  // a smaller count and no error.
  uint32_t written = 0;
  if (end <= first || lseek(fd, first, SEEK_SET) < 0) return 0;
  std::array<char, kRegionBlock> block;
  uint32_t remaining = end - first;
  // Kept outside the read loop, so a CR as the last byte of one block still swallows the LF that
  // opens the next.
  bool after_cr = false;
  while (remaining > 0) {
    size_t want = std::min<size_t>(kRegionBlock, remaining);
    ssize_t got = read(fd, block.data(), want);
    if (got <= 0) break;
    remaining -= static_cast<uint32_t>(got);
    size_t out = 0;
    for (ssize_t i = 0; i < got; ++i) {
      char c = block[i];
      bool drop = c == '\n' && after_cr;
      after_cr = c == '\r';
      if (drop) continue;
      if (to_lf && c == '\r') c = '\n';
      if (!to_lf && c == '\n') c = '\r';
      block[out++] = c;
    }
    sink(std::string_view(block.data(), out));
    written += static_cast<uint32_t>(out);
  }
  return written;
}

}  // namespace

std::string SiteSpoolDir(const GatewayConfig& config, std::string_view site) {
  std::string name = SpoolName(Trim(site));
  if (name.empty()) return {};
  std::string root =
      Trim(config.spool_dir).empty() ? std::string() : AddBackslash(config.spool_dir);
  return root + name + "/";
}

// "gateway.example" gives "gate", "ab.example" gives "ab", and "gateway" without a dot comes back
// whole.
std::string JobIdLetters(std::string_view own_site) {
  size_t dot = own_site.find('.');
  if (dot == std::string_view::npos) return std::string(own_site);
  return std::string(own_site.substr(0, std::min<size_t>(4, dot)));
}

// On success the three files stay open and the caller must close them; execute and command are
// already written, data is still empty. With job_sequence 16, grade 'M' and the first name free,
// hex is "0011", the base is "PM0011." and job_name for destination 0 becomes "PM0011.0".
bool CreateUucpJob(GatewayConfig& config, File& data, File& command, File& execute,
                   std::string_view site, std::string_view recipient, char grade,
                   std::string* job_name, int destination) {
  std::string dir = SiteSpoolDir(config, site);
  if (dir.empty()) return false;
  MakePath(dir);
  if (!DirExists(dir)) return false;

  std::string base;
  std::string hex;
  uint32_t sequence = static_cast<uint32_t>(config.job_sequence);
  int k = 1;
  for (; k <= kJobNameTries; ++k) {
    hex = HexText(sequence + static_cast<uint32_t>(k), 4);
    base = std::string("P") + grade + hex + ".";
    if (OpenFile(data, dir + base + "DAT", "N", 1, kReadWriteDenyNone)) break;
    // Only a name in use calls for the next one; any other failure (a
    // directory we may not write) would cost every further name its
    // whole retry time.
    if (LastOpenError() != kErrFileNotFound) return false;
  }
  if (k > kJobNameTries) return false;

  std::string data_path = data.path();
  if (!OpenFile(execute, dir + base + "XQT", "W", 1, kReadWriteDenyNone)) {
    CloseFile(data);
    DeleteFile(data_path);
    return false;
  }
  std::string execute_path = execute.path();
  if (!OpenFile(command, dir + base + "C" + grade + "D", "W", 1, kReadWriteDenyNone)) {
    CloseFile(data);
    CloseFile(execute);
    DeleteFile(data_path);
    DeleteFile(execute_path);
    return false;
  }
  // Stored only once all three files are open, so a call that failed earlier leaves the number as
  // it was. Adding k skips the names found in use.
  config.job_sequence = static_cast<int32_t>(sequence + static_cast<uint32_t>(k));

  const std::string& own = config.uucp_site_name;
  // The execute file names its input by this text after a D, and the command file sends the data
  // under the same name, so both must be built from it. For site "gate.example" and hex "0011" it
  // is ".gateC0011".
  std::string remote = "." + JobIdLetters(own) + "C" + hex;
  bool mail = grade == 'M';
  std::string xqt = "# Zelkora\n";
  xqt += (mail ? "U uucp " : "U rnews ") + own + "\n";
  xqt += "F D" + remote + "\n";
  xqt += "I D" + remote + "\n";
  xqt += mail ? "Z\n" : "N\n";
  xqt += mail ? "C rmail " + WithoutControls(recipient) + "\n" : std::string("C rnews\n");
  if (xqt.size() > kMaxExecuteBlock) xqt.resize(kMaxExecuteBlock);
  std::string cmd = "S " + base + "Dat D" + remote + " uucp - " + base + "Dat 0666\n" + "S " +
                    base + "Xqt X" + remote + " uucp - " + base + "Xqt 0666\n";
  try {
    Put(execute, xqt, "CreateUucpJob");
    Put(command, cmd, "CreateUucpJob");
  } catch (...) {
    // No half-written job for the transport.
    std::string command_path = command.path();
    CloseFile(data);
    CloseFile(execute);
    CloseFile(command);
    for (const std::string& p : {command_path, data_path, execute_path}) DeleteFile(p);
    throw;
  }
  *job_name = base + std::to_string(destination);
  return true;
}

bool WriteMessageText(File& file, GatewayMessage& message, std::string_view extra_header,
                      std::string_view first_part_header, bool with_body) {
  TextBuffer& header = message.header_buffer;
  CrToLf(header);
  if (extra_header.empty()) {
    // This LF makes the empty line that ends the header. It goes into the buffer itself when there
    // is room, so a second call for the same message would add another.
    if (header.Append("\n")) {
      Put(file, header.view(), "WriteMessageText");
    } else {
      Put(file, header.view(), "WriteMessageText");
      Put(file, "\n", "WriteMessageText");
    }
  } else {
    Put(file, header.view(), "WriteMessageText");
    Put(file, std::string(extra_header) + "\n", "WriteMessageText");
  }
  if (with_body) {
    if (!first_part_header.empty()) {
      Put(file, std::string(first_part_header) + "\n", "WriteMessageText");
    }
    TextBuffer& body = message.body_buffer;
    CrToLf(body);
    Put(file, body.view(), "WriteMessageText");
    // The LF goes into the buffer when it fits; it is written in any case.
    body.Append("\n");
    Put(file, "\n", "WriteMessageText");
  }
  return true;
}

uint32_t CopyTextRegion(int fd, File& target, uint32_t first, uint32_t end, int32_t resume,
                        bool to_lf) {
  uint32_t written = TransferRegion(
      fd, first, end, to_lf, [&](std::string_view block) { Put(target, block, "CopyTextRegion"); });
  if (resume >= 0) lseek(fd, resume, SEEK_SET);
  return written;
}

// Each conversion swaps one byte for one, so the count holds for to_lf either way. Unlike
// CopyTextRegion, this does not put the file position back.
uint32_t CountTextRegion(int fd, uint32_t first, uint32_t end) {
  return TransferRegion(fd, first, end, true, [](std::string_view) {});
}

namespace {

// The data file of a mail job: the MIME form for attachments, a cut
// message copied whole from its source, or the buffers.  False when an
// attached file could not be read: the job would go without it.
bool WriteMailJob(File& data, GatewayMessage& message) {
  bool cut = message.oversized && !message.generated_reply;
  if (!message.attachments.empty() && !message.generated_reply) {
    std::string boundary = MimeText(kMimeNewBoundary, {});
    // Both texts end with their LF; the LF WriteMessageText adds to each
    // makes the empty line after it.
    WriteMessageText(data, message, MimeText(kMimeMultipartHeader, boundary),
                     MimeText(kMimeTextPartHeader, boundary), true);
    std::string rest = message.attachments.str();
    while (true) {
      std::string entry, tail;
      SplitFirstWord(rest, &entry, &tail);
      if (entry.empty()) break;
      rest = tail;
      for (const std::string& path : FindFiles(entry, FindKind::kFiles)) {
        if (!WriteBase64Part(data, path, boundary, "\n")) return false;
      }
    }
    Put(data, "\n" + MimeText(kMimeBoundaryLine, boundary) + "--\n", "SendMailByUucp");
  } else if (cut) {
    // Only the header comes from the buffer here; the body is copied from the source region, so
    // with_body is false.
    WriteMessageText(data, message, {}, {}, false);
    CopyTextRegion(message.region_handle, data, message.region_start, message.region_end,
                   message.region_resume, true);
  } else {
    WriteMessageText(data, message, {}, {}, true);
  }
  return true;
}

}  // namespace

// The address becomes the argument of the rmail command: a blank would split it, and a leading '-'
// could be read as an option. Bang paths such as "a!b!user" pass, "a,b" does not, and bytes from
// 128 up are accepted.
bool IsPlainRmailAddress(std::string_view recipient) {
  if (recipient.empty() || recipient[0] == '-' || recipient[0] == '/') return false;
  for (char c : recipient) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= ' ' || u == 0x7F) return false;
    if (std::string_view(",;|&`$\\'\"<>()").find(c) != std::string_view::npos) return false;
  }
  return true;
}

bool SendMailByUucp(GatewayConfig& config, GatewayMessage& message) {
  bool cut = message.oversized && !message.generated_reply;
  // The parts before the last make no job but count as sent; the job is made once, at the last
  // part.
  if (cut && !message.last_part) return true;
  if (!IsPlainRmailAddress(message.to_address)) return false;

  File data, command, execute;
  std::string job;
  if (!CreateUucpJob(config, data, command, execute, message.site_text.str(),
                     message.to_address.str(), 'M', &job, 0)) {
    return false;
  }
  // A job the transport finds must hold the whole message: when a write
  // fails, the job goes (the message stays with its source for a later
  // run) before the error is passed on.
  std::string paths[] = {data.path(), execute.path(), command.path()};
  auto abandon = [&]() {
    CloseFile(data);
    CloseFile(execute);
    CloseFile(command);
    // The command file first: without it the transport ignores the rest.
    for (const std::string* p : {&paths[2], &paths[0], &paths[1]}) DeleteFile(*p);
  };
  bool whole;
  try {
    whole = WriteMailJob(data, message);
  } catch (...) {
    abandon();
    throw;
  }
  if (!whole) {
    abandon();
    return false;
  }
  bool ok = CloseFile(data);
  // The close stands before && so that it runs even when an earlier one failed.
  ok = CloseFile(execute) && ok;
  ok = CloseFile(command) && ok;
  if (!ok) {
    abandon();
    throw RuntimeError(kDiskWriteError, "SendMailByUucp");
  }
  return true;
}

}  // namespace zk
