// A JAM base as a BBS leaves it, read by the JAM scan: the fixed header,
// the message headers and their subfields, the texts.  The input is
// ".jhr"; ".jdx" points at every "JAM\0" after the fixed part so that the
// scan reaches the headers the input holds, and ".jdt" is the input again,
// so that text offsets land on bytes the input chose.  Odd-sized inputs
// are scanned as a newsgroup's base, even-sized ones as netmail; what the
// scan takes goes through the real mail and news routers.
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
#include "tests/fuzz/fuzz_router.h"

namespace zk::fuzz {
namespace {

struct State {
  State() {
    // A damaged fixed part is retried as a base being created; not here.
    SetJamRetrySleeper([](int) {});
    c.config = &r.s.config();
    c.downlinks = r.s.downlinks.get();
    c.news = &r.news;
    c.message = &r.s.message();
    c.log = [](char, std::string_view) {};
    c.check_abort = [] { return false; };
    c.route = [this](GatewayMessage& m) { return r.Route(m); };
    c.distribute = [this](GatewayMessage& m, std::vector<std::string>* undelivered) {
      return r.Distribute(m, 1, "", RecipientMode::kCc, Origin::kFtn, undelivered);
    };
    c.route_article = [this](GatewayMessage& m, std::string_view group, int number, int position,
                             CrosspostTable& crosspost, std::string_view site,
                             std::string_view organization, ArticleDestinations* done) {
      return r.Article(m, group, number, position, crosspost, site, true, organization, done);
    };
    c.count_news = [](int32_t, int32_t) {};
    c.record_dir = r.s.dir.path();
    c.jam_pool = &r.s.jam_pool;
  }
  FuzzRouters r;
  JamScanContext c;
};

}  // namespace
}  // namespace zk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zk;
  static fuzz::State* s = new fuzz::State;
  s->r.Reset();
  std::string base = s->r.s.dir.File("base");
  fuzz::WriteFile(base + ".jhr", data, size);
  fuzz::WriteFile(base + ".jdt", data, size);
  std::string index;
  for (size_t at = JamFixedHeader::kSize; at + 4 <= size; ++at) {
    if (memcmp(data + at, kJamSignature.data(), 4) != 0) continue;
    JamIndexEntry e;
    e.name_crc = 0;
    e.header_offset = static_cast<uint32_t>(at);
    auto image = e.Encode();
    index.append(reinterpret_cast<const char*>(image.data()), image.size());
  }
  fuzz::WriteFile(base + ".jdx", reinterpret_cast<const uint8_t*>(index.data()), index.size());
  if (size % 2 == 1)
    ScanJamArea(s->c, base, "gateway.example", "alt.test", 1);
  else
    ScanJamArea(s->c, base, "Gateway.Example", "", 0);
  s->r.s.jam_pool.Release();
  return 0;
}
