// End-to-end runs of the gateway with binkd (MailerType 3, Binkley
// outbound): two binkd instances with private configurations on
// 127.0.0.1, the gateway's 2:250/1 and its downlink 2:250/10.  The bundle
// zk makes for the downlink is listed in the downlink's flow file; binkd
// sends it from there and the downlink's binkd receives it whole.  While
// binkd holds the downlink's .bsy flag the gateway leaves the bundle alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/config.h"
#include "common/files.h"
#include "tests/support/peer_process.h"
#include "tests/support/sample_gateway.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::Command;
using testing::PathExists;
using testing::ReadBytes;
using testing::ReadText;
using testing::RunProcess;
using testing::TempDir;
using testing::WriteText;

class BinkdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    binkd_ = testing::FindProgram("binkd");
    if (binkd_.empty()) GTEST_SKIP() << "binkd is not installed";
    ASSERT_TRUE(testing::WriteSampleGateway(gw_));
    ASSERT_TRUE(testing::InstallProgram(ZK_BIN_DIR, "zk", gw_));
    {
      testing::ScopedChdir cd(gw_);
      GatewayConfig c;
      ASSERT_TRUE(LoadConfig(&c, true));
      c.mailer_type = kMailerBinkley;
      ASSERT_TRUE(SaveConfig(c));
    }
    port_ = testing::FreeLoopbackPort();
    for (const char* d : {"gate/in", "gate/tmp", "node/in", "node/tmp", "node/outb"})
      MakePath(dir_.File(d));
    // The gateway's side: its outbound is the gateway's ARCmail outbound.
    WriteText(dir_.File("gate/binkd.cfg"),
              Config("gate", "2:250/1", gw_ + "/outbound", 0) +
                  "node 2:250/10@fidonet 127.0.0.1:" + std::to_string(port_) + " -\n");
    WriteText(
        dir_.File("node/binkd.cfg"),
        Config("node", "2:250/10", dir_.File("node/outb"), port_) + "node 2:250/1@fidonet - -\n");
  }

  std::string Config(const std::string& name, const std::string& address,
                     const std::string& outbound, int port) {
    std::string d = dir_.File(name);
    std::string c = "domain fidonet " + outbound + " 2\naddress " + address + "@fidonet\n" +
                    "sysname \"" + name +
                    "\"\nsysop \"Test\"\nlocation \"Test\"\n"
                    "nodeinfo 115200,TCP,BINKP\n"
                    "inbound " +
                    d + "/in\ninbound-nonsecure " + d +
                    "/in\n"
                    "temp-inbound " +
                    d +
                    "/tmp\n"
                    "log " +
                    d +
                    "/binkd.log\nloglevel 6\nconlog 0\n"
                    "pid-file " +
                    d +
                    "/binkd.pid\n"
                    "try 1\nhold 0\n";
    if (port > 0) c += "iport " + std::to_string(port) + "\nbindaddr 127.0.0.1\n";
    return c;
  }

  int RunZk() { return RunProcess(Command({gw_ + "/zk"}, {}, "", "/")).exit_code; }
  void PutArticle(const std::string& id) {
    std::string article =
        "Path: uuhost!not-for-mail\nFrom: A Friend <friend@example.com>\n"
        "Newsgroups: zelkora.general\nSubject: Article " +
        id + "\nDate: Sat, 26 Dec 2026 05:00:00 +0000\nMessage-ID: <" + id +
        "@example.com>\n\nArticle " + id + " for the FTN side.\n";
    MakePath(gw_ + "/spool/uuhost");
    WriteText(gw_ + "/spool/uuhost/C" + id + ".X", "U news uuhost\nF D.uuhostC0001\nC rnews\n");
    WriteText(gw_ + "/spool/uuhost/C" + id + ".D",
              "#! rnews " + std::to_string(article.size()) + "\n" + article);
  }
  std::vector<std::string> Bundles() {
    std::vector<std::string> out;
    for (const std::string& p : FindFiles(gw_ + "/outbound/*.*", FindKind::kFiles)) {
      std::string name = p.substr(p.rfind('/') + 1);
      // ARCmail bundles: eight hex digits, a weekday and a sequence letter.
      std::string day = name.size() == 12 ? name.substr(9, 2) : "";
      if (name[8] == '.' && std::string("SUMOTUWETHFRSA").find(day) % 2 == 0 && !day.empty())
        out.push_back(p);
    }
    return out;
  }
  static std::string Contents(const std::string& path) {
    return PathExists(path) ? ReadText(path) : std::string();
  }

  TempDir dir_;
  std::string gw_ = dir_.File("gateway");
  std::string binkd_;
  int port_ = 0;
};

TEST_F(BinkdTest, BundleListedInTheFlowFileArrivesWhole) {
  PutArticle("b1");
  ASSERT_EQ(RunZk(), 0);
  std::vector<std::string> bundles = Bundles();
  ASSERT_EQ(bundles.size(), 1u) << Contents(gw_ + "/ZELKA.LOG");
  std::string bundle = bundles[0];
  std::vector<uint8_t> sent = ReadBytes(bundle);
  ASSERT_GT(sent.size(), 0u);
  std::string flow = gw_ + "/outbound/00fa000a.dlo";
  EXPECT_EQ(Contents(flow), "#" + bundle + "\n");
  EXPECT_TRUE(FindFiles(gw_ + "/netmail/*.msg", FindKind::kFiles).empty())
      << "no attach message for binkd";

  testing::BackgroundProcess node(Command({binkd_, "-s", dir_.File("node/binkd.cfg")}),
                                  dir_.File("node.out"));
  ASSERT_TRUE(testing::WaitUntil([&] { return testing::PortAccepts(port_); }, 20))
      << Contents(dir_.File("node/binkd.log"));
  testing::CommandResult poll =
      RunProcess(Command({binkd_, "-p", "-P", "2:250/10", dir_.File("gate/binkd.cfg")}));
  EXPECT_EQ(poll.exit_code, 0) << poll.output << Contents(dir_.File("gate/binkd.log"));
  std::string name = bundle.substr(bundle.rfind('/') + 1);
  std::vector<std::string> got = FindFiles(dir_.File("node/in/") + name, FindKind::kFiles);
  ASSERT_TRUE(testing::WaitUntil(
      [&] { return !FindFiles(dir_.File("node/in/") + name, FindKind::kFiles).empty(); }, 20))
      << Contents(dir_.File("gate/binkd.log")) << Contents(dir_.File("node/binkd.log"));
  got = FindFiles(dir_.File("node/in/") + name, FindKind::kFiles);
  EXPECT_EQ(ReadBytes(got[0]), sent);
  // Sent: binkd truncated the bundle and dropped the flow file.
  EXPECT_EQ(SizeOfFile(bundle), 0);
  EXPECT_FALSE(PathExists(flow));
  node.Stop();

  // The next mail goes into a new bundle (the next name of the day; the
  // emptied one is cleared away), listed anew.
  PutArticle("b2");
  ASSERT_EQ(RunZk(), 0);
  std::vector<std::string> after = Bundles();
  ASSERT_EQ(after.size(), 1u);
  std::string fresh = after[0];
  EXPECT_NE(fresh, bundle);
  EXPECT_GT(SizeOfFile(fresh), 0);
  EXPECT_EQ(Contents(flow), "#" + fresh + "\n");
}

TEST_F(BinkdTest, HeldBusyFlagKeepsTheGatewayAwayFromTheBundle) {
  PutArticle("h1");
  ASSERT_EQ(RunZk(), 0);
  std::vector<std::string> bundles = Bundles();
  ASSERT_EQ(bundles.size(), 1u);
  std::vector<uint8_t> before = ReadBytes(bundles[0]);
  std::string flow = gw_ + "/outbound/00fa000a.dlo";
  std::string flow_before = Contents(flow);

  // binkd is in a session with the downlink.
  std::string bsy = gw_ + "/outbound/00fa000a.bsy";
  WriteText(bsy, "12345\n");
  PutArticle("h2");
  ASSERT_EQ(RunZk(), 0);
  EXPECT_EQ(ReadBytes(bundles[0]), before);
  EXPECT_EQ(Contents(flow), flow_before);
  EXPECT_EQ(FindFiles(gw_ + "/work/*.ZK$", FindKind::kFiles).size(), 1u);
  EXPECT_EQ(Contents(bsy), "12345\n");
  EXPECT_NE(Contents(gw_ + "/ZELKA.LOG").find("Skipping mail for busy system 2:250/10"),
            std::string::npos);

  // Flag gone: the waiting packet joins the unsent bundle, listed once.
  std::remove(bsy.c_str());
  ASSERT_EQ(RunZk(), 0);
  EXPECT_TRUE(FindFiles(gw_ + "/work/*.ZK$", FindKind::kFiles).empty());
  EXPECT_GT(ReadBytes(bundles[0]).size(), before.size());
  EXPECT_EQ(Contents(flow), flow_before);
  EXPECT_FALSE(PathExists(bsy));
}

}  // namespace
}  // namespace zk
