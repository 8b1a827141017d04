#include "gateway/message/charset_conversion.h"

#include <gtest/gtest.h>

#include <string>


namespace zk {
namespace {

TEST(ConvertForFtnTest, TargetCharsetPassThroughAndSubjectCut) {
  CharsetSettings settings;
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
  m.subject = std::string(70, 'a') + "\xC3\xBC";
  m.decoded_text = true;
  EXPECT_EQ(ConvertForFtn(m, settings, "2:250/40", "", 71), "CHRS: UTF-8 4");
  EXPECT_EQ(m.subject.str(), std::string(70, 'a'));
  // 7-bit text gets no kludge and stays as it is.
  GatewayMessage plain;
  plain.body_buffer.Assign("plain\r");
  plain.decoded_text = true;
  EXPECT_EQ(ConvertForFtn(plain, settings, "2:250/10", "", 71), "");
  EXPECT_EQ(plain.body_buffer.view(), "plain\r");
}

}  // namespace
}  // namespace zk
