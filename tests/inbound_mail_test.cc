// End-to-end runs of the built zk on inbound mail: rmail jobs that the
// UUCP transport left in the host's spool reach local users by netmail,
// FTN downlinks by ARCmail bundle and UUCP downlinks by a job of their
// own; a delivered job is removed, one that was not stays.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/files.h"
#include "tests/support/sample_gateway.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::PathExists;
using testing::ReadText;
using testing::RunCommand;
using testing::TempDir;
using testing::WriteText;

class InboundMailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::WriteSampleGateway(dir_.path()));
    ASSERT_TRUE(testing::InstallProgram(ZK_BIN_DIR, "zk", dir_.path()));
    MakePath(Spool("uuhost"));
  }
  std::string Path(const std::string& name) const { return dir_.File(name); }
  std::string Spool(const std::string& site) const { return Path("spool/" + site) + "/"; }
  std::string Log() const {
    return PathExists(Path("ZELKA.LOG")) ? ReadText(Path("ZELKA.LOG")) : "";
  }
  int RunZk() { return RunCommand({Path("zk")}, "/").exit_code; }
  // An rmail job from the host, as a UUCP transport stores it.
  void Job(const std::string& id, const std::string& recipients, const std::string& message) {
    WriteText(Spool("uuhost") + id + ".X", "U uucp uuhost\nF D.uuhost" + id + "\nI D.uuhost" + id +
                                               "\nC rmail " + recipients + "\n");
    WriteText(Spool("uuhost") + "0" + id + ".D", message);
  }

  TempDir dir_;
};

TEST_F(InboundMailTest, OneJobForALocalUserAnFtnDownlinkAndAUucpDownlink) {
  Job("C0001", "sam.sysop@zelkora.example.org nina@nina.example.org uli@uusite.example.com",
      "From ann Tue Dec 22 10:00:00 2026 remote from uuhost\n"
      "From: Ann Example <ann@far.example>\n"
      "To: sam.sysop@zelkora.example.org\n"
      "Subject: Greetings\n"
      "Date: Tue, 22 Dec 2026 10:00:00 +0000\n"
      "Message-ID: <1@far.example>\n"
      "\n"
      "Hello to all of you.\n");
  ASSERT_EQ(RunZk(), 0) << Log();

  // The local user: a stored netmail in the netmail directory.
  std::string local;
  for (const std::string& f : FindFiles(Path("netmail/*.msg"))) {
    std::string text = ReadText(f);
    if (text.find("Hello to all of you.") != std::string::npos) local = text;
  }
  ASSERT_FALSE(local.empty()) << Log();
  EXPECT_EQ(std::string(local.c_str() + 72), "Greetings");
  // The FTN downlink: its mail went into a ZIP bundle with an attach message.
  std::vector<std::string> bundles = FindFiles(Path("outbound/*.*"));
  ASSERT_EQ(bundles.size(), 1u) << Log();
  EXPECT_EQ(RunCommand({"unzip", "-l", bundles[0]}).exit_code, 0);
  // The UUCP downlink: a job of its own with the whole message.
  std::vector<std::string> jobs = FindFiles(Spool("uusite") + "PM*.DAT");
  ASSERT_EQ(jobs.size(), 1u) << Log();
  std::string job = ReadText(jobs[0]);
  EXPECT_NE(job.find("Subject: Greetings\n"), std::string::npos) << job;
  EXPECT_NE(job.find("\n\nHello to all of you.\n"), std::string::npos) << job;
  // The inbound job is gone.
  EXPECT_FALSE(PathExists(Spool("uuhost") + "C0001.X"));
  EXPECT_FALSE(PathExists(Spool("uuhost") + "0C0001.D"));
}

TEST_F(InboundMailTest, LongMessageReachesAUucpDownlinkWhole) {
  std::string body;
  for (int i = 0; body.size() < 130000; ++i) body += "line " + std::to_string(i) + "\n";
  Job("C0002", "uli@uusite.example.com", "From: Ann <ann@far.example>\nSubject: Big\n\n" + body);
  ASSERT_EQ(RunZk(), 0) << Log();
  std::vector<std::string> jobs = FindFiles(Spool("uusite") + "PM*.DAT");
  ASSERT_EQ(jobs.size(), 1u) << Log();
  std::string job = ReadText(jobs[0]);
  size_t at = job.find("\n\n");
  ASSERT_NE(at, std::string::npos);
  EXPECT_TRUE(job.substr(at + 2) == body) << job.size();
  EXPECT_FALSE(PathExists(Spool("uuhost") + "C0002.X"));
}

TEST_F(InboundMailTest, LongHeaderLinesReachAUucpDownlinkWhole) {
  // 400 characters of References:, then 40000 bytes of header lines:
  // more than a header line and a header of the FTN side hold.
  std::string references = "References: <" + std::string(374, 'r') + "@far.example>";
  std::string lines;
  for (int i = 0; i < 200; ++i)
    lines += "X-Line-" + std::to_string(i) + ": " + std::string(190, 'x') + "\n";
  std::string header = "From: Ann <ann@far.example>\nTo: uli@uusite.example.com\n" + references +
                       "\nSubject: Long lines\n" + lines + "Message-ID: <2@far.example>\n";
  std::string body = "Hello Uli.\n";
  Job("C0004", "uli@uusite.example.com sam.sysop@zelkora.example.org",
      "From ann Tue Dec 22 10:00:00 2026 remote from uuhost\n" + header + "\n" + body);
  ASSERT_EQ(RunZk(), 0) << Log();
  std::vector<std::string> jobs = FindFiles(Spool("uusite") + "PM*.DAT");
  ASSERT_EQ(jobs.size(), 1u) << Log();
  std::string job = ReadText(jobs[0]);
  // The gateway's own "From " and Received: lines, then the header and
  // the body as they came.
  ASSERT_EQ(job.substr(0, 5), "From ");
  size_t received_end = job.find('\n', job.find("\nReceived: by ") + 1);
  ASSERT_NE(received_end, std::string::npos) << job.substr(0, 300);
  EXPECT_TRUE(job.substr(received_end + 1) == header + "\n" + body)
      << job.substr(received_end + 1, 300);
  // The local user has a copy too.
  bool found = false;
  for (const std::string& f : FindFiles(Path("netmail/*.msg"))) {
    found = found || ReadText(f).find("Hello Uli.") != std::string::npos;
  }
  EXPECT_TRUE(found) << Log();
  EXPECT_FALSE(PathExists(Spool("uuhost") + "C0004.X"));
}

TEST_F(InboundMailTest, NoTossSwitchLeavesTheSpool) {
  Job("C0003", "sam.sysop@zelkora.example.org", "From: a@b.c\n\nx\n");
  ASSERT_EQ(RunCommand({Path("zk"), "/notoss"}, "/").exit_code, 0);
  EXPECT_TRUE(PathExists(Spool("uuhost") + "C0003.X"));
  EXPECT_TRUE(PathExists(Spool("uuhost") + "0C0003.D"));
}

}  // namespace
}  // namespace zk
