// The single-line field editor.
#include <algorithm>
#include <string>

#include "common/screen.h"
#include "common/text.h"

namespace zk {

namespace {

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsUpperAscii(uint8_t c) { return c >= 'A' && c <= 'Z'; }
bool IsLowerAscii(uint8_t c) { return c >= 'a' && c <= 'z'; }
bool IsLetter(uint8_t c) { return IsUpperAscii(c) || IsLowerAscii(c); }
bool IsHexDigit(uint8_t c) {
  return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
uint8_t ToLowerAscii(uint8_t c) { return IsUpperAscii(c) ? c + ('a' - 'A') : c; }
uint8_t ToUpperAscii(uint8_t c) { return IsLowerAscii(c) ? c - ('a' - 'A') : c; }
uint8_t Upper(uint8_t c) { return static_cast<uint8_t>(UpperChar(static_cast<char>(c))); }
bool IsOneOf(uint8_t c, std::string_view set) { return set.find(static_cast<char>(c)) != set.npos; }
// "(" .. "/": ( ) * + , - . /
bool IsNamePunct(uint8_t c) { return c >= '(' && c <= '/'; }

// Where Ctrl-Left and Ctrl-Right stop.
bool IsSeparator(char c) { return IsOneOf(static_cast<uint8_t>(c), " ,-./\\"); }

// Applies the field type's filter to a typed character `c` that lands at
// `position`, with `before` the character in front of it (when position
// > 0).  Returns false when the type refuses it; otherwise *out is the
// character to store.
bool FilterChar(int type, uint8_t c, int position, uint8_t before, uint8_t* out) {
  const bool at_start = position == 0;
  switch (type) {
    case kFieldAny:
    case kFieldHidden:
      break;
    case kFieldLower:
      c = ToLowerAscii(c);
      break;
    case kFieldUpper:
      c = Upper(c);
      break;
    case kFieldName:
      if (!(c == ' ' || IsNamePunct(c) || IsLetter(c))) return false;
      c = ToLowerAscii(c);
      if (at_start || before == ' ' || IsNamePunct(before)) c = ToUpperAscii(c);
      break;
    case kFieldDigits:
      if (!IsDigit(c)) return false;
      break;
    case kFieldLetters:
      if (!IsLetter(c)) return false;
      c = ToUpperAscii(c);
      break;
    case kFieldPhone:
      if (!(IsDigit(c) || IsOneOf(c, " ()-"))) return false;
      break;
    case kFieldCapitalized:
      if (at_start) c = Upper(c);
      break;
    case kFieldDirectory:
      // Linux paths: "/" separates, and letter case is part of the name,
      // so nothing is upper-cased.
      if (!(IsDigit(c) || IsLetter(c) || IsOneOf(c, "!#$-.:/_~"))) return false;
      break;
    case kFieldFileName:
      // Case is kept: file names and command words are case-sensitive here.
      if (!((c >= ' ' && c <= ';') || c == '=' || (c >= '@' && c <= 'z') || c == '~')) {
        return false;
      }
      break;
    case kFieldSigned:
      if (!(IsDigit(c) || c == '-')) return false;
      break;
    case kFieldTime:
      if (!(IsDigit(c) || c == ':')) return false;
      break;
    case kFieldAddress:
      if (!(IsDigit(c) || IsOneOf(c, "./:"))) return false;
      break;
    case kFieldAddressList:
      if (!(IsDigit(c) || IsOneOf(c, "*,./:"))) return false;
      break;
    case kFieldDotted:
      if (!(IsDigit(c) || c == '.')) return false;
      break;
    case kFieldHex:
      if (!IsHexDigit(c)) return false;
      c = ToUpperAscii(c);
      break;
    default:
      break;
  }
  if (c == ' ' && at_start && type != kFieldAny) return false;
  *out = c;
  return true;
}

}  // namespace

bool Screen::EditLine(std::string* text, int max_length, int width, uint8_t fill_color,
                      uint8_t edit_color, int field_type) {
  UpdateBatch batch(*this);
  if (field_type == kFieldHidden) edit_color = 0;
  max_length = std::clamp(max_length, 1, static_cast<int>(kMaxText));
  width = std::max(width, 1);

  // The field's cells: from the cursor, never past the window's edge.
  const int field_x = cur_x_;
  const int field_y = cur_y_;
  const int column0 = win_x1_ + field_x - 1;
  const int row = win_y1_ + field_y - 1;
  auto put = [&](int i, uint8_t c, uint8_t attr) {
    if (column0 + i <= win_x2_) PutCell(column0 + i, row, c, attr);
  };

  if (width > max_length) {
    for (int i = 0; i < width; ++i) put(i, ' ', fill_color);
    width = max_length;
  }

  const std::string original = *text;
  std::string t = original.substr(0, max_length);
  int pos = 0;     // editing position, 0..t.size()
  int scroll = 0;  // index of the first character shown
  bool insert = true;
  bool fresh = true;  // no editing key yet: the first character replaces the text
  NormalCursor();

  bool accepted = false;
  for (;;) {
    // A full field keeps the cursor on its last character, so that a
    // field as wide as its maximum never scrolls.
    const int view = std::min(pos, max_length - 1);
    if (view < scroll) scroll = view;
    if (view >= scroll + width) scroll = view - width + 1;
    for (int i = 0; i < width; ++i) {
      size_t index = static_cast<size_t>(scroll + i);
      uint8_t c = index < t.size() ? static_cast<uint8_t>(t[index]) : kEditFillChar;
      put(i, c, edit_color);
    }
    GotoXY(std::min(field_x + view - scroll, WindowWidth()), field_y);

    const KeyCode key = ReadKeyCode();
    const uint8_t c = KeyChar(key);
    const int length = static_cast<int>(t.size());
    if (IsExtendedKey(key)) {
      switch (KeyScan(key)) {
        case kScanHome:
          pos = 0;
          break;
        case kScanEnd:
          pos = length;
          break;
        case kScanLeft:
          if (pos > 0) --pos;
          break;
        case kScanRight:
          if (pos < length) ++pos;
          break;
        case kScanCtrlLeft:
          if (pos > 0) --pos;
          while (pos > 0 && !IsSeparator(t[pos])) --pos;
          break;
        case kScanCtrlRight:
          if (pos < length) ++pos;
          while (pos < length && !IsSeparator(t[pos])) ++pos;
          break;
        case kScanDel:
          if (pos < length) t.erase(pos, 1);
          break;
        case kScanIns:
          insert = !insert;
          if (insert) {
            NormalCursor();
          } else {
            BlockCursor();
          }
          break;
        default:
          continue;  // not an editing key
      }
      fresh = false;
      continue;
    }
    if (c == 27) break;
    if (c == 13) {
      if (field_type == kFieldPhone && length <= 6) continue;
      accepted = true;
      break;
    }
    if (c == 8) {
      if (pos > 0) {
        t.erase(pos - 1, 1);
        --pos;
      }
      fresh = false;
      continue;
    }
    if (c < 32) continue;

    const int at = fresh ? 0 : pos;
    const uint8_t before = at > 0 ? static_cast<uint8_t>(t[at - 1]) : 0;
    uint8_t out;
    if (!FilterChar(field_type, c, at, before, &out)) continue;
    if (fresh) {
      t.assign(1, static_cast<char>(out));
      pos = 1;
      fresh = false;
      continue;
    }
    if (length >= max_length) {
      // A full text takes a character only over another one.
      if (insert || pos >= length) continue;
      t[pos++] = static_cast<char>(out);
      continue;
    }
    if (insert || pos >= length) {
      t.insert(t.begin() + pos, static_cast<char>(out));
    } else {
      t[pos] = static_cast<char>(out);
    }
    ++pos;
  }

  if (accepted) {
    if (field_type == kFieldDirectory && !t.empty() && t.back() != '/' &&
        static_cast<int>(t.size()) < max_length) {
      t.push_back('/');
    }
    if (field_type != kFieldAny) {
      while (!t.empty() && t.back() == ' ') t.pop_back();
    }
    *text = t;
  } else {
    *text = original;
  }
  // A hidden field stays hidden when the edit is over.
  for (int i = 0; i < width; ++i) {
    size_t index = static_cast<size_t>(i);
    uint8_t c = field_type != kFieldHidden && index < text->size()
                    ? static_cast<uint8_t>((*text)[index])
                    : ' ';
    put(i, c, fill_color);
  }
  GotoXY(field_x, field_y);
  NormalCursor();
  return accepted;
}

}  // namespace zk
