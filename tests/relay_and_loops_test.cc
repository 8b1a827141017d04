// End-to-end runs of the built zk on mail a spammer or a robot sends: an
// rmail job from the UUCP host never leaves for the host again, whatever
// its From: line or its recipient's path says, while a UUCP downlink's
// users still reach the Internet; and two gateways whose functions answer
// mail stop after one answer instead of answering each other for ever.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/config.h"
#include "common/files.h"
#include "common/functions.h"
#include "tests/support/sample_gateway.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::PathExists;
using testing::ReadText;
using testing::RunCommand;
using testing::TempDir;
using testing::WriteText;

// One gateway directory made from the sample.
class Gateway {
 public:
  Gateway() {
    EXPECT_TRUE(testing::WriteSampleGateway(dir_.path()));
    EXPECT_TRUE(testing::InstallProgram(ZK_BIN_DIR, "zk", dir_.path()));
    WriteText(Path("INFO.TXT"), "Thank you for writing to %ADDRESSTO%.\r\n");
  }
  // The same sample under another domain and UUCP name, its Reply
  // function on info@ of that domain.
  void Rename(const std::string& domain, const std::string& uucp_name) {
    testing::ScopedChdir cd(dir_.path());
    GatewayConfig c;
    ASSERT_TRUE(LoadConfig(&c, true));
    c.identity.domains[0] = domain;
    c.identity.uucp_name = uucp_name;
    c.uucp_site_name = uucp_name;
    ASSERT_TRUE(SaveConfig(c));
    FunctionTable f;
    LoadFunctions(&f);
    f.records[0].trigger = "info@" + domain;
    SaveFunctions(f);
  }

  std::string Path(const std::string& name) const { return dir_.File(name); }
  std::string Spool(const std::string& site) const { return Path("spool/" + site) + "/"; }
  std::string Log() const {
    return PathExists(Path("ZELKA.LOG")) ? ReadText(Path("ZELKA.LOG")) : "";
  }
  int Run() { return RunCommand({Path("zk")}, "/").exit_code; }
  // An rmail job as the UUCP transport leaves it in the spool of `site`.
  void Job(const std::string& site, const std::string& id, const std::string& recipients,
           const std::string& message) {
    MakePath(Spool(site));
    WriteText(Spool(site) + id + ".X", "U uucp " + site + "\nF D." + site + id + "\nI D." + site +
                                           id + "\nC rmail " + recipients + "\n");
    WriteText(Spool(site) + "0" + id + ".D", message);
  }
  std::vector<std::string> Jobs(const std::string& site) const {
    return FindFiles(Spool(site) + "PM*.DAT");
  }

 private:
  TempDir dir_;
};

TEST(RelayTest, MailFromTheHostNeverLeavesForTheHostAgain) {
  Gateway gw;
  const struct {
    const char* id;
    const char* from;
    const char* recipient;
  } jobs[] = {
      {"C0001", "anyone@zelkora.example.org", "victim@elsewhere.example"},
      {"C0002", "x@uusite.example.com", "victim@elsewhere.example"},
      {"C0003", "x@fido%2:250/1", "victim@elsewhere.example"},
      {"C0004", "spammer@far.example", "elsewhere.example!victim@zelkora.example.org"},
  };
  for (const auto& j : jobs) {
    gw.Job("uuhost", j.id, j.recipient,
           std::string("From spammer Tue Dec 22 10:00:00 2026 remote from uuhost\n"
                       "From: ") +
               j.from +
               "\n"
               "To: victim@elsewhere.example\n"
               "Subject: Buy now\n"
               "\n"
               "Cheap.\n");
  }
  // A user of the UUCP downlink still reaches the Internet.
  gw.Job("uusite", "C0005", "friend@far.example",
         "From uli Tue Dec 22 10:00:00 2026 remote from uusite\n"
         "From: Uli <uli@uusite.example.com>\n"
         "To: friend@far.example\n"
         "Subject: Hello\n"
         "\n"
         "Hi.\n");
  ASSERT_EQ(gw.Run(), 0) << gw.Log();

  std::vector<std::string> out = gw.Jobs("uuhost");
  ASSERT_EQ(out.size(), 1u) << gw.Log();
  std::string job = ReadText(out[0]);
  EXPECT_NE(job.find("\nFrom: Uli <uli@uusite.example.com>\n"), std::string::npos) << job;
  std::string log = gw.Log();
  size_t refused = 0;
  for (size_t at = log.find("[no relay]"); at != std::string::npos;
       at = log.find("[no relay]", at + 1))
    ++refused;
  EXPECT_EQ(refused, 4u) << log;
  // Nobody is answered, and the refused jobs are done with.
  for (const auto& j : jobs) EXPECT_FALSE(PathExists(gw.Spool("uuhost") + j.id + ".X")) << j.id;
  EXPECT_TRUE(FindFiles(gw.Path("netmail/*.msg")).empty());
}

// Moves every mail job `from` left for its host into the host spool of
// `to`, as the UUCP transports between the two would; returns how many.
int Carry(Gateway& from, Gateway& to, int* sequence) {
  int carried = 0;
  for (const std::string& data : from.Jobs("uuhost")) {
    std::string base = data.substr(0, data.size() - 3);
    std::string xqt = ReadText(base + "XQT");
    size_t c = xqt.find("\nC rmail ");
    std::string recipients = xqt.substr(c + 9, xqt.find('\n', c + 1) - c - 9);
    to.Job("uuhost", "C" + std::to_string(1000 + ++*sequence), recipients, ReadText(data));
    for (const char* ext : {"DAT", "XQT", "CMD"}) DeleteFile(base + ext);
    ++carried;
  }
  return carried;
}

TEST(LoopTest, TwoGatewaysAnsweringEachOtherStopAfterOneAnswer) {
  Gateway a;
  Gateway b;
  b.Rename("other.example.net", "other");
  // Someone writes to the info address of a as if from b's.
  a.Job("uuhost", "C0001", "info@zelkora.example.org",
        "From info Tue Dec 22 10:00:00 2026 remote from uuhost\n"
        "From: info@other.example.net\n"
        "To: info@zelkora.example.org\n"
        "Subject: Hello\n"
        "\n"
        "Who are you?\n");
  int sequence = 0;
  int answers = 0;
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(a.Run(), 0) << a.Log();
    answers += Carry(a, b, &sequence);
    ASSERT_EQ(b.Run(), 0) << b.Log();
    answers += Carry(b, a, &sequence);
  }
  EXPECT_EQ(answers, 1) << a.Log() << b.Log();
  EXPECT_NE(b.Log().find("[Misc] Automatic or list mail not answered"), std::string::npos)
      << b.Log();
}

}  // namespace
}  // namespace zk
