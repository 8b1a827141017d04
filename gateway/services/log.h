// The gateway log: one line per event, a level character, a blank and the
// text, CR LF line ends, no time stamps of their own.  Levels from the most
// to the least important: '=' run start/end, '!' errors, '*' traffic,
// '-' normal events, '^' details, '&' debugging.
#ifndef ZK_GATEWAY_SERVICES_LOG_H_
#define ZK_GATEWAY_SERVICES_LOG_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/files.h"

namespace zk {

inline constexpr std::string_view kAllLogMarks = "=!*-^&";

// "07 Mar 99  23:05:01": the date and time in the run's first and last
// lines.
std::string LogDateTime(int32_t seconds);

class GatewayLog {
 public:
  // Until the configuration is loaded every level is written (nothing is,
  // the log not being open yet).
  GatewayLog() : marks_(kAllLogMarks) {}
  GatewayLog(const GatewayLog&) = delete;
  GatewayLog& operator=(const GatewayLog&) = delete;

  // The level characters that are written (LogMarks of the configuration).
  void SetMarks(std::string_view marks) { marks_ = std::string(marks); }
  const std::string& marks() const { return marks_; }

  // Opens `path` for appending (created when missing, shared deny-none so
  // other programs may read it) and writes the "[Prep] Bootup (" line.
  // False when it cannot be opened; a missing directory fails at once.
  bool Open(std::string_view path);
  void Close();
  bool is_open() const { return open_; }

  // Writes the line when the log is open and `level` is one of the marks.
  // An empty text writes an empty line.  Each line is flushed at once so a
  // killed run keeps its record.  A failed write closes the log without
  // ending the run (the shutdown reports it as a run-time error); only a
  // failed first line, in Open, raises RuntimeError.
  void Write(char level, std::string_view text);
  // True once a write has failed; nothing is written after that.
  bool write_failed() const { return write_failed_; }

 private:
  TextFile file_;
  std::string marks_;
  bool open_ = false;
  bool write_failed_ = false;
};

}  // namespace zk

#endif  // ZK_GATEWAY_SERVICES_LOG_H_
