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
    // Stop writing first: the shutdown handler logs the error through us.
    open_ = false;
    write_failed_ = true;
    throw RuntimeError(kDiskWriteError, "WriteLog");
  }
}

}  // namespace zk
