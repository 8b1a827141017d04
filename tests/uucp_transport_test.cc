// End-to-end runs of the gateway with Taylor UUCP: two Taylor systems with
// private configurations, "zelkora" (the gateway's machine) and "uuhost",
// talk over a TCP connection on 127.0.0.1.  zk writes the jobs, zkuucp
// push hands them to uux, uucico carries them and uuhost's uuxqt runs a
// recorder as rmail and rnews; the other way uuhost's uux jobs reach the
// gateway through zkuucp as rmail and rnews and the next zk run delivers
// them.  Needs root (the Taylor programs run as uucp) and Debian's uucp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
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
using testing::PeerCommand;
using testing::ReadText;
using testing::RunProcess;
using testing::TempDir;
using testing::WriteText;

// Accepts one connection on 127.0.0.1 (a port of its own choosing, which it
// prints) and runs the rest of its command line on it, as inetd would.
constexpr char kListener[] = R"PY(
import socket, subprocess, sys
s = socket.socket()
s.bind(("127.0.0.1", 0)); s.listen(1); s.settimeout(30)
print("port", s.getsockname()[1], flush=True)
c, _ = s.accept()
p = subprocess.run(sys.argv[1:], stdin=c.fileno(), stdout=c.fileno(), timeout=60)
print("rc", p.returncode, flush=True)
)PY";

// Records each run: its UU_MACHINE and arguments, and its input.
std::string Recorder(const std::string& dir, const std::string& name) {
  // The script takes the first number whose .args file does not exist, so the first rmail run
  // leaves rmail0.args and rmail0.data, the second rmail1.args and rmail1.data. The .args file has
  // UU_MACHINE on its first line and then one argument a line; a run without arguments leaves the
  // machine name alone.
  return "#!/bin/sh\n"
         "n=0; while [ -e " +
         dir + "/" + name +
         "$n.args ]; do n=$((n+1)); done\n"
         "printf '%s\\n' \"$UU_MACHINE\" \"$@\" > " +
         dir + "/" + name +
         "$n.args\n"
         "/bin/cat > " +
         dir + "/" + name + "$n.data\n";
}

// Spool, locks, logs and the sys file all lie under dir, so the two systems share nothing with
// each other or with a Taylor setup already on the machine.
std::string TaylorConfig(const std::string& dir, const std::string& node, bool passwd) {
  std::string c = "nodename " + node + "\n";
  for (const char* item : {"spool", "pubdir", "lockdir"}) {
    c += std::string(item) + " " + dir + "/" + item + "\n";
  }
  c += "logfile " + dir + "/Log\nstatfile " + dir + "/Stats\ndebugfile " + dir + "/Debug\n";
  c += "sysfile " + dir + "/sys\n";
  // Just the side that answers calls needs logins and passwords to check a caller against.
  if (passwd) c += "passwdfile " + dir + "/passwd\n";
  return c;
}

// Each test has its own temporary directory with a gateway and two Taylor systems in it. A test
// queues work with zk and Push, or with uux on the host's side, lets Call carry it, and then looks
// at the recorder's files or the gateway's spool.
class UucpTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and the test body is then not run, so both checks come before
    // anything is set up.
    if (!testing::RunningAsRoot()) GTEST_SKIP() << "needs root: Taylor UUCP runs as uucp";
    if (testing::FindProgram("uucico").empty() || testing::FindProgram("uux").empty())
      GTEST_SKIP() << "Taylor UUCP (Debian uucp) is not installed";
    ASSERT_TRUE(testing::WriteSampleGateway(gw_));
    for (const char* p : {"zk", "zkuucp"}) ASSERT_TRUE(testing::InstallProgram(ZK_BIN_DIR, p, gw_));
    // The batch test posts single short articles and still expects compressed forms, so no minimum
    // size may stand in the way.
    EditConfig([](GatewayConfig& c) { c.min_compress_kb = 0; });

    for (const std::string& side : {gate_, host_}) {
      for (const char* d : {"spool", "pubdir", "lockdir", "bin"}) MakePath(side + "/" + d);
    }
    WriteText(gate_ + "/config", TaylorConfig(gate_, "zelkora", false));
    WriteText(host_ + "/config", TaylorConfig(host_, "uuhost", true));
    // This login and password have to agree with call-login and call-password in WriteGateSys, and
    // with called-login in the host's sys file below.
    WriteText(host_ + "/passwd", "zelkora secret\n");
    WriteText(host_ + "/sys",
              "system zelkora\ntime any\ncalled-login zelkora\nprotocol t\n"
              "commands rmail rnews\ncommand-path " +
                  host_ + "/bin\n");
    // Port 0 only fills the place: the system uuhost has to be known before a job can be queued
    // for it, while the real port is known once the listener of Call is up.
    WriteGateSys(0);
    // The gateway's commands: zkuucp under the names uuxqt runs.
    for (const char* c : {"rmail", "rnews"}) {
      std::filesystem::create_symlink(gw_ + "/zkuucp", gate_ + "/bin/" + c);
      WriteText(host_ + "/bin/" + c, Recorder(host_, c));
      chmod((host_ + "/bin/" + c).c_str(), 0755);
    }
    MakePath(wrap_);
    // uux with the gateway side's private configuration.
    WriteText(wrap_ + "/uux", "#!/bin/sh\nexec " + testing::FindProgram("uux") + " -I " + gate_ +
                                  "/config \"$@\"\n");
    chmod((wrap_ + "/uux").c_str(), 0755);
    WriteText(dir_.File("listen.py"), kListener);
  }

  void WriteGateSys(int port) {
    // The chat expects nothing at first, pauses twice and sends a carriage return, with \c keeping
    // a second one from following. It then answers "ogin:" with the login name (\L) and "word:"
    // with the password (\P), both taken from the two call- lines. Leaving out the first letters
    // makes the case of "Login" and "Password" not matter.
    WriteText(gate_ + "/sys", "system uuhost\ntime any\nport type tcp\nport service " +
                                  std::to_string(port) +
                                  "\naddress 127.0.0.1\n"
                                  "chat \"\" \\d\\d\\r\\c ogin: \\d\\L word: \\P\n"
                                  "call-login zelkora\ncall-password secret\nprotocol t\n"
                                  "commands rmail rnews\ncommand-path " +
                                  gate_ + "/bin\n");
  }

  template <typename F>
  void EditConfig(F change) {
    ASSERT_TRUE(testing::EditGatewayConfig(gw_, change));
  }

  // The Taylor programs run as uucp: everything of the test is theirs.
  void GiveToUucp() {
    // The test itself runs as root, and so do zk and the helpers that write files here. Ownership
    // therefore has to be given again after such writes, before a Taylor program needs the files.
    ASSERT_EQ(RunProcess(Command({"chown", "-R", "uucp:uucp", dir_.path()})).exit_code, 0);
  }

  int RunZk() { return RunProcess(Command({gw_ + "/zk"}, {}, "", "/")).exit_code; }
  testing::CommandResult Push() {
    GiveToUucp();
    // The rest of PATH stays behind wrap_, since the wrapper and the programs it leads to may need
    // it.
    std::string path = wrap_ + ":" + std::string(getenv("PATH"));
    return RunProcess(Command({gw_ + "/zkuucp", "push"}, {{"PATH", path}}, "", "/"));
  }

  // One call from zelkora to uuhost, in which both sides send what they
  // have queued, then each side's uuxqt.
  void Call(bool gate_uuxqt = true) {
    GiveToUucp();
    std::string out = dir_.File("listener.out");
    // The answering uucico gets the accepted connection as its standard input and output. -l makes
    // it ask for login and password itself, -D keeps it in the foreground so that the listener can
    // wait for it, and -q stops it from starting uuxqt.
    testing::BackgroundProcess listener(
        Command({"python3", dir_.File("listen.py"), testing::FindProgram("uucico"), "-I",
                 host_ + "/config", "-D", "-q", "-l"}),
        out);
    int port = 0;
    // The output file may be missing or still empty at first, which just means another try. Once
    // it starts with "port ", the number follows at offset 5: "port 40001" gives 40001.
    ASSERT_TRUE(testing::WaitUntil(
        [&] {
          std::string text = PathExists(out) ? ReadText(out) : "";
          if (text.rfind("port ", 0) != 0) return false;
          port = std::stoi(text.substr(5));
          return true;
        },
        20))
        << "no listener";
    // The calling side reads its sys file when it starts, so the port must be in it, and the file
    // in uucp's hands, before uucico runs.
    WriteGateSys(port);
    GiveToUucp();
    testing::CommandResult cico = RunProcess(Command(
        {testing::FindProgram("uucico"), "-I", gate_ + "/config", "-D", "-q", "-S", "uuhost"}));
    EXPECT_EQ(cico.exit_code, 0) << cico.output << ReadLog(gate_ + "/Log");
    int code = -1;
    // The listener ends after the answering uucico does, so past this point neither end is still
    // writing to its spool.
    EXPECT_TRUE(listener.WaitExit(30, &code)) << ReadText(out);
    for (const std::string& side : {gate_, host_}) {
      // Without this step the received jobs stay in Taylor's spool, which lets a test change the
      // gateway before they are executed.
      if (side == gate_ && !gate_uuxqt) continue;
      // Both uucicos ran with -q, so the jobs are executed here, in the foreground: the results
      // are in place when Call returns.
      testing::CommandResult x =
          RunProcess(Command({testing::FindProgram("uuxqt"), "-I", side + "/config"}));
      EXPECT_EQ(x.exit_code, 0) << x.output;
    }
  }
  static std::string ReadLog(const std::string& path) {
    // A log not yet written reads as empty, so it can be put into a failure message at any time.
    return PathExists(path) ? ReadText(path) : std::string();
  }

  // The files of the host's spool in the gateway, by pattern.
  std::vector<std::string> Jobs(const std::string& pattern) {
    // Mail on its way out has names starting with PM, news with PN, the data in a .DAT file. A job
    // that came in is an .X file with its data beside it in a .D file of the same base name.
    return FindFiles(gw_ + "/spool/uuhost/" + pattern, FindKind::kFiles);
  }
  // A news article from the UUCP downlink uusite, which the gateway passes
  // on to the host.
  void PutDownlinkArticle(const std::string& subject) {
    std::string article =
        "Path: uusite!not-for-mail\nFrom: Una <una@uusite.example.com>\n"
        "Newsgroups: zelkora.general\nSubject: " +
        subject + "\nDate: Sat, 26 Dec 2026 05:00:00 +0000\nMessage-ID: <" + subject +
        "@uusite.example.com>\n\nText of " + subject + ".\n";
    MakePath(gw_ + "/spool/uusite");
    WriteText(gw_ + "/spool/uusite/C" + subject + ".X",
              "U news uusite\nF D.uusiteC0001\nC rnews\n");
    // The count after "#! rnews" covers the article's bytes exactly, headers and blank line
    // included, but not the "#! rnews" line.
    WriteText(gw_ + "/spool/uusite/C" + subject + ".D",
              "#! rnews " + std::to_string(article.size()) + "\n" + article);
  }

  // dir_ has to stay the first member: the paths below are made from it while the fixture is
  // constructed, in the order of declaration.
  TempDir dir_;
  std::string gw_ = dir_.File("gateway");
  std::string gate_ = dir_.File("zelkora");
  std::string host_ = dir_.File("uuhost");
  std::string wrap_ = dir_.File("wrap");
};

TEST_F(UucpTransportTest, NetmailLeavesAsRmailAndArrivesByteForByte) {
  ASSERT_TRUE(testing::WriteSampleNetmail(gw_));
  ASSERT_EQ(RunZk(), 0);
  std::vector<std::string> mail = Jobs("PM*.DAT");
  ASSERT_EQ(mail.size(), 1u);
  // The data is read before Push, because a job handed over is gone from the gateway's spool.
  std::string data = ReadText(mail[0]);

  testing::CommandResult push = Push();
  ASSERT_EQ(push.exit_code, 0) << push.output;
  EXPECT_TRUE(Jobs("PM*").empty()) << "the job goes once uux has it";
  Call();
  ASSERT_TRUE(PathExists(host_ + "/rmail0.args")) << ReadLog(host_ + "/Log");
  // The machine name is the nodename of the calling side, and the recipient is the one argument
  // rmail gets.
  EXPECT_EQ(ReadText(host_ + "/rmail0.args"), "zelkora\nfriend@example.com\n");
  EXPECT_EQ(ReadText(host_ + "/rmail0.data"), data);
}

TEST_F(UucpTransportTest, RnewsBatchesInEachFormArriveByteForByte) {
  struct Form {
    uint8_t compression;
    const char* first_line;
  } forms[] = {{kCompressNone, "#! rnews "},
               {kCompressGzip, "#! gunbatch\n"},
               {kCompressCompress, "#! cunbatch\n"}};
  std::vector<std::string> batches;
  for (const Form& f : forms) {
    // Each round changes the form, makes one batch and pushes it before the next begins. That is
    // why exactly one PN*.DAT is expected each time.
    EditConfig([&](GatewayConfig& c) { c.host_news_compression = f.compression; });
    PutDownlinkArticle("form" + std::to_string(f.compression));
    ASSERT_EQ(RunZk(), 0);
    std::vector<std::string> news = Jobs("PN*.DAT");
    ASSERT_EQ(news.size(), 1u) << f.first_line;
    batches.push_back(ReadText(news[0]));
    // rfind with position 0 looks at the start alone, so this asks whether the batch begins with
    // the form's first line.
    EXPECT_EQ(batches.back().rfind(f.first_line, 0), 0u) << f.first_line;
    testing::CommandResult push = Push();
    ASSERT_EQ(push.exit_code, 0) << push.output;
    for (const std::string& mail : Jobs("PM*.CMD")) std::remove(mail.c_str());
  }
  // A single call carries the batches of all rounds, which Push has only queued with Taylor.
  Call();
  // uuxqt runs the jobs in an order of its own.
  std::vector<std::string> arrived;
  // The recorder counts from 0, so three batches must have left rnews0 to rnews2. Which number
  // belongs to which form is open.
  for (size_t i = 0; i < batches.size(); ++i) {
    std::string n = std::to_string(i);
    ASSERT_TRUE(PathExists(host_ + "/rnews" + n + ".data")) << i << ReadLog(host_ + "/Log");
    EXPECT_EQ(ReadText(host_ + "/rnews" + n + ".args"), "zelkora\n");
    arrived.push_back(ReadText(host_ + "/rnews" + n + ".data"));
  }
  // Sorting both sides takes the order of execution out of the comparison, while a lost, doubled
  // or altered batch still shows.
  std::sort(arrived.begin(), arrived.end());
  std::sort(batches.begin(), batches.end());
  EXPECT_EQ(arrived, batches);
}

TEST_F(UucpTransportTest, HostJobsReachTheGatewayThroughZkuucp) {
  std::string mail =
      "From friend Sat Dec 26 05:10:00 2026 remote from uuhost\n"
      "From: A Friend <friend@example.com>\nTo: sam.sysop@zelkora.example.org\n"
      "Subject: Over Taylor UUCP\nDate: Sat, 26 Dec 2026 05:10:00 +0000\n"
      "Message-ID: <taylor1@example.com>\n\nCarried by uucico.\n";
  std::string article =
      "Path: uuhost!not-for-mail\nFrom: A Friend <friend@example.com>\n"
      "Newsgroups: zelkora.general\nSubject: News over Taylor\n"
      "Date: Sat, 26 Dec 2026 05:10:00 +0000\nMessage-ID: <taylor2@example.com>\n\n"
      "An article carried by uucico.\n";
  std::string batch = "#! rnews " + std::to_string(article.size()) + "\n" + article;
  std::string uux = testing::FindProgram("uux");
  GiveToUucp();
  // -r only queues the job, so nothing is called before Call; the lone "-" takes the data from
  // standard input. The parentheses make uux pass the address on as it is instead of reading it as
  // a file name.
  ASSERT_EQ(RunProcess(Command({uux, "-I", host_ + "/config", "-r", "-z", "-", "zelkora!rmail",
                                "(sam.sysop@zelkora.example.org)"},
                               {}, mail))
                .exit_code,
            0);
  ASSERT_EQ(RunProcess(Command({uux, "-I", host_ + "/config", "-r", "-n", "-", "zelkora!rnews"}, {},
                               batch))
                .exit_code,
            0);
  Call();
  // Both jobs wait in the gateway's own layout, data byte for byte.
  std::vector<std::string> execute = Jobs("*.X");
  ASSERT_EQ(execute.size(), 2u) << ReadLog(gate_ + "/Log");
  std::vector<std::string> seen;
  for (const std::string& x : execute) {
    // Cutting off the last letter leaves the dot, so "name.X" gives "name." and, with a D added,
    // the data file.
    std::string base = x.substr(0, x.size() - 1);
    if (PathExists(base + "D")) seen.push_back(ReadText(base + "D"));
  }
  // The two jobs can come in either order, so each text is looked for among all the data found.
  EXPECT_NE(std::find(seen.begin(), seen.end(), mail), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), batch), seen.end());

  ASSERT_EQ(RunZk(), 0);
  // zk takes an .X file away once it has dealt with the job, so none may be left over for the next
  // run.
  EXPECT_TRUE(Jobs("*.X").empty()) << ReadLog(gw_ + "/ZELKA.LOG");
  bool netmail = false;
  for (const std::string& m : FindFiles(gw_ + "/netmail/*.msg", FindKind::kFiles)) {
    if (ReadText(m).find("Over Taylor UUCP") != std::string::npos) netmail = true;
  }
  EXPECT_TRUE(netmail);
  bool posted = false;
  // A JAM base keeps the message text in its .jdt file and the subject in the header file, so the
  // search is for a line of the body.
  for (const std::string& j : FindFiles(gw_ + "/jam/*.jdt", FindKind::kFiles)) {
    if (ReadText(j).find("An article carried by uucico.") != std::string::npos) posted = true;
  }
  EXPECT_TRUE(posted);
}

TEST_F(UucpTransportTest, UnwritableSpoolKeepsTheJobWithTaylor) {
  std::string uux = testing::FindProgram("uux");
  GiveToUucp();
  ASSERT_EQ(RunProcess(Command({uux, "-I", host_ + "/config", "-r", "-z", "-", "zelkora!rmail",
                                "(sam.sysop@zelkora.example.org)"},
                               {}, "Subject: kept\n\nbody\n"))
                .exit_code,
            0);
  // The job now waits in the gateway side's Taylor spool, not yet executed.
  Call(false);
  // The gateway's spool belongs to root and nobody may write it: zkuucp,
  // running as uucp, cannot place the job and says so with 75, a
  // temporary failure, so Taylor keeps the job and tries again.
  std::string spool = gw_ + "/spool/uuhost";
  MakePath(spool);
  // This has to come after Call, whose GiveToUucp would hand the directory back to uucp.
  ASSERT_EQ(chown(spool.c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(spool.c_str(), 0555), 0);
  RunProcess(Command({testing::FindProgram("uuxqt"), "-I", gate_ + "/config"}));
  // Nothing may appear in the gateway's spool, not even an .X file without its data.
  EXPECT_TRUE(Jobs("0*.X").empty());
  EXPECT_NE(ReadLog(gate_ + "/Log").find("Exit status 75"), std::string::npos);

  chmod(spool.c_str(), 0755);
  // With the directory uucp's again, the same job is executed a second time; it was not queued
  // anew.
  GiveToUucp();
  RunProcess(Command({testing::FindProgram("uuxqt"), "-I", gate_ + "/config"}));
  std::vector<std::string> execute = Jobs("0*.X");
  // Exactly one job shows that the failed attempt left nothing that would deliver the mail twice.
  ASSERT_EQ(execute.size(), 1u) << ReadLog(gate_ + "/Log");
  std::string x = execute[0];
  EXPECT_EQ(ReadText(x.substr(0, x.size() - 1) + "D"), "Subject: kept\n\nbody\n");
}

TEST_F(UucpTransportTest, JobsFromAnUnknownSiteStayWithTaylor) {
  std::string uux = testing::FindProgram("uux");
  GiveToUucp();
  ASSERT_EQ(RunProcess(Command({uux, "-I", host_ + "/config", "-r", "-z", "-", "zelkora!rmail",
                                "(sam.sysop@zelkora.example.org)"},
                               {}, "Subject: refused\n\nbody\n"))
                .exit_code,
            0);
  Call(false);
  // The gateway no longer knows uuhost: zkuucp refuses with 1 and Taylor
  // keeps the job in .Failed.
  EditConfig([](GatewayConfig& c) { c.uucp_host_name = "otherhost"; });
  // The configuration was just written by root, and zkuucp, started by uuxqt, has to read it as
  // uucp.
  GiveToUucp();
  RunProcess(Command({testing::FindProgram("uuxqt"), "-I", gate_ + "/config"}));
  EXPECT_TRUE(Jobs("0*.X").empty());
  EXPECT_NE(ReadLog(gate_ + "/Log").find("Exit status 1"), std::string::npos);
  bool kept = false;
  std::error_code ec;
  // With the error code given, a spool that cannot be opened yields an empty walk instead of an
  // exception; the test then fails below with the log as its message.
  for (auto& e : std::filesystem::recursive_directory_iterator(gate_ + "/spool", ec)) {
    // Comparing the whole content picks out the data file, since the job's execute file may lie
    // under .Failed as well.
    if (e.path().string().find(".Failed") != std::string::npos && e.is_regular_file() &&
        ReadText(e.path().string()) == "Subject: refused\n\nbody\n")
      kept = true;
  }
  EXPECT_TRUE(kept) << ReadLog(gate_ + "/Log");
  EXPECT_NE(ReadLog(gw_ + "/ZELKA.LOG").find("[Uucp] Mail from unknown site uuhost refused"),
            std::string::npos);
}

TEST_F(UucpTransportTest, PushAndZkKeepEachOtherOut) {
  ASSERT_TRUE(testing::WriteSampleNetmail(gw_));
  ASSERT_EQ(RunZk(), 0);
  ASSERT_EQ(Jobs("PM*.CMD").size(), 1u);
  // zk runs (it holds LOCK.ZK): push hands nothing over.
  {
    // The lock is held by another program for as long as this block lasts.
    testing::OtherProgram zk(testing::HoldRunLock(gw_ + "/LOCK.ZK"));
    testing::CommandResult held = Push();
    EXPECT_EQ(held.exit_code, 3);
    EXPECT_NE(held.output.find("The gateway is currently running."), std::string::npos);
    EXPECT_EQ(Jobs("PM*.CMD").size(), 1u);
  }
  // Later the test takes the existence of LOCK.ZK as the sign that push has started, so a file
  // left from the first half would mislead it.
  std::remove((gw_ + "/LOCK.ZK").c_str());

  // A uux that waits: while push holds the lock, zk does not run.
  std::string gate_file = dir_.File("go");
  // This uux swallows the data, then waits for the file "go" for at most 600 times 0.05 seconds,
  // about 30, so a broken test still ends. It fails either way with exit code 1.
  WriteText(wrap_ + "/uux",
            "#!/bin/sh\n/bin/cat > /dev/null\n"
            "n=0; while [ ! -e " +
                gate_file +
                " ] && [ $n -lt 600 ]; do "
                "/bin/sleep 0.05; n=$((n+1)); done\nexit 1\n");
  std::string path = wrap_ + ":" + std::string(getenv("PATH"));
  // Push() would wait for the end of the run; here push has to stay in the background while zk is
  // tried.
  testing::BackgroundProcess push(Command({gw_ + "/zkuucp", "push"}, {{"PATH", path}}, "", "/"),
                                  dir_.File("push.out"));
  // Only once the lock is there is zk sure to meet it.
  ASSERT_TRUE(testing::WaitUntil([&] { return PathExists(gw_ + "/LOCK.ZK"); }, 20));
  EXPECT_EQ(RunZk(), 3);
  // Creating the file lets the waiting uux go on and fail.
  WriteText(gate_file, "");
  int code = -1;
  ASSERT_TRUE(push.WaitExit(30, &code));
  // A job that uux does not take is no failure of push itself, which still ends with 0.
  EXPECT_EQ(code, 0);
  // That uux failed: the job is still there, whole.
  EXPECT_EQ(Jobs("PM*.CMD").size(), 1u);
  EXPECT_EQ(Jobs("PM*.DAT").size(), 1u);
  // The job must be back under its usual names, ready for the next push.
  EXPECT_TRUE(Jobs("PM*.CLM").empty());
  EXPECT_FALSE(PathExists(gw_ + "/LOCK.ZK"));
}

TEST_F(UucpTransportTest, UnknownSitesAreRefused) {
  // zkuucp is started directly here, without uuxqt, so UU_MACHINE is set by hand to name the
  // sending site.
  testing::CommandResult r = RunProcess(Command(
      {gw_ + "/zkuucp", "rmail", "sam.sysop@zelkora.example.org"}, {{"UU_MACHINE", "evil"}}, "x"));
  EXPECT_EQ(r.exit_code, 1);
  // The site name has to match as a whole: a path that ends in the known name uuhost is refused
  // too.
  r = RunProcess(Command({gw_ + "/zkuucp", "rnews"}, {{"UU_MACHINE", "../uuhost"}}, "x"));
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(Jobs("0*.X").size(), 0u);
}

}  // namespace
}  // namespace zk
