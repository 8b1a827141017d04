/*
 * Runs real programs such as sh, touch, grep and dd as child processes and judges them by the
 * result code and by the files they leave, since the calls return no output. Tests that use
 * relative names work in a temporary directory, and changes to PATH, COMSPEC and SHELL are scoped
 * to the block that needs them. The screen tests use a headless backend and a probe that notes the
 * state at the moment the terminal is handed over. The archiver tests also read the log, after
 * closing it.
 */
#include "gateway/services/external_programs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/screen_headless.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::PathExists;
using testing::ReadText;
using testing::ScopedChdir;
using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteText;

// The chmod sets the mode outright, so the umask has no say in it. With 0644 the file exists but
// may not be executed.
void WriteScript(const std::string& path, std::string_view text, mode_t mode = 0755) {
  WriteText(path, text);
  chmod(path.c_str(), mode);
}

// Each argument on its own line, framed, so that a test sees word limits.
constexpr std::string_view kArgsScript =
    "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done\n";

TEST(ExecSwapTest, ExitCodesOfThePrograms) {
  // The quotes matter: sh takes its script from the single argument after -c, so "exit 0" has to
  // arrive as one word.
  EXPECT_EQ(ExecSwap("sh", "-c \"exit 0\""), 0);
  EXPECT_EQ(ExecSwap("sh", "-c \"exit 7\""), 7);
  // 255 is the highest exit status a process can report, one below kRunStartFailed, so exit codes
  // and run failures do not overlap.
  EXPECT_EQ(ExecSwap("sh", "-c \"exit 255\""), 255);
  EXPECT_EQ(ExecSwap("false", ""), 1);
}

TEST(ExecSwapTest, ProgramsThatCannotRun) {
  TempDir dir;
  WriteScript(dir.File("noexec.sh"), "#!/bin/sh\nexit 0\n", 0644);
  // Declared after `dir` and so destroyed before it: the process leaves the directory before the
  // directory goes away.
  ScopedChdir cd(dir.path());
  WriteScript(dir.File("here"), "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(ExecSwap("no-such-program-zk5", ""), kRunNotFound);
  EXPECT_EQ(ExecSwap(dir.File("missing"), ""), kRunNotFound);
  // A directory is no regular file, so this one already fails in the lookup and no child is
  // started.
  EXPECT_EQ(ExecSwap(dir.path(), ""), kRunNotFound) << "a directory";
  // This file passes the lookup, which checks the type only; the exec is what fails, and it has to
  // give the same code.
  EXPECT_EQ(ExecSwap(dir.File("noexec.sh"), ""), kRunNotFound) << "no execute permission";
  // The current directory is searched only when PATH names it.
  ScopedEnv path("PATH", "/usr/bin:/bin");
  EXPECT_EQ(ExecSwap("here", ""), kRunNotFound);
  // The slash makes the word a path, so PATH plays no part and the file refused above runs.
  EXPECT_EQ(ExecSwap("./here", ""), 0);
}

TEST(ExecSwapTest, ProgramWordIsFoundAlongPathInAnyCase) {
  TempDir dir;
  WriteScript(dir.File("MyTool"), "#!/bin/sh\nexit 42\n");
  std::string path = std::string(dir.path()) + ":" + getenv("PATH");
  ScopedEnv env("PATH", path.c_str());
  // The file is stored as MyTool. No failure code is 42, so the result shows that the script
  // itself ran, once for each spelling.
  EXPECT_EQ(ExecSwap("mytool", ""), 42);
  EXPECT_EQ(ExecSwap("MYTOOL", ""), 42);
}

TEST(ExecSwapTest, KilledBySignal) {
  // $$ is the shell's own process id, so the shell kills itself. SIGTERM, 15, gives 768 + 15 = 783
  // and SIGKILL, 9, gives 777.
  EXPECT_EQ(ExecSwap("sh", "-c \"kill -TERM $$\""), kRunKilled + SIGTERM);
  EXPECT_EQ(ExecSwap("sh", "-c \"kill -KILL $$\""), kRunKilled + SIGKILL);
}

struct RedirectionCase {
  const char* label;
  const char* arguments;  // for sh; files are relative to the test directory
  const char* file;       // checked afterwards
  const char* expected;   // its content
};

TEST(ExecSwapTest, Redirections) {
  const RedirectionCase cases[] = {
      {"stdout", "-c \"echo one\" > out.txt", "out.txt", "one\n"},
      {"stdout, no blank", "-c \"echo one\" >out.txt", "out.txt", "one\n"},
      {"blanks and tab before the name", "-c \"echo one\" >  \tout.txt", "out.txt", "one\n"},
      {"append", "-c \"echo two\" >> old.txt", "old.txt", "old\ntwo\n"},
      {"truncate", "-c \"echo two\" > old.txt", "old.txt", "two\n"},
      {"stderr", "-c \"echo bad 1>&2\" >& err.txt", "err.txt", "bad\n"},
      {"stderr append", "-c \"echo bad 1>&2\" >&> old.txt", "old.txt", "old\nbad\n"},
      {"stdin", "-c \"cat\" < in.txt > out.txt", "out.txt", "input\n"},
      {"name ends at ;", "-c \"echo one\" >out.txt;", "out.txt", "one\n"},
      {"name ends at |", "-c \"echo one\" >out.txt|x", "out.txt", "one\n"},
      {"both streams apart", "-c \"echo o; echo e 1>&2\" > out.txt >& err.txt", "err.txt", "e\n"},
      {"NUL", "-c \"echo gone\" > NUL", "out.txt", ""},
      {"nul in lower case", "-c \"echo gone\" > nul", "out.txt", ""},
      {"inside quotes it is text", "-c \"echo a > out.txt\"", "out.txt", "a\n"},
      {"absolute path", "-c \"echo abs\" > ABS", "abs.txt", "abs\n"},
  };
  for (const RedirectionCase& c : cases) {
    TempDir dir;
    ScopedChdir cd(dir.path());
    WriteText(dir.File("old.txt"), "old\n");
    WriteText(dir.File("in.txt"), "input\n");
    // The file exists and is empty from the start, so the two NUL cases can show that nothing was
    // written to it.
    WriteText(dir.File("out.txt"), "");
    std::string arguments = c.arguments;
    size_t abs = arguments.find("ABS");
    // The temporary path is known only at run time, so it is put in here. The search minds letter
    // case and leaves the "abs" of the echo alone.
    if (abs != std::string::npos) arguments.replace(abs, 3, dir.File("abs.txt"));
    // Where a sign ends the name, the rest, ";" or "|x", is an ordinary word. sh takes it as $0,
    // which the script does not use.
    EXPECT_EQ(ExecSwap("sh", arguments), 0) << c.label;
    EXPECT_EQ(ReadText(dir.File(c.file)), c.expected) << c.label;
  }
}

TEST(ExecSwapTest, BadRedirectionsRunNothing) {
  const char* cases[] = {
      "> ",                  // no name
      ">",                   // no name at the end
      "> ;x",                // name ends at once
      "> a.txt > b.txt",     // stdout twice
      "> a.txt >> b.txt",    // stdout twice, once appending
      "< in.txt < in.txt",   // stdin twice
      ">& a.txt >&> b.txt",  // stderr twice
      "< missing.txt",       // an input that is not there
  };
  for (const char* redirection : cases) {
    TempDir dir;
    ScopedChdir cd(dir.path());
    WriteText(dir.File("in.txt"), "input\n");
    // If touch were started it would create the marker, so its absence shows that nothing ran.
    // That includes the last case, which parses well and fails only when its input is opened.
    std::string arguments = std::string("marker ") + redirection;
    EXPECT_EQ(ExecSwap("touch", arguments), kRunBadRedirection) << redirection;
    EXPECT_FALSE(PathExists(dir.File("marker"))) << redirection;
  }
}

TEST(ExecSwapTest, WordsAndWildcards) {
  TempDir dir;
  ScopedChdir cd(dir.path());
  WriteScript(dir.File("args.sh"), kArgsScript);
  // B is created before A, so the expected order A, B has to come from sorting.
  WriteText(dir.File("B.PKT"), "");
  WriteText(dir.File("A.PKT"), "");
  WriteText(dir.File("c.txt"), "");
  struct Case {
    const char* arguments;
    const char* expected;
  } cases[] = {
      {"*.PKT", "[A.PKT]\n[B.PKT]\n"},
      {"*.pkt", "[A.PKT]\n[B.PKT]\n"},  // letter case as DOS ignores it
      {"?.txt x", "[c.txt]\n[x]\n"},
      {"\"*.PKT\"", "[*.PKT]\n"},  // quoted: not expanded
      {"*.none", "[*.none]\n"},    // no match: the word as written
      {"a  \t b", "[a]\n[b]\n"},
      {"\"two words\" x\"y z\"", "[two words]\n[xy z]\n"},
      {"\"\"", "[]\n"},
  };
  for (const Case& c : cases) {
    // Each run truncates out.txt, so no output of an earlier case is left in it. The file is
    // already there when "?.txt" is expanded, but "?" stands for one character and matches only
    // c.txt.
    std::string arguments = std::string(c.arguments) + " > out.txt";
    EXPECT_EQ(ExecSwap("./args.sh", arguments), 0) << c.arguments;
    EXPECT_EQ(ReadText(dir.File("out.txt")), c.expected) << c.arguments;
  }
  // A pattern with a directory keeps it.
  EXPECT_EQ(ExecSwap("./args.sh", dir.File("*.PKT") + " > out.txt"), 0);
  EXPECT_EQ(ReadText(dir.File("out.txt")),
            "[" + dir.File("A.PKT") + "]\n[" + dir.File("B.PKT") + "]\n");
}

TEST(ExecSwapTest, ScriptWithoutInterpreterLineGoesToTheCommandProcessor) {
  TempDir dir;
  ScopedChdir cd(dir.path());
  // Without a "#!" line the system refuses to execute the file directly, and the run falls back to
  // the command processor with the script as its argument. The "arg" below then arrives as $1.
  WriteScript(dir.File("job"), "echo \"ran $1\" > out.txt\n");
  {
    // COMSPEC is asked before SHELL, so it has to be out of the way for SHELL to be used.
    ScopedEnv comspec("COMSPEC", nullptr);
    ScopedEnv shell("SHELL", "/bin/sh");
    EXPECT_EQ(ExecSwap("./job", "arg"), 0);
    EXPECT_EQ(ReadText(dir.File("out.txt")), "ran arg\n");
  }
  // Removed so that the check below cannot be met by the output of the run above.
  std::remove(dir.File("out.txt").c_str());
  {
    ScopedEnv comspec("COMSPEC", nullptr);
    ScopedEnv shell("SHELL", nullptr);
    EXPECT_EQ(ExecSwap("./job", "arg"), kRunNoCommandProcessor);
    EXPECT_FALSE(PathExists(dir.File("out.txt")));
    // An empty program means the processor itself, so the same code comes back here without any
    // script.
    EXPECT_EQ(ExecSwap("", "-c \"exit 3\""), kRunNoCommandProcessor);
  }
  {
    // COMSPEC comes first, with its own arguments.
    ScopedEnv comspec("COMSPEC", "sh -e");
    ScopedEnv shell("SHELL", "/nonexistent");
    // SHELL names nothing that could run, so the 3 can only come from COMSPEC, run as sh -e -c
    // "exit 3".
    EXPECT_EQ(ExecSwap("", "-c \"exit 3\""), 3);
  }
}

TEST(ExecSwapTest, ChildGetsDefaultSignalActions) {
  TempDir dir;
  ScopedChdir cd(dir.path());
  struct sigaction ignore = {}, old = {};
  ignore.sa_handler = SIG_IGN;
  // An ignored signal stays ignored across an exec, so the child would inherit this one unless its
  // actions are reset. The old action is put back right after the run, before any check can end
  // the test.
  sigaction(SIGPIPE, &ignore, &old);
  // /proc/self is the process that opens it, so grep reports its own signal state and not that of
  // the test.
  EXPECT_EQ(ExecSwap("grep", "SigIgn /proc/self/status > out.txt"), 0);
  sigaction(SIGPIPE, &old, nullptr);
  std::string line = ReadText(dir.File("out.txt"));
  // "SigIgn:" and the tab are eight characters, which is where substr(8) below starts. The ASSERT
  // ends the test before other text could be parsed as a number.
  ASSERT_EQ(line.rfind("SigIgn:\t", 0), 0u) << line;
  // Signals 1..31 only: the C library keeps the real-time signals it
  // reserves for itself out of reach, so an environment that ignores them
  // passes that on to every child.
  uint64_t ignored = std::stoull(line.substr(8), nullptr, 16);
  // Bit n - 1 stands for signal n, so the mask covers 1 to 31. An inherited SIGPIPE, 13, would
  // show as 0x1000.
  EXPECT_EQ(ignored & 0x7FFFFFFFull, 0u) << line;
}

// Records what the screen looked like when the terminal was handed over.
struct ScreenProbe {
  Screen* screen;
  std::vector<std::string> events;
  std::string row_at_release;
  CursorShape cursor_at_release = CursorShape::kHidden;

  // The callbacks hold `this`, so the probe has to stay in place and outlive the ProgramScreen it
  // returns.
  ProgramScreen Hooks() {
    ProgramScreen hooks;
    hooks.screen = screen;
    hooks.release_terminal = [this] {
      events.push_back("release");
      row_at_release = screen->RowText(5, 1, 10);
      cursor_at_release = screen->cursor_shape();
    };
    hooks.retake_terminal = [this] { events.push_back("retake"); };
    return hooks;
  }
};

TEST(RunProgramTest, ScreenIsClearedForTheProgramAndRestoredAfter) {
  HeadlessBackend backend;
  Screen screen(backend);
  screen.SetWindow(20, 5, 60, 10);
  screen.SetColor(0x1E);
  screen.Write("status text");
  // RunProgram sets the window to the full screen, so a top of 5 after the run can only come from
  // the restore.
  screen.SetWindow(1, 5, 80, 10);
  ScreenProbe probe{&screen, {}, {}, {}};
  std::string before = screen.RowText(5);

  EXPECT_EQ(RunProgram("sh -c \"exit 5\"", probe.Hooks()), 5);
  // A program that fails still gets exactly one release and one retake, in this order.
  EXPECT_EQ(probe.events, (std::vector<std::string>{"release", "retake"}));
  EXPECT_EQ(probe.row_at_release, std::string(10, ' ')) << "cleared before the run";
  EXPECT_EQ(probe.cursor_at_release, CursorShape::kUnderline);
  EXPECT_EQ(screen.RowText(5), before);
  EXPECT_EQ(screen.cursor_shape(), CursorShape::kHidden);
  EXPECT_EQ(screen.WindowLeft(), 1);
  EXPECT_EQ(screen.WindowTop(), 5) << "the window comes back with the screen";
}

TEST(RunProgramTest, UnattendedRunNeedsNoScreen) {
  EXPECT_EQ(RunProgram("sh -c \"exit 4\"", ProgramScreen()), 4);
  // An empty line gives an empty program and so starts the command processor. What that returns
  // depends on the environment, so the result is compared with a direct call and not with a
  // number.
  EXPECT_EQ(RunProgram("", ProgramScreen()), ExecSwap("", ""));
}

class RunArchiverTest : public ::testing::Test {
 protected:
  // When the log cannot be opened, the fatal failure here keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(log_.Open(dir_.File("ZELKA.LOG"))); }
  // Closes the log first so that the file is complete when it is read; call it after the last run
  // of a test.
  std::string LogText() {
    log_.Close();
    return ReadText(dir_.File("ZELKA.LOG"));
  }
  TempDir dir_;
  GatewayLog log_;
};

TEST_F(RunArchiverTest, HiddenOutputGoesToNulAndTheScreenStays) {
  ScopedChdir cd(dir_.path());
  HeadlessBackend backend;
  Screen screen(backend);
  screen.Write("status text");
  ScreenProbe probe{&screen, {}, {}, {}};
  ArchiverEntry entry;
  entry.show_output = 0;
  // The shell reports where its own standard output points.
  EXPECT_EQ(RunArchiver("sh -c \"x=$(readlink /proc/$$/fd/1); echo $x > where.txt\"", entry,
                        probe.Hooks(), log_),
            0);
  // Inside $( ) standard output is a pipe, so the script asks for the main shell by $$ and not for
  // /proc/self. Its "> where.txt" stands in quotes and does not collide with the appended " >
  // NUL".
  EXPECT_EQ(ReadText(dir_.File("where.txt")), "/dev/null\n");
  // Hidden output does not skip the terminal callbacks: release and retake both happen, and only
  // the clearing is left out.
  EXPECT_EQ(probe.events.size(), 2u);
  // Nothing was cleared for a program that shows nothing.
  EXPECT_EQ(screen.RowText(1, 1, 11), "status text");
  EXPECT_EQ(LogText().find("[Exec]"), std::string::npos) << "success is not logged";
}

TEST_F(RunArchiverTest, ShownOutputKeepsTheTerminal) {
  ScopedChdir cd(dir_.path());
  ArchiverEntry entry;
  entry.show_output = 1;
  EXPECT_EQ(RunArchiver("sh -c \"x=$(readlink /proc/$$/fd/1); echo $x > where.txt\"", entry,
                        ProgramScreen(), log_),
            0);
  // Where the inherited output leads depends on how the tests are started, so the check names only
  // the place it must not be.
  EXPECT_NE(ReadText(dir_.File("where.txt")), "/dev/null\n");
}

TEST_F(RunArchiverTest, FailureIsLoggedWithTheLineAsRun) {
  ScopedChdir cd(dir_.path());
  ArchiverEntry entry;
  entry.show_output = 0;
  EXPECT_EQ(RunArchiver("sh -c \"exit 2\"", entry, ProgramScreen(), log_), 2);
  // A line of its own that redirects stdout collides with " > NUL".
  EXPECT_EQ(RunArchiver("gzip -c x > y", entry, ProgramScreen(), log_), kRunBadRedirection);
  // With the output shown nothing is appended, so the last line logged below ends with the
  // program's own arguments.
  entry.show_output = 1;
  EXPECT_EQ(RunArchiver("no-such-archiver-zk5 a b", entry, ProgramScreen(), log_), kRunNotFound);
  std::string text = LogText();
  EXPECT_NE(text.find("! [Exec] \"sh -c \"exit 2\" > NUL\" returns 2\r\n"), std::string::npos)
      << text;
  // The log gives codes in decimal: 1536 is kRunBadRedirection, 0x600, and the 512 below is
  // kRunNotFound, 0x200.
  EXPECT_NE(text.find("! [Exec] \"gzip -c x > y > NUL\" returns 1536\r\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("! [Exec] \"no-such-archiver-zk5 a b\" returns 512\r\n"), std::string::npos)
      << text;
}

TEST_F(RunArchiverTest, LimitsOfOneRun) {
  ScopedChdir cd(dir_.path());
  ArchiverEntry entry;
  entry.show_output = 0;
  // A program that writes past the limit is stopped there.
  ArchiverLimits small;
  small.max_file_size = 4096;
  EXPECT_EQ(
      RunArchiver("dd if=/dev/zero of=big bs=1000 count=100", entry, ProgramScreen(), log_, small),
      kRunKilled + SIGXFSZ);
  // Four blocks make 4000 bytes and only 96 of the fifth fit, so the file ends at exactly 4096.
  EXPECT_EQ(testing::ReadBytes(dir_.File("big")).size(), 4096u);
  // Below it nothing changes, and the limit stays with that one run.
  EXPECT_EQ(
      RunArchiver("dd if=/dev/zero of=fits bs=1000 count=4", entry, ProgramScreen(), log_, small),
      0);
  // dd truncates the file when it opens it, so the 100000 bytes counted below were all written by
  // this run, which passes no limits.
  EXPECT_EQ(RunArchiver("dd if=/dev/zero of=big bs=1000 count=100", entry, ProgramScreen(), log_),
            0);
  EXPECT_EQ(testing::ReadBytes(dir_.File("big")).size(), 100000u);
  // A warning code is logged as a normal event.
  ArchiverLimits warning;
  warning.warning_exit = 2;
  // The result is still 2: a warning code changes only the sign in the log.
  EXPECT_EQ(RunArchiver("sh -c \"exit 2\"", entry, ProgramScreen(), log_, warning), 2);
  // Only the exact code counts as a warning; 3 stays an error although a warning code is set.
  EXPECT_EQ(RunArchiver("sh -c \"exit 3\"", entry, ProgramScreen(), log_, warning), 3);
  std::string text = LogText();
  EXPECT_NE(text.find("- [Exec] \"sh -c \"exit 2\" > NUL\" returns 2\r\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("! [Exec] \"sh -c \"exit 3\" > NUL\" returns 3\r\n"), std::string::npos)
      << text;
}

}  // namespace
}  // namespace zk
