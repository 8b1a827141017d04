// zksetup on a real terminal: tmux runs it in a pane, the test types what a
// sysop would and then runs the gateway on the directory it configured.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "common/files.h"
#include "tests/support/sample_gateway.h"
#include "tests/support/test_support.h"
#include "tests/support/tmux_session.h"

namespace zk {
namespace {

using testing::ReadBytes;
using testing::ReadText;
using testing::RunCommand;
using testing::TempDir;
using testing::TmuxSession;

// The program in the pane, its process id written to `pid_file` (the
// shell execs it, so the id stays).  After the program: its exit code, and
// whether the terminal is back in its normal (canonical, echoing) mode.
std::string Command(const std::string& program, const std::string& pid_file = "/dev/null") {
  // Splitting at blanks and semicolons puts each stty setting on its own line, and grep -x then
  // matches whole lines, so a setting that is off (-icanon, -echo) does not count. A restored
  // terminal thus prints "icanon echo", which the tests wait for. The final sleep keeps the pane
  // open so its last screen can still be captured.
  return "TERM=screen LANG=C.UTF-8 sh -c 'echo $$ >" + pid_file + "; exec " + program +
         "'; echo EXIT=$?; stty -a | tr ' ;' '\\n\\n' | grep -x -e icanon -e echo | tr '\\n' ' '; "
         "echo; sleep 60";
}

bool InstallSetup(const std::string& dir) {
  // The help file is copied from the build directory to sit beside the program; if installing the
  // program fails, the copy is not tried.
  return testing::InstallProgram(ZK_BIN_DIR, "zksetup", dir) &&
         CopyFile(std::string(ZK_BIN_DIR) + "/ZKSETUP.HLP", dir + "/ZKSETUP.HLP");
}

// Types into a tmux session it does not own, so the session must outlive it.
class Sysop {
 public:
  explicit Sysop(TmuxSession& tmux) : tmux_(tmux) {}
  // Waits for `text`, failing the test with the screen when it never comes.
  void See(const std::string& text) {
    // In a helper the assertion returns from See alone: the calling test is marked failed but goes
    // on typing.
    ASSERT_TRUE(tmux_.WaitFor(text)) << text << "\n" << tmux_.Capture();
  }
  // Names such as Enter, Down and IC (tmux's name for the Insert key) are keys to tmux; single
  // letters are typed as they are. Nothing waits between keys, so call See first when a window has
  // to come up.
  void Keys(std::initializer_list<const char*> keys) {
    for (const char* k : keys) tmux_.SendKeys(k);
  }
  // Enter, the text, Enter: one field filled in.
  void Fill(const std::string& text) {
    tmux_.SendKeys("Enter");
    tmux_.Type(text);
    tmux_.SendKeys("Enter");
  }
  void Esc() { tmux_.Escape(); }

 private:
  TmuxSession& tmux_;
};

// The steps depend on each other: the order of the Down keys follows the order of the fields in
// each window, and the values typed here (uuhost, the domain, the directories) are looked for
// again in the gateway's output at the end. A field added or moved in zksetup shifts the key
// counts.
TEST(ZksetupTerminalTest, ConfigureAGatewayFromNothingAndRunIt) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  const std::string d = dir.path();
  ASSERT_TRUE(InstallSetup(d));
  TmuxSession tmux(Command(dir.File("zksetup")));
  ASSERT_TRUE(tmux.started());
  Sysop s(tmux);

  s.See("create a new one?");
  s.Keys({"y"});
  s.See("Quit Program");
  // General configuration.
  s.Keys({"g", "Enter"});
  s.See("Organization");
  s.Fill("Sam Sysop");
  s.Keys({"Down", "Down", "Enter"});
  s.See("Local address setup");
  s.Fill("2:250/1");
  s.Esc();
  // Label and value on one line show that the address window has closed and its entry has reached
  // the general window.
  s.See("Address            2:250/1");
  s.Keys({"Down", "Enter"});
  s.See("Primary");
  s.Fill("zelkora.example.org");
  s.Esc();
  s.See("Domain             zelkora.example.org");
  s.Keys({"Down", "Down"});
  s.Fill("2:250/1");
  s.Keys({"Down"});
  s.Fill("2:250/1");
  s.Keys({"Down"});
  s.Fill("uuhost");
  s.Keys({"Down"});
  s.Fill("zelkora");
  s.See("Uucp site name     zelkora");
  s.Esc();
  // Path configuration: each missing directory is created on the answer Y.
  s.See("Quit Program");
  s.Keys({"p", "Enter"});
  s.See("Spool directory");
  // Down comes before each Fill, so the field the window opens on is left alone and the five names
  // must stand in the order of the fields below it.
  for (const char* sub : {"spool", "netmail", "work", "inbound", "outbound"}) {
    s.Keys({"Down"});
    s.Fill(d + "/" + sub);
    s.See("Path does not exist, do you wish to create it?");
    s.Keys({"y"});
    // The path was typed without a final slash, so "spool/" can only appear once zksetup has
    // accepted it and added one.
    s.See(std::string(sub) + "/");
  }
  s.Esc();
  // A downlink.
  s.See("Quit Program");
  s.Keys({"d", "Enter"});
  s.See("Ins, Del, Enter");
  s.Keys({"IC"});
  s.See("Editing downlink");
  s.Keys({"Down", "Down", "Down"});
  s.Fill("nina");
  s.Keys({"Down", "Down", "Down"});
  s.Fill("2:250/10");
  s.Esc();
  s.See("nina          Fido@2:250/10");
  s.Esc();
  // A function.
  s.See("Quit Program");
  s.Keys({"f", "Enter"});
  s.See("Functions");
  s.Keys({"IC"});
  s.See("Trigger");
  s.Keys({"Enter", "Enter"});
  s.See("Reply");
  s.Keys({"Down"});
  s.Fill("info@zelkora.example.org");
  s.Keys({"Down"});
  s.Fill("INFO.TXT");
  s.Esc();
  s.See("info@zelkora.example.org   Reply");
  s.Esc();
  // A mailing list.
  s.See("Quit Program");
  s.Keys({"m", "Enter"});
  s.See("Mailing lists");
  s.Keys({"IC"});
  s.See("Description");
  s.Fill("Zelkora users");
  s.Keys({"Down"});
  s.Fill("users@zelkora.example.org");
  s.Keys({"Down", "Down", "Enter"});
  s.See("Hosting");
  s.Keys({"Down"});
  s.Fill("users");
  s.Esc();
  s.See("Zelkora users");
  s.Esc();
  // Leaving the mailing lists asks about saving at once, apart from the question when the program
  // quits.
  s.See("Save changes to mailing lists?");
  s.Keys({"y"});
  // A newsgroup.
  s.See("Quit Program");
  s.Keys({"n", "Enter"});
  s.See("0 groups defined");
  s.Keys({"Down", "Down", "Down", "Down", "Down", "Enter"});
  s.See("supported");
  s.Keys({"IC"});
  s.See("Edit Newsgroup");
  s.Fill("zelkora.general");
  s.Keys({"Down"});
  s.Fill(d + "/jam/ZKGENERL");
  s.Esc();
  s.See("zelkora.general");
  s.Esc();
  s.See("1 groups defined");
  s.Esc();
  // Save and quit.
  s.See("Quit Program");
  s.Keys({"q", "Enter"});
  s.See("Save configuration changes?");
  s.Keys({"y"});
  s.See("EXIT=0");
  s.See("icanon echo");

  for (const char* f : {"CONFIG.ZK", "DOWNLINK.ZK", "FUNCTION.ZK", "MAILLIST.ZK", "MAILIDX.ZK",
                        "NEWS.ZK", "NEWSLIST.ZK"}) {
    EXPECT_TRUE(FileExists(dir.File(f))) << f;
  }
  // One downlink was entered, and a record is 408 bytes.
  EXPECT_EQ(ReadBytes(dir.File("DOWNLINK.ZK")).size(), 408u);
  EXPECT_EQ(ReadBytes(dir.File("FUNCTION.ZK")).size(), 147u);
  // The work file present while zksetup runs must be gone after a normal quit.
  EXPECT_FALSE(FileExists(dir.File("NEWS.$$$")));

  // The gateway runs there unattended, and a netmail from a local user
  // leaves as an rmail job for the host.
  ASSERT_TRUE(testing::WriteSampleNetmail(d));
  ASSERT_TRUE(testing::InstallProgram(ZK_BIN_DIR, "zk", d));
  testing::CommandResult run = RunCommand({dir.File("zk")}, "/");
  // Read before the assertion so that a failed run shows its log.
  std::string log = FileExists(dir.File("ZELKA.LOG")) ? ReadText(dir.File("ZELKA.LOG")) : "";
  ASSERT_EQ(run.exit_code, 0) << run.output << log;
  // The directory is named after the host typed in the general window.
  std::vector<std::string> jobs = FindFiles(dir.File("spool/uuhost/PM*.DAT"));
  ASSERT_EQ(jobs.size(), 1u) << run.output << log;
  std::string job = ReadText(jobs[0]);
  EXPECT_NE(job.find("To: friend@example.com"), std::string::npos) << job;
  EXPECT_NE(job.find("@zelkora.example.org"), std::string::npos) << job;
  // The job's two files share a base name: cutting the last three characters turns PMx.DAT into
  // PMx.XQT.
  std::string xqt = ReadText(jobs[0].substr(0, jobs[0].size() - 3) + "XQT");
  // The leading newline requires the command to start a line of its own.
  EXPECT_NE(xqt.find("\nC rmail friend@example.com"), std::string::npos) << xqt;
  // A netmail that has been sent is removed from the directory.
  EXPECT_FALSE(FileExists(dir.File("netmail/1.msg")));
}

TEST(ZksetupTerminalTest, TooSmallTerminalGetsAClearMessage) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  ASSERT_TRUE(InstallSetup(dir.path()));
  TmuxSession tmux(Command(dir.File("zksetup")), 60, 20);
  ASSERT_TRUE(tmux.started());
  // Waits for any exit code, so a wrong one fails at the check below with the screen shown, not by
  // running out of time.
  ASSERT_TRUE(tmux.WaitFor("EXIT=")) << tmux.Capture();
  std::string screen = tmux.Capture();
  EXPECT_NE(screen.find("zksetup needs a terminal of at least 80 x 25 characters"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("60 x 20"), std::string::npos) << screen;
  EXPECT_NE(screen.find("EXIT=2"), std::string::npos) << screen;
  // Refusing the terminal must come before any data file is created.
  EXPECT_TRUE(FindFiles(dir.File("*.ZK")).empty());
  // Without a terminal at all: the same message, on standard error.
  testing::CommandResult run = RunCommand({dir.File("zksetup")});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_NE(run.output.find("zksetup needs a terminal of at least 80 x 25 characters"),
            std::string::npos)
      << run.output;
}

// Every way of stopping gets a fresh gateway and session, with an edit left unsaved when the
// signal arrives.
TEST(ZksetupTerminalTest, SignalsGiveTheTerminalBackAndSaveNothing) {
  if (!TmuxSession::Available()) GTEST_SKIP() << "tmux is not installed";
  for (const char* how : {"C-c", "TERM", "HUP"}) {
    SCOPED_TRACE(how);
    TempDir dir;
    ASSERT_TRUE(testing::WriteSampleGateway(dir.path()));
    ASSERT_TRUE(InstallSetup(dir.path()));
    std::vector<uint8_t> news = ReadBytes(dir.File("NEWS.ZK"));
    TmuxSession tmux(Command(dir.File("zksetup"), dir.File("pid")));
    ASSERT_TRUE(tmux.started());
    Sysop s(tmux);
    s.See("Quit Program");
    // The shell writes the id before it execs zksetup, so once the menu is visible the file is
    // complete. The conversion stops at the newline.
    const pid_t pid = std::stoi(ReadText(dir.File("pid")));
    s.Keys({"g", "Enter"});
    s.See("Organization");
    s.Fill("Changed Sysop");
    // Makes sure the work file exists now; otherwise its absence after the signal would prove
    // nothing.
    ASSERT_TRUE(FileExists(dir.File("NEWS.$$$")));
    if (std::string(how) == "C-c") {
      // This one is typed into the pane, while the other two are sent straight to the process.
      s.Keys({"C-c"});
    } else {
      kill(pid, std::string(how) == "TERM" ? SIGTERM : SIGHUP);
    }
    s.See("nothing was saved");
    s.See("EXIT=0");
    s.See("icanon echo");
    EXPECT_EQ(ReadText(dir.File("CONFIG.ZK")).find("Changed Sysop"), std::string::npos);
    EXPECT_EQ(ReadBytes(dir.File("NEWS.ZK")), news);
    EXPECT_FALSE(FileExists(dir.File("NEWS.$$$")));
  }
}

TEST(SampleGatewayTest, PathsThatDoNotFitAreRefused) {
  TempDir dir;
  // Adds 41 characters to the temporary path, a slash and 40 letters. The refusal must leave
  // neither a configuration nor a spool directory behind.
  const std::string deep = dir.path() + "/" + std::string(40, 'x');
  EXPECT_FALSE(testing::WriteSampleGateway(deep));
  EXPECT_FALSE(FileExists(deep + "/CONFIG.ZK"));
  EXPECT_FALSE(DirExists(deep + "/spool"));
}

}  // namespace
}  // namespace zk
