/*
 * Paints a framed text screen through one shared Screen object and keeps its message list,
 * activity area and counters current during a run. Window, cursor and colour belong to that
 * Screen, so the two scrolling areas bracket their output with Enter and Leave, which load and
 * save each area's own cursor; this lets calls for different areas interleave. The frame and the
 * progress bar go to absolute cells instead. DrawStatusScreen comes first and FinishStatusScreen
 * last; without a screen the drawing methods return at once, while PostLine still logs.
 */
#include "gateway/services/status_screen.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "common/text.h"

namespace zk {

namespace {

constexpr uint8_t kFrameColor = 3;   // cyan
constexpr uint8_t kTextColor = 7;    // light grey
constexpr uint8_t kBarOffColor = 8;  // dark grey
constexpr uint8_t kTitleColor = 14;  // yellow

// Code page 437 frame characters.
constexpr char kTopLeft = '\xC9';      // ╔
constexpr char kHorizontal = '\xCD';   // ═
constexpr char kTopRight = '\xBB';     // ╗
constexpr char kVertical = '\xBA';     // ║
constexpr char kLeftJoin = '\xCC';     // ╠
constexpr char kTopJoin = '\xD1';      // ╤
constexpr char kRightJoin = '\xB9';    // ╣
constexpr char kSeparator = '\xB3';    // │
constexpr char kBottomLeft = '\xC8';   // ╚
constexpr char kBottomJoin = '\xCF';   // ╧
constexpr char kBottomRight = '\xBC';  // ╝
constexpr uint8_t kBarChar = 220;      // ▄

// Both widths are below those of their windows, 78 - 4 + 1 = 75 and 55 - 4 + 1 = 52 columns, so a
// cut line ends before the last column and takes one row.
constexpr int kMainWidth = 73;
constexpr int kInfoWidth = 51;
constexpr int kSplitColumn = 56;
// The Info area's progress line may not go below its fifth row: the sixth
// is the progress bar's.
constexpr int kInfoLastTextRow = 5;

// Writes `text` at (column, row) cell by cell in `color`; returns the
// column after it.
int PutText(Screen& s, int column, int row, std::string_view text, uint8_t color) {
  for (char c : text) s.PutCell(column++, row, static_cast<uint8_t>(c), color);
  return column;
}

}  // namespace

void ShowBanner() {
  PrintLine("");
  PrintLine(kProductName);
  PrintLine(std::string(79, kHorizontal));
}

void StatusScreen::DrawStatusScreen() {
  if (screen_ == nullptr) return;
  Screen& s = *screen_;
  Screen::UpdateBatch batch(s);
  s.HideCursor();
  s.SetWindow(1, 1, kScreenColumns, kScreenRows);
  s.SetColor(kTextColor);
  s.ClearWindow();

  // Top line: ╔═[ Zelkora v1.02 ]═══...═╗
  int x = PutText(s, 2, 1, std::string{kTopLeft, kHorizontal, '['} + " ", kFrameColor);
  x = PutText(s, x, 1, kProductName, kTitleColor);
  x = PutText(s, x, 1, " ]", kFrameColor);
  // Fills up to column 78 and puts the corner in 79. With a 13-character name x is 21 here, which
  // gives 58 double lines; x must not pass 79.
  PutText(s, x, 1, std::string(79 - x, kHorizontal) + kTopRight, kFrameColor);

  for (int row = 2; row <= 24; ++row) {
    if (row == 17) continue;
    s.PutCell(2, row, static_cast<uint8_t>(kVertical), kFrameColor);
    s.PutCell(79, row, static_cast<uint8_t>(kVertical), kFrameColor);
    if (row >= 18) s.PutCell(kSplitColumn, row, static_cast<uint8_t>(kSeparator), kFrameColor);
  }

  // Divider: ╠═[ Info ]═══...═╤════[ Statistics ]════╣
  x = PutText(s, 2, 17, std::string{kLeftJoin, kHorizontal, '['} + " ", kFrameColor);
  x = PutText(s, x, 17, "Info", kTitleColor);
  x = PutText(s, x, 17, " ]", kFrameColor);
  x = PutText(s, x, 17, std::string(kSplitColumn - x, kHorizontal), kFrameColor);
  x = PutText(s, x, 17, std::string{kTopJoin} + std::string(4, kHorizontal) + "[ ", kFrameColor);
  x = PutText(s, x, 17, "Statistics", kTitleColor);
  PutText(s, x, 17, " ]" + std::string(4, kHorizontal) + kRightJoin, kFrameColor);

  // Bottom line, the corner cell stored directly so nothing scrolls.
  std::string bottom = std::string(1, kBottomLeft) + std::string(76, kHorizontal) + kBottomRight;
  // The string starts in column 2, so column 56 is index 54.
  bottom[kSplitColumn - 2] = kBottomJoin;
  PutText(s, 2, 25, bottom, kFrameColor);
  drawn_ = true;
}

// The window must be set before the cursor, whose saved position counts from the window's corner.
// Callers have already ruled out a null screen.
void StatusScreen::Enter(Area& area) {
  screen_->SetWindow(area.x1, area.y1, area.x2, area.y2);
  screen_->GotoXY(area.column, area.row);
  screen_->SetColor(kTextColor);
}

void StatusScreen::Leave(Area& area) {
  area.column = screen_->WhereX();
  area.row = screen_->WhereY();
}

void StatusScreen::ShowMain(std::string_view text) {
  if (screen_ == nullptr) return;
  Enter(main_);
  screen_->WriteLine(text.substr(0, kMainWidth));
  Leave(main_);
}

void StatusScreen::ShowInfo(std::string_view text) {
  if (screen_ == nullptr) return;
  Enter(info_);
  screen_->WriteLine(text.substr(0, kInfoWidth));
  Leave(info_);
}

void StatusScreen::ShowProgressLine(std::string_view text) {
  if (screen_ == nullptr) return;
  Enter(info_);
  if (screen_->WhereY() > kInfoLastTextRow) {
    // Scroll the area by one line from its last row, then step back up.
    screen_->GotoXY(1, info_.y2 - info_.y1 + 1);
    screen_->WriteLine();
    // The cursor was on row 6 of 6, so the line end scrolled the area, and row 5 now holds what
    // was in the bar's row.
    screen_->GotoXY(1, screen_->WhereY() - 1);
  }
  int column = screen_->WhereX();
  screen_->Write(text.substr(0, kInfoWidth));
  // Removes the tail of a longer earlier text, and bar cells the scroll moved into this row.
  screen_->ClearToEndOfLine();
  // Back at the start column, the next line written here replaces this one.
  screen_->GotoXY(column, screen_->WhereY());
  Leave(info_);
}

void StatusScreen::ShowProgressBar(int percent) {
  if (screen_ == nullptr) return;
  if (percent > 100) percent = 100;
  if (percent < 0) percent = 0;
  // One cell is lit even at 0 percent: 0 gives 1, 99 gives 50 and 100 gives 51, the full bar.
  int lit = percent / 2 + 1;
  Screen::UpdateBatch batch(*screen_);
  for (int i = 0; i < kInfoWidth; ++i)
    screen_->PutCell(info_.x1 + i, info_.y2, kBarChar, i < lit ? kTitleColor : kBarOffColor);
}

void StatusScreen::ClearProgressBar() {
  if (screen_ == nullptr) return;
  Screen::UpdateBatch batch(*screen_);
  for (int i = 0; i < kInfoWidth; ++i) screen_->PutCell(info_.x1 + i, info_.y2, ' ', kTextColor);
}

void StatusScreen::ShowCounters() {
  if (screen_ == nullptr) return;
  Screen& s = *screen_;
  Screen::UpdateBatch batch(s);
  // No cursor is saved for this area: each call rewrites it from the top, and the fixed widths
  // cover older figures.
  s.SetWindow(58, 19, 78, 24);
  s.GotoXY(1, 1);
  auto bytes = [](int64_t n) { return PadText(ThousandsText(static_cast<int32_t>(n)), -15) + "b"; };
  auto count = [](int32_t n) { return "   " + PadText(ThousandsText(n), -17); };
  s.SetColor(kTitleColor);
  s.Write("Mail");
  s.SetColor(kTextColor);
  s.WriteLine(bytes(totals_.mail_bytes));
  s.WriteLine(count(totals_.mail_count));
  s.WriteLine();
  s.SetColor(kTitleColor);
  s.Write("News");
  s.SetColor(kTextColor);
  s.WriteLine(bytes(totals_.news_bytes));
  s.Write(count(totals_.news_count));
}

PostLineTexts FormatPostLine(std::string_view text, uint32_t byte_count, std::string_view tag) {
  static constexpr std::string_view kMarker = ".<\xE1>";
  std::string plain(text);
  size_t at = plain.find(kMarker);
  if (at != std::string::npos) plain.erase(at, kMarker.size());
  PostLineTexts texts{"[Post] " + plain, plain};
  if (byte_count != kNoSize) texts.logged += " (" + std::to_string(byte_count) + "b)";
  if (!tag.empty()) {
    std::string suffix = " [" + std::string(tag) + "]";
    texts.logged += suffix;
    texts.shown += suffix;
  }
  return texts;
}

void StatusScreen::PostLine(std::string* text, uint32_t byte_count, std::string_view tag) {
  if (text->empty()) return;
  PostLineTexts texts = FormatPostLine(*text, byte_count, tag);
  log_.Write('*', texts.logged);
  ShowMain(texts.shown);
  // A caller that posts the same string twice gets one line, since the second call finds it empty.
  text->clear();
}

void StatusScreen::FinishStatusScreen(bool pause_at_end) {
  if (screen_ == nullptr) return;
  if (drawn_) {
    ShowInfo("Completed");
    if (pause_at_end) {
      // An empty std::function would throw when called.
      if (sleep_)
        sleep_(2000);
      else
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    // ShowInfo left the Info window selected; clearing without this would wipe that area alone.
    screen_->SetWindow(1, 1, kScreenColumns, kScreenRows);
    screen_->SetColor(kTextColor);
    screen_->ClearWindow();
  }
  screen_->NormalCursor();
}

}  // namespace zk
