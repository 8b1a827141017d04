// The run's services for tests (test code only): log and traffic lines
// are kept as the log would hold them ("L text"; traffic lines formatted
// by the status screen's own FormatPostLine), programs run as child
// processes in the working directory (the command line split at blanks),
// attach directories are made as ZK_1, ZK_2, ... below the attach root,
// and the clock is the one of dates.h (SetClockForTesting).
#ifndef ZK_GATEWAY_WRITERS_RUN_SERVICES_FAKE_H_
#define ZK_GATEWAY_WRITERS_RUN_SERVICES_FAKE_H_

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/dates.h"
#include "common/downlinks.h"
#include "common/files.h"
#include "common/text.h"
#include "gateway/services/log.h"
#include "gateway/services/status_screen.h"
#include "gateway/writers/run_services.h"
#include "tests/support/test_support.h"

namespace zk::testing {

class FakeRunServices : public RunServices {
 public:
  // `work_dir`: where programs run; `attach_root`: the parent of the
  // attach directories.
  FakeRunServices(std::string work_dir, std::string attach_root)
      : work_dir_(std::move(work_dir)), attach_root_(std::move(attach_root)) {}

  void Log(char level, std::string_view text) override {
    log_lines.push_back(std::string(1, level) + " " + std::string(text));
  }
  void PostLine(std::string* text, uint32_t byte_count, std::string_view tag) override {
    if (text->empty()) return;
    log_lines.push_back("* " + FormatPostLine(*text, byte_count, tag).logged);
    text->clear();
  }
  void ShowCounters() override { ++counter_updates; }
  void ShowInfo(std::string_view text) override { info_lines.emplace_back(text); }
  void ShowProgressLine(std::string_view text) override { progress_lines.emplace_back(text); }
  void ShowProgressBar(int) override {}
  bool CheckAbort() override { return abort; }
  int RunProgram(std::string_view command_line) override {
    return RunCommand(BlankSeparatedWords(command_line), work_dir_).exit_code;
  }
  int RunArchiver(std::string_view command_line, const ArchiverEntry& entry,
                  const ArchiverLimits& limits) override {
    GatewayLog unopened;
    return zk::RunArchiver(command_line, entry, ProgramScreen{}, unopened, limits);
  }
  std::string NewAttachDir() override {
    std::string d = attach_root_ + "/ZK_" + std::to_string(++attach_dirs);
    return MakePath(d) ? d + "/" : std::string();
  }
  DestinationOutput& Output(int slot) override { return outputs[slot + 1]; }
  int32_t Now() override { return NowSeconds(); }

  std::array<DestinationOutput, kMaxDownlinks + 2> outputs;
  std::vector<std::string> log_lines;
  std::vector<std::string> info_lines;
  std::vector<std::string> progress_lines;
  int counter_updates = 0;
  int attach_dirs = 0;
  bool abort = false;

 private:
  std::string work_dir_;
  std::string attach_root_;
};

}  // namespace zk::testing

#endif  // ZK_GATEWAY_WRITERS_RUN_SERVICES_FAKE_H_
