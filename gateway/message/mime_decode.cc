/*
 * Turns the header and body of a MIME message into UTF-8 text, with lines ended by CR, and a list
 * of files. DecodeMimeBody splits the header into fields and hands them to a BodyDecoder, which
 * opens multiparts by calling itself on their parts and collects everything in one result. Encoded
 * header words and parameters are decoded by DecodeHeaderText and HeaderParameter, and TextToUtf8
 * finds a charset for unlabelled bytes. NeedsMimeDecoding tells from a quick look whether a
 * message calls for any of this. Line and Entity hold views, so the source text must outlive them.
 */
#include "gateway/message/mime_decode.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>

#include "common/text.h"
#include "gateway/message/charsets.h"

namespace zk {

namespace {

// Nested multiparts deeper than this are taken as files, not opened.
constexpr int kMaxDepth = 8;

std::string Lower(std::string_view text) { return LowerCase(text); }

std::string TrimBlanks(std::string_view text) {
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A line and what ended it ("" at the end of the text).
struct Line {
  std::string_view text;
  std::string_view end;
};

// CR, LF and CR LF each count as one line end. A line end at the very end adds no empty last line:
// "a\r\n" gives a single Line.
std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = FindLineEnd(text, pos);
    if (end == std::string_view::npos) {
      lines.push_back({text.substr(pos), {}});
      break;
    }
    size_t next = end + 1;
    if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
    lines.push_back({text.substr(pos, end - pos), text.substr(end, next - end)});
    pos = next;
  }
  return lines;
}

// One header field: its name, its value unfolded, and its physical lines.
struct Field {
  std::string name;  // lower case
  std::string value;
  std::string raw;
};

// A line without a colon becomes a field with empty name and value; its raw text is kept, so that
// DecodeHeaderLines can hand it on unchanged. A folded line with no field before it is read as a
// field of its own.
std::vector<Field> ParseFields(std::string_view header) {
  std::vector<Field> fields;
  for (const Line& line : SplitLines(header)) {
    bool continuation = !line.text.empty() && (line.text[0] == ' ' || line.text[0] == '\t');
    if (continuation && !fields.empty()) {
      fields.back().value += std::string(line.text);
      fields.back().raw += std::string(line.text) + std::string(line.end);
      continue;
    }
    Field f;
    size_t colon = line.text.find(':');
    if (colon != std::string_view::npos) {
      f.name = Lower(TrimBlanks(line.text.substr(0, colon)));
      f.value = std::string(line.text.substr(colon + 1));
    }
    f.raw = std::string(line.text) + std::string(line.end);
    fields.push_back(std::move(f));
  }
  return fields;
}

// The first field of that name wins. The name must be given in lower case, as ParseFields stores
// it.
std::string FieldValue(const std::vector<Field>& fields, std::string_view name) {
  for (const Field& f : fields) {
    if (f.name == name) return TrimBlanks(f.value);
  }
  return {};
}

// Bytes in `charset` (empty: unknown) as UTF-8; 8-bit bytes without a
// known charset are UTF-8 when they are valid as such, else `fallback`.
std::string TextToUtf8(std::string_view bytes, std::string_view charset_name,
                       std::string_view fallback, std::string* used = nullptr) {
  std::string charset = CharsetName(charset_name);
  // A label of ASCII is treated as none: 7-bit bytes come out the same, and 8-bit ones contradict
  // the label, so the guess below decides.
  if (charset == "ASCII") charset.clear();
  if (charset.empty()) {
    if (IsSevenBit(bytes) || IsValidUtf8(bytes)) {
      if (used != nullptr) *used = IsSevenBit(bytes) ? "ASCII" : std::string(kUtf8);
      return std::string(bytes);
    }
    charset = fallback.empty() ? std::string("CP1252") : std::string(fallback);
  }
  if (used != nullptr) *used = charset;
  return ConvertText(bytes, charset, kUtf8);
}

// "=?charset?Q?text?=" at `at`: the decoded bytes in UTF-8 and the end.
bool EncodedWord(std::string_view text, size_t at, std::string* out, size_t* end) {
  if (text.substr(at, 2) != "=?") return false;
  size_t q1 = text.find('?', at + 2);
  if (q1 == std::string_view::npos || q1 + 2 >= text.size() || text[q1 + 2] != '?') return false;
  char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(text[q1 + 1])));
  if (kind != 'Q' && kind != 'B') return false;
  // Starts behind the second "?", which with a following "=" would look like the end. In
  // "=?utf-8?Q?=41?=" q1 is 7, the search starts at 10 and finds 13, so data is "=41".
  size_t close = text.find("?=", q1 + 3);
  if (close == std::string_view::npos) return false;
  std::string_view charset = text.substr(at + 2, q1 - at - 2);
  charset = charset.substr(0, charset.find('*'));  // RFC 2231 language
  std::string_view data = text.substr(q1 + 3, close - q1 - 3);
  if (data.find_first_of(" \t") != std::string_view::npos) return false;
  std::string bytes;
  if (kind == 'B') {
    bytes = DecodeBase64(data);
  } else {
    for (size_t i = 0; i < data.size(); ++i) {
      if (data[i] == '_') {
        bytes.push_back(' ');
      } else if (data[i] == '=' && i + 2 < data.size() && HexValue(data[i + 1]) >= 0 &&
                 HexValue(data[i + 2]) >= 0) {
        bytes.push_back(static_cast<char>(HexValue(data[i + 1]) * 16 + HexValue(data[i + 2])));
        i += 2;
      } else {
        bytes.push_back(data[i]);
      }
    }
  }
  // Without a name for the charset the bytes go to TextToUtf8 with no fallback: kept when 7-bit or
  // valid UTF-8, else read as CP1252.
  std::string name = CharsetName(charset);
  *out = name.empty() ? TextToUtf8(bytes, {}, {}) : ConvertText(bytes, name, kUtf8);
  *end = close + 2;
  return true;
}

// CR LF, LF and CR all become CR.
std::string CrLines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The CR of a CR LF is skipped and its LF then written as CR, so the pair gives one line end,
    // not two.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i] == '\n' ? '\r' : text[i]);
  }
  return out;
}

std::string DecodeTransfer(std::string_view body, std::string_view encoding) {
  std::string e = Lower(TrimBlanks(encoding));
  if (e == "quoted-printable") return DecodeQuotedPrintable(body);
  if (e == "base64") return DecodeBase64(body);
  return std::string(body);
}

struct Entity {
  std::vector<Field> fields;
  std::string_view body;
};

Entity SplitEntity(std::string_view text) {
  Entity e;
  size_t pos = 0;
  // pos may equal the size: a part that stops right after the line end of its last header still
  // reaches the empty-line case and gets an empty body.
  while (pos <= text.size()) {
    size_t end = FindLineEnd(text, pos);
    if (end == std::string_view::npos) end = text.size();
    size_t next = end + 1;
    if (end < text.size() && text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
    if (end == pos) {
      e.fields = ParseFields(text.substr(0, pos));
      e.body = next <= text.size() ? text.substr(std::min(next, text.size())) : std::string_view();
      return e;
    }
    if (end >= text.size()) break;
    pos = next;
  }
  // No empty line: all header.
  e.fields = ParseFields(text);
  return e;
}

// The parts between the boundary lines of a multipart body.
std::vector<std::string_view> SplitParts(std::string_view body, const std::string& boundary) {
  std::vector<std::string_view> parts;
  std::string delimiter = "--" + boundary;
  size_t pos = 0;
  size_t part_start = std::string_view::npos;
  while (pos < body.size()) {
    size_t end = FindLineEnd(body, pos);
    if (end == std::string_view::npos) end = body.size();
    size_t next = end + 1;
    if (end < body.size() && body[end] == '\r' && next < body.size() && body[next] == '\n') ++next;
    std::string_view line = body.substr(pos, end - pos);
    if (line.starts_with(delimiter)) {
      std::string rest = TrimBlanks(line.substr(delimiter.size()));
      // Only blanks or "--" may follow the delimiter. With boundary "ab" the line "--abc" leaves
      // "c" and stays content, so a nested boundary that begins the same does not split the outer
      // part.
      if (rest.empty() || rest == "--") {
        // part_start is unset until the first delimiter, so text before it is dropped. The return
        // at the closing delimiter leaves out what follows that one.
        if (part_start != std::string_view::npos) {
          // The line end before the delimiter belongs to it.
          size_t stop = pos;
          // Takes off one line end at most, LF before CR so that a CR LF goes whole. Two
          // delimiters in a row leave stop at part_start and give an empty part.
          if (stop > part_start && body[stop - 1] == '\n') --stop;
          if (stop > part_start && body[stop - 1] == '\r') --stop;
          parts.push_back(body.substr(part_start, stop - part_start));
        }
        part_start = std::min(next, body.size());
        if (rest == "--") return parts;
      }
    }
    pos = next;
  }
  // No closing delimiter: the last part runs to the end.
  if (part_start != std::string_view::npos && part_start < body.size())
    parts.push_back(body.substr(part_start));
  return parts;
}

// "Text/HTML; charset=x" gives "text/html". A missing or empty field counts as text/plain, so a
// message or part without MIME headers is read as plain text.
std::string MediaType(const std::vector<Field>& fields) {
  std::string type = Lower(TrimBlanks(FieldValue(fields, "content-type")));
  type = TrimBlanks(type.substr(0, type.find(';')));
  return type.empty() ? "text/plain" : type;
}

// Collects the text and files of one message in the order in which the parts come. An object
// serves one message: result_ and have_text_ carry over from one recursive call to the next, and
// Take moves the result out.
class BodyDecoder {
 public:
  explicit BodyDecoder(std::string_view fallback) : fallback_(fallback) {}

  void Decode(const std::vector<Field>& fields, std::string_view body, int depth) {
    std::string type = MediaType(fields);
    std::string content_type = FieldValue(fields, "content-type");
    std::string disposition = FieldValue(fields, "content-disposition");
    bool attachment = Lower(disposition).starts_with("attachment");
    std::string encoding = FieldValue(fields, "content-transfer-encoding");
    // Depths 0 to 7 are opened. A multipart at depth 8 fails this test and, not being at depth 0,
    // the text test below as well, so it ends up as a file.
    if (type.starts_with("multipart/") && depth < kMaxDepth) {
      std::string boundary = HeaderParameter(content_type, "boundary");
      if (!boundary.empty()) {
        std::vector<std::string_view> parts = SplitParts(body, boundary);
        if (type == "multipart/alternative" && !parts.empty()) {
          // The plain text is what an FTN reader can show.
          size_t pick = 0;
          // Only the types of the direct parts are looked at. Without a text/plain among them pick
          // stays 0 and the first part is taken; the others are dropped, not kept as files.
          for (size_t i = 0; i < parts.size(); ++i) {
            if (MediaType(SplitEntity(parts[i]).fields) == "text/plain") {
              pick = i;
              break;
            }
          }
          Entity e = SplitEntity(parts[pick]);
          Decode(e.fields, e.body, depth + 1);
          return;
        }
        for (std::string_view part : parts) {
          Entity e = SplitEntity(part);
          Decode(e.fields, e.body, depth + 1);
        }
        return;
      }
    }
    // A multipart without its boundary is read as the text it is.
    bool text =
        type == "text/plain" || ((type.starts_with("text/") || type.starts_with("multipart/")) &&
                                 !have_text_ && depth == 0);
    // HTML as the whole message becomes the text, tags included. Inside a multipart it sits deeper
    // than 0 and becomes a file, as does plain text marked as an attachment.
    if (text && !attachment) {
      std::string bytes = DecodeTransfer(body, encoding);
      std::string used;
      std::string utf8 =
          TextToUtf8(bytes, HeaderParameter(content_type, "charset"), fallback_, &used);
      if (!result_.text.empty()) result_.text += "\r";
      result_.text += CrLines(utf8);
      // The first charset other than ASCII stays: text parts in ASCII, CP1252 and UTF-8, in that
      // order, report CP1252.
      if (result_.charset.empty() || result_.charset == "ASCII") result_.charset = used;
      have_text_ = true;
      return;
    }
    MimeFile file;
    file.name = HeaderParameter(disposition, "filename");
    if (file.name.empty()) file.name = HeaderParameter(content_type, "name");
    if (file.name.empty()) {
      std::string ext = type == "message/rfc822" ? ".eml" : type == "text/html" ? ".htm" : ".bin";
      // The number counts the files already taken, so a nameless second file of some other type is
      // "part2.bin". An enclosed message is kept whole as .eml and not opened.
      file.name = "part" + std::to_string(result_.files.size() + 1) + ext;
    }
    file.data = DecodeTransfer(body, encoding);
    result_.files.push_back(std::move(file));
  }

  DecodedBody Take() { return std::move(result_); }

 private:
  std::string fallback_;
  DecodedBody result_;
  bool have_text_ = false;
};

}  // namespace

// Gathers plain text until an encoded word comes. after_word stays true over blanks only, so
// blanks between two encoded words vanish while those before ordinary text are kept.
std::string DecodeHeaderText(std::string_view value, std::string_view fallback) {
  std::string out;
  std::string plain;  // text since the last encoded word
  bool after_word = false;
  auto flush_plain = [&]() {
    if (!plain.empty()) out += TextToUtf8(plain, {}, fallback);
    plain.clear();
  };
  size_t pos = 0;
  while (pos < value.size()) {
    std::string word;
    size_t end = 0;
    if (value[pos] == '=' && EncodedWord(value, pos, &word, &end)) {
      // Only blanks between two encoded words: they go.
      if (after_word) plain.clear();
      flush_plain();
      out += word;
      after_word = true;
      pos = end;
      continue;
    }
    // What is left of an encoded word a line limit cut off is no text.
    if (value.substr(pos, 2) == "=?" &&
        value.find_first_of(" \t\r\n", pos) == std::string_view::npos &&
        value.find("?=", pos + 2) == std::string_view::npos &&
        std::count(value.begin() + static_cast<std::ptrdiff_t>(pos), value.end(), '?') >= 3) {
      // A word has three "?" once its data begins: the tail "=?utf-8?Q?caf" is dropped, while
      // "=?what?" with two stays as text.
      if (after_word) plain.clear();
      break;
    }
    char c = value[pos++];
    plain.push_back(c);
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') after_word = false;
  }
  flush_plain();
  // Folding whitespace left by an unfolded field reads as one blank.
  std::string clean;
  // Drops CR and LF, also those decoded from an encoded word such as "=0D=0A", so the result is a
  // single line. Blanks and tabs stay.
  for (char c : out) {
    if (c == '\r' || c == '\n') continue;
    clean.push_back(c);
  }
  return clean;
}

// Gathers three forms of a parameter: name, name* and the pieces name*0, name*1 and so on. The
// choice falls on name* first, then on joined pieces if piece 0 is encoded, then on the plain
// name, and on plain pieces only when that is empty.
std::string HeaderParameter(std::string_view value, std::string_view name) {
  std::string want = Lower(name);
  std::string plain, extended;
  std::vector<std::pair<int, std::string>> pieces;
  bool pieces_encoded = false;
  size_t pos = value.find(';');
  while (pos != std::string_view::npos && pos < value.size()) {
    ++pos;
    size_t eq = value.find('=', pos);
    if (eq == std::string_view::npos) break;
    std::string key = Lower(TrimBlanks(value.substr(pos, eq - pos)));
    size_t v = eq + 1;
    while (v < value.size() && (value[v] == ' ' || value[v] == '\t')) ++v;
    std::string text;
    if (v < value.size() && value[v] == '"') {
      ++v;
      while (v < value.size() && value[v] != '"') {
        if (value[v] == '\\' && v + 1 < value.size()) ++v;
        text.push_back(value[v++]);
      }
      // v stands on the closing quote here, so a ";" inside the quotes does not cut the value.
      pos = value.find(';', v);
    } else {
      size_t stop = value.find(';', v);
      text = TrimBlanks(
          value.substr(v, stop == std::string_view::npos ? std::string_view::npos : stop - v));
      pos = stop;
    }
    if (key == want) {
      plain = text;
    } else if (key == want + "*") {
      extended = text;
    } else if (key.starts_with(want + "*")) {
      std::string rest = key.substr(want.size() + 1);
      bool encoded = !rest.empty() && rest.back() == '*';
      if (encoded) rest.pop_back();
      // At most three digits are taken, so stoi gets no more than 999 and cannot throw. A piece
      // with any other number is skipped.
      if (!rest.empty() && rest.find_first_not_of("0123456789") == std::string::npos &&
          rest.size() < 4) {
        int n = std::stoi(rest);
        // The charset stands at the start of the joined text, so piece 0 alone decides whether
        // that text is read as encoded.
        if (n == 0) pieces_encoded = encoded;
        pieces.push_back({n, text});
      }
    }
  }
  if (!pieces.empty() && extended.empty()) {
    // Pieces may come in any order. They sort by the number, which puts 10 after 9 where the order
    // of the text would not.
    std::sort(pieces.begin(), pieces.end());
    std::string joined;
    for (auto& p : pieces) joined += p.second;
    if (pieces_encoded)
      extended = joined;
    else if (plain.empty())
      plain = joined;
  }
  if (!extended.empty()) {
    // charset'language'percent-encoded
    size_t q1 = extended.find('\'');
    size_t q2 = q1 == std::string::npos ? std::string::npos : extended.find('\'', q1 + 1);
    // With "utf-8''a%20b" q1 is 5 and q2 is 6; decoding starts at 7 and gives "a b". Without two
    // apostrophes the extended value is left aside and the plain one is returned.
    if (q2 != std::string::npos) {
      std::string charset = extended.substr(0, q1);
      std::string bytes;
      for (size_t i = q2 + 1; i < extended.size(); ++i) {
        if (extended[i] == '%' && i + 2 < extended.size() && HexValue(extended[i + 1]) >= 0 &&
            HexValue(extended[i + 2]) >= 0) {
          bytes.push_back(
              static_cast<char>(HexValue(extended[i + 1]) * 16 + HexValue(extended[i + 2])));
          i += 2;
        } else {
          bytes.push_back(extended[i]);
        }
      }
      return TextToUtf8(bytes, charset, {});
    }
  }
  return DecodeHeaderText(plain, {});
}

std::string DecodeQuotedPrintable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::vector<Line> lines = SplitLines(text);
  for (size_t n = 0; n < lines.size(); ++n) {
    std::string_view line = lines[n].text;
    // Blanks at a line end were added in transit.
    size_t keep = line.find_last_not_of(" \t");
    // Cut before the escapes are decoded, so a blank written as "=20" survives, and "abc= " still
    // shows the "=" of a soft break at its end.
    line = keep == std::string_view::npos ? std::string_view() : line.substr(0, keep + 1);
    bool soft = !line.empty() && line.back() == '=';
    if (soft) line.remove_suffix(1);
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '=' && i + 2 < line.size() && HexValue(line[i + 1]) >= 0 &&
          HexValue(line[i + 2]) >= 0) {
        out.push_back(static_cast<char>(HexValue(line[i + 1]) * 16 + HexValue(line[i + 2])));
        i += 2;
      } else {
        out.push_back(line[i]);
      }
    }
    // A kept line end comes out as LF, whichever kind it was. A soft break adds nothing, and
    // neither does a last line without an end.
    if (!soft && !lines[n].end.empty()) out.push_back('\n');
  }
  return out;
}

// Gathers 6 bits per character and writes 3 bytes for every 4 characters. Line ends and other
// bytes outside the alphabet are skipped, and the first "=" ends the reading, whatever follows it.
std::string DecodeBase64(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3 / 4);
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else if (c == '=')
      break;
    else
      continue;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    if (++count == 4) {
      out.push_back(static_cast<char>((bits >> 16) & 0xFF));
      out.push_back(static_cast<char>((bits >> 8) & 0xFF));
      out.push_back(static_cast<char>(bits & 0xFF));
      bits = 0;
      count = 0;
    }
  }
  // A short last group: "QQ==" leaves the 12 bits 1040, and 1040 >> 4 is 65, "A". "QUI=" leaves
  // the 18 bits 66824, which give 65 and 66, "AB". One left character has just 6 bits, too few for
  // a byte, and is dropped.
  if (count == 2) {
    out.push_back(static_cast<char>((bits >> 4) & 0xFF));
  } else if (count == 3) {
    out.push_back(static_cast<char>((bits >> 10) & 0xFF));
    out.push_back(static_cast<char>((bits >> 2) & 0xFF));
  }
  return out;
}

namespace {

// True when `name` with blanks around it is `lower_name` in any case
// (A-Z only, as Lower folds).
bool IsFieldName(std::string_view name, std::string_view lower_name) {
  // Trimmed in place: find_first_not_of asks the library once per byte.
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!name.empty() && blank(name.front())) name.remove_prefix(1);
  // Must come before back() is used. From here on the first byte is no blank, so the loop from the
  // end stops there at the latest.
  if (name.empty()) return lower_name.empty();
  while (blank(name.back())) name.remove_suffix(1);
  if (name.size() != lower_name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != lower_name[i]) return false;
  }
  return true;
}

}  // namespace

// Asked of every article, so the fields are read in place (the same lines
// and fields as ParseFields) and only the two values it needs are kept.
bool NeedsMimeDecoding(std::string_view header, std::string_view body) {
  if (!IsSevenBit(header) || !IsSevenBit(body)) return true;
  enum { kOther, kEncoding, kType } current = kOther;
  bool have_field = false, have_encoding = false, have_type = false;
  std::string encoding, type;
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = FindLineEnd(header, pos);
    if (end == std::string_view::npos) end = header.size();
    std::string_view line = header.substr(pos, end - pos);
    pos = end + 1;
    if (end < header.size() && header[end] == '\r' && pos < header.size() && header[pos] == '\n')
      ++pos;
    bool continuation = !line.empty() && (line[0] == ' ' || line[0] == '\t');
    if (continuation && have_field) {
      if (line.find("=?") != std::string_view::npos) return true;
      if (current == kEncoding) encoding += line;
      if (current == kType) type += line;
      continue;
    }
    have_field = true;
    // Reset for each new field, so that the folded lines of another header, or of a second
    // Content-Type, are not added to the value already kept.
    current = kOther;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    if (value.find("=?") != std::string_view::npos) return true;
    std::string_view name = line.substr(0, colon);
    if (!have_encoding && IsFieldName(name, "content-transfer-encoding")) {
      have_encoding = true;
      current = kEncoding;
      encoding = value;
    } else if (!have_type && IsFieldName(name, "content-type")) {
      have_type = true;
      current = kType;
      type = value;
    }
  }
  encoding = Lower(TrimBlanks(encoding));
  if (encoding == "quoted-printable" || encoding == "base64") return true;
  type = Lower(TrimBlanks(type));
  type = TrimBlanks(type.substr(0, type.find(';')));
  // 7-bit text without a type or with text/plain needs no decoding; a multipart, HTML or any other
  // type does.
  return !type.empty() && type != "text/plain";
}

std::string HeaderField(std::string_view header, std::string_view name) {
  return FieldValue(ParseFields(header), Lower(name));
}

DecodedBody DecodeMimeBody(std::string_view header, std::string_view body,
                           std::string_view fallback) {
  BodyDecoder decoder(fallback);
  // Depth 0 stands for the message itself, the only level at which HTML or a multipart without a
  // boundary can become the text.
  decoder.Decode(ParseFields(header), body, 0);
  return decoder.Take();
}

std::string DecodeHeaderLines(std::string_view header, std::string_view fallback) {
  std::string out;
  for (const Field& f : ParseFields(header)) {
    // They describe the message as it came, not the decoded text.
    if (f.name == "mime-version" || f.name.starts_with("content-")) continue;
    bool encoded = f.value.find("=?") != std::string::npos || !IsSevenBit(f.value);
    // Nameless lines go out raw too. This also guarantees a colon in f.raw below, since
    // ParseFields names a field only when it has found one.
    if (!encoded || f.name.empty()) {
      out += f.raw;
      continue;
    }
    // The name is cut from raw and so keeps its own spelling. Folded lines come out as one line,
    // ended by CR whatever ended them before.
    size_t colon = f.raw.find(':');
    out +=
        f.raw.substr(0, colon + 1) + " " + TrimBlanks(DecodeHeaderText(f.value, fallback)) + "\r";
  }
  return out;
}

}  // namespace zk
