/*
 * Checks the conversions byte for byte, from the encoders up to whole messages in both directions.
 * FillOutbound prepares the outgoing messages, and CharsetSettings is filled through Parse, where
 * later calls add to the earlier lines. Non-ASCII text is written as hex escapes. A literal is
 * split where a hex digit such as "e" follows an escape, because the escape would otherwise take
 * it in.
 */
#include "gateway/message/charset_conversion.h"

#include <gtest/gtest.h>

#include <string>

#include "gateway/message/mime_decode.h"

namespace zk {
namespace {

TEST(EncodedWordsTest, WholeCharactersInShortWords) {
  EXPECT_EQ(EncodedWords("Gr\xC3\xBC\xC3\x9F"
                         "e"),
            "=?UTF-8?B?R3LDvMOfZQ==?=");
  // 30 two-byte characters: 60 bytes, more than one word holds.
  std::string long_text;
  // The Cyrillic capital Pe, two bytes in UTF-8.
  for (int i = 0; i < 30; ++i) long_text += "\xD0\x9F";
  std::string words = EncodedWords(long_text, " ");
  // Base64 has no blank, so the first one found is the separator.
  size_t blank = words.find(' ');
  ASSERT_NE(blank, std::string::npos);
  EXPECT_LE(blank, 75u);
  // The first word holds 22 characters (44 bytes), not half of a 23rd.
  std::string first = words.substr(10, blank - 12);
  EXPECT_EQ(DecodeBase64(first), long_text.substr(0, 44));
  // Skips the blank and the ten characters of "=?UTF-8?B?"; the 13 also counts the closing "?=".
  // The 16 bytes left over must be in this word.
  EXPECT_EQ(DecodeBase64(words.substr(blank + 11, words.size() - blank - 13)),
            long_text.substr(44));
}

TEST(QuotedPrintableTest, LinesAndEscapes) {
  // The blank before the CR becomes "=20", while the CR itself stays a line end.
  EXPECT_EQ(QuotedPrintable("a=b\xC3\xBC\rend \r"), "a=3Db=C3=BC\rend=20\r");
  std::string line(100, 'x');
  std::string qp = QuotedPrintable(line);
  // 75 characters and the "=" make the full 76. The break adds two bytes, hence 102 below.
  EXPECT_EQ(qp.substr(75, 2), "=\r");
  EXPECT_EQ(qp.size(), 102u);
}

// The message of the FTN side as a router has it: header lines with LF.
void FillOutbound(GatewayMessage& m, std::string_view subject, std::string_view body) {
  // Clearing lets a test use one message several times: an ftn_charset left from an earlier step
  // would take precedence over the link's charset.
  m.Clear();
  m.header_buffer.Assign("From zelkora!sam  date\nFrom: sam@z.example (Sam M\x81ller)\nSubject: " +
                         std::string(subject) + "\nTo: a@b.example\n");
  m.body_buffer.Assign(body);
}

TEST(LabelForInternetTest, EightBitTextLeavesAsUtf8) {
  CharsetSettings settings;
  settings.Parse("ftn 2:250/10 CP866\n");
  GatewayMessage m;
  FillOutbound(m,
               "Gr\x81\xE1"
               "e",
               "Gr\x81\xE1"
               "e\r");
  // Set after FillOutbound, which clears the message. In CP437 0x81 is u umlaut and 0xE1 is sharp
  // s.
  m.ftn_charset = "CP437";
  LabelForInternet(m, settings, "", true);
  // The first line and "To:" are 7-bit and pass unchanged; in "From:" the comment moves in front
  // of the address.
  EXPECT_EQ(m.header_buffer.view(),
            "From zelkora!sam  date\n"
            "From: =?UTF-8?B?U2FtIE3DvGxsZXI=?= <sam@z.example>\n"
            "Subject: =?UTF-8?B?R3LDvMOfZQ==?=\n"
            "To: a@b.example\n"
            "MIME-Version: 1.0\nContent-Type: text/plain; charset=UTF-8\n"
            "Content-Transfer-Encoding: 8bit\n");
  EXPECT_EQ(m.body_buffer.view(),
            "Gr\xC3\xBC\xC3\x9F"
            "e\r");

  // Without a CHRS kludge the link's charset counts.
  FillOutbound(m, "x", "\x8F\xE0\xA8\r");
  LabelForInternet(m, settings, "2:250/10", false);
  EXPECT_EQ(m.body_buffer.view(), "\xD0\x9F\xD1\x80\xD0\xB8\r");

  settings.Parse("mail-transfer quoted-printable\n");
  FillOutbound(m, "x", "\x8F\r");
  // With neither ftn_charset nor a link the default CP437 applies, where 0x8F is A with a ring, C3
  // 85 in UTF-8.
  LabelForInternet(m, settings, "", true);
  EXPECT_NE(m.header_buffer.view().find("Content-Transfer-Encoding: quoted-printable\n"),
            std::string_view::npos);
  EXPECT_EQ(m.body_buffer.view(), "=C3=85\r");
}

TEST(LabelForInternetTest, DecodedInternetTextIsAlreadyUtf8) {
  CharsetSettings settings;
  GatewayMessage m;
  FillOutbound(m, "x", "M\xC3\xBCnchen\r");
  // Without the flag the two bytes of the umlaut would be read as two FTN characters and converted
  // again.
  m.decoded_text = true;
  LabelForInternet(m, settings, "", true);
  EXPECT_EQ(m.body_buffer.view(), "M\xC3\xBCnchen\r");
}

TEST(LabelForInternetTest, SevenBitAndAttachmentsStayAsTheyAre) {
  CharsetSettings settings;
  GatewayMessage m;
  FillOutbound(m, "Hello", "Hello\r");
  // Replaces the header from FillOutbound, whose "From:" line has an 8-bit byte; that alone would
  // bring in the MIME lines.
  m.header_buffer.Assign("From: sam@z.example (Sam)\nSubject: Hello\n");
  LabelForInternet(m, settings, "", true);
  EXPECT_EQ(m.header_buffer.view(), "From: sam@z.example (Sam)\nSubject: Hello\n");
  EXPECT_EQ(m.body_buffer.view(), "Hello\r");
}

TEST(LabelForInternetTest, WithFilesTheTextPartTakesTheLabel) {
  CharsetSettings settings;
  // Quoted-printable is asked for, yet the body below stays 8-bit, because attachments rule it
  // out.
  settings.Parse("mail-transfer quoted-printable\n");
  GatewayMessage m;
  FillOutbound(m,
               "Gr\x81\xE1"
               "e",
               "\x81\r");
  m.attachments = "/tmp/file";
  LabelForInternet(m, settings, "", true);
  EXPECT_EQ(m.body_buffer.view(), "\xC3\xBC\r");
  EXPECT_EQ(m.text_part_charset, "UTF-8");
  EXPECT_NE(m.header_buffer.view().find("Subject: =?UTF-8?B?R3LDvMOfZQ==?=\n"),
            std::string_view::npos);
  EXPECT_EQ(m.header_buffer.view().find("MIME-Version"), std::string_view::npos);
  // The label found above is what goes into the part header; an empty one leaves the header as it
  // is.
  EXPECT_EQ(LabelTextPart("--B\nContent-Type: text/plain; charset=US-ASCII\n", "UTF-8"),
            "--B\nContent-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n");
  EXPECT_EQ(LabelTextPart("--B\nContent-Type: text/plain; charset=US-ASCII\n", ""),
            "--B\nContent-Type: text/plain; charset=US-ASCII\n");
}

TEST(LabelForInternetTest, TooLongForUtf8StaysInItsCharset) {
  CharsetSettings settings;
  GatewayMessage m;
  // Each byte becomes two in UTF-8, and 80000 bytes exceed the limit of the body.
  FillOutbound(m, "x", std::string(40000, '\x81'));
  m.ftn_charset = "CP437";
  LabelForInternet(m, settings, "", true);
  EXPECT_EQ(m.body_buffer.view(), std::string(40000, '\x81'));
  // The label is the MIME name of the charset, not the FTN name CP437.
  EXPECT_NE(m.header_buffer.view().find("charset=IBM437\n"), std::string_view::npos);
}

TEST(ConvertForFtnTest, TargetCharsetPassThroughAndSubjectCut) {
  CharsetSettings settings;
  // 2:250/1 has no line here, so the first case gets the default charset.
  settings.Parse("ftn 2:250/10 CP866\nftn 2:250/20 CP437 pass\n");
  struct Case {
    const char* link;
    const char* came;  // the charset the text was written in
    const char* want_body;
    const char* want_chrs;
  };
  const Case cases[] = {
      // What the target lacks is transliterated (Cyrillic to Latin).
      {"2:250/1", "UTF-8", "M\x81nchen P", "CHRS: CP437 2"},
      {"2:250/10", "UTF-8", "M?nchen \x8F", "CHRS: CP866 2"},
      {"2:250/20", "ISO-8859-1", "M\xFCnchen P", "CHRS: LATIN-1 2"},
  };
  for (const Case& c : cases) {
    GatewayMessage m;
    m.body_buffer.Assign("M\xC3\xBCnchen \xD0\x9F");
    m.subject = "x";
    m.decoded_text = true;
    m.internet_charset = c.came;
    EXPECT_EQ(ConvertForFtn(m, settings, c.link, "", 71), c.want_chrs) << c.link;
    EXPECT_EQ(m.body_buffer.view(), c.want_body) << c.link;
    EXPECT_EQ(m.chrs_kludge, c.want_chrs);
    // Once only.
    EXPECT_EQ(ConvertForFtn(m, settings, c.link, "", 71), "");
    EXPECT_EQ(m.body_buffer.view(), c.want_body);
  }
  // UTF-8 on the FTN side: the subject is cut before a character, not in it.
  settings.Parse("ftn 2:250/40 UTF-8\n");
  GatewayMessage m;
  // 72 bytes, so a cut at 71 would split the last character; it goes as a whole. decoded_subject
  // is empty here, so the field itself is converted.
  m.subject = std::string(70, 'a') + "\xC3\xBC";
  m.decoded_text = true;
  EXPECT_EQ(ConvertForFtn(m, settings, "2:250/40", "", 71), "CHRS: UTF-8 4");
  EXPECT_EQ(m.subject.str(), std::string(70, 'a'));
  // A long decoded subject: more of it fits in a single-byte charset than
  // the UTF-8 field holds, and it is cut on a character in UTF-8.
  std::string cyrillic;
  for (int i = 0; i < 80; ++i) cyrillic += "\xD0\x9F";
  settings.Parse("ftn 2:250/41 CP866\n");
  // 71 is odd, so UTF-8 keeps 35 letters in 70 bytes, while CP866 keeps 71 letters, more than the
  // 50 in the field. The second link still has its charset from the earlier Parse.
  for (const char* link : {"2:250/41", "2:250/40"}) {
    GatewayMessage s;
    s.decoded_subject = cyrillic;
    s.subject = cyrillic;  // cut to 100 bytes: 50 characters
    s.decoded_text = true;
    ConvertForFtn(s, settings, link, "", 71);
    bool utf8 = std::string(link) == "2:250/40";
    EXPECT_EQ(s.subject.str(), utf8 ? cyrillic.substr(0, 70) : std::string(71, '\x8F')) << link;
  }
  // 7-bit text gets no kludge and stays as it is.
  GatewayMessage plain;
  plain.body_buffer.Assign("plain\r");
  plain.decoded_text = true;
  EXPECT_EQ(ConvertForFtn(plain, settings, "2:250/10", "", 71), "");
  EXPECT_EQ(plain.body_buffer.view(), "plain\r");
}

}  // namespace
}  // namespace zk
