/*
 * Turns a MIME message into readable text in place and, when asked, saves its other parts as files
 * in a directory of their own. DecodeInbound does all the work that can fail first and touches the
 * message only once every file is written, so each early return leaves it as it was, with decoded
 * false. SafeAttachName makes the file names and WriteWhole stores the data under them.
 */
#include "gateway/sources/inbound_mime.h"

#include <set>

#include "common/dates.h"
#include "common/files.h"
#include "common/text.h"
#include "gateway/message/charsets.h"
#include "gateway/message/mime_decode.h"
#include "gateway/services/attach_files.h"

namespace zk {

namespace {

constexpr size_t kMaxAttachName = 64;

// An empty part skips the write but still leaves a file. CloseFile stands first in the result so
// that it runs even after a failed write, and its own failure counts too.
bool WriteWhole(const std::string& path, std::string_view data) {
  File file;
  if (!OpenFile(file, path, "N", 1, kReadWriteExclusive)) return false;
  bool ok = data.empty() || file.WriteBytes(data.data(), data.size());
  return CloseFile(file) && ok;
}

}  // namespace

std::string SafeAttachName(std::string_view name, size_t index) {
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name = name.substr(slash + 1);
  std::string safe;
  // Works byte by byte, so a UTF-8 letter of two bytes becomes two underscores.
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
              c == '.' || c == '-' || c == '_';
    safe.push_back(ok ? c : '_');
  }
  while (!safe.empty() && safe[0] == '.') safe.erase(0, 1);
  if (safe.size() > kMaxAttachName) {
    size_t dot = safe.rfind('.');
    // The tail counts as an extension only if it takes at most 10 characters with its dot: 100
    // letters plus ".pdf" become 60 letters plus ".pdf". A longer tail is cut like the rest of the
    // name.
    std::string ext = dot != std::string::npos && safe.size() - dot <= 10 ? safe.substr(dot) : "";
    safe = safe.substr(0, kMaxAttachName - ext.size()) + ext;
  }
  if (safe.empty() || safe.find_first_not_of("._-") == std::string::npos)
    safe = "part" + std::to_string(index) + ".bin";
  return safe;
}

DecodedInbound DecodeInbound(const GatewayConfig& config, GatewayMessage& message,
                             std::string_view body, std::string_view fallback, bool files,
                             const std::function<void(char, std::string_view)>& log) {
  DecodedInbound result;
  if (body.size() > kMaxDecodedMessage || !NeedsMimeDecoding(message.header_buffer.view(), body))
    return result;
  // A copy: the header is rewritten below.
  std::string header(message.header_buffer.view());
  DecodedBody decoded = DecodeMimeBody(header, body, fallback);
  if (!decoded.files.empty()) {
    // Parts an FTN reader cannot take as files stay in the text as they
    // came: nothing is dropped.
    if (!files) return result;
    if (decoded.files.size() > kMaxDecodedFiles) {
      if (log)
        log('!', "[Scan] A message with " + std::to_string(decoded.files.size()) +
                     " attached files goes as it came");
      return result;
    }
    std::string dir = NewAttachDir(config, NowSeconds());
    bool written = !dir.empty();
    std::set<std::string> taken;
    for (size_t i = 0; i < decoded.files.size() && written; ++i) {
      std::string name = SafeAttachName(decoded.files[i].name, i + 1);
      // Two parts of one name: the second must not replace the first.
      for (int n = 2; !taken.insert(UpperCase(name)).second; ++n)
        name = std::to_string(n) + "_" + SafeAttachName(decoded.files[i].name, i + 1);
      written = WriteWhole(dir + name, decoded.files[i].data);
    }
    if (!written) {
      if (log) log('!', "[Scan] Cannot write the attached files of a message, it goes as it came");
      // The files written before the failure go with the directory.
      if (!dir.empty()) RemoveTree(dir);
      return result;
    }
    result.attach_dir = dir;
    message.attachments = dir + "*";
    message.attachments_decoded = true;
  }
  message.header_buffer.Assign(DecodeHeaderLines(header, fallback));
  // Read from the raw copy, not from the header lines decoded just above. The subject field gets
  // what fits, cut between characters; decoded_subject keeps the whole.
  std::string subject = DecodeHeaderText(HeaderField(header, "subject"), fallback);
  message.subject = std::string(CutOnCharacter(subject, decltype(message.subject)::kMax, kUtf8));
  message.decoded_subject = subject;
  message.decoded_text = true;
  message.internet_charset = decoded.charset;
  result.decoded = true;
  result.body = std::move(decoded.text);
  return result;
}

}  // namespace zk
