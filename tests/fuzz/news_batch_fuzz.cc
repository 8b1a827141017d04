// An rnews job or a bag file as a remote site sends it, read by the news
// reader: a single article, a batch with its "#! rnews" count lines, or
// the same compressed.  A compressed input goes through the reader after
// the unpacking as well: the stand-in decompressor here drops the two
// magic bytes, so "\x1F\x8B" or "#! gunbatch\n\x1F\x8B" before a batch
// brings the batch itself to the reader on that path.  Odd-sized inputs
// are bag files.  Groups comp.a, comp.b and zelkora.general are known; the router accepts
// everything.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/newsgroups.h"
#include "gateway/message/gateway_message.h"
#include "gateway/run/archives.h"
#include "gateway/sources/inbound_file.h"
#include "tests/fuzz/fuzz_support.h"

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
    for (const char* name : {"comp.a", "comp.b", "zelkora.general"}) {
      NewsGroup g;
      g.name_crc = NameCrc(name);
      news.groups.push_back(g);
      NewsAreaRecord r;
      r.name = name;
      names.push_back(r);
    }
    config->archiver(kCompressGzip).unpack_command = "gzip -d";
    config->archiver(kCompressCompress).unpack_command = "compress -d";
    c.config = config.get();
    c.downlinks = downlinks.get();
    c.message = message.get();
    c.news = &news;
    c.log = [](char, std::string_view) {};
    c.check_abort = [] { return false; };
    c.distribute = [](GatewayMessage&, int, std::string_view, int, std::vector<std::string>*) {
      return true;
    };
    c.route_article = [](GatewayMessage&, std::string_view, int, int, CrosspostTable& crosspost,
                         std::string_view, ArticleDestinations*) {
      crosspost[1] = 1;
      return true;
    };
    c.count_news = [](std::string_view, int32_t, int32_t) {};
    c.run_archiver = [](const std::string& line, const ArchiverEntry&, const ArchiverLimits&) {
      return FakeDecompressor(line);
    };
    c.record_dir = dir.File("work");
  }
  FuzzDir dir{ZK_FUZZ_GATEWAY_DIRS};
  std::unique_ptr<GatewayConfig> config = FuzzConfig(dir);
  std::unique_ptr<DownlinkTable> downlinks = FuzzDownlinks();
  std::unique_ptr<GatewayMessage> message = std::make_unique<GatewayMessage>();
  NewsGroupTable news;
  std::vector<NewsAreaRecord> names;
  InboundContext c;
};

}  // namespace
}  // namespace zk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zk;
  static fuzz::State* s = new fuzz::State;
  s->dir.Clear();
  if (!SaveNewsList(s->names)) abort();
  std::string path = s->dir.Write(size % 2 == 1 ? "spool/FUZZ.BAG" : "spool/D.fuzz", data, size);
  TossInboundFile(s->c, path, "exsite", InboundMode::kNews, "", nullptr);
  return 0;
}
