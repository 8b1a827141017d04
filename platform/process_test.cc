/*
 * Runs real children through RunChild, mostly /bin/sh scripts, and compares the ChildResult and
 * the files they leave with what each script must cause. The cases cover normal exits, deaths by
 * signal, redirection, failures before the program starts, and the signal state and file size
 * limit a child begins with.
 */
#include "platform/process.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace zk::platform {
namespace {

using zk::testing::ReadText;
using zk::testing::TempDir;
using zk::testing::WriteText;

ChildCommand CommandOf(std::vector<std::string> argv, std::vector<std::string> fallback = {}) {
  ChildCommand command;
  command.argv = std::move(argv);
  command.fallback_argv = std::move(fallback);
  return command;
}

ChildCommand Shell(const std::string& script) { return CommandOf({"/bin/sh", "-c", script}); }

TEST(ProcessTest, ReportsHowTheChildEnded) {
  struct Row {
    const char* script;
    ChildEnd end;
    int exit_code;
    int signal;
  } rows[] = {
      {"exit 0", ChildEnd::kExited, 0, 0},
      {"exit 3", ChildEnd::kExited, 3, 0},
      {"exit 255", ChildEnd::kExited, 255, 0},
      {"kill -KILL $$", ChildEnd::kSignaled, 0, SIGKILL},
      {"kill -SEGV $$", ChildEnd::kSignaled, 0, SIGSEGV},
  };
  for (const Row& row : rows) {
    ChildResult result = RunChild(Shell(row.script));
    EXPECT_EQ(result.end, row.end) << row.script;
    EXPECT_EQ(result.exit_code, row.exit_code) << row.script;
    EXPECT_EQ(result.signal, row.signal) << row.script;
  }
}

TEST(ProcessTest, RedirectsTheStandardStreams) {
  TempDir dir;
  WriteText(dir.File("in"), "line from the file\n");
  WriteText(dir.File("err"), "kept\n");
  ChildCommand command = Shell("cat; echo to error >&2");
  // The values are set, append and path in that order. The earlier text in err must survive
  // because append is true, while out does not exist yet and has to be created.
  command.in = {true, false, dir.File("in")};
  command.out = {true, false, dir.File("out")};
  command.err = {true, true, dir.File("err")};
  ChildResult result = RunChild(command);
  EXPECT_EQ(result.end, ChildEnd::kExited);
  EXPECT_EQ(ReadText(dir.File("out")), "line from the file\n");
  EXPECT_EQ(ReadText(dir.File("err")), "kept\nto error\n");

  // Output without append replaces what the file held.
  command = Shell("echo new");
  // The old text is longer than the new one: without truncation " from the file" would still
  // follow the new line.
  command.out = {true, false, dir.File("out")};
  RunChild(command);
  EXPECT_EQ(ReadText(dir.File("out")), "new\n");
}

TEST(ProcessTest, FailuresBeforeTheProgramRunsAreTold) {
  TempDir dir;
  // Executable, but no format the kernel knows.
  std::string script = dir.File("script");
  WriteText(script, "echo ran by fallback > " + dir.File("out") + "\n");
  // Without an execute bit the kernel would answer EACCES, and the test would never reach the
  // ENOEXEC path it is about.
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);

  ChildResult missing = RunChild(CommandOf({dir.File("nothing")}));
  EXPECT_EQ(missing.end, ChildEnd::kExecFailed);
  EXPECT_EQ(missing.error, ENOENT);

  ChildResult no_fallback = RunChild(CommandOf({script}));
  EXPECT_EQ(no_fallback.end, ChildEnd::kNoFallback);
  EXPECT_FALSE(zk::testing::PathExists(dir.File("out")));

  ChildCommand with_fallback = CommandOf({script}, {"/bin/sh", script});
  ChildResult fallback = RunChild(with_fallback);
  EXPECT_EQ(fallback.end, ChildEnd::kExited);
  EXPECT_EQ(fallback.exit_code, 0);
  EXPECT_EQ(ReadText(dir.File("out")), "ran by fallback\n");

  ChildCommand bad_input = Shell("exit 0");
  bad_input.in = {true, false, dir.File("no such input")};
  EXPECT_EQ(RunChild(bad_input).end, ChildEnd::kRedirectFailed);
}

TEST(ProcessTest, ChildGetsDefaultSignalsAndTheFileSizeLimit) {
  TempDir dir;
  // Ignored and blocked here, yet the child dies of it.
  struct sigaction ignore = {}, old = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGTERM, &ignore, &old);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  sigprocmask(SIG_BLOCK, &block, &old_mask);
  // A child that still ignored or blocked the signal would live on to exit 9 and be reported as
  // kExited.
  ChildResult term = RunChild(Shell("kill -TERM $$; exit 9"));
  ChildResult usr1 = RunChild(Shell("kill -USR1 $$; exit 9"));
  // Mask and action are put back before the checks, so later tests in this process see the earlier
  // state whatever the outcome.
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  sigaction(SIGTERM, &old, nullptr);
  EXPECT_EQ(term.end, ChildEnd::kSignaled);
  EXPECT_EQ(term.signal, SIGTERM);
  EXPECT_EQ(usr1.end, ChildEnd::kSignaled);
  EXPECT_EQ(usr1.signal, SIGUSR1);

  // With exec, head replaces the shell and is the direct child, so its death by SIGXFSZ shows in
  // the wait status. A shell waiting for head would turn it into an exit code. Writing 5000 bytes
  // crosses the limit of 1000.
  ChildCommand big = Shell("exec head -c 5000 /dev/zero > " + dir.File("big"));
  big.max_file_size = 1000;
  ChildResult limited = RunChild(big);
  EXPECT_EQ(limited.end, ChildEnd::kSignaled);
  EXPECT_EQ(limited.signal, SIGXFSZ);
}

}  // namespace
}  // namespace zk::platform
