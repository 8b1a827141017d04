// What the mail router, the functions, the replies and the recipient
// lists need of the gateway run: its tables, its log and status lines, the
// running of programs and the FTN writer.  MailContextOf fills it from the
// GatewayRun; tests give their own, so routing links without the run
// library.
#ifndef ZK_GATEWAY_ROUTING_MAIL_CONTEXT_H_
#define ZK_GATEWAY_ROUTING_MAIL_CONTEXT_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/config.h"
#include "common/downlinks.h"
#include "common/functions.h"
#include "common/maillists.h"
#include "common/traffic.h"
#include "gateway/writers/ftn_writer.h"
#include "gateway/services/external_programs.h"
#include "gateway/run/gateway_run.h"

namespace zk {

struct MailContext {
  GatewayConfig* config = nullptr;
  DownlinkTable* downlinks = nullptr;
  // Delay run functions are marked as fired here (type 255).
  FunctionTable* functions = nullptr;
  const MailingListTable* lists = nullptr;
  RunTotals* totals = nullptr;
  // Where the current directory goes back to after a program ran.
  std::string program_dir;
  std::function<void(char level, std::string_view text)> log;
  // StatusScreen::PostLine: logs "[Post] " + text (+ size, + tag) and
  // empties the text.
  std::function<void(std::string* text, uint32_t size, std::string_view tag)> post_line;
  std::function<void()> show_counters;
  std::function<void(std::string_view text)> show_info;
  // RunProgram: runs a command line, returns its result code.
  std::function<int(std::string_view command_line)> run_program;
  FtnWriterContext ftn;
  // Mail and news for a mailing list (PostToList); empty: no lists are
  // served, and their mail stays where it is.
  ListPostHook post_to_list;
};

inline MailContext MailContextOf(GatewayRun& run) {
  MailContext c;
  c.config = run.config.get();
  c.downlinks = run.downlinks.get();
  c.functions = run.functions.get();
  c.lists = run.lists.get();
  c.totals = &run.totals;
  c.program_dir = run.program_dir;
  c.log = [&run](char level, std::string_view text) { run.log.Write(level, text); };
  c.post_line = [&run](std::string* text, uint32_t size, std::string_view tag) {
    run.status.PostLine(text, size, tag);
  };
  c.show_counters = [&run] { run.status.ShowCounters(); };
  c.show_info = [&run](std::string_view text) { run.status.ShowInfo(text); };
  // On a terminal the program gets the terminal for its run.
  c.run_program = [&run](std::string_view line) {
    return RunProgram(line, run.program_screen());
  };
  c.ftn = FtnWriterContextOf(run);
  c.post_to_list = run.post_to_list;
  return c;
}

}  // namespace zk

#endif  // ZK_GATEWAY_ROUTING_MAIL_CONTEXT_H_
