// The UUCP spool toss: the jobs the UUCP transport received for this
// system wait in the site's spool directory as execute files ("*.X")
// naming an rmail or rnews command and a data file, beside bag files
// ("*.BAG").  Each mail job's data file goes to the inbound-file reader
// for the recipients on its command line, each news job's data file and
// each bag file to the reader in news mode; a job that was delivered is
// removed, data file first.
#ifndef ZK_GATEWAY_SOURCES_UUCP_TOSS_H_
#define ZK_GATEWAY_SOURCES_UUCP_TOSS_H_

#include <functional>
#include <string>
#include <string_view>

#include "common/config.h"
#include "gateway/sources/inbound_file.h"

namespace zk {

// Bytes read of an execute file, and characters of one of its lines.
inline constexpr size_t kMaxExecuteFile = 60000;
inline constexpr size_t kMaxExecuteLine = 250;
// Characters of the recipient list of a job.
inline constexpr size_t kMaxRecipientList = 255;

// What the toss needs of the run.  UucpTossContextOf (run_contexts.h) fills it
// from the GatewayRun; tests give their own.
struct UucpTossContext {
  const GatewayConfig* config = nullptr;
  bool news_switch = true;  // off with /NONEWS: rnews jobs stay untouched
  std::function<void(char level, std::string_view text)> log;
  std::function<bool()> check_abort;
  InboundContext inbound;
};

// The execute file's meaning for the toss.
struct ExecuteFile {
  std::string data_name;   // the data file as the sending system calls it
  std::string recipients;  // the words after "rmail" on the command line
  bool news = false;       // an rnews job
  // Where the recipient list stands in the file (bytes), so it can be
  // replaced; both 0 without an rmail line.
  size_t recipients_begin = 0, recipients_end = 0;
};

// Reads the lines of an execute file: "F" names the data file (a later one
// wins), "I" names it while none is known, "C" gives the command ("rmail"
// with its recipients, or "rnews"); first words are case-sensitive, the
// command is not.  Lines end with CR, LF or CR LF.
ExecuteFile ParseExecuteFile(std::string_view text);

// Tosses the spool of UUCP system `site`: every mail job, in directory
// order (skipped once the run is aborted).  A job whose delivery did not
// reach some of its recipients keeps its files, with its recipient list
// cut to those (rewritten through a new file); one that reached none stays
// as it is.  rnews jobs (left alone while news_switch is off) and bag
// files are removed when the reader has dealt with them, and stay
// otherwise.
void TossUucpSpool(UucpTossContext& context, std::string_view site);

}  // namespace zk

#endif  // ZK_GATEWAY_SOURCES_UUCP_TOSS_H_
