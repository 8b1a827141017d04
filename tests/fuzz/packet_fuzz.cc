// A type 2 packet in the inbound directory, read by the packet scan: its
// header, the packed messages with their fields and texts, netmail and
// echomail alike, then the real mail and news routers.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/newsgroups.h"
#include "gateway/message/gateway_message.h"
#include "gateway/sources/packet_scan.h"
#include "tests/fuzz/fuzz_router.h"

namespace zk::fuzz {
namespace {

// The context points into r and at rescan, and several callbacks capture this, so a State must
// stay at one address; copying it would leave the copy's context tied to the original.
struct State {
  State() {
    c.config = &r.s.config();
    c.downlinks = r.s.downlinks.get();
    c.news = &r.news;
    c.message = &r.s.message();
    c.log = [](char, std::string_view) {};
    c.check_abort = [] { return false; };
    // Runs no program: the arguments are ignored and the result is 1 for every call.
    c.run_archiver = [](const std::string&, const ArchiverEntry&) { return 1; };
    c.route = [this](GatewayMessage& m) { return r.Route(m); };
    // Part 1 and an empty recipient list are fixed here; only the message and the undelivered list
    // come from the scan.
    c.distribute = [this](GatewayMessage& m, std::vector<std::string>* undelivered) {
      return r.Distribute(m, 1, "", RecipientMode::kCc, Origin::kFtn, undelivered);
    };
    c.route_article = [this](GatewayMessage& m, std::string_view group, int number, int position,
                             CrosspostTable& crosspost, std::string_view site,
                             std::string_view organization, ArticleDestinations* done) {
      return r.Article(m, group, number, position, crosspost, site, true, organization, done);
    };
    c.count_news = [](std::string_view, int32_t, int32_t) {};
    c.send_notice = [this](GatewayMessage& m, std::string_view name, std::string_view subject) {
      return r.Notice(m, name, subject);
    };
    c.mailer_rescan_needed = &rescan;
    c.record_dir = r.s.dir.path();
    c.jam_pool = &r.s.jam_pool;
  }
  FuzzRouters r;
  bool rescan = false;
  PacketScanContext c;
};

}  // namespace
}  // namespace zk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built on the first input and kept for the life of the process, so later inputs skip the setup.
  static zk::fuzz::State* s = new zk::fuzz::State;
  // The routers outlive each input, so they are reset before the new packet is written and
  // scanned.
  s->r.Reset();
  zk::fuzz::WriteFile(s->r.s.dir.File("inbound/0000FUZZ.PKT"), data, size);
  zk::ScanPackets(s->c);
  return 0;
}
