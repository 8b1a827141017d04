// UUCP jobs as the gateway leaves them for the UUCP transport: one
// directory per receiving system under SpoolDir, and per job a data file,
// an execute file and a command file.  With grade letter G ("M" mail, "N"
// news) and HHHH the low 16 bits of the job sequence number in upper-case
// hexadecimal:
//
//   data file      P G HHHH .DAT    the mail message or the rnews batch
//   execute file   P G HHHH .XQT    "# Zelkora" LF
//                                   "U uucp OWN" LF      (news: "U rnews OWN")
//                                   "F D.LCHHHH" LF
//                                   "I D.LCHHHH" LF
//                                   "Z" LF               (news: "N")
//                                   "C rmail RECIPIENT" LF  (news: "C rnews")
//   command file   P G HHHH .CGD    "S PGHHHH.Dat D.LCHHHH uucp - PGHHHH.Dat 0666" LF
//                                   "S PGHHHH.Xqt X.LCHHHH uucp - PGHHHH.Xqt 0666" LF
//
// OWN is the gateway's UucpSiteName, L its first min(4, position of the
// first "." - 1) characters when it has a ".", else all of it; the letter
// after L is always "C".  A news job's command file is ".CND" while its
// batch is open and becomes ".CMD" when it closes; the transport only
// takes ".CMD" files.
#ifndef ZK_GATEWAY_WRITERS_UUCP_JOBS_H_
#define ZK_GATEWAY_WRITERS_UUCP_JOBS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/config.h"
#include "common/files.h"
#include "gateway/message/gateway_message.h"

namespace zk {

// Job numbers: the low 16 bits of the sequence.
inline constexpr uint32_t kJobNumbers = 0x10000;
// Names that are tried (created) before a job is given up.
inline constexpr int kJobNameTries = 200;

// SpoolDir + SpoolName(site) + "/"; empty for an empty site name.  The
// UUCP toss finds the jobs of a site under the same name.
std::string SiteSpoolDir(const GatewayConfig& config, std::string_view site);

// L of the remote job id, from the gateway's own UUCP name.
std::string JobIdLetters(std::string_view own_site);

// Creates the three files of a new job for `site` in its spool directory
// (made when missing): the data file as a new file left open and empty,
// the execute file written completely (and flushed to the disk) and the
// command file written completely under its pending name (".CND" for
// news, ".CM$" for mail; the transport takes only ".CMD"), both left
// open (the caller closes all three; SendMailByUucp and CloseNewsBatch
// give the command file its real name once the data file is complete).
// The name is the first free one from the sequence number + 1 on: a
// number is free when neither grade's data file nor this grade's ".CMD"
// file uses it; after a taken name every number that some file of the
// directory uses is passed over, so the jobs a killed run left (its
// sequence number was never saved) cost no tries.  The sequence moves on
// to the name taken.  *job_name receives the base name ("PM00A3.") + the
// destination number in decimal.  False when no job could be made (200
// names were taken, or a file could not be created); then no file of it
// is left and the sequence is unchanged.  Control characters in the
// recipient are dropped, so it cannot add lines to the execute file.
// REQUIRES: grade is 'M' or 'N'.
bool CreateUucpJob(GatewayConfig& config, File& data, File& command, File& execute,
                   std::string_view site, std::string_view recipient, char grade,
                   std::string* job_name, int destination);

// Writes the header buffer with every CR made LF, then the empty line
// that ends it: with `extra_header` empty an LF appended to the buffer,
// else extra_header + LF.  With `with_body`: first_part_header + LF when
// it is not empty, then the body with every CR made LF and an LF appended.
// The appended LF bytes stay in the buffers (when they fit; they are
// written in any case).  A failed write raises RuntimeError.
bool WriteMessageText(File& file, GatewayMessage& message, std::string_view extra_header,
                      std::string_view first_part_header, bool with_body);

// The bytes WriteMessageText writes with an empty extra header and the
// body, given the sizes of the buffers before the call.
inline uint32_t MessageTextBytes(size_t header_size, size_t body_size) {
  return static_cast<uint32_t>(header_size + 1 + body_size + 1);
}

// Copies bytes first..end-1 of the open file `fd` into `target` in blocks
// of 1024: an LF that directly follows a CR (also across blocks) is
// dropped, then with `to_lf` every CR becomes LF (otherwise every LF
// becomes CR).  Stops early when a read gives nothing.  Afterwards the
// file is positioned at `resume` when it is not negative.  Returns the
// number of bytes written.  A failed write raises RuntimeError.
int64_t CopyTextRegion(int fd, File& target, int64_t first, int64_t end, int64_t resume,
                       bool to_lf);
// The number of bytes CopyTextRegion would write for the same region (the
// file is read, its position is not restored); *ends_with_lf, when given,
// tells whether the last of them is an LF.
int64_t CountTextRegion(int fd, int64_t first, int64_t end, bool* ends_with_lf = nullptr);

// Flushes a file's data to the disk (fsync); false when that failed.
bool SyncToDisk(File& file);
bool SyncToDisk(std::string_view path);

// True when `recipient` can stand on the "C rmail" line as exactly one
// plain address: not empty, not starting with "-" (an option) or "/" (a
// path), and without blanks, control bytes or any of , ; | & ` $ \ ' " <
// > ( ), which an rmail or a shell would take as a separator, a list of
// recipients, a pipe or a command.
bool IsPlainRmailAddress(std::string_view recipient);

// Writes one message as a complete mail job ('M', destination 0) for
// message.site_text and message.to_address, and closes its files.  The
// data and execute files are complete and on the disk before the command
// file takes its name ".CMD".  A message that has its source region (an
// inbound one; not a generated reply) is copied from there: its header
// lines whole where the buffer holds them cut, around the lines the
// router added, and its body; a cut message is written once, at its last
// part.  With attachments (and not a generated reply) the data file is
// the MIME multipart form.  True when the job was written, and for the
// parts of a cut message before its last.  False, leaving no job, for a
// recipient that is not a plain address and when an attached file could
// not be read.
bool SendMailByUucp(GatewayConfig& config, GatewayMessage& message);

// Mail jobs written in a batch: while a batch is open, SendMailByUucp
// closes each job's files unsynced and leaves its command file under the
// pending name.  Commit then makes the files of every job durable
// together (one syncfs of the spool's file system instead of three
// fsyncs a job, each of which would cost the disk a cache flush), gives
// each command file its name ".CMD" and syncs the spool directories.  The
// transport thus never finds a half-written job, and the caller lets an
// input go only after Commit has counted its jobs: a run killed before a
// commit leaves no job the transport would take (the inputs are sent
// again), one killed during or after it at worst the jobs of one batch
// that the next run sends again.  One batch at a time.
inline constexpr size_t kUucpJobBatchJobs = 128;
class UucpJobBatch {
 public:
  UucpJobBatch();
  // The jobs not committed are removed: their inputs stay.
  ~UucpJobBatch();
  UucpJobBatch(const UucpJobBatch&) = delete;
  UucpJobBatch& operator=(const UucpJobBatch&) = delete;

  // Jobs written since the last commit.
  size_t jobs() const;
  bool full() const { return jobs() >= kUucpJobBatchJobs; }
  // How many of the jobs (in the order written) reached the transport
  // durably; the rest are removed.  Fewer than jobs() when a sync or a
  // rename failed.
  size_t Commit();
};

}  // namespace zk

#endif  // ZK_GATEWAY_WRITERS_UUCP_JOBS_H_
