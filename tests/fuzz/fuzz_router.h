// The real mail router over the tables of a MailTestSetup, for the targets
// whose input becomes mail: the jobs, packets and replies it writes land in
// the setup's directory, which is emptied between inputs (test code only).
#ifndef ZK_TESTS_FUZZ_FUZZ_ROUTER_H_
#define ZK_TESTS_FUZZ_FUZZ_ROUTER_H_

#include <string>
#include <string_view>
#include <vector>

#include "gateway/routing/mail_router.h"
#include "gateway/routing/mail_test_setup.h"
#include "gateway/routing/recipient_lists.h"
#include "gateway/routing/reply_templates.h"
#include "tests/fuzz/fuzz_support.h"

namespace zk::fuzz {

class FuzzMailRouter {
 public:
  FuzzMailRouter() { RemoveAtExit(s.dir.path()); }

  // Forgets what the last input left: its files, log lines and outputs.
  void Reset() {
    for (DestinationOutput& o : s.outputs) {
      o.file.Close();
      o.name.clear();
      o.value = 0;
      o.state = kOutputClosed;
    }
    ClearFiles(s.dir.path());
    s.log_lines.clear();
    s.info_lines.clear();
  }

  bool Route(GatewayMessage& m) { return RouteMail(s.context, m, kOriginFtn, false, true, 0); }
  bool Distribute(GatewayMessage& m, int part, std::string_view recipients, int mode, int origin,
                  std::vector<std::string>* undelivered) {
    return DistributeMail(s.context, m, part, recipients, mode, origin, undelivered);
  }
  bool Notice(GatewayMessage& m, std::string_view name, std::string_view subject) {
    return SendTemplateReply(s.context, m, name, subject, false, true);
  }

  zk::testing::MailTestSetup s;
};

}  // namespace zk::fuzz

#endif  // ZK_TESTS_FUZZ_FUZZ_ROUTER_H_
