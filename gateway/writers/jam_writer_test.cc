/*
 * Posts messages into real JAM bases below the setup's directory and checks the bytes that reach
 * the disk. A test takes the sample message from Mail(), changes what it needs, calls PostToJam
 * and releases the pool before it reads the files back through ReadJam, because the base stays
 * open between postings and its fixed header is written back on release. Within a test, the
 * postings share one message object, one pool and one base path. The cases run from a new base
 * through text limits, cache hits and attached files to writes that are cut short.
 */
#include "gateway/writers/jam_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/coding.h"
#include "common/crc32.h"
#include "common/jam_base.h"
#include "gateway/writers/ftn_test_setup.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::FtnTestSetup;
using testing::PathExists;
using testing::ReadBytes;
using testing::ReadText;
using testing::WriteText;

// One message of a base as a JAM reader sees it, read at the offsets of
// the format: the index entry, the 76-byte header at the entry's offset,
// the subfields after it and the text from ".jdt".
struct JamView {
  uint32_t name_crc = 0, header_offset = 0;
  uint32_t subfield_length = 0, msgid_crc = 0, reply_crc = 0, date_written = 0, date_received = 0,
           number = 0, attribute = 0, text_offset = 0, text_length = 0;
  std::vector<std::pair<uint16_t, std::string>> subfields;
  std::string text;
};

// Whatever cannot be read keeps its default, so a missing index entry or a header without its
// signature gives number 0 and fails the comparisons. An index entry takes 8 bytes: for index 1
// the name CRC sits at byte 8 and the header offset at byte 12.
JamView ReadJam(const std::string& base, uint32_t index) {
  JamView v;
  std::vector<uint8_t> jdx = ReadBytes(base + ".jdx");
  std::vector<uint8_t> jhr = ReadBytes(base + ".jhr");
  std::vector<uint8_t> jdt = ReadBytes(base + ".jdt");
  if (jdx.size() < (index + 1) * 8) return v;
  v.name_crc = GetU32LE(jdx, index * 8);
  v.header_offset = GetU32LE(jdx, index * 8 + 4);
  size_t h = v.header_offset;
  // The explicit length 4 keeps the signature's zero byte in the comparison; a plain literal would
  // end after "JAM".
  if (jhr.size() < h + 76 ||
      std::string(jhr.begin() + h, jhr.begin() + h + 4) != std::string("JAM\0", 4))
    return v;
  v.subfield_length = GetU32LE(jhr, h + 8);
  v.msgid_crc = GetU32LE(jhr, h + 16);
  v.reply_crc = GetU32LE(jhr, h + 20);
  v.date_written = GetU32LE(jhr, h + 36);
  v.date_received = GetU32LE(jhr, h + 40);
  v.number = GetU32LE(jhr, h + 48);
  v.attribute = GetU32LE(jhr, h + 52);
  v.text_offset = GetU32LE(jhr, h + 60);
  v.text_length = GetU32LE(jhr, h + 64);
  size_t at = h + 76;
  size_t end = at + v.subfield_length;
  // A subfield is an 8-byte head, with the id in bytes 0 and 1 and the data length in bytes 4 to
  // 7, then the data. "bob" therefore moves `at` on by 11.
  while (at + 8 <= end && end <= jhr.size()) {
    uint16_t id = GetU16LE(jhr, at);
    uint32_t length = GetU32LE(jhr, at + 4);
    v.subfields.emplace_back(id, std::string(jhr.begin() + at + 8, jhr.begin() + at + 8 + length));
    at += 8 + length;
  }
  if (jdt.size() >= v.text_offset + v.text_length)
    v.text.assign(jdt.begin() + v.text_offset, jdt.begin() + v.text_offset + v.text_length);
  return v;
}

// The header rules keep From: and Subject: lines visible and hide lines no rule names, so the
// sample message yields both kinds.
class JamWriterTest : public ::testing::Test {
 protected:
  JamWriterTest() {
    // The cache test compares exact hit and miss counts, so they start from zero here.
    gw_.jam_pool.ResetCacheCounters();
    base_ = gw_.dir.File("jam/area");
    // PostToJam creates the files of a base but not the directory above them.
    MakePath(gw_.dir.File("jam"));
    GatewayConfig& c = *gw_.config;
    c.header_rules[0].name = "FROM:";
    c.header_rules[0].action = kHeaderText;
    c.header_rules[1].name = "SUBJECT:";
    c.header_rules[1].action = kHeaderText;
    c.unknown_header_action = kHeaderHide;
  }
  // The body runs before gw_ is destroyed, so the pool lets go of the base while the setup still
  // exists, also after a failed ASSERT.
  ~JamWriterTest() override { gw_.jam_pool.Release(); }
  // Refills the one message object of gw_ and returns a reference to it, so a second call undoes
  // changes made through an earlier reference.
  GatewayMessage& Mail() {
    GatewayMessage& m = *gw_.message;
    m.Clear();
    m.from_name = "ann@far.example";
    m.to_name = "bob";
    m.subject = "Hello Bob";
    m.date = "22 Dec 26  18:00:00";
    m.site_text = base_;
    m.header_buffer.Assign("From: ann@far.example\rX-Mailer: pine\rSubject: Hello Bob\r");
    // The leading line break, the 0x01 byte and the doubled CR are there to be cleaned up: the
    // posted body reads "Hi Bob.@" and one CR.
    m.body_buffer.Assign("\r\nHi Bob.\x01\r\r");
    return m;
  }

  FtnTestSetup gw_;
  std::string base_;
};

TEST_F(JamWriterTest, MailIntoANewBase) {
  gw_.config->identity.uucp_name = "GateSite";
  ASSERT_TRUE(PostToJam(gw_.context, Mail(), false));
  gw_.jam_pool.Release();
  JamView v = ReadJam(base_, 0);
  EXPECT_EQ(v.name_crc, Crc32(std::string_view("bob"), 0xFFFFFFFF));
  // The base's fixed header fills the first 1024 bytes of ".jhr"; message headers follow it.
  EXPECT_EQ(v.header_offset, 1024u);
  EXPECT_EQ(v.number, 1u);  // the base number of a new base
  // Bit 0x4 marks a private message, which is what as_news = false asks for.
  EXPECT_EQ(v.attribute, 0x00000004u);
  const std::string msgid = "2:250/1@GateSite 00c0ffee";
  // JAM's CRC is taken over the lower-cased text.
  EXPECT_EQ(v.msgid_crc, Crc32(std::string_view("2:250/1@gatesite 00c0ffee"), 0xFFFFFFFF));
  // This is the CRC's start value, left as it is because the message names no other one it replies
  // to.
  EXPECT_EQ(v.reply_crc, 0xFFFFFFFFu);
  EXPECT_EQ(v.date_written, static_cast<uint32_t>(DateToSeconds(2026, 12, 22, 18, 0, 0)));
  EXPECT_EQ(v.date_received, static_cast<uint32_t>(gw_.now));
  using Sub = std::pair<uint16_t, std::string>;
  // In the JAM format 0 and 1 are the addresses of sender and recipient, 2 and 3 their names, 6
  // the subject, 7 the program, 4 the message id and 2000 a kludge line. From: and Subject: are
  // visible lines, so neither turns up as a 2000.
  EXPECT_EQ(v.subfields, (std::vector<Sub>{{0, "ann@far.example"},
                                           {2, "ann@far.example"},
                                           {1, "bob"},
                                           {3, "bob"},
                                           {6, "Hello Bob"},
                                           {7, "ZK 1.02"},
                                           {4, msgid},
                                           {2000, "X-Mailer: pine"}}));
  size_t subfield_bytes = 0;
  // The length in the header counts the 8-byte heads too: the eight subfields here come to 155
  // bytes, 64 of them heads.
  for (const Sub& s : v.subfields) subfield_bytes += 8 + s.second.size();
  EXPECT_EQ(v.subfield_length, subfield_bytes);
  EXPECT_EQ(v.text_offset, 0u);
  EXPECT_EQ(v.text, "From: ann@far.example\rSubject: Hello Bob\r\rHi Bob.@\r");
  // The base's own header counts the message.
  std::vector<uint8_t> jhr = ReadBytes(base_ + ".jhr");
  EXPECT_EQ(GetU32LE(jhr, 12), 1u);  // active messages
}

// The visible header lines go before the text while the text is shorter
// than the limit of header text and each line fits the room left.
TEST_F(JamWriterTest, VisibleHeaderLinesUpToTheLimits) {
  const std::string from = "From: ann@far.example\r", subject = "Subject: Hello Bob\r";
  // From: has 22 bytes and Subject: 19. A body of 62994 bytes is below 63000, so From: goes in and
  // brings the text to 63016, which shuts Subject: out. With 62989 bytes the 1207-byte From: line
  // does not fit and is passed over, yet Subject: still goes in. At 63000 nothing is added, not
  // even the empty line.
  struct Row {
    const char* name;
    size_t body;  // 'b' bytes
    std::string from_line;
    std::string want_lines;
  } rows[] = {
      {"a short text", 10, from, from + subject + "\r"},
      {"the limit reached after the first line", kJamHeaderTextLimit - 6, from, from + "\r"},
      {"a line longer than the room, a shorter one after it", kJamHeaderTextLimit - 11,
       "From: " + std::string(1200, 'f') + "\r", subject + "\r"},
      {"no room for any", kJamHeaderTextLimit, from, ""},
  };
  for (const Row& r : rows) {
    GatewayMessage& m = Mail();
    m.header_buffer.Assign(r.from_line + "X-Mailer: pine\r" + subject);
    m.body_buffer.Assign(std::string(r.body, 'b'));
    ASSERT_TRUE(PostToJam(gw_.context, m, false)) << r.name;
    gw_.jam_pool.Release();
    // Each row adds one message to the same base, so the row's place in the table is also its
    // index entry.
    JamView v = ReadJam(base_, static_cast<uint32_t>(&r - rows));
    EXPECT_EQ(v.text, r.want_lines + std::string(r.body, 'b') + "\r") << r.name;
  }
}

TEST_F(JamWriterTest, SecondPostingIsACacheHitAndFollowsTheFirst) {
  ASSERT_TRUE(PostToJam(gw_.context, Mail(), false));
  GatewayMessage& news = Mail();
  news.to_name = "All";
  news.header_buffer.Assign("X-Only: hidden\r");
  ASSERT_TRUE(PostToJam(gw_.context, news, true));
  // There is no Release() between the two postings: the first has to open the base, the second
  // finds it open.
  EXPECT_EQ(gw_.jam_pool.CacheStatus().hits, 1u);
  EXPECT_EQ(gw_.jam_pool.CacheStatus().misses, 1u);
  gw_.jam_pool.Release();
  JamView first = ReadJam(base_, 0);
  JamView second = ReadJam(base_, 1);
  EXPECT_EQ(second.number, 2u);
  EXPECT_EQ(second.attribute, 0u);  // news is public
  EXPECT_EQ(second.text_offset, first.text_length);
  EXPECT_EQ(second.header_offset, first.header_offset + 76 + first.subfield_length);
  // Only hidden lines: no empty line in front of the body.
  EXPECT_EQ(second.text, "Hi Bob.@\r");
  EXPECT_EQ(second.subfields.back(), (std::pair<uint16_t, std::string>{2000, "X-Only: hidden"}));
}

TEST_F(JamWriterTest, AttachedFilesAndTheReplyAddress) {
  WriteText(gw_.dir.File("report.txt"), "figures");
  GatewayMessage& m = Mail();
  m.attachments = gw_.dir.File("report.txt");
  m.reply_to = "list@far.example";
  ASSERT_TRUE(PostToJam(gw_.context, m, false));
  gw_.jam_pool.Release();
  JamView v = ReadJam(base_, 0);
  // The file attach bit 0x2000 joins the private bit 0x4.
  EXPECT_EQ(v.attribute, 0x00002004u);
  EXPECT_EQ(v.subfields[0].second, "list@far.example");
  ASSERT_EQ(v.subfields.back().first, 12);
  std::string dir = v.subfields.back().second;
  EXPECT_EQ(dir, gw_.dir.File("attach/ZK_1"));
  EXPECT_EQ(ReadText(dir + "/report.txt"), "figures");
}

TEST_F(JamWriterTest, BaseThatCannotBeMadeKeepsTheMessage) {
  GatewayMessage& m = Mail();
  m.site_text = gw_.dir.File("no/such/dir/area");
  EXPECT_FALSE(PostToJam(gw_.context, m, false));
  EXPECT_FALSE(PathExists(gw_.dir.File("no")));
}

TEST_F(JamWriterTest, TheAttachDirectoryAlwaysFindsRoom) {
  WriteText(gw_.dir.File("report.txt"), "figures");
  GatewayMessage& m = Mail();
  // Hidden lines enough to fill the subfields many times over.
  std::string hidden;
  // Each line takes 70 or 71 bytes and an 8-byte head, so all hundred need 7890 bytes against a
  // limit of 3000. The attach directory is still expected as the last subfield, so its room has to
  // be set aside before the hidden lines are added.
  for (int k = 0; k < 100; ++k)
    hidden += "X-Line-" + std::to_string(k) + ": " + std::string(60, 'x') + "\r";
  m.header_buffer.Assign(hidden);
  m.attachments = gw_.dir.File("report.txt");
  ASSERT_TRUE(PostToJam(gw_.context, m, false));
  gw_.jam_pool.Release();
  JamView v = ReadJam(base_, 0);
  EXPECT_LE(v.subfield_length, 3000u);
  ASSERT_FALSE(v.subfields.empty());
  EXPECT_EQ(v.subfields.back(),
            (std::pair<uint16_t, std::string>{12, gw_.dir.File("attach/ZK_1")}));
  EXPECT_EQ(v.attribute & 0x00002000u, 0x00002000u);
  EXPECT_EQ(v.subfields[v.subfields.size() - 2].first, 2000);  // kludges up to the room left
}

TEST_F(JamWriterTest, ABaseWithoutLastReadFileIsPostedTo) {
  ASSERT_TRUE(PostToJam(gw_.context, Mail(), false));
  gw_.jam_pool.Release();
  ASSERT_TRUE(DeleteFile(base_ + ".jlr"));
  int pauses = 0;
  // Counts the waits between attempts to open a file. A missing ".jlr" must be created at once,
  // not waited for like a file in use.
  SetJamRetrySleeper([&pauses](int) { ++pauses; });
  // EXPECT rather than ASSERT, so that a failure still reaches the reset below; the sleeper refers
  // to a local variable.
  EXPECT_TRUE(PostToJam(gw_.context, Mail(), false));
  SetJamRetrySleeper(nullptr);
  gw_.jam_pool.Release();
  EXPECT_EQ(pauses, 0);
  EXPECT_TRUE(PathExists(base_ + ".jlr"));
  EXPECT_TRUE(ReadBytes(base_ + ".jlr").empty());
  EXPECT_EQ(ReadJam(base_, 1).number, 2u);
}

// A write that falls short (here: past the file size limit) leaves the
// base as it was before the post, and the post fails.
TEST_F(JamWriterTest, AShortWriteLeavesTheBaseAsItWas) {
  ASSERT_TRUE(PostToJam(gw_.context, Mail(), false));
  gw_.jam_pool.Release();
  const std::vector<uint8_t> jhr = ReadBytes(base_ + ".jhr");
  const std::vector<uint8_t> jdt = ReadBytes(base_ + ".jdt");
  const std::vector<uint8_t> jdx = ReadBytes(base_ + ".jdx");
  // Each limit stops a different write: the text after 5 bytes, the 76-byte header after 40, or
  // the subfields after 10 once the header has gone through.
  const struct {
    const char* row;
    size_t limit;  // the file size limit during the post
  } rows[] = {
      {"text", jdt.size() + 5},
      {"header", jhr.size() + 40},
      {"subfields", jhr.size() + 76 + 10},
  };
  ASSERT_LT(jdt.size() + 100, jhr.size());  // the text fits below every limit
  for (const auto& r : rows) {
    gw_.log_lines.clear();
    // By default SIGXFSZ ends the process; when it is ignored, the write past the limit returns an
    // error that PostToJam can handle.
    void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit old_limit {};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    struct rlimit limit = old_limit;
    // Only the soft limit is lowered, because a process may raise that again up to its hard limit.
    limit.rlim_cur = r.limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    bool posted = PostToJam(gw_.context, Mail(), false);
    // The limit holds for every file the process writes, so it is lifted before the checks and the
    // release.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(posted) << r.row;
    gw_.jam_pool.Release();
    EXPECT_EQ(ReadBytes(base_ + ".jdt"), jdt) << r.row;
    EXPECT_EQ(ReadBytes(base_ + ".jdx"), jdx) << r.row;
    // The fixed part is written back on release; it still counts one.
    std::vector<uint8_t> now = ReadBytes(base_ + ".jhr");
    ASSERT_EQ(now.size(), jhr.size()) << r.row;
    EXPECT_TRUE(std::equal(jhr.begin() + 1024, jhr.end(), now.begin() + 1024)) << r.row;
    EXPECT_EQ(GetU32LE(now, 12), 1u) << r.row;
    EXPECT_NE(std::find(gw_.log_lines.begin(), gw_.log_lines.end(),
                        "! [Post] Jam; Cannot write message 2 into " + base_),
              gw_.log_lines.end())
        << r.row;
  }
  // Without the limit the message goes in as number 2 right behind the first.
  ASSERT_TRUE(PostToJam(gw_.context, Mail(), false));
  gw_.jam_pool.Release();
  JamView second = ReadJam(base_, 1);
  EXPECT_EQ(second.number, 2u);
  // The new header starts where the old file ended, which shows that the failed posts left no
  // bytes or gaps behind.
  EXPECT_EQ(second.header_offset, jhr.size());
  EXPECT_EQ(second.text_offset, jdt.size());
}

}  // namespace
}  // namespace zk
