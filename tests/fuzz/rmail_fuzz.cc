// An rmail job as a remote site sends it, read by the mail reader: the
// RFC 822 header, MIME parts, the body cut into parts.  The input is the
// data file; the recipients come from the execute file's command line.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gateway/message/gateway_message.h"
#include "gateway/sources/inbound_file.h"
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
    c.distribute = [](GatewayMessage&, int, std::string_view, int, std::vector<std::string>*) {
      return true;
    };
    c.record_dir = dir.File("work");
  }
  FuzzDir dir{ZK_FUZZ_GATEWAY_DIRS};
  std::unique_ptr<GatewayConfig> config = FuzzConfig(dir);
  std::unique_ptr<DownlinkTable> downlinks = FuzzDownlinks();
  std::unique_ptr<GatewayMessage> message = std::make_unique<GatewayMessage>();
  InboundContext c;
};

}  // namespace
}  // namespace zk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zk;
  static fuzz::State* s = new fuzz::State;
  s->dir.Clear();
  std::string path = s->dir.Write("spool/D.fuzz", data, size);
  std::vector<std::string> undelivered;
  TossInboundFile(s->c, path, "exsite", InboundMode::kMail, "ann_other@gateway.com bob@example.org",
                  &undelivered);
  return 0;
}
