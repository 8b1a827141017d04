// An rmail job as a remote site sends it, read by the mail reader: the
// RFC 822 header, MIME parts, the body cut into parts, then the real mail
// router.  The input is the data file; the recipients come from the
// execute file's command line.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gateway/message/gateway_message.h"
#include "gateway/sources/inbound_file.h"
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
    c.distribute = [this](GatewayMessage& m, int part, std::string_view recipients, Origin origin,
                          std::vector<std::string>* undelivered) {
      return r.Distribute(m, part, recipients, RecipientMode::kWords, origin, undelivered);
    };
    c.record_dir = r.s.dir.File("work");
    c.jam_pool = &r.s.jam_pool;
  }
  FuzzRouters r;
  InboundContext c;
};

}  // namespace
}  // namespace zk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zk;
  static fuzz::State* s = new fuzz::State;
  s->r.Reset();
  std::string path = s->r.s.dir.File("spool/D.fuzz");
  zk::fuzz::WriteFile(path, data, size);
  std::vector<std::string> undelivered;
  TossInboundFile(s->c, path, "exsite", InboundMode::kMail,
                  "nina.node@gateway.example bob@uusite.example", &undelivered);
  return 0;
}
