// A stored message (*.msg) in the netmail directory, read by the netmail
// scan: the 190-byte header, the kludges and the text, then the real mail
// router.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gateway/message/gateway_message.h"
#include "gateway/sources/netmail_scan.h"
#include "tests/fuzz/fuzz_router.h"

namespace zk::fuzz {
namespace {

struct State {
  State() {
    c.config = &r.s.config();
    c.downlinks = r.s.downlinks.get();
    c.message = &r.s.message();
    c.log = [](char, std::string_view) {};
    c.check_abort = [] { return false; };
    c.route = [this](GatewayMessage& m) { return r.Route(m); };
    c.distribute = [this](GatewayMessage& m, std::vector<std::string>* undelivered) {
      return r.Distribute(m, 1, "", RecipientMode::kCc, Origin::kFtn, undelivered);
    };
    c.set_pending_bundle = [](int, std::string_view) {};
    c.mailer_rescan_needed = &rescan;
    c.release_attach_files = [](std::string_view) {};
  }
  FuzzRouters r;
  bool rescan = false;
  NetmailScanContext c;
};

}  // namespace
}  // namespace zk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zk::fuzz::State* s = new zk::fuzz::State;
  s->r.Reset();
  zk::fuzz::WriteFile(s->r.s.dir.File("netmail/1.msg"), data, size);
  zk::ScanNetmail(s->c);
  return 0;
}
