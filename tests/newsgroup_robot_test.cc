// End-to-end runs of the built zk on the newsgroup robot: a UUCP
// downlink connects and disconnects newsgroups by mail with its password
// as the subject, and the shutdown writes the link sets back into NEWS.ZK
// and the Passive flag into DOWNLINK.ZK, checked byte by byte against the
// record layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/downlinks.h"
#include "common/files.h"
#include "tests/support/sample_gateway.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::PathExists;
using testing::ReadBytes;
using testing::ReadText;
using testing::RunCommand;
using testing::TempDir;
using testing::WriteBytes;
using testing::WriteText;

// NEWS.ZK of the sample: G = 2, P = 1, so the reserved block ends at
// 5 + 41 + 200, the name checksums take 8 bytes, the link sets start at
// 254 (13 bytes a group) and the group records at 280 (10 bytes a group,
// the letter at +9).  Downlink 2 is bit 2 of a set's first byte.
constexpr size_t kLinks = 254;
constexpr size_t kLinkSize = 13;
constexpr size_t kRecords = 280;
constexpr uint8_t kDownlink2 = 0x04;
// DOWNLINK.ZK: 408-byte records, the flags byte at 361 (Passive = 2).
constexpr size_t kDownlinkFlags = 408 + 361;

class NewsgroupRobotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::WriteSampleGateway(dir_.path()));
    ASSERT_TRUE(testing::InstallProgram(ZK_BIN_DIR, "zk", dir_.path()));
    testing::ScopedChdir cd(dir_.path());
    DownlinkTable downlinks;
    LoadDownlinks(&downlinks);
    downlinks[2].password = "UUPASS";
    SaveDownlinks(downlinks);
    WriteText(Path("NFHELP.MSG"), "Send +group or -group, one a line.\r\n");
    WriteText(Path("NFERROR.MSG"), "Wrong password.\r\n");
  }
  std::string Path(const std::string& name) const { return dir_.File(name); }
  std::string Spool(const std::string& site) const { return Path("spool/" + site) + "/"; }
  std::string Log() const {
    return PathExists(Path("ZELKA.LOG")) ? ReadText(Path("ZELKA.LOG")) : "";
  }
  // Mail from a user of the UUCP downlink to the robot, then a run.
  void Request(const std::string& subject, const std::string& body) {
    static int sequence = 0;
    std::string id = "C" + std::to_string(1000 + ++sequence);
    MakePath(Spool("uusite"));
    WriteText(Spool("uusite") + id + ".X",
              "U uucp uusite\nF D.uusite" + id + "\nC rmail newsfix@zelkora.example.org\n");
    WriteText(Spool("uusite") + "0" + id + ".D",
              "From uli Tue Dec 22 10:00:00 2026 remote from uusite\n"
              "From: Uli <uli@uusite.example.com>\nTo: newsfix@zelkora.example.org\n"
              "Subject: " +
                  subject + "\n\n" + body);
    ASSERT_EQ(RunCommand({Path("zk")}, "/").exit_code, 0) << Log();
    EXPECT_TRUE(FindFiles(Path("work/*.^NF")).empty());
  }
  // The answers in the downlink's spool, removed once read.
  std::vector<std::string> Answers() {
    std::vector<std::string> texts;
    for (const std::string& data : FindFiles(Spool("uusite") + "PM*.DAT")) {
      texts.push_back(ReadText(data));
      std::string base = data.substr(0, data.size() - 3);
      for (const char* ext : {"DAT", "XQT", "CMD"}) DeleteFile(base + ext);
    }
    return texts;
  }

  TempDir dir_;
};

TEST_F(NewsgroupRobotTest, ConnectAndDisconnectReachNewsZkAtShutdown) {
  // zelkora.general gets the letter B, which the downlink may not order.
  std::vector<uint8_t> news = ReadBytes(Path("NEWS.ZK"));
  ASSERT_EQ(news.size(), kRecords + 2 * 10);
  news[kRecords + 10 + 9] = 2;
  WriteBytes(Path("NEWS.ZK"), news);
  std::vector<uint8_t> downlinks = ReadBytes(Path("DOWNLINK.ZK"));

  Request("uupass", "+comp.lang.c\nzelkora.general\n%pause\n");
  std::vector<std::string> answers = Answers();
  ASSERT_EQ(answers.size(), 1u) << Log();
  EXPECT_NE(answers[0].find("Subject: Requests\n"), std::string::npos) << answers[0];
  EXPECT_NE(answers[0].find("\nAuto-Submitted: auto-replied\n"), std::string::npos);
  EXPECT_NE(answers[0].find("comp.lang.c                              Connected\n"),
            std::string::npos)
      << answers[0];
  EXPECT_NE(answers[0].find("zelkora.general                          Not available\n"),
            std::string::npos);
  EXPECT_NE(answers[0].find("\n2 request(s) processed.\n"), std::string::npos);
  std::vector<uint8_t> expected = news;
  expected[kLinks] |= kDownlink2;
  EXPECT_EQ(ReadBytes(Path("NEWS.ZK")), expected) << Log();
  EXPECT_NE(Log().find("& [Shut] Updated newsgroups"), std::string::npos);
  EXPECT_FALSE(PathExists(Path("NEWS.NEW")));
  std::vector<uint8_t> after = ReadBytes(Path("DOWNLINK.ZK"));
  ASSERT_EQ(after.size(), downlinks.size());
  EXPECT_EQ(after[kDownlinkFlags], downlinks[kDownlinkFlags] | 0x02);

  // A wrong password changes nothing and is told so, with the
  // instructions.
  Request("guess", "-comp.lang.c\n%resume\n");
  answers = Answers();
  ASSERT_EQ(answers.size(), 2u) << Log();
  EXPECT_NE((answers[0] + answers[1]).find("Wrong password."), std::string::npos);
  EXPECT_NE((answers[0] + answers[1]).find("Send +group or -group"), std::string::npos);
  EXPECT_EQ(ReadBytes(Path("NEWS.ZK")), expected);
  EXPECT_NE(Log().find("! [Afix] Security failed"), std::string::npos);

  Request("UUPASS", "-comp.lang.c\n%resume\n");
  answers = Answers();
  ASSERT_EQ(answers.size(), 1u) << Log();
  EXPECT_NE(answers[0].find("comp.lang.c                              Disconnected\n"),
            std::string::npos);
  EXPECT_EQ(ReadBytes(Path("NEWS.ZK")), news);
  EXPECT_EQ(ReadBytes(Path("DOWNLINK.ZK"))[kDownlinkFlags], downlinks[kDownlinkFlags]);
  // The password is nowhere in the log.
  EXPECT_EQ(Log().find("UUPASS"), std::string::npos);
  EXPECT_EQ(Log().find("uupass"), std::string::npos);
}

}  // namespace
}  // namespace zk
