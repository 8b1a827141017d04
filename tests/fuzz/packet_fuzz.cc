// A type 2 packet in the inbound directory, read by the packet scan: its
// header, the packed messages with their fields and texts, netmail and
// echomail alike.  The routers accept everything.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/newsgroups.h"
#include "gateway/message/gateway_message.h"
#include "gateway/sources/packet_scan.h"
#include "tests/fuzz/fuzz_support.h"

namespace zk::fuzz {
namespace {

struct State {
  State() {
    NewsGroup group;
    group.name_crc = NameCrc("alt.test");
    news.groups.push_back(group);
    c.config = config.get();
    c.downlinks = downlinks.get();
    c.news = &news;
    c.message = message.get();
    c.log = [](char, std::string_view) {};
    c.check_abort = [] { return false; };
    c.run_archiver = [](const std::string&, const ArchiverEntry&) { return 1; };
    c.route = [](GatewayMessage&) { return true; };
    c.distribute = [](GatewayMessage&, std::vector<std::string>*) { return true; };
    c.route_article = [](GatewayMessage&, std::string_view, int, int, CrosspostTable&,
                         std::string_view, std::string_view, ArticleDestinations*) { return true; };
    c.count_news = [](std::string_view, int32_t, int32_t) {};
    c.send_notice = [](GatewayMessage&, std::string_view, std::string_view) { return true; };
    c.mailer_rescan_needed = &rescan;
    c.record_dir = dir.path();
  }
  FuzzDir dir{ZK_FUZZ_GATEWAY_DIRS};
  std::unique_ptr<GatewayConfig> config = FuzzConfig(dir);
  std::unique_ptr<DownlinkTable> downlinks = FuzzDownlinks();
  std::unique_ptr<GatewayMessage> message = std::make_unique<GatewayMessage>();
  NewsGroupTable news;
  bool rescan = false;
  PacketScanContext c;
};

}  // namespace
}  // namespace zk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zk::fuzz::State* s = new zk::fuzz::State;
  s->dir.Clear();
  s->dir.Write("inbound/0000FUZZ.PKT", data, size);
  zk::ScanPackets(s->c);
  return 0;
}
