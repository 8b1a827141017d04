// The pick list: a scrolling framed list of text lines, chosen with Enter,
// with optional Ins, Del, F1, hot keys and type-ahead search; and the check
// list, a pick list whose items cycle through a few marks (multiple
// selection).
//
// Lines may carry colour codes: a byte below 16 sets the colour of what
// follows on a normal line and takes no column.  Line numbers are 1-based.
#ifndef ZK_SETUP_PICK_LIST_H_
#define ZK_SETUP_PICK_LIST_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/screen.h"

namespace zk {

inline constexpr int kMaxListLines = 2000;
inline constexpr int kDefaultListLines = 255;
inline constexpr int kMaxListWidth = 160;

enum class SearchMode {
  kNone,
  kAppend,        // typed characters collect into a search text
  kSingleLetter,  // each character replaces the search text
};

struct PickListOptions {
  bool ins_del = false;
  bool help = false;
  bool wrap = true;
  SearchMode search = SearchMode::kNone;
  int search_length = 10;
  // Screen cell of the search box; 0: the search text is not shown.
  int search_box_x = 0, search_box_y = 0;
  std::vector<KeyCode> hot_keys;
  bool save_screen = true;
};

class PickList {
 public:
  // `lines` 0 holds up to 255 lines, more than 2000 holds 2000; `width` 0
  // or above 160 is 160.  REQUIRES: `screen` outlives the list.
  PickList(Screen& screen, int lines, int width);
  ~PickList();
  PickList(const PickList&) = delete;
  PickList& operator=(const PickList&) = delete;

  void SetWindow(int x1, int y1, int x2, int y2, int frame_style, uint8_t frame_color,
                 uint8_t normal_color, uint8_t highlight_color, int margin = 1);
  void SetTitle(std::string_view title, std::string_view footer = {}, uint8_t color = 11);
  void SetOptions(const PickListOptions& options) { options_ = options; }
  PickListOptions& options() { return options_; }

  // Cut to the width; ignored when the list is full.
  void AddLine(std::string_view text);
  // REQUIRES: 1 <= number <= line_count().
  void ReplaceLine(int number, std::string_view text);
  void RemoveLine(int number);
  void Clear();
  const std::string& line(int number) const { return lines_[number - 1]; }
  std::vector<std::string>& lines() { return lines_; }
  int line_count() const { return static_cast<int>(lines_.size()); }
  int capacity() const { return capacity_; }
  int width() const { return width_; }

  void SetCurrent(int line, int first_shown = 0);
  int current() const { return current_; }

  // Shows the list and reads keys: the chosen line's number (Enter, and
  // F1/Ins/Del when allowed, which also set their flag), 0 for Esc, -1 for
  // a hot key (see hot_key()).  The current and first lines are kept for
  // the next run.
  int Run();
  bool InsPressed() const { return ins_; }
  bool DelPressed() const { return del_; }
  bool HelpPressed() const { return help_; }
  KeyCode hot_key() const { return hot_key_; }

  // Draws the frame and the lines without reading a key (the screen is
  // saved first unless told otherwise).  Run does this itself.
  void Place();
  // Redraws the lines (after ReplaceLine inside a caller's loop).
  void DrawLines();
  // Restores the screen saved by Place (also done by the destructor).
  void Close();

 private:
  int VisibleRows() const;
  void DrawLine(int number, int row);
  void Scroll();
  void Search(KeyCode key);
  void DrawSearchBox();

  Screen& screen_;
  int capacity_;
  int width_;
  int x1_ = 1, y1_ = 1, x2_ = 80, y2_ = 25;
  int style_ = 2;
  uint8_t frame_color_ = 15, normal_color_ = 3, highlight_color_ = 14;
  int margin_ = 1;
  std::string title_, footer_;
  uint8_t title_color_ = 11;
  PickListOptions options_;
  std::vector<std::string> lines_;
  int current_ = 1, first_ = 1;
  std::string search_;
  bool ins_ = false, del_ = false, help_ = false;
  KeyCode hot_key_ = 0;
  std::optional<ScreenState> saved_;
  bool placed_ = false;
};

// The marks of the screens' check lists: blank (state 0) or a small square
// (state 1).
inline constexpr std::string_view kCheckMarks = " |\xFE|";

class CheckList {
 public:
  // At most 2000 items.
  CheckList(Screen& screen, int items, int width);
  // The states' texts as a toggle list ("A|B|").
  void SetMarks(std::string_view marks);
  void SetLabelWidth(int width) { label_width_ = width; }
  // Copies `count` state bytes in (items beyond them start at state 0).
  void LoadStates(const uint8_t* states, int count);
  void AddCheckItem(std::string_view text);
  // The list's options (type-ahead and so on) before RunCheckList.
  PickList& list() { return list_; }
  // Places the list; Enter advances the current item's state (after the
  // last, back to 0); Esc ends it.
  void RunCheckList(int x1, int y1, int x2, int y2, uint8_t normal_color, uint8_t highlight_color,
                    std::string_view title, std::string_view footer = {});
  // Copies the states out (as many as were loaded or added).
  void StoreStates(uint8_t* states) const;
  const std::vector<uint8_t>& states() const { return states_; }
  void set_state(int item, uint8_t state) { states_[item - 1] = state; }

 private:
  std::string LineText(int item) const;

  Screen& screen_;
  PickList list_;
  std::string marks_ = std::string(kCheckMarks);
  int label_width_ = 20;
  int max_items_;
  std::vector<std::string> items_;
  std::vector<uint8_t> states_;
};

}  // namespace zk

#endif  // ZK_SETUP_PICK_LIST_H_
