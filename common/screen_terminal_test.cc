// The terminal back end: its mappings directly, and one run on a pseudo
// terminal in a child process (keys in as escape sequences, cells out as
// UTF-8).
#include "common/screen_terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "common/cp437.h"
#include "common/fatal.h"
#include "common/screen.h"
#include "common/screen_headless.h"

namespace zk {
namespace {

// Each case pairs a screen memory byte with the Unicode character expected for it. Control codes
// are covered too: code 4 has a glyph of its own, while code 0 must come out as a blank so that
// empty cells stay empty.
TEST(TerminalMappingTest, BoxDrawingCellsAsUnicode) {
  struct Case {
    uint8_t c;
    char32_t want;
  };
  const Case cases[] = {
      {201, U'╔'}, {205, U'═'}, {187, U'╗'}, {186, U'║'}, {200, U'╚'}, {188, U'╝'},
      {218, U'┌'}, {196, U'─'}, {179, U'│'}, {213, U'╒'}, {184, U'╕'}, {204, U'╠'},
      {185, U'╣'}, {209, U'╤'}, {207, U'╧'}, {176, U'░'}, {219, U'█'}, {220, U'▄'},
      {254, U'■'}, {4, U'♦'},   {0, U' '},   {'A', U'A'}, {130, U'é'}, {225, U'ß'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUnicode(c.c), c.want) << "code " << int{c.c};
  }
}

TEST(TerminalMappingTest, CursesKeysBecomePcKeys) {
  // A PC key code holds the scan code in its high byte and the character in its low byte: "a" is
  // scan code 0x1E with 0x61, giving 0x1E61, while F1 has no character and gives 0x3B00.
  // Characters reached only through code page 437 have no scan code, so é (0xE9) becomes 0x0082.
  TerminalKeyCodes codes;
  // Codes that curses assigns at run time lie above KEY_MAX (511), so 560 and 561 cannot clash
  // with a fixed KEY_ constant. The other four fields stay 0, meaning the terminal lacks those
  // keys.
  codes.ctrl_left = 560;
  codes.ctrl_right = 561;
  struct Case {
    const char* label;
    int value;
    bool function_key;
    std::optional<KeyCode> want;
  };
  // F1 to F10 run on from 0x3B to 0x44, but F11 and F12 jump to 0x85 and 0x86, so one formula
  // cannot serve them all. Curses numbers the shifted keys onwards in twelves: KEY_F(13) is
  // Shift-F1 and KEY_F(25) is Ctrl-F1.
  const Case cases[] = {
      {"F1", KEY_F(1), true, 0x3B00},
      {"F2", KEY_F(2), true, 0x3C00},
      {"F10", KEY_F(10), true, 0x4400},
      {"F11", KEY_F(11), true, 0x8500},
      {"F12", KEY_F(12), true, 0x8600},
      {"Shift-F1", KEY_F(13), true, 0x5400},
      {"Ctrl-F1", KEY_F(25), true, 0x5E00},
      {"Home", KEY_HOME, true, kKeyHome},
      {"End", KEY_END, true, kKeyEnd},
      {"Left", KEY_LEFT, true, 0x4B00},
      {"Right", KEY_RIGHT, true, 0x4D00},
      {"Up", KEY_UP, true, 0x4800},
      {"Down", KEY_DOWN, true, 0x5000},
      {"PgUp", KEY_PPAGE, true, 0x4900},
      {"PgDn", KEY_NPAGE, true, 0x5100},
      {"Ins", KEY_IC, true, 0x5200},
      {"Del", KEY_DC, true, 0x5300},
      {"Backspace key", KEY_BACKSPACE, true, 0x0E08},
      {"keypad Enter", KEY_ENTER, true, 0x1C0D},
      {"Ctrl-Left", 560, true, 0x7300},
      {"Ctrl-Right", 561, true, 0x7400},
      {"mouse", KEY_MOUSE, true, std::nullopt},
      {"Enter CR", 13, false, 0x1C0D},
      {"Enter LF", 10, false, 0x1C0D},
      {"Esc", 27, false, 0x011B},
      {"DEL as Backspace", 127, false, 0x0E08},
      {"Ctrl-H as Backspace", 8, false, 0x0E08},
      {"Tab", 9, false, 0x0F09},
      {"Ctrl-A", 1, false, 0x1E01},
      {"a", 'a', false, 0x1E61},
      {"Z", 'Z', false, 0x2C5A},
      {"blank", ' ', false, 0x3920},
      {"e acute to 130", 0xE9, false, 0x0082},
      {"box drawing to 196", 0x2500, false, 0x00C4},
      {"euro refused", 0x20AC, false, std::nullopt},
      {"CJK refused", 0x4E2D, false, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PcKeyFromTerminal(c.value, c.function_key, codes), c.want) << c.label;
  }
  // A terminal without Ctrl-Left: code 0 must not match anything.
  EXPECT_EQ(PcKeyFromTerminal(0, true, TerminalKeyCodes{}), std::nullopt);
}

TEST(TerminalMappingTest, AttributeStyles) {
  struct Case {
    const char* label;
    uint8_t attribute;
    TerminalColors colors;
    TerminalStyle want;
  };
  // Bits 0-3 of an attribute are the foreground, bits 4-6 the background and bit 7 the blink. With
  // eight colours the pair is background * 8 + foreground without its bright bit, so 0x4F gives 4
  // * 8 + 7 = 39 and bold; with sixteen it is 4 * 16 + 15 = 79. Grey on black and black on black
  // swap places, because pair 0 is reserved for the normal attribute.
  const Case cases[] = {
      {"grey on black is the default pair",
       0x07,
       TerminalColors::kEight,
       {0, false, false, false, false}},
      {"black on black takes pair 7",
       0x00,
       TerminalColors::kEight,
       {7, false, false, false, false}},
      {"white on red, 8 colours", 0x4F, TerminalColors::kEight, {39, true, false, false, false}},
      {"white on red, 16 colours",
       0x4F,
       TerminalColors::kSixteen,
       {79, false, false, false, false}},
      {"blinking yellow", 0x8E, TerminalColors::kSixteen, {14, false, true, false, false}},
      {"mono black on grey", 0x70, TerminalColors::kNone, {0, false, false, true, false}},
      {"mono white on blue", 0x1F, TerminalColors::kNone, {0, true, false, false, false}},
      {"mono hidden field", 0x00, TerminalColors::kNone, {0, false, false, false, true}},
      {"mono dark grey stays visible", 0x08, TerminalColors::kNone, {0, true, false, false, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StyleForAttribute(c.attribute, c.colors), c.want) << c.label;
  }
}

TEST(TerminalMappingTest, EveryColourCombinationHasItsOwnPair) {
  for (TerminalColors colors : {TerminalColors::kEight, TerminalColors::kSixteen}) {
    const int foregrounds = colors == TerminalColors::kSixteen ? 16 : 8;
    // A set drops duplicates, so its final size proves that no two combinations share a pair: 64
    // with eight colours, 128 with sixteen. Together with the bounds checked below, this means the
    // pairs fill 0 to n-1 without a gap when ColorPairsNeeded returns that same number.
    std::set<int> pairs;
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < foregrounds; ++fg) {
        // The shift binds tighter than the OR, so this builds background in the high half and
        // foreground in the low half. The background stays below 8, which keeps the blink bit
        // clear.
        int pair = StyleForAttribute(static_cast<uint8_t>(bg << 4 | fg), colors).pair;
        EXPECT_GE(pair, 0);
        EXPECT_LT(pair, ColorPairsNeeded(colors));
        pairs.insert(pair);
      }
    }
    EXPECT_EQ(static_cast<int>(pairs.size()), 8 * foregrounds);
  }
}

TEST(TerminalMappingTest, PcColoursToCursesColours) {
  // The PC has blue in bit 0 and red in bit 2, and curses has them the other way round, so the
  // mapping swaps those bits. PC 3 (cyan) becomes 6 and PC 6 becomes 3, while 0 and 7 are
  // unchanged; bright colours keep their 8, so 14 becomes 11.
  EXPECT_EQ(CursesColor(0), COLOR_BLACK);
  EXPECT_EQ(CursesColor(1), COLOR_BLUE);
  EXPECT_EQ(CursesColor(3), COLOR_CYAN);
  EXPECT_EQ(CursesColor(4), COLOR_RED);
  EXPECT_EQ(CursesColor(6), COLOR_YELLOW);
  EXPECT_EQ(CursesColor(7), COLOR_WHITE);
  EXPECT_EQ(CursesColor(9), COLOR_BLUE + 8);
  EXPECT_EQ(CursesColor(14), COLOR_YELLOW + 8);
}

// --- On a pseudo terminal ----------------------------------------------------

// Reads what is there on `fd` into *out; false at end of file.
bool Drain(int fd, std::string* out) {
  char buffer[4096];
  // One call makes one read, which blocks when nothing is there yet. Callers therefore poll first
  // or mean to wait until the other end closes. A read error counts as the end as well, which is
  // how Linux reports a pseudo terminal whose other side is closed.
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n <= 0) return false;
  out->append(buffer, static_cast<size_t>(n));
  return true;
}

// `text` without its CSI sequences (ESC [ parameters final-letter).
std::string WithoutCsi(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // For "q\x1b[7bk" the index jumps from ESC to "7", moves on to the letter "b", and the loop's
    // own increment then steps past it to "k", leaving "qk". A sequence cut off by the end of the
    // text is dropped whole.
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      i += 2;
      while (i < text.size() && !isalpha(static_cast<unsigned char>(text[i]))) ++i;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

// What a child process on a pseudo terminal produced.
struct PtyRun {
  std::string report;  // what the child wrote to its report pipe
  std::string output;  // what it wrote to the terminal
  // The raw value from waitpid, to be decoded with WIFEXITED and WEXITSTATUS. It is still 0 when
  // the pipe or the fork failed, which looks like a clean exit, so tests must check the report
  // too.
  int status = 0;
};

// Runs `child` (given the report pipe) on an 80 x 25 xterm pseudo terminal.
// Once the report holds "R\n", `keys` are typed into the terminal, or the
// terminal is hung up when `hang_up` is set.
template <typename Child>
PtyRun RunOnPty(Child child, const std::string& keys, bool hang_up) {
  PtyRun run;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return run;
  struct winsize size = {};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  // forkpty makes the new terminal the child's controlling terminal and its standard input, output
  // and error. The report needs a separate pipe because whatever the child writes to those would
  // mix with the screen output.
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return run;
  if (pid == 0) {
    close(pipe_fds[0]);
    alarm(20);  // never hang the test run if a key goes missing
    setenv("TERM", "xterm", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    child(pipe_fds[1]);
    // _exit skips the exit handlers and buffered output that the child inherited from the test
    // program, so nothing of the parent's is run or printed twice.
    _exit(0);
  }
  // The parent has to give up its copy of the write end, or the pipe would never reach end of file
  // and the loop below would not finish.
  close(pipe_fds[1]);
  bool sent = false;
  for (bool report_open = true; report_open;) {
    struct pollfd fds[2] = {{master, POLLIN, 0}, {pipe_fds[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) break;
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      if (!Drain(master, &run.output)) fds[0].fd = -1;
    }
    if (fds[1].revents & (POLLIN | POLLHUP)) report_open = Drain(pipe_fds[0], &run.report);
    // The whole report is searched, so a marker split over two reads is still found. Waiting for
    // it means the keys reach a terminal that the child has already set up, and `sent` keeps them
    // from being typed twice.
    if (!sent && run.report.find("R\n") != std::string::npos) {
      sent = true;
      if (hang_up) {
        // Closing the master side is what hangs up the child's terminal. Setting it to -1
        // afterwards prevents a second close at the end of the function.
        close(master);
        master = -1;
        // Only the report pipe is left to watch.
        for (;;) {
          struct pollfd rest = {pipe_fds[0], POLLIN, 0};
          if (poll(&rest, 1, -1) < 0 || !Drain(pipe_fds[0], &run.report)) break;
        }
        break;
      }
      if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) break;
    }
  }
  waitpid(pid, &run.status, 0);
  if (master >= 0) close(master);
  close(pipe_fds[0]);
  return run;
}

TEST(TerminalBackendTest, RunsOnAPseudoTerminal) {
  auto child = [](int report) {
    std::string error;
    auto terminal = TerminalBackend::Open(80, 25, &error);
    if (!terminal) {
      dprintf(report, "E%s\n", error.c_str());
      _exit(1);
    }
    {
      // The inner block ends the Screen before terminal.reset(), since the Screen works on the
      // back end it was given.
      Screen screen(*terminal);
      screen.DrawWindow(1, 1, 10, 3, 0x1F, 1);
      screen.Write("Zk");
      screen.Present();
      dprintf(report, "R\n");
      for (int i = 0; i < 5; ++i) dprintf(report, "%04X\n", screen.ReadKeyCode());
    }
    terminal.reset();
  };
  // F1, Ctrl-Left (xterm), Del, "é" in UTF-8, Enter.
  PtyRun run = RunOnPty(child, "\x1bOP\x1b[1;5D\x1b[3~\xc3\xa9\r", false);
  // The exit status means something only for a child that ended by itself. If the alarm killed it,
  // the report printed here shows how many keys had arrived.
  ASSERT_TRUE(WIFEXITED(run.status)) << run.report;
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.report;
  EXPECT_EQ(run.report, "R\n3B00\n7300\n5300\n0082\n1C0D\n");
  // The frame went out as Unicode box drawing characters in UTF-8.
  EXPECT_NE(run.output.find("\xe2\x95\x94"), std::string::npos);  // ╔
  EXPECT_NE(run.output.find("\xe2\x95\x90"), std::string::npos);  // ═
  EXPECT_NE(run.output.find("Zk"), std::string::npos);
}

TEST(TerminalBackendTest, SuspendHandsTheTerminalToAProgramAndResumeRepaints) {
  auto child = [](int report) {
    std::string error;
    auto terminal = TerminalBackend::Open(80, 25, &error);
    if (!terminal) {
      dprintf(report, "E%s\n", error.c_str());
      _exit(1);
    }
    {
      Screen screen(*terminal);
      screen.GotoXY(5, 5);
      screen.Write("StatusText");
      screen.Present();
      terminal->Suspend();
      // What a program run meanwhile writes goes to the normal terminal.
      const char line[] = "program output\n";
      // Writing straight to descriptor 1 avoids stdio buffering, so the text lands between Suspend
      // and Resume. The -1 leaves out the terminating zero byte.
      if (write(1, line, sizeof line - 1) < 0) _exit(2);
      terminal->Resume();
    }
    terminal.reset();
    dprintf(report, "done\n");
  };
  PtyRun run = RunOnPty(child, "", false);
  EXPECT_EQ(run.report, "done\n");
  size_t program = run.output.find("program output");
  ASSERT_NE(program, std::string::npos) << run.output;
  EXPECT_NE(run.output.find("StatusText"), std::string::npos);
  // Curses normally sends only what changed, so unchanged text turning up after the program's
  // output shows that Resume repainted the screen.
  EXPECT_NE(run.output.find("StatusText", program), std::string::npos)
      << "the screen is drawn again after the program";
}

TEST(TerminalBackendTest, LineDrawingWithoutUtf8) {
  auto child = [](int report) {
    // Replaces the UTF-8 locale that RunOnPty put into the environment, and has to come before
    // Open starts curses.
    setenv("LC_ALL", "C", 1);  // a terminal without UTF-8
    std::string error;
    auto terminal = TerminalBackend::Open(80, 25, &error);
    if (!terminal) {
      dprintf(report, "E%s\n", error.c_str());
      _exit(1);
    }
    {
      Screen screen(*terminal);
      screen.DrawWindow(1, 1, 10, 3, 0x07, 2);
      screen.Write(std::string("x\x82y"));  // é has no stand-in
      screen.Present();
    }
    terminal.reset();
    dprintf(report, "done\n");
  };
  PtyRun run = RunOnPty(child, "", false);
  EXPECT_EQ(run.report, "done\n");
  // xterm's alternate character set is switched on with ESC ( 0 and off
  // with ESC ( B; in it "l" is the top-left corner, "q" the horizontal
  // line (repeated by a CSI sequence) and "k" the top-right corner.
  size_t on = run.output.find("\x1b(0");
  ASSERT_NE(on, std::string::npos) << run.output;
  size_t off = run.output.find("\x1b(B", on);
  ASSERT_NE(off, std::string::npos) << run.output;
  // The offset 3 skips the switching sequence itself. The top edge is 10 cells wide, so between
  // the corners lie 8 horizontal lines, sent as one "q" plus a repeat count that WithoutCsi
  // removes.
  EXPECT_EQ(WithoutCsi(run.output.substr(on + 3, off - on - 3)), "lqk") << run.output;
  EXPECT_EQ(run.output.find('\xe2'), std::string::npos);  // no UTF-8 went out
  EXPECT_NE(run.output.find("x?y"), std::string::npos);
}

TEST(TerminalBackendTest, HangUpWhileWaitingForAKeyIsFatal) {
  auto child = [](int report) {
    signal(SIGHUP, SIG_IGN);  // see the closed terminal, not the signal
    std::string error;
    auto terminal = TerminalBackend::Open(0, 0, &error);
    if (!terminal) {
      dprintf(report, "E%s\n", error.c_str());
      _exit(1);
    }
    dprintf(report, "R\n");
    try {
      terminal->ReadKey();
      dprintf(report, "key\n");
    } catch (const FatalErrorException& e) {
      dprintf(report, "F %s\n", e.what());
    }
    terminal.reset();
  };
  PtyRun run = RunOnPty(child, "", true);
  ASSERT_TRUE(WIFEXITED(run.status)) << run.report;
  EXPECT_EQ(run.report, "R\nF The terminal was closed.\n");
}

TEST(TerminalBackendTest, OpenRefusesASmallTerminal) {
  auto child = [](int report) {
    std::string error;
    auto terminal = TerminalBackend::Open(100, 25, &error);
    // The terminal is 80 x 25, so only the width falls short of the 100 x 25 asked for.
    dprintf(report, "%s\n", terminal ? "opened" : error.c_str());
  };
  PtyRun run = RunOnPty(child, "", false);
  EXPECT_EQ(run.report, "The terminal has 80 x 25 characters; at least 100 x 25 are needed.\n");
}

TEST(TerminalBackendTest, OpenScreenBackendPicksTheTerminal) {
  auto child = [](int report) {
    std::string why;
    std::unique_ptr<ScreenBackend> backend = OpenScreenBackend(80, 25, &why);
    // The answer is stored first because the back end is destroyed before anything is reported.
    bool terminal = dynamic_cast<TerminalBackend*>(backend.get()) != nullptr;
    backend.reset();
    dprintf(report, "%s\n", terminal ? "terminal" : why.c_str());
  };
  EXPECT_EQ(RunOnPty(child, "", false).report, "terminal\n");
}

TEST(TerminalBackendTest, OpenScreenBackendWithoutATerminalIsHeadless) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Unattended: standard input and output are files, no terminal.
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, STDIN_FILENO);
    dup2(null_fd, STDOUT_FILENO);
    std::string why;
    std::unique_ptr<ScreenBackend> backend = OpenScreenBackend(80, 25, &why);
    bool headless = dynamic_cast<HeadlessBackend*>(backend.get()) != nullptr;
    dprintf(pipe_fds[1], "%s %s|%d", headless ? "headless" : "other", why.c_str(),
            backend->KeyWaiting() ? 1 : 0);
    _exit(0);
  }
  close(pipe_fds[1]);
  std::string report;
  // The empty body is enough: Drain appends each piece and returns false once the child has exited
  // and its write end is closed.
  while (Drain(pipe_fds[0], &report)) {
  }
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(report, "headless Standard input and output are not a terminal.|0");
}

}  // namespace
}  // namespace zk
