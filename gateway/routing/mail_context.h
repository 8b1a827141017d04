// What the mail router, the functions, the replies and the recipient
// lists need of the gateway run: its tables, its log and status lines, the
// running of programs and the FTN writer.  The run fills it (MailContextOf in
// run_contexts.h); tests give their own, so routing links without the run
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
#include "gateway/message/gateway_message.h"
#include "gateway/services/external_programs.h"
#include "gateway/writers/ftn_writer.h"
#include "gateway/writers/run_services.h"

namespace zk {

// Where a message comes from, as far as the mail router cares.
enum class Origin : int {
  kInternet = 0,  // RFC 822 header in header_buffer
  kFtn = 1,       // no header yet; the router builds it
  // As kInternet, but never answered for a missing sender or route
  // (bag files: nobody to answer).
  kQuiet = 2,
};

// Hands a message to mailing list `list` (1..M, PostToList): `origin` as
// for the mail router, the router's log `description` and `size`, and
// whether it came from the list's newsgroup.  True when the message is
// finished.
using ListPostHook =
    std::function<bool(GatewayMessage& message, int list, Origin origin,
                       std::string_view description, int64_t size, bool from_news)>;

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

// Points the context's calls on the run, its FTN writer's included, at
// `services`.  REQUIRES: services outlives the context.
inline void ConnectRunServices(RunServices& services, MailContext* context) {
  context->log = [&services](char level, std::string_view text) { services.Log(level, text); };
  context->post_line = [&services](std::string* text, uint32_t size, std::string_view tag) {
    services.PostLine(text, size, tag);
  };
  context->show_counters = [&services] { services.ShowCounters(); };
  context->show_info = [&services](std::string_view text) { services.ShowInfo(text); };
  context->run_program = [&services](std::string_view line) { return services.RunProgram(line); };
  ConnectRunServices(services, &context->ftn);
}

}  // namespace zk

#endif  // ZK_GATEWAY_ROUTING_MAIL_CONTEXT_H_
