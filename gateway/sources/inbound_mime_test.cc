/*
 * Checks how attachment names are cleaned and how a multipart message is decoded against real
 * files in a temporary directory. One message goes through DecodeInbound three times: with files
 * wanted, without them, and with an attach path that cannot be used. The last two must leave the
 * message as it came.
 */
#include "gateway/sources/inbound_mime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/files.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::ReadText;
using testing::TempDir;

TEST(SafeAttachNameTest, NamesFromOutsideStayInTheirDirectory) {
  struct Case {
    const char* name;
    const char* want;
  };
  // In the non-ASCII case four bytes give four underscores. Its literal is split because the "e"
  // would otherwise be read as part of the hex escape before it.
  const Case cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../etc/passwd", "passwd"},
      {"C:\\DOS\\evil.bat", "evil.bat"},
      {".profile", "profile"},
      {"a b;rm -rf *.pdf", "a_b_rm_-rf__.pdf"},
      {"Gr\xC3\xBC\xC3\x9F"
       "e.txt",
       "Gr____e.txt"},
      {"", "part3.bin"},
      {"..", "part3.bin"},
  };
  // The index 3 shows only in names with nothing usable left, as "part3.bin".
  for (const Case& c : cases) EXPECT_EQ(SafeAttachName(c.name, 3), c.want) << c.name;
  std::string long_name = std::string(100, 'x') + ".pdf";
  std::string safe = SafeAttachName(long_name, 1);
  // 104 characters go in; the extension takes 4 of the 64 allowed, so it starts at position 60.
  EXPECT_EQ(safe.size(), 64u);
  EXPECT_EQ(safe.substr(60), ".pdf");
}

// A multipart message with parts of the same name and a hostile name.
constexpr char kHeader[] =
    "From: a@b.example\rSubject: =?utf-8?q?Gr=C3=BC=C3=9Fe?=\r"
    "MIME-Version: 1.0\rContent-Type: multipart/mixed; boundary=b\r";
// Once the path is dropped, the two file names differ only in case, which forces the renaming
// checked below.
constexpr char kBody[] =
    "--b\rContent-Type: text/plain; charset=utf-8\r\rHallo\r"
    "--b\rContent-Type: application/pdf; name=\"../x.pdf\"\rContent-Transfer-Encoding: base64\r\r"
    "QUFB\r"
    "--b\rContent-Type: application/pdf; name=\"X.PDF\"\rContent-Transfer-Encoding: base64\r\r"
    "QkJC\r--b--\r";

TEST(DecodeInboundTest, FilesGoIntoANewAttachDirectoryUnderSafeNames) {
  TempDir dir;
  GatewayConfig config;
  config.attach_dir = dir.path() + "/attach/";
  MakePath(config.attach_dir);
  GatewayMessage m;
  m.header_buffer.Assign(kHeader);
  // The null log is an empty function, which DecodeInbound tests before each call.
  DecodedInbound d = DecodeInbound(config, m, kBody, "CP1252", true, nullptr);
  ASSERT_TRUE(d.decoded);
  EXPECT_EQ(d.body, "Hallo");
  EXPECT_EQ(m.subject.str(),
            "Gr\xC3\xBC\xC3\x9F"
            "e");
  EXPECT_TRUE(m.decoded_text);
  EXPECT_TRUE(m.attachments_decoded);
  // An assertion that stops the test, since the file checks below build their paths on this
  // directory.
  ASSERT_EQ(d.attach_dir.substr(0, config.attach_dir.size()), config.attach_dir);
  EXPECT_EQ(m.attachments.str(), d.attach_dir + "*");
  EXPECT_EQ(ReadText(d.attach_dir + "x.pdf"), "AAA");
  // The later part gets the number and keeps its own capitals.
  EXPECT_EQ(ReadText(d.attach_dir + "2_X.PDF"), "BBB");
  // Two files for three parts: the text part is returned as the body and not stored.
  EXPECT_EQ(FindFiles(d.attach_dir + "*").size(), 2u);
  // The MIME fields are gone from the header the FTN side sees.
  EXPECT_EQ(m.header_buffer.view(),
            "From: a@b.example\rSubject: Gr\xC3\xBC\xC3\x9F"
            "e\r");

  // Without room for files (news) the message stays as it came.
  GatewayMessage news;
  news.header_buffer.Assign(kHeader);
  EXPECT_FALSE(DecodeInbound(config, news, kBody, "CP1252", false, nullptr).decoded);
  EXPECT_EQ(news.header_buffer.view(), kHeader);
  EXPECT_FALSE(news.decoded_text);

  // No attach directory to be had: as it came, logged.
  config.attach_dir = dir.path() + "/file";
  // A plain file stands where the attach directory should be, so no directory can be made beneath
  // it.
  testing::WriteText(config.attach_dir, "x");
  config.attach_dir += "/";
  std::vector<std::string> lines;
  GatewayMessage blocked;
  blocked.header_buffer.Assign(kHeader);
  EXPECT_FALSE(DecodeInbound(config, blocked, kBody, "CP1252", true, [&](char, std::string_view t) {
                 lines.emplace_back(t);
               }).decoded);
  EXPECT_TRUE(blocked.attachments.empty());
  // Without a directory no file is tried, so the failure is logged once and not once per part.
  EXPECT_EQ(lines.size(), 1u);
}

}  // namespace
}  // namespace zk
