// An rnews job or a bag file as a remote site sends it, read by the news
// reader: a single article, a batch with its "#! rnews" count lines, or
// the same compressed.  A compressed input goes through the reader after
// the unpacking as well: the stand-in decompressor here drops the two
// magic bytes, so "\x1F\x8B" or "#! gunbatch\n\x1F\x8B" before a batch
// brings the batch itself to the reader on that path.  Odd-sized inputs
// are bag files.  The articles go through the real news router, the
// mail in a batch through the real mail router.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/newsgroups.h"
#include "gateway/message/gateway_message.h"
#include "gateway/services/archives.h"
#include "gateway/sources/inbound_file.h"
#include "tests/fuzz/fuzz_router.h"

namespace zk::fuzz {
namespace {

// Writes the input file minus its first two bytes as ZKUNPACK$ beside it.
int FakeDecompressor(const std::string& line) {
  std::string input = line.substr(line.rfind(' ') + 1);
  std::ifstream in(input, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) return 1;
  std::ofstream out("ZKUNPACK$", std::ios::binary | std::ios::trunc);
  out << std::string_view(bytes).substr(std::min<size_t>(2, bytes.size()));
  return out ? 0 : 1;
}

struct State {
  State() {
    GatewayConfig& config = r.s.config();
    config.archiver(kCompressGzip).unpack_command = "gzip -d";
    config.archiver(kCompressCompress).unpack_command = "compress -d";
    c.config = &config;
    c.downlinks = r.s.downlinks.get();
    c.message = &r.s.message();
    c.news = &r.news;
    c.log = [](char, std::string_view) {};
    c.check_abort = [] { return false; };
    c.distribute = [this](GatewayMessage& m, int part, std::string_view recipients, Origin origin,
                          std::vector<std::string>* undelivered) {
      return r.Distribute(m, part, recipients, RecipientMode::kWords, origin, undelivered);
    };
    c.route_article = [this](GatewayMessage& m, std::string_view group, int number, int position,
                             CrosspostTable& crosspost, std::string_view site,
                             ArticleDestinations* done) {
      return r.Article(m, group, number, position, crosspost, site, false, "", done);
    };
    c.count_news = [](std::string_view, int32_t, int32_t) {};
    c.run_archiver = [](const std::string& line, const ArchiverEntry&, const ArchiverLimits&) {
      return FakeDecompressor(line);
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
  std::string path = s->r.s.dir.File(size % 2 == 1 ? "spool/FUZZ.BAG" : "spool/D.fuzz");
  fuzz::WriteFile(path, data, size);
  TossInboundFile(s->c, path, "exsite", InboundMode::kNews, "", nullptr);
  return 0;
}
