#include "gateway/message/mime_decode.h"

#include <gtest/gtest.h>

#include <string>

namespace zk {
namespace {

TEST(DecodeHeaderTextTest, EncodedWordsOfManyCharsets) {
  struct Case {
    const char* value;
    const char* fallback;
    std::string want;  // UTF-8
  };
  const Case cases[] = {
      {"=?UTF-8?Q?Gr=C3=BC=C3=9Fe_from_the_Internet?=", "",
       "Gr\xC3\xBC\xC3\x9F"
       "e from the Internet"},
      {"=?iso-8859-1?q?Caf=E9?= au lait", "", "Caf\xC3\xA9 au lait"},
      {"=?KOI8-R?B?8NLJ18XU?=", "", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      // Blanks between two words go, and a word may be cut in two.
      {"=?utf-8?b?R3LDvA==?= \r\n =?utf-8?b?w59l?=", "",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
      // Blanks between a word and text stay.
      {"Re: =?utf-8?q?M=C3=BCnchen?= today", "", "Re: M\xC3\xBCnchen today"},
      // Not a word: a blank inside, an unknown encoding.
      {"=?utf-8?q?a b?=", "", "=?utf-8?q?a b?="},
      {"=?utf-8?x?abc?=", "", "=?utf-8?x?abc?="},
      // Raw 8-bit text from an old client: UTF-8 when valid, else the fallback.
      {"Gr\xC3\xBC\xC3\x9F"
       "e",
       "KOI8-R",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
      {"\xF0\xD2\xC9\xD7\xC5\xD4", "KOI8-R", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {"\x80 5", "CP1252", "\xE2\x82\xAC 5"},
      // A word cut off by a line limit goes; text that only looks alike stays.
      {"=?utf-8?q?abc?= =?utf-8?q?de", "", "abc"},
      {"Plain =? not a word", "", "Plain =? not a word"},
      {"a=?b?c", "", "a=?b?c"},
      // An unknown charset keeps the bytes it can.
      {"=?x-unknown?q?abc?=", "", "abc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeHeaderText(c.value, c.fallback), c.want) << c.value;
  }
}

TEST(HeaderParameterTest, QuotedPlainAndRfc2231) {
  EXPECT_EQ(HeaderParameter("text/plain; charset=\"utf-8\"", "charset"), "utf-8");
  EXPECT_EQ(HeaderParameter("text/plain; format=flowed; charset=koi8-r", "CHARSET"), "koi8-r");
  EXPECT_EQ(HeaderParameter("attachment; filename=\"a \\\"b\\\".pdf\"", "filename"), "a \"b\".pdf");
  EXPECT_EQ(HeaderParameter("attachment; filename*=utf-8''Gr%C3%BC%C3%9Fe.pdf", "filename"),
            "Gr\xC3\xBC\xC3\x9F"
            "e.pdf");
  EXPECT_EQ(HeaderParameter("attachment; filename*0=\"long\"; filename*1=\"name.pdf\"", "filename"),
            "longname.pdf");
  EXPECT_EQ(HeaderParameter("multipart/mixed; boundary=\"==b==\"", "boundary"), "==b==");
  EXPECT_EQ(HeaderParameter("text/plain", "charset"), "");
}

TEST(TransferDecodingTest, QuotedPrintableAndBase64) {
  EXPECT_EQ(DecodeQuotedPrintable("Gr=C3=BC=\r\n=C3=9Fe  \r\nnext=3D1\r\n"),
            "Gr\xC3\xBC\xC3\x9F"
            "e\nnext=1\n");
  // A damaged escape is text.
  EXPECT_EQ(DecodeQuotedPrintable("a=ZZb=4"), "a=ZZb=4");
  EXPECT_EQ(DecodeBase64("SGVs\r\nbG8=\r\n"), "Hello");
  EXPECT_EQ(DecodeBase64("AAEC/w=="), std::string("\x00\x01\x02\xFF", 4));
  EXPECT_EQ(DecodeBase64("S G V s b G 8 *"), "Hello");
}

TEST(NeedsMimeDecodingTest, PlainSevenBitTextIsLeftAlone) {
  EXPECT_FALSE(NeedsMimeDecoding("From: a@b\rSubject: Hi\r", "Hello\r"));
  EXPECT_FALSE(NeedsMimeDecoding("Content-Type: text/plain; charset=us-ascii\r", "Hello\r"));
  EXPECT_TRUE(NeedsMimeDecoding("Subject: =?utf-8?q?x?=\r", "Hello\r"));
  EXPECT_TRUE(NeedsMimeDecoding("Content-Transfer-Encoding: base64\r", "SGk=\r"));
  // The field name with blanks before its colon, and a name that only
  // ends like it.
  EXPECT_TRUE(NeedsMimeDecoding("content-transfer-encoding \t: base64\r", "SGk=\r"));
  EXPECT_FALSE(NeedsMimeDecoding("X-Content-Transfer-Encoding: base64\r", "SGk=\r"));
  EXPECT_TRUE(NeedsMimeDecoding("Content-Type: multipart/mixed; boundary=x\r", "--x\r"));
  EXPECT_TRUE(NeedsMimeDecoding("Subject: x\r",
                                "Gr\xFC\xDF"
                                "e\r"));
}

TEST(NeedsMimeDecodingTest, FieldsAsTheDecoderReadsThem) {
  struct Row {
    const char* header;
    bool want;
  } rows[] = {
      {" content-type : TEXT/PLAIN\r\n", false},
      {"CONTENT-TYPE:\r\tmultipart/mixed; boundary=x\r", true},        // folded value
      {"Content-Type: text/plain\rContent-Type: text/html\r", false},  // the first one counts
      {"Content-Type: text/html\rContent-Type: text/plain\r", true},
      {"Content-Type:\r", false},  // empty: plain text
      {"Content-Transfer-Encoding:\r Quoted-Printable \r", true},
      {"Content-Transfer-Encoding: 8bit\rX: y\r", false},
      {"Subject: a\r =?utf-8?q?x?=\r", true},     // in a continuation
      {"no colon here\r =?utf-8?q?x?=\r", true},  // joined to a line without a name
      {"X=?y: plain\r", false},                   // only values are decoded
      {"no colon =?here\r", false},
      {"Subject: a\r\rContent-Type: text/html\r", true},  // a blank line ends nothing here
      {"Content-Type: text/html ; charset=x\r", true},
      {"Content-Typo: text/html\r", false},
  };
  for (const Row& r : rows) EXPECT_EQ(NeedsMimeDecoding(r.header, "Hi\r"), r.want) << r.header;
}

TEST(DecodeMimeBodyTest, AlternativeGivesThePlainTextOtherPartsFiles) {
  std::string header = "MIME-Version: 1.0\rContent-Type: multipart/mixed; boundary=\"outer\"\r";
  std::string body =
      "preamble\r--outer\rContent-Type: multipart/alternative; boundary=inner\r\r"
      "--inner\rContent-Type: text/html; charset=utf-8\r\r<p>html</p>\r"
      "--inner\rContent-Type: text/plain; charset=iso-8859-1\r"
      "Content-Transfer-Encoding: quoted-printable\r\rCaf=E9\r--inner--\r"
      "--outer\rContent-Type: application/pdf\rContent-Disposition: attachment; "
      "filename=\"r.pdf\"\rContent-Transfer-Encoding: base64\r\rJVBERi0=\r"
      "--outer\rContent-Type: image/png\rContent-Transfer-Encoding: base64\r\rAAE=\r"
      "--outer--\repilogue\r";
  DecodedBody d = DecodeMimeBody(header, body, "CP1252");
  // The line end before a delimiter belongs to the delimiter.
  EXPECT_EQ(d.text, "Caf\xC3\xA9");
  EXPECT_EQ(d.charset, "ISO-8859-1");
  ASSERT_EQ(d.files.size(), 2u);
  EXPECT_EQ(d.files[0].name, "r.pdf");
  EXPECT_EQ(d.files[0].data, "%PDF-");
  EXPECT_EQ(d.files[1].name, "part2.bin");
  EXPECT_EQ(d.files[1].data, std::string("\x00\x01", 2));
}

TEST(DecodeMimeBodyTest, DamagedMultipartsLoseNoText) {
  // No closing delimiter; a boundary that never comes; no boundary at all.
  DecodedBody open = DecodeMimeBody("Content-Type: multipart/mixed; boundary=b\r",
                                    "--b\rContent-Type: text/plain\r\rone\r", "");
  EXPECT_EQ(open.text, "one\r");
  DecodedBody none = DecodeMimeBody("Content-Type: multipart/mixed; boundary=b\r", "text\r", "");
  EXPECT_TRUE(none.text.empty());
  DecodedBody bare = DecodeMimeBody("Content-Type: multipart/mixed\r", "all of it\r", "");
  EXPECT_EQ(bare.text, "all of it\r");
  // 8-bit text without a charset: the fallback.
  DecodedBody old = DecodeMimeBody("Subject: x\r", "\xF0\xD2\xC9\r", "KOI8-R");
  EXPECT_EQ(old.text, "\xD0\x9F\xD1\x80\xD0\xB8\r");
  EXPECT_EQ(old.charset, "KOI8-R");
}

TEST(DecodeHeaderLinesTest, OnlyEncodedFieldsAreUnfolded) {
  std::string header =
      "From: =?utf-8?q?J=C3=BCrgen?= <j@x.example>\rTo: a@b\rSubject: =?utf-8?q?a?=\r"
      " =?utf-8?q?b?=\rMIME-Version: 1.0\rContent-Type: text/plain;\r charset=utf-8\r"
      "X-Long: one\r two\r";
  EXPECT_EQ(DecodeHeaderLines(header, ""),
            "From: J\xC3\xBCrgen <j@x.example>\rTo: a@b\rSubject: ab\rX-Long: one\r two\r");
  EXPECT_EQ(HeaderField(header, "SUBJECT"), "=?utf-8?q?a?= =?utf-8?q?b?=");
}

}  // namespace
}  // namespace zk
