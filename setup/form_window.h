// The form: a framed window with up to 60 labelled fields bound to
// variables, moved through with the cursor keys and edited in place.  Every
// screen of zksetup is a form, a pick list or a check list; the screens only
// describe their fields.
//
// Field positions are columns and rows inside the frame (1-based), as are
// the static texts.  A form saves the screen when it is placed and puts it
// back when it is closed (or destroyed).
#ifndef ZK_SETUP_FORM_WINDOW_H_
#define ZK_SETUP_FORM_WINDOW_H_

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/screen.h"

namespace zk {

// Field kinds.
enum FormFieldKind {
  kKindBoolean = 1,  // "Yes"/"No"; Enter flips it
  kKindByte = 2,     // numbers, edited as text: 0..255
  kKindWord = 3,     // 0..65535
  kKindInteger = 4,  // -32768..32767
  kKindLongint = 5,  // -2147483647..2147483647
  kKindChar = 6,     // one character; an empty edit keeps the old one
  kKindString = 7,   // the text, cut or padded to the width
  kKindColor = 8,    // a bar of full blocks in the colour; Enter: next colour
  kKindButton = 9,   // shows its text (if any); Enter runs only the action
  kKindToggle = 10,  // an item of a toggle list; Enter: next item
  kKindSecret = 11,  // one "*" per column when not empty; edited as a string
};

// Results of FormWindow::Run.
inline constexpr int kFormEscape = 1;
inline constexpr int kFormHelp = 2;
inline constexpr int kFormExitKey = 3;

inline constexpr int kMaxFormFields = 60;
inline constexpr int kToggleLists = 10;
inline constexpr size_t kMaxToggleText = 200;

// The variable a field shows and changes.  Booleans may be a bool or a
// byte; kinds 2..5 and 8, 10 take any of the integer pointers.
using FieldData = std::variant<std::monostate, bool*, uint8_t*, uint16_t*, int16_t*, int32_t*,
                               char*, std::string*>;

struct FormField;
// Run after the field was edited (with Enter) or pressed; returns whether
// the edit is accepted.  A refused edit starts again.  A button's result
// is ignored.
using FieldAction = std::function<bool(FormField& field)>;

struct FormField {
  std::string label;  // up to 40 characters, drawn as glyphs
  int x = 1, y = 1;
  int kind = kKindString;
  int justification = 1;  // 1 left, 2 right, other: zero-padded numbers
  int max_length = 0;
  int width = 0;
  int input_class = kFieldAny;  // the EditLine field type
  FieldData data;
  int32_t minimum = 0, maximum = 0;  // a toggle's list number is the minimum
  FieldAction action;
};

// The item `k` (from 0) of a toggle list text "A|B|C|"; "????" when the
// list has no such item.
std::string ToggleItem(std::string_view list, int k);
// The number of items of a toggle list text.
int ToggleItemCount(std::string_view list);

class FormWindow {
 public:
  // REQUIRES: `screen` outlives the form.
  explicit FormWindow(Screen& screen);
  ~FormWindow();
  FormWindow(const FormWindow&) = delete;
  FormWindow& operator=(const FormWindow&) = delete;

  // Saves the screen (unless told not to) and draws the frame with the
  // title and footer; the window is left at the frame's inside.
  void Place(int x1, int y1, int x2, int y2, uint8_t frame_color, int frame_style);
  void SetTitle(std::string_view title, uint8_t title_color, std::string_view footer = {},
                uint8_t footer_color = 0);
  void SetColors(uint8_t label, uint8_t highlighted_label, uint8_t value, uint8_t edit);
  void SetSeparator(std::string_view separator);
  void EnableHelp(bool on = true) { help_enabled_ = on; }
  // The scan code of an extended key that ends Run with kFormExitKey.
  void SetExitKey(uint8_t scan) { exit_key_ = scan; }
  // Blank-separated pairs "a-b": Down on a goes to b, Up on b goes to a.
  void SetNavigation(std::string_view pairs);
  void SetWrap(bool on) { wrap_ = on; }
  void SetSaveScreen(bool on) { save_screen_ = on; }
  // Ends the program (FatalError) for a number outside 1..10 or a text
  // longer than 200 characters after the final "|" was added.
  void RegisterToggle(int number, std::string_view text);
  const std::string& toggle(int number) const { return toggles_[number - 1]; }

  // Adds a field and returns its number.  A 61st field ends the program.
  int AddField(std::string_view label, int x, int y, int kind, int justification, int max_length,
               int width, int input_class, FieldData data, int32_t minimum = 0, int32_t maximum = 0,
               FieldAction action = nullptr);
  // Justification 1, maximum length = width, input class 6 for kinds 2 and
  // 3, 12 for 4 and 5, 4 for 6, otherwise 1; the default range.
  int AddTypedField(std::string_view label, int x, int y, int kind, int width, FieldData data);
  // A static colour-coded text at (x, y) inside the frame.
  void AddText(int x, int y, uint8_t color, std::string_view text);

  // Draws every field, then lets the user move and edit until Esc (1), F1
  // with help enabled (2) or the exit key (3).
  int Run();
  // Restores the screen saved by Place (also done by the destructor).
  void Close();

  int current_field() const { return current_; }
  void set_current_field(int n) { current_ = n; }
  int field_count() const { return static_cast<int>(fields_.size()); }
  // REQUIRES: 1 <= n <= field_count().
  FormField& field(int n) { return fields_[n - 1]; }
  // The text a field shows (padded to its width).
  std::string ValueText(const FormField& f) const;
  // Redraws field n with its normal colours.
  void DrawField(int n, bool highlighted = false);

 private:
  struct StaticText {
    int x, y;
    uint8_t color;
    std::string text;
  };
  // Edits the current field until its value and its action accept it.
  void EditField(int n);
  // Returns false when the edit was left with Esc.
  bool EditValue(FormField& f);
  bool EditNumber(FormField& f);
  int MoveVertical(bool up) const;
  int MoveHorizontal(bool left) const;
  void DrawTexts();

  Screen& screen_;
  int x1_ = 1, y1_ = 1, x2_ = 80, y2_ = 25;
  std::string title_, footer_;
  uint8_t title_color_ = 15, footer_color_ = 15;
  uint8_t label_color_ = 15, highlight_color_ = 31, value_color_ = 7, edit_color_ = 31;
  std::string separator_ = ": ";
  bool help_enabled_ = false;
  uint8_t exit_key_ = 0;
  std::vector<std::pair<int, int>> navigation_;
  bool wrap_ = true;
  bool save_screen_ = true;
  int current_ = 1;
  std::vector<FormField> fields_;
  std::vector<StaticText> texts_;
  std::array<std::string, kToggleLists> toggles_;
  std::optional<ScreenState> saved_;
  bool placed_ = false;
};

}  // namespace zk

#endif  // ZK_SETUP_FORM_WINDOW_H_
