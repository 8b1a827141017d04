#include "gateway/services/log.h"

#include "common/dates.h"
#include "common/fatal.h"
#include "common/text.h"

namespace zk {

std::string LogDateTime(int32_t seconds) {
  DateTime t = SecondsToDate(seconds);
  return NumToText(t.day, 2) + " " + MonthName(-t.month) + " " + NumToText(t.year, 2) + "  " +
         NumToText(t.hour, 2) + ":" + NumToText(t.minute, 2) + ":" + NumToText(t.second, 2);
}

bool GatewayLog::Open(std::string_view path) {
  if (open_) return true;
  if (!OpenText(file_, path, 'X', kReadWriteDenyNone)) return false;
  open_ = true;
  Write('=', "[Prep] Bootup (" + LogDateTime(NowSeconds()) + ")");
  // A log that cannot take even its first line ends the run before it
  // starts any work.
  if (write_failed_) throw RuntimeError(kDiskWriteError, "WriteLog");
  return true;
}

void GatewayLog::Close() {
  if (!open_) return;
  open_ = false;
  CloseText(file_);
}

void GatewayLog::Write(char level, std::string_view text) {
  if (!open_ || marks_.find(level) == std::string::npos) return;
  bool ok;
  if (text.empty()) {
    ok = file_.WriteLine("");
  } else {
    std::string line(1, level);
    line += ' ';
    line += text;
    ok = file_.WriteLine(line);
  }
  if (!ok || !file_.Flush()) {
    // The log stops here, the run does not: a line is written after the
    // work it reports, and ending the run at once would leave that work
    // done but unrecorded, to be done again by the next run.  The
    // shutdown still ends the run with the error.
    open_ = false;
    write_failed_ = true;
  }
}

}  // namespace zk
