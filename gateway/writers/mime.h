// The MIME form of mail with file attachments leaving by UUCP.  All line
// ends are LF:
//
//   header lines of the message
//   Mime-Version: 1.0
//   Content-Type: multipart/mixed; boundary="B"
//   (empty line)
//   --B
//   Content-Type: text/plain; charset=US-ASCII
//   (empty line)
//   body
//   then for each file:
//     (empty line)
//     --B
//     Content-Type: application/octet-stream; name="NAME"
//     Content-Transfer-Encoding: base64
//     (empty line)
//     base64 lines of 72 characters, the last one shorter
//   (empty line)
//   --B--
//
// The boundary B is "-", 20 decimal digits and "zk".  The digits come from
// a generator that is never seeded from the clock, so every run makes the
// same sequence of boundaries.
#ifndef ZK_GATEWAY_WRITERS_MIME_H_
#define ZK_GATEWAY_WRITERS_MIME_H_

#include <string>
#include <string_view>

#include "common/files.h"

namespace zk {

inline constexpr size_t kBase64LineLength = 72;

// Kinds of MimeText.
inline constexpr int kMimeMultipartHeader = 0;  // the Mime-Version and Content-Type lines
inline constexpr int kMimeNewBoundary = 1;      // the next boundary of the generator
inline constexpr int kMimeFilePartHeader = 2;   // --B and the two header lines of a file part
inline constexpr int kMimeBoundaryLine = 3;     // "--" + B, without a line end
inline constexpr int kMimeTextPartHeader = 4;   // --B and the text part's Content-Type line

// The texts of the table above, each line with its LF except for kind 3.
// `file_name` (kind 2) is the name without its directory; a double quote,
// a backslash or a control character in it becomes "_", so that a file
// name cannot end the quoted parameter.
std::string MimeText(int kind, std::string_view boundary, std::string_view file_name = {});

// Starts the boundary sequence again (for tests).
void ResetMimeBoundaries();

// The base64 text of `data` without line breaks (RFC 2045 alphabet, "="
// padding).
std::string Base64(std::string_view data);

// Writes one file part: LF, the part header (kind 2), LF, and the file's
// content in base64, read in blocks of 512 bytes, in lines of 72
// characters each ended by `line_end`.  False, writing nothing, when the
// file cannot be opened for reading (read-only, deny none); false too when
// a read fails, with the part written so far incomplete (the caller drops
// what it wrote).  A failed write raises RuntimeError.
bool WriteBase64Part(File& target, std::string_view path, std::string_view boundary,
                     std::string_view line_end = "\n");

}  // namespace zk

#endif  // ZK_GATEWAY_WRITERS_MIME_H_
