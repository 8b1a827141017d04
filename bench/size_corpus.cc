// zk-size-corpus: writes the inputs of the size benchmark
// (bench/size_bench.sh, `make bench-sizes`) into the sample gateway DIR.
//
//   line DIR BYTES        an rmail job for a local user whose body is one
//                         line of BYTES characters
//   header DIR BYTES      an rmail job with one header field of BYTES
//   article DIR BYTES     an rnews job with one article of BYTES in lines
//                         of 70 characters, for zelkora.general
//   downlinks DIR D N     D FTN downlinks linked to zelkora.general, and an
//                         rnews job of N articles for it
#include <cstdio>
#include <string>
#include <vector>

#include "common/bits.h"
#include "common/downlinks.h"
#include "common/files.h"
#include "common/newsgroups.h"
#include "tests/support/sample_gateway.h"

namespace {

using namespace zk;

// Streams text into a file without holding it whole.
class Out {
 public:
  explicit Out(const std::string& path) : f_(std::fopen(path.c_str(), "wb")) {}
  ~Out() {
    if (f_ != nullptr) std::fclose(f_);
  }
  bool ok() const { return f_ != nullptr && ok_; }
  void Put(std::string_view text) {
    ok_ = ok_ && f_ != nullptr && std::fwrite(text.data(), 1, text.size(), f_) == text.size();
  }
  // `bytes` characters of `fill`, repeated.
  void Repeat(std::string_view fill, long long bytes) {
    std::string block;
    while (block.size() < (1u << 20)) block += fill;
    for (; bytes > 0; bytes -= static_cast<long long>(block.size()))
      Put(std::string_view(block).substr(
          0, static_cast<size_t>(std::min<long long>(bytes, block.size()))));
  }

 private:
  FILE* f_;
  bool ok_ = true;
};

const char* kMailHeader =
    "From friend Tue Dec 22 17:55:00 2026 remote from uuhost\n"
    "From: A Friend <friend@example.com>\n"
    "To: sam.sysop@zelkora.example.org\n"
    "Subject: A large one\n"
    "Date: Tue, 22 Dec 2026 17:55:00 +0100\n"
    "Message-ID: <size.1@example.com>\n";

bool MailJob(const std::string& dir, long long line, long long header) {
  std::string spool = dir + "/spool/uuhost/";
  MakePath(spool);
  {
    Out x(spool + "C0001.X");
    x.Put("U uucp uuhost\nF D.uuhostC0001\nC rmail sam.sysop@zelkora.example.org\n");
    if (!x.ok()) return false;
  }
  Out d(spool + "0C0001.D");
  d.Put(kMailHeader);
  if (header > 0) {
    // One field, folded into lines of 69 characters as mailers do.
    d.Put("References:");
    for (long long n = 0; n < header; n += 69) {
      std::string id = std::to_string(n);
      d.Put(" <" + std::string(53 - id.size(), 'r') + id + "@example.com>\n");
    }
  }
  d.Put("\nThe text.\n");
  if (line > 0) {
    d.Repeat("0123456789 abcdefghijklmnopqrstuvwxyz ", line);
    d.Put("\n");
  }
  return d.ok();
}

std::string Lines(int article, long long bytes) {
  std::string body;
  for (int i = 0; static_cast<long long>(body.size()) < bytes; ++i)
    body += "Line " + std::to_string(i) + " of article " + std::to_string(article) +
            ": the quick brown fox jumps over the lazy dog.\n";
  return body;
}

std::string ArticleHeader(int i) {
  return "Path: uuhost!example.com!not-for-mail\n"
         "From: A Friend <friend@example.com>\n"
         "Newsgroups: zelkora.general\n"
         "Subject: Size article " +
         std::to_string(i) +
         "\n"
         "Date: Tue, 22 Dec 2026 17:50:00 +0100\n"
         "Message-ID: <size." +
         std::to_string(i) + ".2@example.com>\n\n";
}

bool NewsJob(const std::string& dir, int articles, long long bytes) {
  std::string spool = dir + "/spool/uuhost/";
  MakePath(spool);
  {
    Out x(spool + "C0002.X");
    x.Put("U news uuhost\nF D.uuhostC0002\nC rnews\n");
    if (!x.ok()) return false;
  }
  Out d(spool + "0C0002.D");
  for (int i = 0; i < articles; ++i) {
    std::string header = ArticleHeader(i);
    if (bytes > (1 << 20)) {
      // Lines of 70 characters, written as they are made.
      const std::string line(69, 'x');
      long long lines = bytes / 70;
      d.Put("#! rnews " + std::to_string(header.size() + lines * 70) + "\n" + header);
      std::string block;
      for (int k = 0; k < 10000; ++k) block += line + "\n";
      for (long long k = 0; k < lines; k += 10000)
        d.Put(std::string_view(block).substr(
            0, static_cast<size_t>(std::min<long long>(10000, lines - k)) * 70));
    } else {
      std::string body = Lines(i, bytes);
      d.Put("#! rnews " + std::to_string(header.size() + body.size()) + "\n" + header + body);
    }
  }
  return d.ok();
}

// D copies of the sample's FTN downlink, each linked to zelkora.general.
bool Downlinks(const std::string& dir, int count) {
  std::string old = CurrentDir();
  if (!ChangeDir(dir)) return false;
  DownlinkTable sample = testing::SampleDownlinks();
  DownlinkTable table;
  table.count = count;
  for (int i = 1; i <= count; ++i) {
    table[i] = sample[1];
    std::string n = std::to_string(100 + i);
    table[i].identity.link_address = "2:250/" + n;
    table[i].identity.uucp_name = "n" + n;
    table[i].identity.domains[0] = "n" + n + ".example.org";
  }
  SaveDownlinks(table);
  NewsGroupTable news;
  bool ok = LoadNewsTable(&news) == NewsTableStatus::kLoaded;
  for (NewsGroup& g : news.groups) {
    if (g.record.file_name != "ZKGENERL") continue;
    for (int i = 1; i <= count; ++i) SetBit(i, g.links);
  }
  ok = ok && SaveNewsTable(news);
  ChangeDir(old);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() >= 3 && !testing::WriteSampleGateway(a[1])) return 1;
  if (a.size() == 3 && a[0] == "line") return MailJob(a[1], std::stoll(a[2]), 0) ? 0 : 1;
  if (a.size() == 3 && a[0] == "header") return MailJob(a[1], 0, std::stoll(a[2])) ? 0 : 1;
  if (a.size() == 3 && a[0] == "article") return NewsJob(a[1], 1, std::stoll(a[2])) ? 0 : 1;
  if (a.size() == 4 && a[0] == "downlinks")
    return Downlinks(a[1], std::stoi(a[2])) && NewsJob(a[1], std::stoi(a[3]), 1200) ? 0 : 1;
  std::fprintf(stderr,
               "usage: zk-size-corpus line DIR BYTES | header DIR BYTES | article DIR BYTES |\n"
               "       downlinks DIR D N\n");
  return 2;
}
