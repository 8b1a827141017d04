/*
 * Carries message text between UTF-8 and the FTN charsets in both directions. ConvertForFtn picks
 * a target charset, rewrites the subject, names, header and body in it, and records it in
 * ftn_charset. LabelForInternet reads that field to know what it converts from, rebuilds the
 * header line by line, and either appends MIME lines or leaves the charset in text_part_charset,
 * the kind of value LabelTextPart puts into a part header. The flag decoded_text marks text that
 * is still UTF-8; ConvertForFtn clears it, so later calls see the text as FTN text.
 */
#include "gateway/message/charset_conversion.h"

#include <algorithm>
#include <string>

#include "common/text.h"
#include "gateway/message/charsets.h"

namespace zk {

namespace {

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// "=?UTF-8?B?" + 60 characters + "?=" stays within 75.
constexpr size_t kWordBytes = 45;
// Counts the "=" of a soft break but not the CR behind it.
constexpr size_t kQpLine = 76;

// Three bytes form 24 bits, written as four groups of six from the top. A rest of one byte gives
// two characters and "==", a rest of two gives three and "=": a final "e" (0x65) becomes "ZQ==".
std::string Base64Text(std::string_view data) {
  std::string out;
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    uint32_t v = (static_cast<uint8_t>(data[i]) << 16) | (static_cast<uint8_t>(data[i + 1]) << 8) |
                 static_cast<uint8_t>(data[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out.push_back(kBase64Alphabet[(v >> s) & 63]);
  }
  size_t left = data.size() - i;
  if (left > 0) {
    uint32_t v = static_cast<uint8_t>(data[i]) << 16;
    if (left == 2) v |= static_cast<uint8_t>(data[i + 1]) << 8;
    out.push_back(kBase64Alphabet[(v >> 18) & 63]);
    out.push_back(kBase64Alphabet[(v >> 12) & 63]);
    out.push_back(left == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

void ConvertBuffer(TextBuffer& buffer, std::string_view from, std::string_view to) {
  if (IsSevenBit(buffer.view())) return;
  buffer.Assign(ConvertText(buffer.view(), from, to));
}

template <size_t N>
void ConvertField(FieldText<N>& field, std::string_view from, std::string_view to, size_t max = N) {
  if (IsSevenBit(field.str())) return;
  std::string converted = ConvertText(field.str(), from, to);
  // The cut follows the target charset, since the converted text can be longer or shorter than the
  // field was. The smaller of max and N keeps it within the field.
  field = CutOnCharacter(converted, std::min(max, N), to);
}

// "Name: value": a From:, To: or Cc: value "address (Comment)" gets its
// comment as a display name in encoded words; any other 8-bit value is
// encoded whole.
std::string LabelledLine(std::string_view line, std::string_view from) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return ConvertText(line, from, kUtf8);
  std::string name(line.substr(0, colon));
  std::string value = Trim(line.substr(colon + 1));
  // Field names are compared without regard to case, but written back as they came.
  std::string upper = UpperCase(name);
  std::string utf8 = ConvertText(value, from, kUtf8);
  if (upper == "FROM" || upper == "TO" || upper == "CC" || upper == "REPLY-TO") {
    size_t open = utf8.find(" (");
    if (open != std::string::npos && utf8.back() == ')' && IsSevenBit(utf8.substr(0, open))) {
      std::string comment = utf8.substr(open + 2, utf8.size() - open - 3);
      return name + ": " + EncodedWords(comment) + " <" + utf8.substr(0, open) + ">";
    }
    // An address itself of 8-bit text has no encoded form; it stays.
    return name + ": " + utf8;
  }
  return name + ": " + EncodedWords(utf8);
}

}  // namespace

std::string EncodedWords(std::string_view utf8, std::string_view separator) {
  std::string out;
  size_t pos = 0;
  while (pos < utf8.size()) {
    // Each chunk is encoded on its own, so a word can be decoded without its neighbours. Two-byte
    // characters fill 44 of the 45 bytes, as a 23rd would be split.
    std::string_view chunk = CutOnCharacter(utf8.substr(pos), kWordBytes, kUtf8);
    // When no whole character can be cut off, one byte is taken, or the loop would never advance.
    if (chunk.empty()) chunk = utf8.substr(pos, 1);
    if (!out.empty()) out += separator;
    out += "=?UTF-8?B?" + Base64Text(chunk) + "?=";
    pos += chunk.size();
  }
  return out;
}

std::string QuotedPrintable(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  size_t pos = 0;
  // The "<=" gives a text that ends with CR one more, empty line, which ends the loop. So a final
  // CR is kept and none is added where it was missing.
  while (pos <= text.size()) {
    size_t end = text.find('\r', pos);
    bool last = end == std::string_view::npos;
    std::string_view line = text.substr(pos, last ? std::string_view::npos : end - pos);
    std::string encoded;
    size_t column = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(line[i]);
      bool at_end = i + 1 == line.size();
      std::string piece;
      // A blank or tab at the end of a line is escaped because transport may drop it. Before a
      // soft break it needs no escape, as the "=" follows it.
      if (c == '=' || c >= 0x80 || (c < 32 && c != '\t') || ((c == ' ' || c == '\t') && at_end)) {
        piece = {'=', kHex[c >> 4], kHex[c & 15]};
      } else {
        piece = std::string(1, static_cast<char>(c));
      }
      // Room for a soft break "=" at the end of the line.
      if (column + piece.size() > kQpLine - 1) {
        encoded += "=\r";
        column = 0;
      }
      encoded += piece;
      column += piece.size();
    }
    out += encoded;
    if (last) break;
    out += "\r";
    pos = end + 1;
  }
  return out;
}

std::string ConvertForFtn(GatewayMessage& message, const CharsetSettings& settings,
                          std::string_view key, std::string_view other, size_t subject_max) {
  if (!message.decoded_text) return {};
  // Cleared before the 7-bit return below, so such a message counts as converted too.
  message.decoded_text = false;
  FtnCharsetChoice choice = settings.FtnFor(key, other);
  std::string target = choice.charset;
  const std::string& came = message.internet_charset;
  // ASCII cannot hold the 8-bit text that gets past the check below, so the configured charset
  // stays in force for it.
  if (choice.pass_through && !came.empty() && came != "ASCII") target = came;
  bool eight_bit = !IsSevenBit(message.subject.str()) || !IsSevenBit(message.decoded_subject) ||
                   !IsSevenBit(message.from_name.str()) || !IsSevenBit(message.to_name.str()) ||
                   !IsSevenBit(message.header_buffer.view()) ||
                   !IsSevenBit(message.body_buffer.view());
  if (!eight_bit) return {};
  // The subject from its whole decoded text, unless a router changed it.
  std::string_view cut = message.decoded_subject;
  cut = CutOnCharacter(cut, decltype(message.subject)::kMax, kUtf8);
  // Equality with the cut text means the field still holds the subject as decoded. Converting the
  // whole one saves more of it: 80 Cyrillic letters take 160 bytes in UTF-8, of which a 100-byte
  // field holds 50 letters, but 80 bytes in CP866.
  if (!message.decoded_subject.empty() && message.subject.str() == cut) {
    std::string subject = ConvertText(message.decoded_subject, kUtf8, target);
    message.subject = std::string(CutOnCharacter(subject, subject_max, target));
  } else {
    ConvertField(message.subject, kUtf8, target, subject_max);
  }
  ConvertField(message.from_name, kUtf8, target);
  ConvertField(message.to_name, kUtf8, target);
  ConvertBuffer(message.header_buffer, kUtf8, target);
  ConvertBuffer(message.body_buffer, kUtf8, target);
  message.ftn_charset = target;
  message.chrs_kludge = ChrsText(target);
  return message.chrs_kludge;
}

void LabelForInternet(GatewayMessage& message, const CharsetSettings& settings,
                      std::string_view key, bool mail) {
  if (IsSevenBit(message.header_buffer.view()) && IsSevenBit(message.body_buffer.view())) return;
  // Text decoded from the Internet (a reply that quotes it) is UTF-8.
  std::string from = message.decoded_text          ? std::string(kUtf8)
                     : message.ftn_charset.empty() ? settings.FtnFor(key).charset
                                                   : message.ftn_charset;
  std::string header;
  std::string_view text = message.header_buffer.view();
  size_t pos = 0;
  while (pos < text.size()) {
    // LF and CR both end a line and are written back as found; a CR LF pair passes as a line and
    // an empty line.
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // A last line without an end gets LF, so that the MIME lines start on a line of their own.
    char line_end = end < text.size() ? text[end] : '\n';
    header += IsSevenBit(line) ? std::string(line) : LabelledLine(line, from);
    header.push_back(line_end);
    pos = end + 1;
  }
  // With files the UUCP writer makes the MIME form; its text part takes
  // the label.
  const bool files = !message.attachments.empty();
  const size_t limit = message.body_buffer.limit();
  std::string body = ConvertText(message.body_buffer.view(), from, kUtf8);
  std::string label(kUtf8);
  if (body.size() > limit) {
    // A text that would not fit as UTF-8 leaves in its own charset,
    // labelled: nothing of it is cut.
    body = std::string(message.body_buffer.view());
    // The header keeps its UTF-8 words, since an encoded word names its own charset.
    label = MimeCharsetName(from);
  }
  bool quoted = mail && !files && settings.quoted_printable();
  if (quoted) {
    std::string encoded = QuotedPrintable(body);
    // One 8-bit byte grows to three characters, so the encoded body can pass the limit; then the
    // unencoded one leaves as 8bit.
    quoted = encoded.size() <= limit;
    if (quoted) body = std::move(encoded);
  }
  if (files) {
    message.text_part_charset = label;
  } else {
    header += "MIME-Version: 1.0\nContent-Type: text/plain; charset=" + label + "\n";
    header += quoted ? "Content-Transfer-Encoding: quoted-printable\n"
                     : "Content-Transfer-Encoding: 8bit\n";
  }
  // Assigned last, because text is a view into this buffer while the loop reads it.
  message.header_buffer.Assign(header);
  message.body_buffer.Assign(body);
}

std::string LabelTextPart(std::string_view part_header, std::string_view charset) {
  std::string text(part_header);
  if (charset.empty()) return text;
  constexpr std::string_view kAscii = "charset=US-ASCII\n";
  // The match includes the LF, so the charset must end its line; otherwise the header is returned
  // unchanged.
  size_t at = text.find(kAscii);
  if (at == std::string::npos) return text;
  return text.replace(at, kAscii.size(),
                      "charset=" + std::string(charset) + "\nContent-Transfer-Encoding: 8bit\n");
}

}  // namespace zk
