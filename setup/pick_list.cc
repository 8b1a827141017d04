/*
 * Keeps a list of text lines with a 1-based current line and a first shown line, and turns keys
 * into changes of those two numbers. Run repeats one round: redraw, read a key, then move, search
 * or return. The key handling may leave the first shown line out of range, because Scroll corrects
 * both numbers before each drawing. Place saves the screen under the window, and that copy is held
 * across runs until Close puts it back. The check list builds on this: it renders its items into a
 * pick list and takes each chosen line as a request to advance that item's state.
 */
#include "setup/pick_list.h"

#include <algorithm>

#include "common/text.h"
#include "setup/form_window.h"

namespace zk {

namespace {

// The text without its colour codes, trimmed and upper-cased: what the
// type-ahead search compares.
std::string SearchKey(std::string_view line) {
  std::string plain;
  for (char c : line) {
    // The cast matters where char is signed: a byte such as 0xFE would otherwise compare as
    // negative and be dropped like a colour code.
    if (static_cast<uint8_t>(c) >= 16) plain.push_back(c);
  }
  return UpperCase(Trim(plain));
}

}  // namespace

PickList::PickList(Screen& screen, int lines, int width)
    : screen_(screen),
      capacity_(lines <= 0 ? kDefaultListLines : std::min(lines, kMaxListLines)),
      width_(width <= 0 || width > kMaxListWidth ? kMaxListWidth : width) {}

PickList::~PickList() { Close(); }

// Only stores the values. The frame is drawn by Place alone, so a list already on the screen has
// to be closed before a new position shows in full.
void PickList::SetWindow(int x1, int y1, int x2, int y2, int frame_style, uint8_t frame_color,
                         uint8_t normal_color, uint8_t highlight_color, int margin) {
  x1_ = x1, y1_ = y1, x2_ = x2, y2_ = y2;
  style_ = frame_style;
  frame_color_ = frame_color;
  normal_color_ = normal_color;
  highlight_color_ = highlight_color;
  margin_ = margin;
}

void PickList::SetTitle(std::string_view title, std::string_view footer, uint8_t color) {
  title_ = title;
  footer_ = footer;
  title_color_ = color;
}

void PickList::AddLine(std::string_view text) {
  if (line_count() >= capacity_) return;
  // The cut counts bytes, so a colour code uses up width here although it takes no column on the
  // screen.
  lines_.emplace_back(text.substr(0, width_));
}

void PickList::ReplaceLine(int number, std::string_view text) {
  if (number >= 1 && number <= line_count()) lines_[number - 1] = text.substr(0, width_);
}

void PickList::RemoveLine(int number) {
  if (number >= 1 && number <= line_count()) lines_.erase(lines_.begin() + (number - 1));
  current_ = std::clamp(current_, 1, std::max(line_count(), 1));
}

void PickList::Clear() {
  lines_.clear();
  current_ = first_ = 1;
}

void PickList::SetCurrent(int line, int first_shown) {
  // There is no upper limit here because Scroll applies it at the next drawing, so the cursor may
  // be set before the lines are added.
  current_ = std::max(line, 1);
  first_ = first_shown > 0 ? first_shown : first_;
}

// Rows inside the frame less the margin at top and bottom: y 5 to 12 with margin 1 gives 12 - 5 -
// 1 - 2 = 4.
int PickList::VisibleRows() const { return std::max(y2_ - y1_ - 1 - 2 * margin_, 1); }

void PickList::Place() {
  Screen::UpdateBatch batch(screen_);
  // Saved before anything is drawn, and only once: a second Place would otherwise save a picture
  // that already contains the list.
  if (options_.save_screen && !saved_) saved_ = screen_.SaveState();
  screen_.DrawTitledWindow(x1_, y1_, x2_, y2_, frame_color_, style_, title_, title_color_, footer_,
                           title_color_, style_);
  placed_ = true;
  DrawLines();
}

// A number beyond the last line draws a blank row, which wipes what stood there before. The rest
// of a short line is filled in the last colour used.
void PickList::DrawLine(int number, int row) {
  const int columns = x2_ - x1_ - 1;
  const bool highlighted = number == current_;
  uint8_t color = highlighted ? highlight_color_ : normal_color_;
  int x = x1_ + 1;
  if (number >= 1 && number <= line_count()) {
    for (char ch : lines_[number - 1]) {
      uint8_t c = static_cast<uint8_t>(ch);
      if (c < 16) {
        // The highlighted line ignores its colour codes, so the bar keeps one colour over its
        // whole length.
        if (!highlighted) color = c;
        continue;
      }
      if (x > x2_ - 1) break;
      screen_.PutCell(x++, row, c, color);
    }
  }
  while (x < x1_ + 1 + columns) screen_.PutCell(x++, row, ' ', color);
}

// Moves the window just far enough to show the current line. With 10 lines, 4 rows and the cursor
// sent from 1 to 10, the first line becomes 10 - 4 + 1 = 7. The last clamp stops the window from
// running past the end while a full page is available.
void PickList::Scroll() {
  const int rows = VisibleRows();
  current_ = std::clamp(current_, 1, std::max(line_count(), 1));
  if (current_ < first_) first_ = current_;
  if (current_ >= first_ + rows) first_ = current_ - rows + 1;
  first_ = std::clamp(first_, 1, std::max(line_count() - rows + 1, 1));
}

void PickList::DrawLines() {
  Screen::UpdateBatch batch(screen_);
  Scroll();
  const int top = y1_ + 1 + margin_;
  for (int r = 0; r < VisibleRows(); ++r) DrawLine(first_ + r, top + r);
  DrawSearchBox();
  // Keep the window at the list's inside, as the frame left it.
  screen_.SetWindow(x1_ + 1, y1_ + 1, x2_ - 1, y2_ - 1);
}

void PickList::DrawSearchBox() {
  if (options_.search == SearchMode::kNone || options_.search_box_x <= 0) return;
  // Padding to the full length overwrites characters that Backspace or a blank has removed.
  std::string shown = PadText(search_, options_.search_length);
  for (int i = 0; i < options_.search_length; ++i) {
    screen_.PutCell(options_.search_box_x + i, options_.search_box_y,
                    static_cast<uint8_t>(shown[i]), frame_color_);
  }
}

void PickList::Search(KeyCode key) {
  uint8_t c = KeyChar(key);
  if (key == kKeyBackspace) {
    if (!search_.empty()) search_.pop_back();
  } else if (c == ' ') {
    // A blank starts the search afresh, so a search text can never contain one.
    search_.clear();
  } else if (options_.search == SearchMode::kSingleLetter) {
    search_ = std::string(1, UpperChar(static_cast<char>(c)));
  } else if (static_cast<int>(search_.size()) < options_.search_length) {
    search_.push_back(UpperChar(static_cast<char>(c)));
  }
  if (search_.empty()) return;
  for (int i = 1; i <= line_count(); ++i) {
    if (SearchKey(lines_[i - 1]).starts_with(search_)) {
      current_ = i;
      break;
    }
  }
}

int PickList::Run() {
  ins_ = del_ = help_ = false;
  hot_key_ = 0;
  search_.clear();
  // A list that is still placed keeps its frame and saved screen, so a caller can call Run in a
  // loop.
  if (!placed_) Place();
  screen_.HideCursor();
  for (;;) {
    // Drawing also brings current_ into range, which the returns below rely on.
    DrawLines();
    KeyCode key = screen_.ReadKeyCode();
    const int rows = VisibleRows();
    const int last = line_count();
    // Hot keys are tested first and so take precedence over Esc, Enter and the movement keys.
    if (std::find(options_.hot_keys.begin(), options_.hot_keys.end(), key) !=
        options_.hot_keys.end()) {
      hot_key_ = key;
      return -1;
    }
    if (key == kKeyEsc) return 0;
    if (key == kKeyEnter) {
      if (last > 0) return current_;
      continue;
    }
    if (!IsExtendedKey(key)) {
      if (options_.search != SearchMode::kNone && (KeyChar(key) >= 32 || key == kKeyBackspace)) {
        Search(key);
      }
      continue;
    }
    switch (KeyScan(key)) {
      case kScanUp:
        if (current_ > 1) {
          --current_;
        } else if (options_.wrap && last > 0) {
          current_ = last;
        }
        break;
      case kScanDown:
        if (current_ < last) {
          ++current_;
        } else if (options_.wrap && last > 0) {
          current_ = 1;
          first_ = 1;
        }
        break;
      case kScanPgUp:
        current_ = std::max(current_ - rows, 1);
        first_ = std::max(first_ - rows, 1);
        break;
      case kScanPgDn:
        current_ = std::min(current_ + rows, std::max(last, 1));
        first_ += rows;
        break;
      case kScanHome:
        current_ = first_ = 1;
        break;
      case kScanEnd:
        current_ = std::max(last, 1);
        break;
      case kScanF1:
        if (options_.help) {
          help_ = true;
          return current_;
        }
        break;
      case kScanIns:
        if (options_.ins_del) {
          // On an empty list the returned number is 1, which names no line, so the caller has to
          // check the count.
          ins_ = true;
          return current_;
        }
        break;
      case kScanDel:
        if (options_.ins_del) {
          del_ = true;
          return current_;
        }
        break;
      default:
        break;
    }
  }
}

void PickList::Close() {
  if (saved_) {
    screen_.RestoreState(*saved_);
    // Forgetting the copy makes a second Close harmless: the destructor does not overwrite what
    // was drawn after an explicit Close.
    saved_.reset();
  }
  placed_ = false;
}

// The pick list is given at least one line because it takes 0 as its default of 255, while
// max_items_ stays 0 and refuses every item.
CheckList::CheckList(Screen& screen, int items, int width)
    : screen_(screen),
      list_(screen, std::min(std::max(items, 1), kMaxListLines), width),
      max_items_(std::min(std::max(items, 0), kMaxListLines)) {}

void CheckList::SetMarks(std::string_view marks) {
  marks_ = marks;
  if (marks_.empty() || marks_.back() != '|') marks_.push_back('|');
}

void CheckList::LoadStates(const uint8_t* states, int count) {
  count = std::min(count, max_items_);
  // This replaces all states and only AddCheckItem lengthens the vector again, so load the states
  // before adding items.
  states_.assign(states, states + count);
}

void CheckList::AddCheckItem(std::string_view text) {
  if (static_cast<int>(items_.size()) >= max_items_) return;
  items_.emplace_back(text);
  // Keeps at least one state for each item, which LineText and RunCheckList index without a check.
  if (states_.size() < items_.size()) states_.resize(items_.size(), 0);
}

std::string CheckList::LineText(int item) const {
  std::string mark = ToggleItem(marks_, states_[item - 1]);
  return PadText(items_[item - 1], label_width_) + " " + mark;
}

void CheckList::RunCheckList(int x1, int y1, int x2, int y2, uint8_t normal_color,
                             uint8_t highlight_color, std::string_view title,
                             std::string_view footer) {
  list_.SetWindow(x1, y1, x2, y2, 2, 15, normal_color, highlight_color);
  list_.SetTitle(title, footer);
  list_.Clear();
  for (int i = 1; i <= static_cast<int>(items_.size()); ++i) list_.AddLine(LineText(i));
  const int states = std::max(ToggleItemCount(marks_), 1);
  for (;;) {
    int chosen = list_.Run();
    if (chosen <= 0) break;
    uint8_t& s = states_[chosen - 1];
    // With two marks the state goes 0, 1, 0. A loaded value beyond the last mark also falls back
    // to 0.
    s = static_cast<uint8_t>(s + 1 >= states ? 0 : s + 1);
    list_.ReplaceLine(chosen, LineText(chosen));
  }
  list_.Close();
}

// The buffer needs room for states().size() bytes, which is more than were loaded if further items
// were added.
void CheckList::StoreStates(uint8_t* states) const {
  std::copy(states_.begin(), states_.end(), states);
}

}  // namespace zk
