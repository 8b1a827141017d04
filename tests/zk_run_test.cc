// End-to-end runs of the built zk in temporary gateway directories.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/config.h"
#include "common/dates.h"
#include "common/downlinks.h"
#include "common/files.h"
#include "tests/support/sample_gateway.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::PathExists;
using testing::ReadText;
using testing::RunCommand;
using testing::TempDir;

class ZkRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::WriteSampleGateway(dir_.path()));
    ASSERT_TRUE(testing::InstallProgram(ZK_BIN_DIR, "zk", dir_.path()));
  }

  // Rewrites CONFIG.ZK after `change`.
  template <typename F>
  void EditConfig(F change) {
    ASSERT_TRUE(testing::EditGatewayConfig(dir_.path(), change));
  }

  // Runs zk from another directory, as cron would.
  testing::CommandResult Run(std::vector<std::string> args = {}) {
    args.insert(args.begin(), Path("zk"));
    return RunCommand(args, "/");
  }

  std::string Path(const std::string& name) const { return dir_.File(name); }
  std::string Log() const {
    return PathExists(Path("ZELKA.LOG")) ? ReadText(Path("ZELKA.LOG")) : "";
  }
  // Waits up to ten seconds for a run started in the background to log
  // its first line.
  bool WaitForBootup() const {
    for (int i = 0; i < 500 && Log().find("Bootup") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return Log().find("Bootup") != std::string::npos;
  }

  TempDir dir_;
};

TEST_F(ZkRunTest, UsageTextForAnUnknownArgumentTouchesNothing) {
  auto r = Run({"/NOSCAN", "/what"});
  EXPECT_EQ(r.exit_code, 2);
  std::string rule;
  for (int i = 0; i < 79; ++i) rule += "\u2550";  // double horizontal line
  const std::string usage = "\nZelkora v1.02\n" + rule +
                            "\n\n"
                            " /NOSCAN       Do not scan for outbound mail\n"
                            " /NOTOSS       Do not toss inbound uucp spool\n"
                            " /NONET        Do not process the netmail directory\n"
                            " /NONEWS       Do not toss news bundles (or scan for Jam news)\n"
                            " /NOJAM        Do not scan for outbound Jam news\n"
                            " /FORCE        Ignore high-water marks\n";
  // The unknown switch is named (on standard error) before the usage text.
  EXPECT_EQ(r.output, "Unknown switch /what\n" + usage);
  EXPECT_FALSE(PathExists(Path("LOCK.ZK")));
  EXPECT_FALSE(PathExists(Path("ZELKA.LOG")));

  // --help asks for the same text: no error, and nothing is touched even
  // without a configuration.
  ASSERT_EQ(unlink(Path("CONFIG.ZK").c_str()), 0);
  auto help = Run({"/NOSCAN", "--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.output, usage);
  EXPECT_FALSE(PathExists(Path("LOCK.ZK")));
  EXPECT_FALSE(PathExists(Path("ZELKA.LOG")));
}

TEST_F(ZkRunTest, EmptyPassLogsAndWritesTheDataFilesBack) {
  // Counters in the files must come back unchanged.
  EditConfig([](GatewayConfig& c) {
    c.job_sequence = 41;
    c.traffic(2).mail.count_out = 7;
  });
  {
    testing::ScopedChdir cd(dir_.path());
    DownlinkTable d;
    LoadDownlinks(&d);
    d[1].traffic.news.size_in = 1234;
    SaveDownlinks(d);
  }
  auto before_config = testing::ReadBytes(Path("CONFIG.ZK"));
  auto before_downlinks = testing::ReadBytes(Path("DOWNLINK.ZK"));
  // Make the write-back visible: the run must create the files again.
  ASSERT_EQ(unlink(Path("DOWNLINK.ZK").c_str()), 0);
  testing::WriteBytes(Path("DOWNLINK.ZK"), before_downlinks);
  struct utimbuf old_time = {1000000000, 1000000000};
  utime(Path("CONFIG.ZK").c_str(), &old_time);
  utime(Path("DOWNLINK.ZK").c_str(), &old_time);

  auto r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(r.output, "") << "unattended runs draw nothing";
  EXPECT_FALSE(PathExists(Path("LOCK.ZK")));
  EXPECT_EQ(testing::ReadBytes(Path("CONFIG.ZK")), before_config);
  EXPECT_EQ(testing::ReadBytes(Path("DOWNLINK.ZK")), before_downlinks);
  EXPECT_GT(FileTimeSeconds(Path("CONFIG.ZK")), 1000000000);
  EXPECT_GT(FileTimeSeconds(Path("DOWNLINK.ZK")), 1000000000);

  std::string log = Log();
  ASSERT_EQ(log.rfind("= [Prep] Bootup (", 0), 0u) << log;
  EXPECT_NE(log.find("& [Shut] Closing\r\n"), std::string::npos);
  size_t done = log.find("= [Shut] Done (");
  ASSERT_NE(done, std::string::npos);
  EXPECT_EQ(log.substr(log.size() - 5), ")\r\n\r\n") << "a run ends with one empty line";
  EXPECT_EQ(log.find('\n', done), log.size() - 3);
}

TEST_F(ZkRunTest, WithoutDownlinksDownlinkFileIsNotWritten) {
  ASSERT_EQ(unlink(Path("DOWNLINK.ZK").c_str()), 0);
  EXPECT_EQ(Run().exit_code, 0);
  EXPECT_FALSE(PathExists(Path("DOWNLINK.ZK")));
}

TEST_F(ZkRunTest, LogLevelChoosesTheMarks) {
  struct Row {
    int level;
    bool debug_lines;
  } rows[] = {{0, false}, {1, false}, {2, false}, {3, true}, {9, true}};
  for (const Row& row : rows) {
    EditConfig([&](GatewayConfig& c) { c.log_level = static_cast<uint8_t>(row.level); });
    unlink(Path("ZELKA.LOG").c_str());
    ASSERT_EQ(Run().exit_code, 0);
    std::string log = Log();
    EXPECT_EQ(log.find("[Shut] Closing") != std::string::npos, row.debug_lines) << row.level;
    EXPECT_NE(log.find("= [Shut] Done ("), std::string::npos) << row.level;
    EXPECT_EQ(log.substr(log.size() - 5), ")\r\n\r\n") << row.level;
  }
}

TEST_F(ZkRunTest, LockFile) {
  // A run that holds the lock blocks the next one, which leaves it alone
  // and logs nothing.
  {
    testing::OtherProgram other(testing::HoldRunLock(Path("LOCK.ZK")));
    auto r = Run();
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_NE(r.output.find("The gateway is currently running.\n"), std::string::npos);
    EXPECT_EQ(ReadText(Path("LOCK.ZK")), "4242\n");
    EXPECT_EQ(Log(), "") << "a blocked run does not log";
  }

  // The holder died without its shutdown: the file nobody holds is taken
  // over at once, whatever its age, and the log says whose it was.
  auto r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_FALSE(PathExists(Path("LOCK.ZK")));
  EXPECT_NE(Log().find("! [Prep] Stale LOCK.ZK taken over (process 4242)\r\n"), std::string::npos)
      << Log();

  // /KL removes a lock before the test.
  testing::WriteText(Path("LOCK.ZK"), "");
  EXPECT_EQ(Run({"/kl"}).exit_code, 0);
  EXPECT_FALSE(PathExists(Path("LOCK.ZK")));
}

TEST_F(ZkRunTest, ALockThatCannotBeCreatedIsAnErrorNotABusyGateway) {
  // Here a directory takes the name; a directory the user may not write
  // fails the same way.
  ASSERT_TRUE(MakePath(Path("LOCK.ZK")));
  auto r = Run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("Cannot create LOCK.ZK in " + dir_.path() + ": Is a directory\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("currently running"), std::string::npos) << r.output;
}

TEST_F(ZkRunTest, AMissingDirectoryIsNamedAndTheRunGoesOn) {
  std::filesystem::remove_all(Path("netmail"));
  auto r = Run();
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(Log().find("! [Prep] Netmail directory " + Path("netmail") + "/ does not exist\r\n"),
            std::string::npos)
      << Log();
  EXPECT_NE(Log().find("= [Shut] Done ("), std::string::npos);
}

TEST_F(ZkRunTest, ADamagedDataFileIsKeptBeforeItIsWrittenOver) {
  std::vector<uint8_t> cut = testing::ReadBytes(Path("DOWNLINK.ZK"));
  cut.resize(cut.size() - 100);  // the second record is cut
  testing::WriteBytes(Path("DOWNLINK.ZK"), cut);
  auto r = Run();
  EXPECT_EQ(r.exit_code, 0);
  std::string text = "DOWNLINK.ZK in " + dir_.path() + " has " + std::to_string(cut.size()) +
                     " bytes, not whole records of 408 bytes; kept as DOWNLINK.BAK";
  EXPECT_NE(r.output.find(text + "\n"), std::string::npos) << r.output;
  EXPECT_NE(Log().find("! [Prep] " + text + "\r\n"), std::string::npos) << Log();
  EXPECT_EQ(testing::ReadBytes(Path("DOWNLINK.BAK")), cut);
}

TEST_F(ZkRunTest, AnInstalledProgramFindsItsGatewayThroughZelkoraDir) {
  // zk installed elsewhere, without data files beside it.
  TempDir bin;
  ASSERT_TRUE(testing::InstallProgram(ZK_BIN_DIR, "zk", bin.path()));
  {
    testing::ScopedEnv env("ZELKORA_DIR", dir_.path().c_str());
    auto r = RunCommand({bin.File("zk")}, "/");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(Log().find("= [Shut] Done ("), std::string::npos);
    EXPECT_FALSE(PathExists(bin.File("LOCK.ZK")));
  }
  {
    testing::ScopedEnv env("ZELKORA_DIR", Path("missing").c_str());
    auto r = RunCommand({bin.File("zk")}, "/");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("Cannot change to the gateway directory " + Path("missing") + "/"),
              std::string::npos)
        << r.output;
  }
  // Without it the program's own directory is the gateway's.
  auto r = RunCommand({bin.File("zk")}, "/");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, "Cannot open CONFIG.ZK\n");
}

TEST_F(ZkRunTest, ACharsetSettingThatIsNotUnderstoodIsLogged) {
  testing::WriteText(Path("CHARSET.CFG"), "ftn CP437\nftn 2:250/10 NO-SUCH-CHARSET\n");
  ASSERT_EQ(Run().exit_code, 0);
  EXPECT_NE(Log().find("! [Prep] CHARSET.CFG line 2: "), std::string::npos) << Log();
}

TEST_F(ZkRunTest, MissingConfigIsFatalAndLeavesNoLock) {
  ASSERT_EQ(unlink(Path("CONFIG.ZK").c_str()), 0);
  auto r = Run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.output, "Cannot open CONFIG.ZK\n");
  EXPECT_FALSE(PathExists(Path("LOCK.ZK")));
  EXPECT_FALSE(PathExists(Path("CONFIG.ZK"))) << "not written back: it was never loaded";
}

TEST_F(ZkRunTest, LogInAMissingDirectoryIsFatal) {
  EditConfig([&](GatewayConfig& c) { c.log_file_name = Path("nowhere/ZELKA.LOG"); });
  auto r = Run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("Zelkora v1.02\n"), std::string::npos);
  EXPECT_NE(r.output.find("Cannot open the log file.\n"), std::string::npos);
  EXPECT_FALSE(PathExists(Path("LOCK.ZK")));
}

TEST_F(ZkRunTest, RuntimeErrorIsRecordedInErrorsLog) {
  // A log on a full device: its first write fails.
  EditConfig([](GatewayConfig& c) { c.log_file_name = "/dev/full"; });
  auto r = Run();
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_FALSE(PathExists(Path("LOCK.ZK")));
  std::string errors = ReadText(Path("ERRORS.LOG"));
  std::string date = ShortDate(NowSeconds());
  EXPECT_EQ(errors, date + " Runtime error 101 @ WriteLog\r\n");
}

// zk started in the background while NEWS.ZK is held, so that it waits
// in its retries after the Bootup line; its output goes to zk.out.
pid_t StartWaitingRun(const std::string& zk, const std::string& out_path) {
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(devnull, 0);
    dup2(out, 1);
    execl(zk.c_str(), "zk", nullptr);
    _exit(127);
  }
  return pid;
}

TEST_F(ZkRunTest, StopSignalAbortsAndStillShutsDown) {
  File held;
  ASSERT_TRUE(OpenFile(held, Path("NEWS.ZK"), "R", 1, kReadWriteExclusive));
  pid_t pid = StartWaitingRun(Path("zk"), Path("zk.out"));
  ASSERT_TRUE(WaitForBootup()) << Log();
  kill(pid, SIGTERM);
  held.Close();
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(PathExists(Path("LOCK.ZK")));
  EXPECT_NE(Log().find("! [Shut] Execution aborted.\r\n= [Shut] Done ("), std::string::npos)
      << Log();
  EXPECT_NE(ReadText(Path("zk.out")).find("Zelkora v1.02\n"), std::string::npos);
  EXPECT_NE(ReadText(Path("zk.out")).find("Execution aborted.\n"), std::string::npos);
}

TEST_F(ZkRunTest, AKilledRunDoesNotBlockTheNext) {
  File held;
  ASSERT_TRUE(OpenFile(held, Path("NEWS.ZK"), "R", 1, kReadWriteExclusive));
  pid_t pid = StartWaitingRun(Path("zk"), Path("zk.out"));
  ASSERT_TRUE(WaitForBootup()) << Log();
  // The running gateway's lock names it.
  EXPECT_EQ(ReadText(Path("LOCK.ZK")), std::to_string(pid) + "\n");
  EXPECT_EQ(Run().exit_code, 3);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  held.Close();

  auto r = Run();
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(Log().find("Stale LOCK.ZK taken over (process " + std::to_string(pid) + ")"),
            std::string::npos)
      << Log();
  EXPECT_FALSE(PathExists(Path("LOCK.ZK")));
}

}  // namespace
}  // namespace zk
