// What the run offers every stage above the services: its log, the status
// screen's calls, the abort check, program and archiver runs, new attach
// directories, the output slots and the clock.  GatewayRun implements it;
// tests use FakeRunServices (run_services_fake.h).  The stages' contexts
// take these calls in through ConnectRunServices, so a stage never names
// the run.
#ifndef ZK_GATEWAY_WRITERS_RUN_SERVICES_H_
#define ZK_GATEWAY_WRITERS_RUN_SERVICES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/config.h"
#include "gateway/services/external_programs.h"
#include "gateway/writers/destination_output.h"

namespace zk {

class RunServices {
 public:
  virtual ~RunServices() = default;

  // GatewayLog::Write.
  virtual void Log(char level, std::string_view text) = 0;
  // StatusScreen::PostLine: logs the traffic line and empties the text.
  virtual void PostLine(std::string* text, uint32_t byte_count, std::string_view tag) = 0;
  virtual void ShowCounters() = 0;
  virtual void ShowInfo(std::string_view text) = 0;
  virtual void ShowProgressLine(std::string_view text) = 0;
  // 0..100; a negative value clears the bar.
  virtual void ShowProgressBar(int percent) = 0;
  // True when the run is to stop.
  virtual bool CheckAbort() = 0;
  // RunProgram and RunArchiver with the run's screen: the result code.
  virtual int RunProgram(std::string_view command_line) = 0;
  virtual int RunArchiver(std::string_view command_line, const ArchiverEntry& entry,
                          const ArchiverLimits& limits) = 0;
  // A new directory for the files of one message, ending in "/", or empty
  // when none could be made.
  virtual std::string NewAttachDir() = 0;
  // REQUIRES: -1 <= slot <= kMaxDownlinks.
  virtual DestinationOutput& Output(int slot) = 0;
  // The local clock in seconds.
  virtual int32_t Now() = 0;
};

}  // namespace zk

#endif  // ZK_GATEWAY_WRITERS_RUN_SERVICES_H_
