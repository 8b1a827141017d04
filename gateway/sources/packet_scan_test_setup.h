// The packet scan over a MailTestSetup for the tests of the packet scan and
// of the ARCmail unpacking: packets built byte by byte, a recording (or the
// real) mail router, a recording news router, real notices and real
// archivers in ArcmailInbound (inbound/) (test code only).
#ifndef ZK_GATEWAY_SOURCES_PACKET_SCAN_TEST_SETUP_H_
#define ZK_GATEWAY_SOURCES_PACKET_SCAN_TEST_SETUP_H_

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/files.h"
#include "common/newsgroups.h"
#include "common/text.h"
#include "gateway/routing/mail_test_setup.h"
#include "gateway/sources/packet_scan.h"
#include "tests/support/test_support.h"

namespace zk::testing {

// One packed message: type 2 at 0, origin node 2, destination node 4,
// origin net 6, destination net 8, attribute 10, cost 12, date at 14 (20
// bytes); then to-name, from-name, subject and text, each ended by NUL.
struct Msg {
  std::string to = "bob@far.example";
  std::string from = "Ann Other";
  std::string subject = "Hello";
  std::string text = "\x01INTL 2:250/1 2:250/10\rHi Bob.\r";
  uint16_t orig_net = 250, orig_node = 10, dest_net = 250, dest_node = 1;
  uint16_t attribute = 0x0001;  // Private

  std::string Bytes() const {
    ByteFixture f(34);
    f.U16(0, 2).U16(2, orig_node).U16(4, dest_node).U16(6, orig_net).U16(8, dest_net);
    f.U16(10, attribute).Raw(14, "22 Dec 26  18:00:00");
    std::string out(f.bytes().begin(), f.bytes().end());
    for (const std::string* s : {&to, &from, &subject, &text}) {
      out += *s;
      out.push_back('\0');
    }
    return out;
  }
};

// A type 2+ packet header: origin node 0, destination node 2, packet type
// 2 at 18, origin net 20, destination net 22, password 26 (8 bytes, zero
// padded), zones of older writers at 34 (origin) and 36 (destination),
// capability word 44, zones at 46 and 48, points at 50 and 52.
struct Pkt {
  uint16_t orig_zone = 2, orig_net = 250, orig_node = 10, orig_point = 0;
  uint16_t dest_zone = 2, dest_net = 250, dest_node = 1, dest_point = 0;
  uint16_t old_orig_zone = 2, old_dest_zone = 2;
  std::string password;
  std::vector<Msg> messages = {Msg{}};
  bool terminated = true;

  std::vector<uint8_t> Bytes() const {
    ByteFixture f(58);
    f.U16(0, orig_node).U16(2, dest_node).U16(18, 2).U16(20, orig_net).U16(22, dest_net);
    f.Raw(26, password).U16(34, old_orig_zone).U16(36, old_dest_zone).U16(44, 1);
    f.U16(46, orig_zone).U16(48, dest_zone).U16(50, orig_point).U16(52, dest_point);
    std::vector<uint8_t> out = f.bytes();
    for (const Msg& m : messages) {
      std::string b = m.Bytes();
      out.insert(out.end(), b.begin(), b.end());
    }
    if (terminated) out.insert(out.end(), {0, 0});
    return out;
  }
};

struct Routed {
  std::string from_name, from_address, to_name, to_address, subject, body;
  std::vector<std::string> cc;
};

struct Article {
  std::string group;
  int number, position;
  std::string site, organization, from_address, subject, body;
};

// The scan over a MailTestSetup: the real mail router (or a recording one
// that answers `route_result`), a recording news router, real notices and
// real archivers in ArcmailInbound (inbound/).
class PacketScanTest : public ::testing::Test {
 protected:
  PacketScanTest() {
    s_.config().archiver(kCompressZip).unpack_command = "unzip -o -j -qq";
    NewsGroup group;
    group.name_crc = NameCrc("alt.test");
    news_.groups.push_back(group);

    c_.config = &s_.config();
    c_.downlinks = s_.downlinks.get();
    c_.news = &news_;
    c_.message = &s_.message();
    c_.log = s_.context.log;
    c_.check_abort = [] { return false; };
    c_.run_archiver = [this](const std::string& line, const ArchiverEntry&) {
      commands_.push_back(line);
      std::vector<std::string> argv;
      std::string rest = line;
      while (!rest.empty()) {
        std::string word, tail;
        SplitFirstWord(rest, &word, &tail);
        argv.push_back(word);
        rest = tail;
      }
      return RunCommand(argv).exit_code;
    };
    c_.route = [this](GatewayMessage& m) {
      if (real_router_) return RouteMail(s_.context, m, Origin::kFtn, {.check_lists = true});
      Record(m);
      return route_result_;
    };
    c_.distribute = [this](GatewayMessage& m, std::vector<std::string>* undelivered) {
      Record(m);
      undelivered->insert(undelivered->end(), not_served_.begin(), not_served_.end());
      return route_result_;
    };
    c_.route_article = [this](GatewayMessage& m, std::string_view group, int number, int position,
                              CrosspostTable&, std::string_view site, std::string_view organization,
                              ArticleDestinations*) {
      articles_.push_back({std::string(group), number, position, std::string(site),
                           std::string(organization), m.from_address.str(), m.subject.str(),
                           std::string(m.body_buffer.view())});
      return true;
    };
    c_.count_news = [this](std::string_view site, int32_t header, int32_t body) {
      counted_.push_back(std::string(site) + " " + std::to_string(header) + " " +
                         std::to_string(body));
    };
    c_.send_notice = [this](GatewayMessage& m, std::string_view name, std::string_view subject) {
      return SendTemplateReply(s_.context, m, name, subject, {.keep_body = true});
    };
    c_.mailer_rescan_needed = &rescan_;
    c_.record_dir = s_.dir.path();
    c_.jam_pool = &s_.jam_pool;
  }

  std::string Inbound(const std::string& name) const { return s_.dir.File("inbound/" + name); }
  std::string Put(const std::string& name, const Pkt& p) {
    WriteBytes(Inbound(name), p.Bytes());
    return Inbound(name);
  }
  void Scan() { EXPECT_TRUE(ScanPackets(c_)); }
  std::vector<std::string> Netmail() const { return FindFiles(s_.dir.File("netmail/*.msg")); }

  void Record(GatewayMessage& m) {
    Routed r{m.from_name.str(),
             m.from_address.str(),
             m.to_name.str(),
             m.to_address.str(),
             m.subject.str(),
             std::string(m.body_buffer.view()),
             {}};
    for (const auto& cc : m.cc_recipients) {
      if (!cc.empty()) r.cc.push_back(cc.str());
    }
    routed_.push_back(r);
  }

  MailTestSetup s_;
  NewsGroupTable news_;
  PacketScanContext c_;
  bool real_router_ = false;
  bool route_result_ = true;
  bool rescan_ = false;
  std::vector<std::string> not_served_;
  std::vector<Routed> routed_;
  std::vector<Article> articles_;
  std::vector<std::string> counted_;
  std::vector<std::string> commands_;
};

// A real zip archive of `files` (name, content) at `path`.
inline void Zip(const std::string& path,
                const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files,
                const TempDir& scratch) {
  std::vector<std::string> argv = {"zip", "-q", "-j", path};
  for (const auto& [name, bytes] : files) {
    WriteBytes(scratch.File(name), bytes);
    argv.push_back(scratch.File(name));
  }
  ASSERT_EQ(RunCommand(argv).exit_code, 0);
}

}  // namespace zk::testing

#endif  // ZK_GATEWAY_SOURCES_PACKET_SCAN_TEST_SETUP_H_
