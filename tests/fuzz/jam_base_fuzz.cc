// A JAM base as a BBS leaves it, read by the JAM scan: the fixed header,
// the message headers and their subfields, the texts.  The input is
// ".jhr"; ".jdx" points at every "JAM\0" after the fixed part so that the
// scan reaches the headers the input holds, and ".jdt" is the input again,
// so that text offsets land on bytes the input chose.  Odd-sized inputs
// are scanned as a newsgroup's base, even-sized ones as netmail.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/jam_base.h"
#include "common/newsgroups.h"
#include "gateway/message/gateway_message.h"
#include "gateway/sources/jam_scan.h"
#include "tests/fuzz/fuzz_support.h"

namespace zk::fuzz {
namespace {

struct State {
  State() {
    // A damaged fixed part is retried as a base being created; not here.
    SetJamRetrySleeper([](int) {});
    NewsGroup group;
    group.name_crc = NameCrc("alt.test");
    news.groups.push_back(group);
    c.config = config.get();
    c.downlinks = downlinks.get();
    c.news = &news;
    c.message = message.get();
    c.log = [](char, std::string_view) {};
    c.check_abort = [] { return false; };
    c.route = [](GatewayMessage&) { return true; };
    c.distribute = [](GatewayMessage&, std::vector<std::string>*) { return true; };
    c.route_article = [](GatewayMessage&, std::string_view, int, int, CrosspostTable&,
                         std::string_view, std::string_view, ArticleDestinations*) { return true; };
    c.count_news = [](int32_t, int32_t) {};
    c.record_dir = dir.path();
  }
  FuzzDir dir{ZK_FUZZ_GATEWAY_DIRS};
  std::unique_ptr<GatewayConfig> config = FuzzConfig(dir);
  std::unique_ptr<DownlinkTable> downlinks = FuzzDownlinks();
  std::unique_ptr<GatewayMessage> message = std::make_unique<GatewayMessage>();
  NewsGroupTable news;
  JamScanContext c;
};

}  // namespace
}  // namespace zk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zk;
  static fuzz::State* s = new fuzz::State;
  s->dir.Clear();
  std::string base = s->dir.File("base");
  s->dir.Write("base.jhr", data, size);
  s->dir.Write("base.jdt", data, size);
  std::string index;
  for (size_t at = JamFixedHeader::kSize; at + 4 <= size; ++at) {
    if (memcmp(data + at, kJamSignature.data(), 4) != 0) continue;
    JamIndexEntry e;
    e.name_crc = 0;
    e.header_offset = static_cast<uint32_t>(at);
    auto image = e.Encode();
    index.append(reinterpret_cast<const char*>(image.data()), image.size());
  }
  s->dir.Write("base.jdx", index);
  if (size % 2 == 1)
    ScanJamArea(s->c, base, "gateway.example", "alt.test", 1);
  else
    ScanJamArea(s->c, base, "Gateway.Example", "", 0);
  ReleaseCachedBase();
  return 0;
}
