/*
 * Exercises the status screen on a headless backend and reads back characters, colours and cursor
 * shape by absolute position, columns and rows counted from 1. The fixture shares its counters and
 * log with the StatusScreen under test, so a test changes the counters directly and opens the log
 * when it wants the logged lines. The last test passes no screen and shows that traffic lines are
 * still logged.
 */
#include "gateway/services/status_screen.h"

#include <gtest/gtest.h>

#include "common/screen_headless.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

// Row text built from code page 437 codes, for comparing frame rows.
std::string Codes(std::initializer_list<std::pair<int, int>> runs) {
  std::string s;
  for (auto [code, count] : runs) s.append(count, static_cast<char>(code));
  return s;
}

class StatusScreenTest : public ::testing::Test {
 protected:
  StatusScreenTest() : screen_(backend_), status_(&screen_, totals_, log_) {}
  // Declaration order matters: members are built from top to bottom, and status_ takes the three
  // before it, as screen_ takes the backend.
  HeadlessBackend backend_;
  Screen screen_;
  RunTotals totals_;
  GatewayLog log_;
  StatusScreen status_;
};

TEST_F(StatusScreenTest, FrameRowsCellByCell) {
  status_.DrawStatusScreen();
  EXPECT_TRUE(status_.drawn());
  EXPECT_EQ(screen_.cursor_shape(), CursorShape::kHidden);
  // ╔═[ Zelkora v1.02 ]═...═╗ from column 2 to 79.
  EXPECT_EQ(screen_.RowText(1, 1, 80), " " + Codes({{201, 1}, {205, 1}}) + "[ Zelkora v1.02 ]" +
                                           Codes({{205, 58}, {187, 1}}) + " ");
  EXPECT_EQ(screen_.RowText(2, 1, 80), " " + Codes({{186, 1}, {' ', 76}, {186, 1}}) + " ");
  // The 44 double lines fill columns 12 to 55, so the upper join (209) stands in column 56, above
  // the separator (179) of row 18 and the lower join (207) of row 25.
  EXPECT_EQ(screen_.RowText(17, 1, 80), " " + Codes({{204, 1}, {205, 1}}) + "[ Info ]" +
                                            Codes({{205, 44}, {209, 1}, {205, 4}}) +
                                            "[ Statistics ]" + Codes({{205, 4}, {185, 1}}) + " ");
  EXPECT_EQ(screen_.RowText(18, 1, 80),
            " " + Codes({{186, 1}, {' ', 53}, {179, 1}, {' ', 22}, {186, 1}}) + " ");
  EXPECT_EQ(screen_.RowText(25, 1, 80),
            " " + Codes({{200, 1}, {205, 53}, {207, 1}, {205, 22}, {188, 1}}) + " ");
  // Frame in cyan, titles in yellow.
  EXPECT_EQ(screen_.CellAttr(2, 1), 3);
  EXPECT_EQ(screen_.CellAttr(6, 1), 14);    // "Z"
  EXPECT_EQ(screen_.CellAttr(63, 17), 14);  // "S"
  EXPECT_EQ(screen_.CellAttr(56, 25), 3);
}

TEST_F(StatusScreenTest, ProgressBarLitCells) {
  status_.DrawStatusScreen();
  struct Row {
    int percent;
    int lit;
  } rows[] = {{0, 1}, {1, 1}, {2, 2}, {99, 50}, {100, 51}, {150, 51}};
  // Halving drops the remainder, so 1 percent lights no more than 0 does, and the last cell waits
  // for 100; 150 is clamped to 100.
  for (const Row& r : rows) {
    status_.ShowProgressBar(r.percent);
    int lit = 0;
    for (int x = 4; x <= 54; ++x) {
      EXPECT_EQ(screen_.CellChar(x, 24), 220) << r.percent;
      if (screen_.CellAttr(x, 24) == 14)
        ++lit;
      else
        EXPECT_EQ(screen_.CellAttr(x, 24), 8) << r.percent;
    }
    EXPECT_EQ(lit, r.lit) << r.percent;
    EXPECT_EQ(screen_.CellChar(55, 24), ' ') << "bar is 51 cells";
  }
  status_.ClearProgressBar();
  EXPECT_EQ(screen_.RowText(24, 4, 54), std::string(51, ' '));
}

TEST_F(StatusScreenTest, CountersLayout) {
  status_.DrawStatusScreen();
  totals_.mail_bytes = 1234567;
  totals_.mail_count = 12;
  totals_.news_count = 1000;
  status_.ShowCounters();
  // Four letters, a number right-aligned in 15 columns and the "b" make 20 of the window's 21
  // columns; a count's last digit falls below the "b".
  EXPECT_EQ(screen_.RowText(19, 58, 78), "Mail      1,234,567b ");
  EXPECT_EQ(screen_.RowText(20, 58, 78), "                  12 ");
  EXPECT_EQ(screen_.RowText(21, 58, 78), std::string(21, ' '));
  EXPECT_EQ(screen_.RowText(22, 58, 78), "News              0b ");
  EXPECT_EQ(screen_.RowText(23, 58, 78), "               1,000 ");
  EXPECT_EQ(screen_.CellAttr(58, 19), 14);
  EXPECT_EQ(screen_.CellAttr(70, 19), 7);
}

TEST_F(StatusScreenTest, AreasScrollAndCut) {
  status_.DrawStatusScreen();
  for (int i = 1; i <= 15; ++i) status_.ShowMain("line " + std::to_string(i));
  // Fourteen rows: line 1 scrolled out, the cursor on the empty last row.
  EXPECT_EQ(screen_.RowText(3, 4, 10), "line 3 ");
  EXPECT_EQ(screen_.RowText(15, 4, 11), "line 15 ");
  status_.ShowMain(std::string(80, 'x'));
  EXPECT_EQ(screen_.RowText(15, 4, 78), std::string(73, 'x') + "  ");
  EXPECT_EQ(screen_.CellChar(79, 15), 186) << "frame untouched";

  status_.ShowInfo(std::string(60, 'y'));
  EXPECT_EQ(screen_.RowText(19, 4, 55), std::string(51, 'y') + " ");
}

TEST_F(StatusScreenTest, ProgressLineOverwritesItselfAndStaysAboveTheBar) {
  status_.DrawStatusScreen();
  status_.ShowProgressLine("Counting 100");
  status_.ShowProgressLine("Counting 2");
  // The trailing blanks show that the longer first text was cleared.
  EXPECT_EQ(screen_.RowText(19, 4, 16), "Counting 2   ");
  // Six lines bring the cursor to the area's last row, so the progress line has to scroll and step
  // back to the fifth, screen row 23. The scroll also lifts the full bar into that row, and the
  // blank after the text shows that it was cleared.
  for (int i = 0; i < 6; ++i) status_.ShowInfo("info");
  status_.ShowProgressBar(100);
  status_.ShowProgressLine("progress");
  EXPECT_EQ(screen_.RowText(23, 4, 12), "progress ");
}

TEST_F(StatusScreenTest, PostLineLogsSizeAndTagAndEmptiesText) {
  testing::TempDir dir;
  ASSERT_TRUE(log_.Open(dir.File("ZELKA.LOG")));
  status_.DrawStatusScreen();
  std::string a = "joe.<\xE1>@example.com -> bob";
  status_.PostLine(&a, 1234, "bounce");
  std::string b = "no size";
  status_.PostLine(&b, kNoSize, "");
  std::string empty;
  status_.PostLine(&empty, 5, "tag");
  log_.Close();
  EXPECT_TRUE(a.empty());
  EXPECT_TRUE(b.empty());
  std::string logged = testing::ReadText(dir.File("ZELKA.LOG"));
  EXPECT_NE(logged.find("* [Post] joe@example.com -> bob (1234b) [bounce]\r\n"), std::string::npos);
  EXPECT_NE(logged.find("* [Post] no size\r\n"), std::string::npos);
  // The empty text must not reach the log, not even as a lone tag.
  EXPECT_EQ(logged.find("tag"), std::string::npos);
  EXPECT_EQ(screen_.RowText(3, 4, 40), "joe@example.com -> bob [bounce]      ");
  EXPECT_EQ(screen_.RowText(4, 4, 12), "no size  ");
}

TEST_F(StatusScreenTest, FinishClearsAndShowsCursor) {
  status_.DrawStatusScreen();
  int paused = 0;
  // Adds up the pauses instead of waiting, so a second pause would show in the sum.
  status_.SetSleeper([&](int ms) { paused += ms; });
  status_.FinishStatusScreen(true);
  EXPECT_EQ(paused, 2000);
  EXPECT_EQ(screen_.RowText(1), std::string(80, ' '));
  EXPECT_EQ(screen_.cursor_shape(), CursorShape::kUnderline);
}

TEST(StatusScreenUnattendedTest, NoScreenStillLogsPostLines) {
  testing::TempDir dir;
  RunTotals totals;
  GatewayLog log;
  ASSERT_TRUE(log.Open(dir.File("ZELKA.LOG")));
  StatusScreen status(nullptr, totals, log);
  status.DrawStatusScreen();
  status.ShowInfo("x");
  status.ShowProgressBar(50);
  std::string t = "mail";
  status.PostLine(&t, 10, "");
  // Returns before the pause when there is no screen, so no sleeper is needed here.
  status.FinishStatusScreen(true);
  log.Close();
  EXPECT_FALSE(status.drawn());
  EXPECT_NE(testing::ReadText(dir.File("ZELKA.LOG")).find("* [Post] mail (10b)"),
            std::string::npos);
}

}  // namespace
}  // namespace zk
