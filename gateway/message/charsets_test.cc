/*
 * Checks charset names, kludge reading, conversion, the 7-bit test, cutting and the settings
 * parser against literal bytes. Expected results are spelled as hex escapes, so they do not depend
 * on the encoding of the source. The settings tests parse text directly into local objects and
 * leave the process-wide copy and the file alone. The conversion cases need an iconv that knows
 * the named charsets and can transliterate.
 */
#include "gateway/message/charsets.h"

#include <gtest/gtest.h>

#include <string>

#include "gateway/message/charset_settings.h"

namespace zk {
namespace {

TEST(CharsetNameTest, FtnAndMimeNames) {
  struct Case {
    const char* name;
    const char* iconv;
    const char* chrs;
  };
  // Several spellings lead to one iconv name, and the CHRS text is built from that name, which is
  // why "IBMPC" comes back as "CP437" and "iso-8859-1" as "LATIN-1".
  const Case cases[] = {
      {"CP437", "CP437", "CHRS: CP437 2"},
      {"IBMPC", "CP437", "CHRS: CP437 2"},
      {"cp866", "CP866", "CHRS: CP866 2"},
      {"LATIN-1", "ISO-8859-1", "CHRS: LATIN-1 2"},
      {"iso-8859-1", "ISO-8859-1", "CHRS: LATIN-1 2"},
      {"utf-8", "UTF-8", "CHRS: UTF-8 4"},
      {"koi8-r", "KOI8-R", "CHRS: KOI8-R 2"},
      {"windows-1252", "CP1252", "CHRS: CP1252 2"},
      {"us-ascii", "ASCII", "CHRS: ASCII 1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CharsetName(c.name), c.iconv) << c.name;
    EXPECT_EQ(ChrsText(CharsetName(c.name)), c.chrs) << c.name;
  }
  EXPECT_EQ(CharsetName("no-such-set"), "");
  // iconv options are no part of a name.
  EXPECT_EQ(CharsetName("CP437//TRANSLIT"), "");
  EXPECT_EQ(CharsetName(""), "");
}

TEST(ChrsOfTextTest, FirstChrsKludge) {
  // The literal is split after \x01 because a hex escape takes in every hex digit that follows,
  // and the C of CHRS is one. The M of MSGID is not, so no split is needed there.
  EXPECT_EQ(ChrsOfText("\x01MSGID: 1:2/3 1\r\x01"
                       "CHRS: CP866 2\rtext\r"),
            "CP866");
  EXPECT_EQ(ChrsOfText("\x01"
                       "CHARSET: LATIN-1\r"),
            "ISO-8859-1");
  EXPECT_EQ(ChrsOfText("CHRS: CP866 2\r"), "");  // not a kludge
  // A proper kludge naming an unknown charset gives the same empty result as no kludge.
  EXPECT_EQ(ChrsOfText("\x01"
                       "CHRS: NOSUCH 2\r"),
            "");
}

TEST(ConvertTextTest, ReplacementsAreReadable) {
  struct Case {
    std::string text, from, to, want;
  };
  // The cases reach each way through ConvertText: direct hits, transliteration, "?" for characters
  // and for invalid bytes, the way back to UTF-8, and 7-bit text returned untouched.
  const Case cases[] = {
      {"Gr\xC3\xBC\xC3\x9F"
       "e",
       "UTF-8", "CP437",
       "Gr\x81\xE1"
       "e"},
      {"\xD0\x9F\xD1\x80\xD0\xB8", "UTF-8", "CP866", "\x8F\xE0\xA8"},
      {"20\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D", "UTF-8", "CP437", "20EUR \"q\""},
      // Nothing like it in the target: a question mark, never nothing.
      {"a\xE4\xB8\xAD"
       "b",
       "UTF-8", "CP437", "a?b"},
      {"\xD0\x9F\xD1\x80", "UTF-8", "CP437", "Pr"},
      // Bytes that are not UTF-8 at all.
      {"a\xFF"
       "b",
       "UTF-8", "CP437", "a?b"},
      {"\x8F\xE0\xA8", "CP866", "UTF-8", "\xD0\x9F\xD1\x80\xD0\xB8"},
      {"plain", "CP866", "UTF-8", "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(ConvertText(c.text, c.from, c.to), c.want) << c.text;
}

TEST(IsSevenBitTest, OneHighByteAnywhere) {
  EXPECT_TRUE(IsSevenBit(""));
  // Begins with a NUL, so the length must be passed below; built from the pointer alone, the
  // string would be empty.
  const char kLow[] = "\0\x7F\x01 plain text longer than a word";
  EXPECT_TRUE(IsSevenBit(std::string(kLow, sizeof kLow - 1)));
  // Sizes around the eight-byte step: 7 uses only the byte loop, 8 only the word loop, 9 both, and
  // 23 two words and seven single bytes.
  for (size_t size : {1, 7, 8, 9, 16, 23}) {
    for (size_t at = 0; at < size; ++at) {
      for (char high : {'\x80', '\xFF', '\xE4'}) {
        // 0x7F has every bit set but the top one, so only the planted byte can make the test fail.
        std::string t(size, '\x7F');
        t[at] = high;
        EXPECT_FALSE(IsSevenBit(t)) << size << " " << at;
      }
    }
    EXPECT_TRUE(IsSevenBit(std::string(size, '\x7F'))) << size;
  }
}

TEST(CutOnCharacterTest, NeverHalfACharacter) {
  // Seven bytes: two letters, a two-byte character at 2 and a three-byte one at 4. A limit of 6
  // falls on the last byte of the latter and goes back to 4.
  std::string text = "ab\xC3\xBC\xE2\x82\xAC";
  EXPECT_EQ(CutOnCharacter(text, 3, "UTF-8"), "ab");
  EXPECT_EQ(CutOnCharacter(text, 4, "UTF-8"), "ab\xC3\xBC");
  EXPECT_EQ(CutOnCharacter(text, 6, "UTF-8"), "ab\xC3\xBC");
  EXPECT_EQ(CutOnCharacter(text, 7, "UTF-8"), text);
  // The same limit as in the first case, but each byte is a character here, so the cut stays at 3.
  EXPECT_EQ(CutOnCharacter(text, 3, "CP437"), "ab\xC3");
}

TEST(CharsetSettingsTest, LinksGroupsAndDefaults) {
  CharsetSettings s;
  std::string problems;
  s.Parse(
      "; comment\r\n"
      "ftn 2:250/10 CP866\n"
      "ftn 2:250/20 LATIN-1 pass\n"
      "fallback windows-1251\n"
      "fallback relcom.talk KOI8-R  # Russian group\n"
      "mail-transfer quoted-printable\n"
      "ftn 2:250/30 NOSUCH\n"
      "nonsense here\n",
      &problems);
  EXPECT_EQ(s.FtnFor("2:250/10").charset, "CP866");
  EXPECT_FALSE(s.FtnFor("2:250/10").pass_through);
  EXPECT_TRUE(s.FtnFor("2:250/20").pass_through);
  // The refused line stored nothing for this link, so the default answers.
  EXPECT_EQ(s.FtnFor("2:250/30").charset, "CP437");
  EXPECT_EQ(s.FtnFor("", "2:250/10").charset, "CP866");
  EXPECT_EQ(s.FallbackFor("Relcom.Talk"), "KOI8-R");
  // The first key has no entry and the second one does; the general fallback, set to CP1251 above,
  // must not win before it.
  EXPECT_EQ(s.FallbackFor("uuhost", "relcom.talk"), "KOI8-R");
  EXPECT_EQ(s.FallbackFor("other"), "CP1251");
  EXPECT_TRUE(s.quoted_printable());
  EXPECT_NE(problems.find("line 7: unknown charset NOSUCH"), std::string::npos) << problems;
  EXPECT_NE(problems.find("line 8: not understood"), std::string::npos) << problems;

  // Never parsed, so it shows the built-in defaults.
  CharsetSettings none;
  EXPECT_EQ(none.FtnFor("2:250/10").charset, "CP437");
  EXPECT_EQ(none.FallbackFor("any"), "CP1252");
  EXPECT_FALSE(none.quoted_printable());
}

}  // namespace
}  // namespace zk
