/*
 * Draws a window of labelled fields, moves a highlight among them by keys and edits the caller's
 * variables through typed pointers. Titles are set before the window is placed; toggle lists,
 * fields and texts must be there before Run, which draws them and returns a code for the key that
 * ended it. Enter leads through EditField to EditValue, which changes the value according to its
 * kind, and then to the field's optional action. Nothing is held back for the form as a whole, so
 * an accepted value stays however Run ends.
 */
#include "setup/form_window.h"

#include <algorithm>
#include <cstdlib>

#include "common/fatal.h"
#include "common/text.h"

namespace zk {

namespace {

// The default range of a number kind.
void DefaultRange(int kind, int64_t* low, int64_t* high) {
  // Used when a field has both limits at 0, which stands for no range given. The lowest 32-bit
  // value, -2147483648, is outside the range of a long number.
  switch (kind) {
    case kKindByte:
      *low = 0, *high = 255;
      break;
    case kKindWord:
      *low = 0, *high = 65535;
      break;
    case kKindInteger:
      *low = -32768, *high = 32767;
      break;
    case kKindColor:
      *low = 0, *high = 15;
      break;
    default:
      *low = -2147483647, *high = 2147483647;
      break;
  }
}

// Reads any numeric target as one wide type. A char goes through uint8_t, so codes from 128 up do
// not turn negative; a text target gives 0.
int64_t GetNumber(const FieldData& data) {
  if (auto p = std::get_if<bool*>(&data)) return **p ? 1 : 0;
  if (auto p = std::get_if<uint8_t*>(&data)) return **p;
  if (auto p = std::get_if<uint16_t*>(&data)) return **p;
  if (auto p = std::get_if<int16_t*>(&data)) return **p;
  if (auto p = std::get_if<int32_t*>(&data)) return **p;
  if (auto p = std::get_if<char*>(&data)) return static_cast<uint8_t>(**p);
  return 0;
}

// The casts cut off what does not fit, so the range must be checked before the call. A text target
// is left alone.
void SetNumber(FieldData& data, int64_t v) {
  if (auto p = std::get_if<bool*>(&data)) **p = v != 0;
  if (auto p = std::get_if<uint8_t*>(&data)) **p = static_cast<uint8_t>(v);
  if (auto p = std::get_if<uint16_t*>(&data)) **p = static_cast<uint16_t>(v);
  if (auto p = std::get_if<int16_t*>(&data)) **p = static_cast<int16_t>(v);
  if (auto p = std::get_if<int32_t*>(&data)) **p = static_cast<int32_t>(v);
  if (auto p = std::get_if<char*>(&data)) **p = static_cast<char>(v);
}

// Null tells the callers that the field has no text target.
std::string* GetText(FieldData& data) {
  auto p = std::get_if<std::string*>(&data);
  return p ? *p : nullptr;
}

// Parses a whole decimal number (optional sign); false for anything else,
// so "12x" is edited again rather than read as 12.
bool ParseNumber(const std::string& text, int64_t* value) {
  std::string t = Trim(text);
  // Twelve characters at most keep the sum below far inside 64 bits, so it cannot overflow; the
  // range check is left to the caller. On failure *value is not written.
  if (t.empty() || t.size() > 12) return false;
  size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
  // A sign with no digits after it is no number.
  if (i == t.size()) return false;
  int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
  }
  *value = t[0] == '-' ? -v : v;
  return true;
}

}  // namespace

std::string ToggleItem(std::string_view list, int k) {
  size_t start = 0;
  for (int i = 0; i < k; ++i) {
    size_t bar = list.find('|', start);
    if (bar == list.npos) return "????";
    start = bar + 1;
  }
  size_t end = list.find('|', start);
  // A negative k skips the loop above and is caught here.
  if (k < 0 || end == list.npos) return "????";
  return std::string(list.substr(start, end - start));
}

// Counting bars counts items only because RegisterToggle makes sure that the last item has its
// bar.
int ToggleItemCount(std::string_view list) {
  return static_cast<int>(std::count(list.begin(), list.end(), '|'));
}

FormWindow::FormWindow(Screen& screen) : screen_(screen) {}

// A form that goes out of scope gives back the screen, also when the caller leaves early.
FormWindow::~FormWindow() { Close(); }

void FormWindow::Place(int x1, int y1, int x2, int y2, uint8_t frame_color, int frame_style) {
  Screen::UpdateBatch batch(screen_);
  // Saved once, before the first drawing; a second Place would otherwise save the form's own
  // window as the background.
  if (save_screen_ && !saved_) saved_ = screen_.SaveState();
  x1_ = x1, y1_ = y1, x2_ = x2, y2_ = y2;
  // Title and footer are drawn only here, so SetTitle has no visible effect after Place.
  if (title_.empty() && footer_.empty()) {
    screen_.DrawWindow(x1, y1, x2, y2, frame_color, frame_style);
  } else {
    screen_.DrawTitledWindow(x1, y1, x2, y2, frame_color, frame_style, title_, title_color_,
                             footer_, footer_color_, frame_style);
  }
  placed_ = true;
}

void FormWindow::SetTitle(std::string_view title, uint8_t title_color, std::string_view footer,
                          uint8_t footer_color) {
  title_ = title;
  title_color_ = title_color;
  footer_ = footer;
  footer_color_ = footer_color;
}

void FormWindow::SetColors(uint8_t label, uint8_t highlighted_label, uint8_t value, uint8_t edit) {
  label_color_ = label;
  highlight_color_ = highlighted_label;
  value_color_ = value;
  edit_color_ = edit;
}

void FormWindow::SetSeparator(std::string_view separator) { separator_ = separator.substr(0, 10); }

// Replaces the earlier pairs. "3-7" makes Down go from field 3 to 7 and Up from 7 to 3. Text past
// 50 characters is cut off and a word without a dash is skipped.
void FormWindow::SetNavigation(std::string_view pairs) {
  navigation_.clear();
  std::string text(pairs.substr(0, 50));
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(' ', pos);
    if (end == text.npos) end = text.size();
    std::string pair = text.substr(pos, end - pos);
    size_t dash = pair.find('-');
    if (dash != pair.npos) {
      navigation_.emplace_back(TextToNum(pair.substr(0, dash)), TextToNum(pair.substr(dash + 1)));
    }
    pos = end + 1;
  }
}

// Lists are numbered from 1, and a toggle field names its list by that number in its minimum. A
// missing last bar is added before the length check, so it counts towards the limit.
void FormWindow::RegisterToggle(int number, std::string_view text) {
  if (number < 1 || number > kToggleLists) FatalError("SETUPLIB: Invalid toggle value");
  std::string list(text);
  if (list.empty() || list.back() != '|') list.push_back('|');
  if (list.size() > kMaxToggleText) FatalError("SETUPLIB: Length of toggle string is too long.");
  toggles_[number - 1] = list;
}

// Returns the field's number, counted from 1 in order of adding, which current_field and the
// navigation pairs also use. The form keeps only the pointer in data, so the variable must outlive
// its use by the form.
int FormWindow::AddField(std::string_view label, int x, int y, int kind, int justification,
                         int max_length, int width, int input_class, FieldData data,
                         int32_t minimum, int32_t maximum, FieldAction action) {
  if (fields_.size() >= kMaxFormFields) {
    FatalError("SETUPLIB: Out of range inserting fields into Window.Def(" +
               std::to_string(fields_.size() + 1) + ")");
  }
  FormField f;
  f.label = std::string(label.substr(0, 40));
  f.x = x;
  f.y = y;
  f.kind = kind;
  f.justification = justification;
  f.max_length = max_length;
  f.width = width;
  f.input_class = input_class;
  f.data = data;
  f.minimum = minimum;
  f.maximum = maximum;
  f.action = std::move(action);
  fields_.push_back(std::move(f));
  return static_cast<int>(fields_.size());
}

int FormWindow::AddTypedField(std::string_view label, int x, int y, int kind, int width,
                              FieldData data) {
  int input_class = kFieldAny;
  if (kind == kKindByte || kind == kKindWord) input_class = kFieldDigits;
  if (kind == kKindInteger || kind == kKindLongint) input_class = kFieldSigned;
  if (kind == kKindChar) input_class = kFieldUpper;
  return AddField(label, x, y, kind, 1, width, width, input_class, data);
}

// Kept until Run, which draws the texts before the fields, so a field wins where the two overlap.
void FormWindow::AddText(int x, int y, uint8_t color, std::string_view text) {
  texts_.push_back({x, y, color, std::string(text)});
}

void FormWindow::DrawTexts() {
  for (const StaticText& t : texts_) {
    screen_.GotoXY(t.x, t.y);
    screen_.SetColor(t.color);
    screen_.WriteCoded(t.text);
  }
}

// Values are padded to the field width, so that a shorter new value wipes out the rest of a longer
// old one.
std::string FormWindow::ValueText(const FormField& f) const {
  const int width = std::max(f.width, 0);
  // GetText needs a non-const FieldData; this copies the pointer, not the value behind it.
  FieldData data = f.data;
  switch (f.kind) {
    case kKindBoolean:
      // At least three columns, or "Yes" would be cut.
      return PadText(GetNumber(data) ? "Yes" : "No", std::max(width, 3));
    case kKindByte:
    case kKindWord:
    case kKindInteger:
    case kKindLongint: {
      int32_t v = static_cast<int32_t>(GetNumber(data));
      if (f.justification == 1) return PadText(NumToText(v), width);
      if (f.justification == 2) return PadText(NumToText(v), -width);
      return NumToText(v, width);
    }
    case kKindChar: {
      auto p = std::get_if<char*>(&data);
      return PadText(p ? std::string(1, **p) : std::string(), width);
    }
    case kKindString:
    case kKindButton: {
      const std::string* s = GetText(data);
      if (f.kind == kKindButton && (s == nullptr || width <= 0)) return {};
      return PadText(s ? *s : std::string(), width);
    }
    case kKindColor:
      return std::string(width, static_cast<char>(219));
    case kKindToggle:
      return PadText(ToggleItem(f.minimum >= 1 && f.minimum <= kToggleLists
                                    ? std::string_view(toggles_[f.minimum - 1])
                                    : std::string_view(),
                                static_cast<int>(GetNumber(data))),
                     width);
    case kKindSecret: {
      const std::string* s = GetText(data);
      // The stars fill the whole width, which tells that a value is set but not how long it is.
      return std::string(width, s && !s->empty() ? '*' : ' ');
    }
    default:
      return std::string(width, ' ');
  }
}

void FormWindow::DrawField(int n, bool highlighted) {
  if (n < 1 || n > field_count()) return;
  Screen::UpdateBatch batch(screen_);
  FormField& f = fields_[n - 1];
  screen_.GotoXY(f.x, f.y);
  screen_.SetColor(highlighted ? highlight_color_ : label_color_);
  screen_.WriteGlyphs(f.label);
  screen_.SetColor(label_color_);
  screen_.Write(separator_);
  uint8_t color = value_color_;
  // A color field is drawn in its own value, which makes the block a sample of the color.
  if (f.kind == kKindColor) color = static_cast<uint8_t>(GetNumber(f.data));
  screen_.SetColor(color);
  screen_.WriteGlyphs(ValueText(f));
}

int FormWindow::Run() {
  if (fields_.empty()) return kFormEscape;
  // The caller may bring a number from a longer form, as EditDownlink can: 12 in a form of 11
  // fields becomes 11.
  current_ = std::clamp(current_, 1, field_count());
  {
    Screen::UpdateBatch batch(screen_);
    DrawTexts();
    for (int i = 1; i <= field_count(); ++i) DrawField(i);
  }
  screen_.HideCursor();
  for (;;) {
    DrawField(current_, true);
    KeyCode key = screen_.ReadKeyCode();
    // The highlight is taken off before the key is acted on, so no return or move leaves it
    // behind.
    DrawField(current_);
    if (key == kKeyEnter) {
      EditField(current_);
      screen_.HideCursor();
      continue;
    }
    if (key == kKeyEsc) return kFormEscape;
    // Plain characters do nothing here; what follows looks at scan codes.
    if (!IsExtendedKey(key)) continue;
    uint8_t scan = KeyScan(key);
    // Tested before help and movement, so an exit key that is also one of those keys ends the
    // form. Zero means there is none.
    if (exit_key_ != 0 && scan == exit_key_) return kFormExitKey;
    if (help_enabled_ && scan == kScanF1) return kFormHelp;
    switch (scan) {
      case kScanHome:
      case kScanPgUp:
        current_ = 1;
        break;
      case kScanEnd:
      case kScanPgDn:
        current_ = field_count();
        break;
      case kScanUp:
      case kScanDown:
        current_ = MoveVertical(scan == kScanUp);
        break;
      case kScanLeft:
      case kScanRight:
        current_ = MoveHorizontal(scan == kScanLeft);
        break;
      default:
        break;
    }
  }
}

// Tries the navigation pairs first, then wrapping from the first or last field, and last the field
// positions on the screen.
int FormWindow::MoveVertical(bool up) const {
  const int last = field_count();
  for (const auto& [a, b] : navigation_) {
    if (up && b == current_ && a >= 1 && a <= last) return a;
    if (!up && a == current_ && b >= 1 && b <= last) return b;
  }
  if (wrap_ && up && current_ == 1) return last;
  if (wrap_ && !up && current_ == last) return 1;
  const FormField& cur = fields_[current_ - 1];
  int far = up ? 1 : kScreenRows;
  const int start = up ? cur.y - 1 : cur.y + 1;
  int found = current_;
  // Four passes narrow the column tolerance from 3 to 0 while far closes in on the nearest row
  // found. Going down from row 5, a field on row 9 sets far to 9 and one on row 7 then sets it to
  // 7. The nearest row wins, and on that row the better aligned field.
  for (int t = 3; t >= 0; --t) {
    for (int i = 1; i <= last; ++i) {
      if (i == current_) continue;
      const FormField& f = fields_[i - 1];
      // The candidate may start further left by the length of its label: with the current field at
      // column 30, tolerance 0 and a label of 17, columns 13 to 30 count as in line.
      int low_x = cur.x - t - static_cast<int>(f.label.size());
      bool column_ok = f.x >= low_x && f.x <= cur.x + t;
      bool row_ok = up ? (f.y <= start && f.y >= far) : (f.y >= start && f.y <= far);
      if (column_ok && row_ok) {
        found = i;
        far = f.y;
      }
    }
  }
  return found;
}

// The same search turned sideways, with a row tolerance from 2 to 0. The nearest column wins even
// two rows away; the closer row decides only between fields in the same column. With no match the
// current field stays.
int FormWindow::MoveHorizontal(bool left) const {
  const FormField& cur = fields_[current_ - 1];
  int far = left ? 1 : kScreenColumns;
  const int start = left ? cur.x - 1 : cur.x + 1;
  int found = current_;
  for (int t = 2; t >= 0; --t) {
    for (int i = 1; i <= field_count(); ++i) {
      if (i == current_) continue;
      const FormField& f = fields_[i - 1];
      bool row_ok = std::abs(f.y - cur.y) <= t;
      bool column_ok = left ? (f.x <= start && f.x >= far) : (f.x >= start && f.x <= far);
      if (row_ok && column_ok) {
        found = i;
        far = f.x;
      }
    }
  }
  return found;
}

void FormWindow::EditField(int n) {
  FormField& f = fields_[n - 1];
  // Esc puts back the value from before the first attempt, also after an
  // action refused what was typed.
  std::string* text = GetText(f.data);
  const std::string original = text ? *text : std::string();
  for (;;) {
    // Writing label and separator again leaves the cursor where the value starts, which is where
    // the line editor works.
    screen_.GotoXY(f.x, f.y);
    screen_.SetColor(highlight_color_);
    screen_.WriteGlyphs(f.label);
    screen_.SetColor(label_color_);
    screen_.Write(separator_);
    bool entered = EditValue(f);
    if (!entered && text != nullptr && (f.kind == kKindString || f.kind == kKindSecret)) {
      *text = original;
    }
    if (f.kind == kKindButton) {
      // For a button the action is all there is to do, and its result is not used.
      if (f.action) f.action(f);
      break;
    }
    // An action that returns false refuses the value and starts the edit again; after Esc it is
    // not called.
    if (entered && f.action && !f.action(f)) continue;
    break;
  }
  DrawField(n);
}

bool FormWindow::EditValue(FormField& f) {
  switch (f.kind) {
    case kKindBoolean:
      SetNumber(f.data, GetNumber(f.data) ? 0 : 1);
      return true;
    case kKindByte:
    case kKindWord:
    case kKindInteger:
    case kKindLongint:
      return EditNumber(f);
    case kKindChar: {
      auto p = std::get_if<char*>(&f.data);
      if (p == nullptr) return false;
      std::string text(1, **p);
      screen_.SetColor(value_color_);
      bool ok = screen_.EditLine(&text, 1, std::max(f.width, 1), value_color_, edit_color_,
                                 f.input_class);
      // An empty entry keeps the old character, as there is no first one to take.
      if (ok && !text.empty()) **p = text[0];
      return ok;
    }
    case kKindString:
    case kKindSecret: {
      std::string* s = GetText(f.data);
      if (s == nullptr) return false;
      // The edit works on a copy, so the caller's string changes only when the entry is accepted.
      std::string text = *s;
      bool ok =
          screen_.EditLine(&text, f.max_length, f.width, value_color_, edit_color_, f.input_class);
      if (ok) *s = text;
      return ok;
    }
    case kKindColor: {
      int64_t low = f.minimum, high = f.maximum;
      if (low == 0 && high == 0) DefaultRange(f.kind, &low, &high);
      int64_t v = GetNumber(f.data) + 1;
      // Steps by one and starts again at the low end: with the default range 15 is followed by 0.
      SetNumber(f.data, v > high || v < low ? low : v);
      return true;
    }
    case kKindToggle: {
      int count = f.minimum >= 1 && f.minimum <= kToggleLists
                      ? ToggleItemCount(toggles_[f.minimum - 1])
                      : 0;
      int64_t v = GetNumber(f.data) + 1;
      // A list of three goes 0, 1, 2, 0. With no valid list the count is 0 and the value becomes
      // 0.
      SetNumber(f.data, v >= count || v < 0 ? 0 : v);
      return true;
    }
    default:
      return true;
  }
}

// Repeats until the entry is a whole number within the limits or Esc is pressed. In a byte field
// with the default range, 300 is above 255 and is edited again.
bool FormWindow::EditNumber(FormField& f) {
  int64_t low = f.minimum, high = f.maximum;
  if (low == 0 && high == 0) DefaultRange(f.kind, &low, &high);
  const int64_t old = GetNumber(f.data);
  const int cursor_x = screen_.WhereX(), cursor_y = screen_.WhereY();
  std::string text = NumToText(static_cast<int32_t>(old));
  for (;;) {
    // Each try starts at the remembered position with the text as typed, so a mistake can be
    // corrected in place.
    screen_.GotoXY(cursor_x, cursor_y);
    // Without a given length 11 is used, enough for a sign and the ten digits of a 32-bit number.
    int max_length = f.max_length > 0 ? f.max_length : 11;
    if (!screen_.EditLine(&text, max_length, std::max(f.width, 1), value_color_, edit_color_,
                          f.input_class)) {
      SetNumber(f.data, old);
      return false;
    }
    int64_t v;
    if (ParseNumber(text, &v) && v >= low && v <= high) {
      SetNumber(f.data, v);
      return true;
    }
  }
}

// Can be called again without effect, as the destructor does after an explicit call: both the
// saved screen and the placed mark are cleared.
void FormWindow::Close() {
  if (saved_) {
    screen_.RestoreState(*saved_);
    saved_.reset();
  }
  if (placed_) screen_.NormalCursor();
  placed_ = false;
}

}  // namespace zk
