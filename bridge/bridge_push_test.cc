/*
 * Runs PushJobs on a temporary spool in which shell scripts take the place of uux, sendmail and
 * rnews. PutJob lays out the files of a job, Push runs the code with those scripts on the PATH,
 * and Call reads back what a numbered run was given. The tests then compare arguments, input,
 * totals, log text and the files left in the spool. Runs are numbered from 0 in the order they
 * happen, which is how the order of handing over is checked.
 */
#include "bridge/bridge_push.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <string>
#include <vector>

#include "common/files.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::PathExists;
using testing::ReadText;
using testing::TempDir;
using testing::WriteText;

// The first line is the envelope line. A job for uux keeps it, while the sendmail test expects the
// message without it.
constexpr char kMailData[] =
    "From gate.example!joe Sat Dec 26 05:00:00 2026 remote from gate\n"
    "From: joe@gate.example\nSubject: hi\n\nbody\n";

// A stand-in transport that records its arguments and input and exits
// with the code in REC/exit (0 without it).
std::string RecorderScript(const std::string& record_dir, const std::string& name) {
  // The loop takes the first number that has no .args file yet, so runs never overwrite each
  // other. The first line of that file is the script's name and each argument follows on its own
  // line. cat is called by its full path because PATH holds only the scripts while a push runs.
  return "#!/bin/sh\n"
         "n=0; while [ -e " +
         record_dir +
         "/call$n.args ]; do n=$((n+1)); done\n"
         "printf '%s\\n' " +
         name + " \"$@\" > " + record_dir +
         "/call$n.args\n"
         "/bin/cat > " +
         record_dir +
         "/call$n.data\n"
         "[ -e " +
         record_dir + "/exit ] && exit $(/bin/cat " + record_dir +
         "/exit)\n"
         "exit 0\n";
}

// The context points at members of the fixture, so they must live as long as any push of the test.
// Settings stay empty unless a test parses some, and then every job goes to uux.
class PushTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_.spool_dir = dir_.File("spool");
    config_.uucp_host_name = "uuhost";
    config_.uucp_site_name = "gate";
    MakePath(dir_.File("bin"));
    MakePath(dir_.File("rec"));
    MakePath(spool_);
    for (const char* name : {"uux", "sendmail", "rnews"}) {
      WriteText(dir_.File(std::string("bin/") + name), RecorderScript(dir_.File("rec"), name));
      // Without the execute bit the program lookup would treat the script as a program that cannot
      // be started.
      chmod(dir_.File(std::string("bin/") + name).c_str(), 0755);
    }
    context_.config = &config_;
    context_.downlinks = &downlinks_;
    context_.settings = &settings_;
    context_.log = [this](char level, std::string_view text) {
      // The log gathers the lines of every push in a test, each as level, blank and text.
      log_ += std::string(1, level) + " " + std::string(text) + "\n";
    };
  }

  // A job laid out as the gateway writes it.
  void PutJob(const std::string& base, bool news, const std::string& data,
              const std::string& recipient = "bob@far.example", const char* command_ext = "CMD") {
    // The id takes the digits after the two-letter prefix: PM0001 gives D.gateC0001 and
    // X.gateC0001.
    std::string id = ".gateC" + base.substr(2);
    WriteText(spool_ + base + ".DAT", data);
    WriteText(spool_ + base + ".XQT",
              "# Zelkora\nU " + std::string(news ? "rnews" : "uucp") + " gate\nF D" + id + "\nI D" +
                  id + "\n" + (news ? "N\nC rnews\n" : "Z\nC rmail " + recipient + "\n"));
    // The command file says ".Dat" and ".Xqt" while the files on disk end in ".DAT" and ".XQT", so
    // every job here also covers names that differ in letter case.
    WriteText(spool_ + base + "." + command_ext, "S " + base + ".Dat D" + id + " uucp - " + base +
                                                     ".Dat 0666\nS " + base + ".Xqt X" + id +
                                                     " uucp - " + base + ".Xqt 0666\n");
  }
  bool JobThere(const std::string& base) {
    // A job still under its ".CLM" name does not count as there.
    return PathExists(spool_ + base + ".CMD") && PathExists(spool_ + base + ".DAT") &&
           PathExists(spool_ + base + ".XQT");
  }
  PushTotals Push() {
    // With only the scripts' directory on the PATH, a real uux or sendmail on the test machine
    // cannot be run by mistake.
    testing::ScopedEnv path("PATH", dir_.File("bin").c_str());
    return PushJobs(context_);
  }
  std::string Call(int n, const char* what) {
    return ReadText(dir_.File("rec/call" + std::to_string(n) + "." + what));
  }

  TempDir dir_;
  // Initialised from dir_, so it has to be declared after it.
  std::string spool_ = dir_.File("spool/uuhost/");
  GatewayConfig config_;
  DownlinkTable downlinks_;
  BridgeSettings settings_;
  PushContext context_;
  std::string log_;
};

TEST_F(PushTest, JobsGoToUuxInJobOrderAndAreRemoved) {
  PutJob("PN0002", true, "#! rnews 3\nabc");
  PutJob("PM0001", false, kMailData);
  // The news batch was closed after the mail: it is the younger job.
  struct utimbuf older = {1000000000, 1000000000};
  // The mail was written second. Without the older time on its files the news batch could be
  // handed over first.
  for (const char* ext : {".CMD", ".DAT", ".XQT"}) utime((spool_ + "PM0001" + ext).c_str(), &older);

  PushTotals totals = Push();
  EXPECT_EQ(totals.handed_over, 2) << log_;
  // The single "-" makes uux read the message from standard input, and the parentheses make it
  // take the recipient as a plain argument.
  EXPECT_EQ(Call(0, "args"), "uux\n-r\n-gM\n-z\n-\nuuhost!rmail\n(bob@far.example)\n");
  EXPECT_EQ(Call(0, "data"), kMailData);
  EXPECT_EQ(Call(1, "args"), "uux\n-r\n-gN\n-n\n-\nuuhost!rnews\n");
  EXPECT_EQ(Call(1, "data"), "#! rnews 3\nabc");
  EXPECT_EQ(FindFiles(spool_ + "*", FindKind::kAny).size(), 0u);
}

TEST_F(PushTest, FailingTransportKeepsTheJob) {
  PutJob("PM0001", false, kMailData);
  // Every script now returns 1, whichever transport is chosen.
  WriteText(dir_.File("rec/exit"), "1");
  PushTotals totals = Push();
  EXPECT_EQ(totals.failed, 1);
  EXPECT_TRUE(JobThere("PM0001"));
  EXPECT_FALSE(PathExists(spool_ + "PM0001.CLM"));
  EXPECT_NE(log_.find("uux returns 1 for job PM0001, kept"), std::string::npos) << log_;

  // No transport at all: the same.
  WriteText(dir_.File("rec/exit"), "0");
  // The scripts would exit with 0 again, so this second failure can only come from the missing
  // program.
  std::remove(dir_.File("bin/uux").c_str());
  EXPECT_EQ(Push().failed, 1);
  EXPECT_TRUE(JobThere("PM0001"));
}

TEST_F(PushTest, JobsStillBeingWrittenAreLeftAlone) {
  // An open news batch keeps ".CND"; a mail job whose data file the
  // gateway still has open for writing is not complete either.
  PutJob("PN0001", true, "#! rnews 3\nabc", "", "CND");
  PutJob("PM0002", false, kMailData);
  {
    // The File is static so that it stays open after the lambda returns. If it closed at once, the
    // job would look complete to the push below.
    testing::OtherProgram writer([&] {
      static File f;
      return static_cast<bool>(OpenFile(f, spool_ + "PM0002.DAT", "A", 1, kReadWriteDenyNone));
    });
    PushTotals totals = Push();
    EXPECT_EQ(totals.handed_over, 0);
    // Only the mail job is counted: the batch with its ".CND" file does not show up in the totals
    // at all.
    EXPECT_EQ(totals.skipped, 1);
    EXPECT_TRUE(JobThere("PM0002"));
    EXPECT_NE(log_.find("PM0002 is still being written"), std::string::npos) << log_;
  }
  // The writer is gone, so the same mail job now goes out, while the open batch still stays.
  EXPECT_EQ(Push().handed_over, 1);
  EXPECT_FALSE(PathExists(spool_ + "PM0002.DAT"));
  EXPECT_TRUE(PathExists(spool_ + "PN0001.CND"));
}

TEST_F(PushTest, AClaimLeftByADeadPushIsHandedOverAgain) {
  // There is no ".CMD" here, so the job can only go out if the push picks up the old claim first.
  PutJob("PM0001", false, kMailData, "bob@far.example", "CLM");
  EXPECT_EQ(Push().handed_over, 1);
  EXPECT_EQ(Call(0, "data"), kMailData);
  EXPECT_FALSE(PathExists(spool_ + "PM0001.CLM"));
  EXPECT_FALSE(PathExists(spool_ + "PM0001.DAT"));
}

TEST_F(PushTest, LocalMtaAndNewsServer) {
  std::string error;
  ASSERT_TRUE(settings_.Parse("uuhost mail=sendmail news=rnews server=news.example.org port=1119\n",
                              &error));
  PutJob("PM0001", false, kMailData);
  // The bytes after the first line are not text and must reach rnews unchanged.
  PutJob("PN0002", true, "#! gunbatch\n\x1f\x8b");
  struct utimbuf older = {1000000000, 1000000000};
  utime((spool_ + "PM0001.CMD").c_str(), &older);
  EXPECT_EQ(Push().handed_over, 2) << log_;
  // The "--" ends sendmail's options, so no recipient can be read as one.
  EXPECT_EQ(Call(0, "args"), "sendmail\n-oi\n-f\njoe@gate.example\n--\nbob@far.example\n");
  // The envelope carries the sender; the MTA gets the message itself.
  EXPECT_EQ(Call(0, "data"), "From: joe@gate.example\nSubject: hi\n\nbody\n");
  EXPECT_EQ(Call(1, "args"), "rnews\n-N\n-r\nnews.example.org\n-P\n1119\n");
  EXPECT_EQ(Call(1, "data"), "#! gunbatch\n\x1f\x8b");
}

TEST_F(PushTest, JobsThatCannotGoSafelyStay) {
  // A recipient uux would read as syntax or an option, a command other
  // than rmail and rnews, a command file naming a file elsewhere.
  PutJob("PM0001", false, kMailData, "a)|cat(b");
  // The first recipient would close the parentheses uux is given and add a pipe; this one begins
  // with "-" and would read as an option.
  PutJob("PM0002", false, kMailData, "-oQ/tmp");
  WriteText(spool_ + "PM0003.DAT", "x");
  WriteText(spool_ + "PM0003.XQT", "U uucp gate\nF D.gateC0003\nC uucp /etc/passwd\n");
  WriteText(spool_ + "PM0003.CMD",
            "S PM0003.Dat D.gateC0003 uucp - PM0003.Dat 0666\n"
            "S PM0003.Xqt X.gateC0003 uucp - PM0003.Xqt 0666\n");
  WriteText(spool_ + "PM0004.CMD",
            "S ../../secret D.gateC0004 uucp - x 0666\nS PM0004.Xqt X.gateC0004 uucp - x 0666\n");
  PushTotals totals = Push();
  EXPECT_EQ(totals.handed_over, 0);
  EXPECT_EQ(totals.skipped, 4) << log_;
  // No record of a first run means that no transport was started for any of the four jobs.
  EXPECT_FALSE(PathExists(dir_.File("rec/call0.args")));
  // PM0004 is left out because it never had a data or execute file, so JobThere would be false for
  // it in any case.
  for (const char* job : {"PM0001", "PM0002", "PM0003"}) EXPECT_TRUE(JobThere(job)) << job;
}

}  // namespace
}  // namespace zk
