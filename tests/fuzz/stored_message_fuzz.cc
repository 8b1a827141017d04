// A stored message (*.msg) in the netmail directory, read by the netmail
// scan: the 190-byte header, the kludges and the text.  The router
// accepts everything.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gateway/message/gateway_message.h"
#include "gateway/sources/netmail_scan.h"
#include "tests/fuzz/fuzz_support.h"

namespace zk::fuzz {
namespace {

struct State {
  State() {
    c.config = config.get();
    c.downlinks = downlinks.get();
    c.message = message.get();
    c.log = [](char, std::string_view) {};
    c.check_abort = [] { return false; };
    c.route = [](GatewayMessage&) { return true; };
    c.distribute = [](GatewayMessage&, std::vector<std::string>*) { return true; };
    c.set_pending_bundle = [](int, std::string_view) {};
    c.mailer_rescan_needed = &rescan;
    c.release_attach_files = [](std::string_view) {};
  }
  FuzzDir dir{ZK_FUZZ_GATEWAY_DIRS};
  std::unique_ptr<GatewayConfig> config = FuzzConfig(dir);
  std::unique_ptr<DownlinkTable> downlinks = FuzzDownlinks();
  std::unique_ptr<GatewayMessage> message = std::make_unique<GatewayMessage>();
  bool rescan = false;
  NetmailScanContext c;
};

}  // namespace
}  // namespace zk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zk::fuzz::State* s = new zk::fuzz::State;
  s->dir.Clear();
  s->dir.Write("netmail/1.msg", data, size);
  zk::ScanNetmail(s->c);
  return 0;
}
