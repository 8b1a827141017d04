/*
 * Runs the JAM scan against real base files in a scratch directory and checks what reached the
 * routers and what changed on disk. Most cases follow one path: messages are written with
 * AddMessages or a FixtureBase, ScanJamArea runs through the fixture's context, whose hooks store
 * copies of each mail, article and log line, and the ".jhr", ".jdx" and ".jlr" files are then read
 * back. Results in the fixture's vectors pile up across scans, so a case that scans twice either
 * clears them or counts the total. The ScanJamNewsAreas cases need a group table and a saved news
 * list first.
 */
#include "gateway/sources/jam_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "common/bits.h"
#include "common/coding.h"
#include "common/jam_base.h"
#include "gateway/routing/mail_test_setup.h"
#include "gateway/writers/jam_writer.h"
#include "tests/support/jam_fixture.h"

namespace zk {
namespace {

using testing::FixtureBase;
using testing::FixtureLastRead;
using testing::FixtureMessage;
using testing::GetLE32;
using testing::ReadBytes;
using testing::WriteBytes;

// One message written into a test base.
struct JamMsg {
  // The defaults make a message the scan takes as mail: local, not yet sent, without a password,
  // and with a "TO:" line that gives the Internet address. A case changes only the field it is
  // about.
  std::string from = "John Doe";
  std::string to = "UUCP";
  std::string subject = "Hello";
  std::string text = "TO: bob@far.example\rHi Bob.\r";
  uint32_t attribute = kJamLocal;
  uint32_t password = kJamNoCrc;
  uint16_t enclosed_id = 0;  // 9 or 12 with `enclosed`
  std::string enclosed;
  std::vector<std::pair<uint16_t, std::string>> more;  // further subfields
};

// Appends one subfield: the id at offset 0, the data length at offset 4, then the data without a
// terminator. The two bytes at offset 2 stay zero from the resize. "Hello" therefore carries a
// length of 5, and the next subfield starts right behind its last letter.
void AddSubfield(std::vector<uint8_t>& out, uint16_t id, std::string_view data) {
  size_t at = out.size();
  out.resize(at + kJamSubfieldHeaderSize + data.size());
  PutU16LE(Bytes(out.data() + at, 2), 0, id);
  PutU32LE(Bytes(out.data() + at + 4, 4), 0, static_cast<uint32_t>(data.size()));
  std::copy(data.begin(), data.end(), out.begin() + at + kJamSubfieldHeaderSize);
}

// Appends the messages to the base at `path` (created when missing).
void AddMessages(const std::string& path, const std::vector<JamMsg>& messages) {
  // Appends under the base lock. The ASSERTs only leave this function, so a failure here does not
  // stop the calling test by itself.
  JamBase base(path);
  ASSERT_TRUE(OpenBaseRetrying(base, true));
  ASSERT_TRUE(base.LockBase(true));
  for (const JamMsg& m : messages) {
    // The index has 8 bytes for each number, so the next number is the entry count plus the base
    // number: with two entries (16 bytes) and base number 1 it is 16 / 8 + 1 = 3.
    uint32_t number =
        static_cast<uint32_t>(base.SeekHandle(base.index(), SeekOrigin::kEnd, 0) / 8) +
        base.fixed_header().base_number;
    JamMessageHeader h;
    // The seek gives the end of ".jdt" before the text is written, which is where this text will
    // start. Taken after the write it would point behind the text.
    h.text_offset = static_cast<uint32_t>(base.SeekHandle(base.texts(), SeekOrigin::kEnd, 0));
    h.text_length = static_cast<uint32_t>(m.text.size());
    base.WriteHandle(base.texts(), m.text.data(), m.text.size());
    std::vector<uint8_t> sub;
    AddSubfield(sub, kJamSenderName, m.from);
    AddSubfield(sub, kJamReceiverName, m.to);
    AddSubfield(sub, kJamSubject, m.subject);
    if (m.enclosed_id != 0) AddSubfield(sub, m.enclosed_id, m.enclosed);
    for (const auto& [id, data] : m.more) AddSubfield(sub, id, data);
    h.subfield_length = static_cast<uint32_t>(sub.size());
    h.message_number = number;
    h.attribute = m.attribute;
    h.password_crc = m.password;
    h.date_written = 1800000000;
    // The header's offset is taken before the two writes because the index entry has to point at
    // the start of the header. The subfields must follow the header directly, since
    // subfield_length only tells how far they reach.
    int64_t offset = base.SeekHandle(base.headers(), SeekOrigin::kEnd, 0);
    auto image = h.Encode();
    base.WriteHandle(base.headers(), image.data(), image.size());
    base.WriteHandle(base.headers(), sub.data(), sub.size());
    base.index_entry() = {JamNameCrc(m.to), static_cast<uint32_t>(offset)};
    ASSERT_TRUE(base.WriteIndex(number));
    ++base.fixed_header().active_messages;
  }
  ASSERT_TRUE(base.UnlockBase(true));
  base.CloseBase();
}

// The ".jdx" entry of the k-th number of the base: {name crc, offset}.
std::array<uint32_t, 2> IndexEntryAt(const std::string& path, size_t k) {
  // k counts from 0, so message 1 of a base numbered from 1 is entry 0. A file too short for the
  // entry gives {0, 0}, which differs from the {0xFFFFFFFF, 0xFFFFFFFF} of a deleted message.
  std::vector<uint8_t> jdx = ReadBytes(path + ".jdx");
  if (jdx.size() < (k + 1) * 8) return {0, 0};
  return {GetU32LE(ConstBytes(jdx), k * 8), GetU32LE(ConstBytes(jdx), k * 8 + 4)};
}

// Reads a header by its file offset. This still works for a deleted message, whose index entry no
// longer tells where its header is.
JamMessageHeader HeaderAt(const std::string& path, uint32_t offset) {
  JamBase base(path);
  EXPECT_TRUE(base.OpenBase());
  base.SeekHandle(base.headers(), SeekOrigin::kStart, offset);
  EXPECT_TRUE(base.ReadMessageHeader());
  return base.message_header();
}

// Looks the number up in the index and reads the header there, so it serves only messages that
// still have an index entry. For deleted ones the offset has to be saved beforehand and given to
// HeaderAt.
JamMessageHeader HeaderOf(const std::string& path, uint32_t number) {
  JamBase base(path);
  EXPECT_TRUE(base.OpenBase());
  EXPECT_TRUE(base.ReadIndex(number));
  return HeaderAt(path, base.index_entry().header_offset);
}

// Takes the counter straight from offset 12 of ".jhr", so it shows what is on disk and not what an
// open base holds in memory.
uint32_t ActiveMessages(const std::string& path) {
  std::vector<uint8_t> jhr = ReadBytes(path + ".jhr");
  return GetU32LE(ConstBytes(jhr.data(), jhr.size()), 12);
}

// The ".jlr" records as {user crc, user id, last read, highest read}.
std::vector<std::array<uint32_t, 4>> LastReadRecords(const std::string& path) {
  std::vector<uint8_t> b = ReadBytes(path + ".jlr");
  std::vector<std::array<uint32_t, 4>> records;
  ConstBytes all(b.data(), b.size());
  // Only whole 16-byte records are read. A cut tail is dropped: a file of 5 bytes gives no record,
  // one of 32 bytes gives two.
  for (size_t at = 0; at + 16 <= b.size(); at += 16)
    records.push_back(
        {GetU32LE(all, at), GetU32LE(all, at + 4), GetU32LE(all, at + 8), GetU32LE(all, at + 12)});
  return records;
}

// Copies of the fields at the moment of routing. The scan uses the one GatewayMessage of the
// context for every mail, so a reference would show the last one.
struct Routed {
  std::string to_name, to_address, from_address, subject, body, attachments;
};

// What the article hook was given, with the body and the FTN ids copied for the same reason as in
// Routed.
struct Article {
  std::string group, site, organization, body;
  int number = 0, position = 0;
  FtnIds ids;
};

// Gives the scan a context whose hooks record instead of deliver. The hooks capture this and read
// refuse and article_result at each call, so a test can change the outcome between two scans.
class JamScanTest : public ::testing::Test {
 protected:
  JamScanTest() {
    base = s.dir.File("mail");
    context.config = &s.config();
    context.downlinks = s.downlinks.get();
    context.message = &s.message();
    context.log = [this](char level, std::string_view text) {
      log.push_back(std::string(1, level) + " " + std::string(text));
    };
    context.check_abort = [] { return false; };
    context.route = [this](GatewayMessage& m) {
      routed.push_back({m.to_name.str(), m.to_address.str(), m.from_address.str(), m.subject.str(),
                        std::string(m.body_buffer.view()), m.attachments.str()});
      // The mail is recorded before the answer is worked out, so the size is the 1-based number of
      // this call and a refused mail is in routed too. Clearing routed starts the numbering again.
      bool ok = refuse.count(static_cast<int>(routed.size())) == 0;
      return ok;
    };
    // Goes through context.route at the time of the call, so a test that replaces route changes
    // this path as well.
    context.distribute = [this](GatewayMessage& m, std::vector<std::string>*) {
      return context.route(m);
    };
    context.route_article = [this](GatewayMessage& m, std::string_view group, int number,
                                   int position, CrosspostTable&, std::string_view site,
                                   std::string_view organization, ArticleDestinations* done) {
      articles.push_back({std::string(group), std::string(site), std::string(organization),
                          std::string(m.body_buffer.view()), number, position, m.ftn_ids});
      // Without article_result the article counts as delivered everywhere. A test that sets it
      // fills in the destinations served and returns false while one is still missing.
      return article_result ? article_result(done) : true;
    };
    context.count_news = [this](int32_t header, int32_t body) {
      news_counted.push_back({header, body});
    };
    // Delivery records go into the scratch directory, where a test can look for them and where
    // they outlast one scan.
    context.record_dir = s.dir.path();
    context.jam_pool = &s.jam_pool;
  }
  // Mail mode, as the group name is empty. The domain is in mixed case on purpose: sender
  // addresses keep that spelling, while the mark is found under the CRC of the lower-case name.
  int32_t Scan() { return ScanJamArea(context, base, "Gateway.Example", "", 0); }
  // The ".jlr" record expected when the mark stands at j. The domain's CRC fills both the user CRC
  // and the user id, and both read pointers have the same value.
  std::array<uint32_t, 4> Mark(uint32_t j) const {
    uint32_t crc = JamNameCrc("gateway.example");
    return {crc, crc, j, j};
  }

  testing::MailTestSetup s;
  JamScanContext context;
  std::string base;
  std::vector<std::string> log;
  std::vector<Routed> routed;
  std::set<int> refuse;  // 1-based calls of the router that fail
  std::vector<Article> articles;
  std::vector<std::pair<int32_t, int32_t>> news_counted;  // header, body
  // What the news router makes of an article: the destinations it
  // served, and whether that was all of them.
  std::function<bool(ArticleDestinations* done)> article_result;
};

// An incomplete article is counted as taken but neither marked sent nor passed by the mark. What
// it did reach has to survive between the two scans in a file, because each call of ScanJamArea
// starts with nothing but the base and the record directory.
TEST_F(JamScanTest, AnArticleThatMissedADestinationIsTakenAgainForThatOnly) {
  AddMessages(base, {JamMsg{}});
  // With no ".jlr" at the start, the check for an empty list below shows that the failed run wrote
  // no mark at all.
  DeleteFile(base + ".jlr");
  // The first run reaches the host (0) but not downlink 3.
  article_result = [](ArticleDestinations* done) {
    done->set(0);
    return false;
  };
  EXPECT_EQ(ScanJamArea(context, base, "gateway.example", "alt.test", 1), 1);
  EXPECT_FALSE(HeaderOf(base, 1).attribute & kJamSent);
  EXPECT_TRUE(LastReadRecords(base).empty());

  // The next run hands it over again with the host already served.
  ArticleDestinations seen;
  article_result = [&seen](ArticleDestinations* done) {
    // The set arrives with the destinations of the first run already in it. It is copied before 3
    // is added, so seen holds only what was carried over.
    seen = *done;
    done->set(3);
    return true;
  };
  EXPECT_EQ(ScanJamArea(context, base, "gateway.example", "alt.test", 1), 1);
  EXPECT_EQ(seen, ArticleDestinations().set(0));
  EXPECT_TRUE(HeaderOf(base, 1).attribute & kJamSent);
  EXPECT_EQ(LastReadRecords(base), (std::vector<std::array<uint32_t, 4>>{Mark(1)}));
  EXPECT_EQ(articles.size(), 2u);
  EXPECT_EQ(news_counted.size(), 1u);  // inbound traffic counted once
  // The delivery record goes once no destination is missing. One left behind would be found by the
  // next scan.
  EXPECT_TRUE(FindFiles(s.dir.File("*.DLV")).empty());
}

// The count and the mark differ here: two messages are taken, but the mark goes to 3, past the
// remote message 2, which stays unmarked.
TEST_F(JamScanTest, NewBaseTakesLocalMessagesAndAppendsTheMark) {
  JamMsg remote;
  remote.attribute = 0;
  AddMessages(base, {JamMsg{}, remote, JamMsg{}});
  DeleteFile(base + ".jlr");
  EXPECT_EQ(Scan(), 2);
  ASSERT_EQ(routed.size(), 2u);
  EXPECT_EQ(routed[0].to_address, "bob@far.example");
  // The sender's address is made from the name, in lower case with a dot for the space, and the
  // domain as given to the scan.
  EXPECT_EQ(routed[0].from_address, "john.doe@Gateway.Example");
  EXPECT_EQ(routed[0].subject, "Hello");
  EXPECT_EQ(routed[0].body.find("TO:"), std::string::npos);
  EXPECT_EQ(routed[0].body.rfind("Hi Bob.", 0), 0u);
  EXPECT_EQ(LastReadRecords(base), (std::vector<std::array<uint32_t, 4>>{Mark(3)}));
  EXPECT_TRUE(HeaderOf(base, 1).attribute & kJamSent);
  EXPECT_FALSE(HeaderOf(base, 2).attribute & kJamSent);
  EXPECT_TRUE(HeaderOf(base, 3).attribute & kJamSent);
  EXPECT_EQ(ActiveMessages(base), 3u);  // marked, not deleted

  // Nothing new: nothing taken, ".jlr" as it was.
  std::vector<uint8_t> jlr = ReadBytes(base + ".jlr");
  // The scan looks again at message 3, which the mark points at, and passes over it because it is
  // already sent.
  EXPECT_EQ(Scan(), 0);
  EXPECT_EQ(routed.size(), 2u);
  EXPECT_EQ(ReadBytes(base + ".jlr"), jlr);

  // A new message is found from the mark on and the record is updated.
  AddMessages(base, {JamMsg{}});
  EXPECT_EQ(Scan(), 1);
  EXPECT_EQ(LastReadRecords(base), (std::vector<std::array<uint32_t, 4>>{Mark(4)}));
}

// Covers both ways a message is looked at again: the one at the mark in a normal scan, and all
// from number 1 with force. The Sent bit is what keeps a forced scan from mailing messages 2 and 3
// twice.
TEST_F(JamScanTest, ForceReexaminesAndSkipsSentMessages) {
  JamMsg sent;
  sent.attribute = kJamLocal | kJamSent;
  AddMessages(base, {JamMsg{}, sent, JamMsg{}});
  // A BBS user's record before the domain's, which is already at 3.
  JamLastRead user;
  user.user_crc = 0x1234;
  user.user_id = 7;
  user.last_read = user.high_read = 2;
  std::vector<uint8_t> jlr;
  // The domain's record is put second, so the scan has to search by CRC and update that record in
  // place. Using the first record would overwrite the BBS user's pointers.
  for (auto image : {user.Encode(), JamLastRead{Mark(3)[0], Mark(3)[1], 3, 3}.Encode()})
    jlr.insert(jlr.end(), image.begin(), image.end());
  WriteBytes(base + ".jlr", jlr);

  EXPECT_EQ(Scan(), 1);  // message 3, the one the mark points at
  context.force = true;
  context.debug = true;
  routed.clear();
  EXPECT_EQ(Scan(), 1);  // 1 again; 2 and 3 are sent
  EXPECT_EQ(routed.size(), 1u);
  EXPECT_TRUE(HeaderOf(base, 1).attribute & kJamSent);
  EXPECT_EQ(LastReadRecords(base)[0], (std::array<uint32_t, 4>{0x1234, 7, 2, 2}));
  EXPECT_EQ(LastReadRecords(base)[1], Mark(3));
  // Force treats the stored mark of 3 as 0, so the search starts at 1. The file still ends with
  // the mark at 3, since the forced scan gets that far again.
  EXPECT_NE(std::find(log.begin(), log.end(), "& [Scan] Last read ptr  = 0"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "& [Scan] Searching from = 1"), log.end());
}

TEST_F(JamScanTest, ToLineRule) {
  struct Case {
    std::string to, text;
    bool news;
    std::string to_address;  // empty: left as the receiver gave it
    bool line_kept;
  };
  // In turn: a plain "TO:" line; one in lower case behind an empty line; an address in angle
  // brackets for a receiver other than UUCP; a "Sysop" mail, where the line goes but the receiver
  // stays; a news article, where the line is dropped without being used; and a "TO:" line behind a
  // first line of 60 characters, which is too late to count and stays in the text.
  const Case cases[] = {
      {"UUCP", "TO: bob@far.example\rHi\r", false, "bob@far.example", false},
      {"uucp", "\rto: bob@far.example\rHi\r", false, "bob@far.example", false},
      {"Bob", "TO: Bob <bob@far.example>\rHi\r", false, "bob@far.example", false},
      {"Sysop", "TO: other@far.example\rHi\r", false, "", false},
      {"All", "Hi all\rTO: nobody\rRest of it\r", true, "", false},
      {"UUCP", std::string(60, 'x') + "\rTO: late@far.example\rHi\r", false, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Without ".jhr" the base has to be created again, so each case holds just its own message and
    // the scan must return 1.
    DeleteFile(base + ".jhr");
    JamMsg m;
    m.to = c.to;
    m.text = c.text;
    AddMessages(base, {m});
    routed.clear();
    articles.clear();
    int32_t n = c.news ? ScanJamArea(context, base, "gateway.example", "alt.test", 1) : Scan();
    ASSERT_EQ(n, 1);
    std::string body = c.news ? articles.at(0).body : routed.at(0).body;
    EXPECT_EQ(body.find("TO:") != std::string::npos, c.line_kept) << body;
    EXPECT_NE(body.find(c.news ? "Rest of it" : "Hi"), std::string::npos);
    // Removing the line must not leave an empty first line, as the second case would have with the
    // "\r" before its "to:".
    EXPECT_NE(body[0], '\r');
    if (!c.news && !c.to_address.empty()) {
      EXPECT_EQ(routed[0].to_address, c.to_address);
      EXPECT_EQ(routed[0].to_name, c.to_address);
    }
    if (!c.news && c.to_address.empty()) {
      EXPECT_EQ(routed[0].to_name, c.to);
    }
  }
}

// A message with a password is passed over for good. If it held the mark back as a refused mail
// does, the mark would stay at 1 as long as the message exists.
TEST_F(JamScanTest, PasswordProtectedMessageIsNotTakenButAdvancesTheMark) {
  JamMsg locked;
  locked.password = 0x12345678;
  AddMessages(base, {JamMsg{}, locked});
  EXPECT_EQ(Scan(), 1);
  EXPECT_FALSE(HeaderOf(base, 2).attribute & kJamSent);
  EXPECT_EQ(LastReadRecords(base), (std::vector<std::array<uint32_t, 4>>{Mark(2)}));
}

TEST_F(JamScanTest, DeleteSentJamMailDeletesMailOnly) {
  s.config().delete_sent_jam_mail = 1;
  AddMessages(base, {JamMsg{}, JamMsg{}});
  // Saved before the scan, because deleting the message overwrites the index entry that holds it.
  uint32_t offset = IndexEntryAt(base, 0)[1];
  EXPECT_EQ(Scan(), 2);
  JamMessageHeader h = HeaderAt(base, offset);
  EXPECT_EQ(h.attribute & (kJamSent | kJamDeleted), kJamSent | kJamDeleted);
  EXPECT_EQ(h.text_length, 0u);
  EXPECT_EQ(ActiveMessages(base), 0u);
  // Deleted messages have no index entry.
  EXPECT_EQ(IndexEntryAt(base, 0), (std::array<uint32_t, 2>{0xFFFFFFFF, 0xFFFFFFFF}));
  EXPECT_EQ(IndexEntryAt(base, 1), (std::array<uint32_t, 2>{0xFFFFFFFF, 0xFFFFFFFF}));

  // The same setting with a group name: the article is marked sent but keeps its text, its index
  // entry and its place in the active count.
  std::string news = s.dir.File("news");
  AddMessages(news, {JamMsg{}});
  EXPECT_EQ(ScanJamArea(context, news, "gateway.example", "alt.test", 1), 1);
  EXPECT_EQ(HeaderOf(news, 1).attribute & (kJamSent | kJamDeleted), kJamSent);
  EXPECT_NE(HeaderOf(news, 1).text_length, 0u);
  EXPECT_EQ(ActiveMessages(news), 1u);
}

// Two groups share one directory and differ in the local link bit. Both bases get the same
// article, so the single article routed shows that the bit decides and not an empty base.
TEST_F(JamScanTest, NewsAreasArePostedWithTheirOrigin) {
  MakePath(s.dir.File("jam"));
  NewsGroupTable table;
  NewsDirectory d;
  d.path = s.dir.File("jam") + "/";
  table.directories.push_back(d);
  table.groups.resize(2);
  for (NewsGroup& g : table.groups) {
    g.name_crc = 1;
    // Path indexes count from 1, so 1 names the only directory in the table. Group numbers do too:
    // groups[1] is number 2 in GroupStoragePath and in the routed article.
    g.record.path_index = 1;
  }
  SetBit(kLinkLocalBit, table.groups[1].links);
  table.groups[0].record.file_name = "GROUPA";
  table.groups[1].record.file_name = "GROUPB";
  NewsAreaRecord a, b;
  a.name = "alt.notlocal";
  b.name = "alt.test";
  // The names come from this list and the paths from the table, so both must have the groups in
  // the same order.
  ASSERT_TRUE(SaveNewsList({a, b}));
  context.news = &table;
  JamMsg m;
  m.to = "All";
  // The text between "Origin:" and the address in brackets becomes the organization, here "Gate
  // BBS", and the origin line leaves the body.
  m.text = "Hello news.\r--- \r * Origin: Gate BBS (2:250/1)\r";
  std::string path = GroupStoragePath(table, 2);
  AddMessages(path, {m});
  AddMessages(GroupStoragePath(table, 1), {m});
  std::vector<int> bars;
  std::vector<std::string> info;
  context.show_progress_bar = [&bars](int p) { bars.push_back(p); };
  context.show_info = [&info](std::string_view t) { info.emplace_back(t); };

  ScanJamNewsAreas(context);
  ASSERT_EQ(articles.size(), 1u);
  EXPECT_EQ(articles[0].group, "alt.test");
  EXPECT_EQ(articles[0].number, 2);
  EXPECT_EQ(articles[0].position, 1);
  EXPECT_EQ(articles[0].site, path);
  EXPECT_EQ(articles[0].organization, "Gate BBS");
  EXPECT_EQ(articles[0].body.find("Origin"), std::string::npos);
  // The header length is 0 because the hook of this fixture builds no header lines. The body
  // length is that of the text after the origin line has been taken out.
  EXPECT_EQ(news_counted, (std::vector<std::pair<int32_t, int32_t>>{
                              {0, static_cast<int32_t>(articles[0].body.size())}}));
  EXPECT_NE(std::find(log.begin(), log.end(), "* [Post] Posted 1 articles from alt.test"),
            log.end());
  EXPECT_EQ(info, (std::vector<std::string>{"Scanning news areas completed"}));
  EXPECT_EQ(bars.back(), -1);

  // A new article is waiting in the base when the setting is turned on, so the unchanged count
  // shows that the areas were not scanned.
  s.config().no_direct_news = 1;
  AddMessages(path, {m});
  ScanJamNewsAreas(context);
  EXPECT_EQ(articles.size(), 1u);
}

// The ids may come as subfields or as control lines in the text, depending on the program that
// wrote the message. Both must fill the same fields, and the control lines must not reach the
// article's body.
TEST_F(JamScanTest, ALocalArticleTakesItsIdsFromSubfieldsOrText) {
  MakePath(s.dir.File("jam"));
  NewsGroupTable table;
  NewsDirectory d;
  d.path = s.dir.File("jam") + "/";
  table.directories.push_back(d);
  table.groups.resize(1);
  table.groups[0].name_crc = 1;
  table.groups[0].record.path_index = 1;
  table.groups[0].record.file_name = "GROUPB";
  SetBit(kLinkLocalBit, table.groups[0].links);
  NewsAreaRecord b;
  b.name = "alt.test";
  ASSERT_TRUE(SaveNewsList({b}));
  context.news = &table;
  JamMsg by_subfield, by_text;
  by_subfield.to = by_text.to = "All";
  by_subfield.text = "A reply.\r";
  by_subfield.more = {{kJamMsgId, "2:250/1 00000042"},
                      {kJamReplyId, "<orig@far.example> 344b67f2"},
                      {kJamFtsKludge, "RFC-Message-ID: <kept@far.example>"}};
  // Each control line begins with the byte 1. The hex escape ends at the M and the R because
  // neither is a hex digit; a letter from A to F there would be read as part of the escape.
  by_text.text = "\x01MSGID: 2:250/1 00000043\r\x01REPLY: 2:250/5 00000001\rAnother.\r";
  AddMessages(GroupStoragePath(table, 1), {by_subfield, by_text});
  ScanJamNewsAreas(context);
  ASSERT_EQ(articles.size(), 2u);
  EXPECT_EQ(articles[0].ids.msgid, "2:250/1 00000042");
  EXPECT_EQ(articles[0].ids.reply, "<orig@far.example> 344b67f2");
  EXPECT_EQ(articles[0].ids.rfc_message_id, "<kept@far.example>");
  EXPECT_EQ(articles[1].ids.msgid, "2:250/1 00000043");
  EXPECT_EQ(articles[1].ids.reply, "2:250/5 00000001");
  EXPECT_EQ(articles[1].body.find("MSGID"), std::string::npos);
}

// The return value counts the refused mail too, hence 3. The mark stops at 1, below the refused
// message 2, although 3 was sent. The next run starts at 1, finds 1 and 3 sent, takes only 2 and
// moves the mark to 3.
TEST_F(JamScanTest, RefusedMailStaysForTheNextRun) {
  AddMessages(base, {JamMsg{}, JamMsg{}, JamMsg{}});
  refuse = {2};
  EXPECT_EQ(Scan(), 3);
  EXPECT_TRUE(HeaderOf(base, 1).attribute & kJamSent);
  EXPECT_FALSE(HeaderOf(base, 2).attribute & kJamSent);
  EXPECT_TRUE(HeaderOf(base, 3).attribute & kJamSent);
  EXPECT_EQ(LastReadRecords(base), (std::vector<std::array<uint32_t, 4>>{Mark(1)}));

  refuse.clear();
  routed.clear();
  EXPECT_EQ(Scan(), 1);
  EXPECT_TRUE(HeaderOf(base, 2).attribute & kJamSent);
  EXPECT_EQ(LastReadRecords(base), (std::vector<std::array<uint32_t, 4>>{Mark(3)}));
}

// The scan has to read the header again after routing and add its bit to what is there. Writing
// back the copy it read before would set times_read to its old value and bring the deleted message
// back.
TEST_F(JamScanTest, WhatTheBbsChangedMeanwhileStays) {
  AddMessages(base, {JamMsg{}});
  // While the message is routed, the BBS reads it 7 times and deletes it.
  context.route = [this](GatewayMessage&) {
    JamBase bbs(base);
    EXPECT_TRUE(bbs.OpenBase());
    EXPECT_TRUE(bbs.ReadIndex(1));
    uint32_t offset = bbs.index_entry().header_offset;
    bbs.SeekHandle(bbs.headers(), SeekOrigin::kStart, offset);
    EXPECT_TRUE(bbs.ReadMessageHeader());
    bbs.message_header().times_read = 7;
    bbs.message_header().attribute |= kJamDeleted;
    auto image = bbs.message_header().Encode();
    // Reading the header moved the file position behind it, so the handle is set back to overwrite
    // the same header.
    bbs.SeekHandle(bbs.headers(), SeekOrigin::kStart, offset);
    bbs.WriteHandle(bbs.headers(), image.data(), image.size());
    return true;
  };
  EXPECT_EQ(Scan(), 1);
  JamMessageHeader h = HeaderOf(base, 1);
  EXPECT_TRUE(h.attribute & kJamSent);
  EXPECT_TRUE(h.attribute & kJamDeleted);
  EXPECT_EQ(h.times_read, 7u);
}

// The 5 stray bytes are not a record. The new one starts at offset 16, the next multiple of the
// record size, which makes 16 + 16 = 32 bytes. Appended at offset 5 it would not be found by a
// reader stepping in 16s, and each scan would add another.
TEST_F(JamScanTest, MarkOfACutLastReadFileIsFoundAgain) {
  AddMessages(base, {JamMsg{}});
  WriteBytes(base + ".jlr", std::vector<uint8_t>(5, 0x20));  // a cut record
  EXPECT_EQ(Scan(), 1);
  std::vector<uint8_t> jlr = ReadBytes(base + ".jlr");
  EXPECT_EQ(jlr.size(), 32u);  // the new record at the next boundary
  routed.clear();
  EXPECT_EQ(Scan(), 0);
  EXPECT_EQ(ReadBytes(base + ".jlr"), jlr);
}

TEST_F(JamScanTest, EnclosedFilesAreGated) {
  s.config().attach_options = kGateJamAttaches;
  JamMsg outside, inside, unattached;
  outside.attribute = inside.attribute = kJamLocal | kJamFileAttach;
  outside.enclosed_id = kJamEnclosedFile;
  outside.enclosed = "/etc/passwd";
  inside.enclosed_id = kJamEnclosedFileWildcard;
  inside.enclosed = s.dir.File("attach");
  unattached.enclosed_id = kJamEnclosedFile;
  unattached.enclosed = s.dir.File("attach/a.txt");
  AddMessages(base, {outside, inside, unattached});
  EXPECT_EQ(Scan(), 3);
  ASSERT_EQ(routed.size(), 3u);
  EXPECT_EQ(routed[0].attachments, "");
  EXPECT_NE(std::find(log.begin(), log.end(),
                      "! [Scan] Attached file refused, not in an attach directory: /etc/passwd"),
            log.end());
  EXPECT_EQ(routed[1].attachments, s.dir.File("attach") + "/*.*");
  EXPECT_EQ(routed[2].attachments, "");  // no File attach bit
}

// A base another program wrote: base number 50, a tosser's echo message,
// a message the BBS deleted (its index entry gone, its header still in the
// chain), then the local mail to take, then one already sent; a BBS user's
// last-read record.  The scan takes the one mail; the writer then appends
// the next number behind everything that was there.
TEST_F(JamScanTest, AForeignBaseIsReadAndAppendedTo) {
  // With base number 50 the four messages are 50 to 53, so the mail to take is 52 and offsets[2]
  // is its header. The mark ends at 53 because the message already sent is passed over.
  FixtureBase fb;
  fb.base_number = 50;
  FixtureMessage echo;
  echo.attribute = 0;
  echo.from = "Tosser Tom";
  echo.to = "All";
  echo.subject = "Echo";
  echo.text = "Echo text.\r";
  echo.times_read = 3;
  echo.extra = {{0, "2:250/99"}, {4, "2:250/99 1234abcd"}};
  FixtureMessage deleted;
  deleted.attribute = kJamLocal | kJamDeleted;
  deleted.subject = "Deleted";
  deleted.indexed = false;
  FixtureMessage ours;
  ours.subject = "Ours";
  ours.extra = {{2004, "TZUTC: 0100"}};
  FixtureMessage sent;
  sent.attribute = kJamLocal | kJamSent;
  sent.subject = "Sent";
  fb.messages = {echo, deleted, ours, sent};
  fb.last_read = {FixtureLastRead(0x1234, 7, 52, 52)};
  std::vector<uint32_t> offsets = fb.Write(base);
  std::vector<uint8_t> jhr_before = ReadBytes(base + ".jhr");
  std::vector<uint8_t> jdt_before = ReadBytes(base + ".jdt");

  EXPECT_EQ(Scan(), 1);
  ASSERT_EQ(routed.size(), 1u);
  EXPECT_EQ(routed[0].subject, "Ours");
  EXPECT_EQ(routed[0].to_address, "bob@far.example");
  // Only the attribute of the mail taken changed: Sent.
  std::vector<uint8_t> jhr = ReadBytes(base + ".jhr");
  ASSERT_EQ(jhr.size(), jhr_before.size());
  // The attribute is the four bytes at offset 52 of the header.
  EXPECT_EQ(GetLE32(jhr, offsets[2] + 52), kJamLocal | kJamSent);
  // Kept before the next line undoes the scan's change, as the check after the append compares
  // with the state the scan left.
  const std::vector<uint8_t> jhr_scanned = jhr;
  // With the four attribute bytes put back, the file must equal the one from before the scan,
  // which shows that no other byte of ".jhr" was touched.
  for (size_t k = 0; k < 4; ++k) jhr[offsets[2] + 52 + k] = jhr_before[offsets[2] + 52 + k];
  EXPECT_EQ(jhr, jhr_before);
  EXPECT_EQ(LastReadRecords(base),
            (std::vector<std::array<uint32_t, 4>>{{0x1234, 7, 52, 52}, Mark(53)}));

  // A mail from the Internet for a local user goes in as number 54.
  GatewayMessage& m = s.message();
  m.Clear();
  m.from_name = "ann@far.example";
  m.to_name = "John Doe";
  m.subject = "Reply";
  m.date = "22 Dec 26  18:00:00";
  m.site_text = base;
  m.body_buffer.Assign("Hello John.\r");
  ASSERT_TRUE(PostToJam(s.context.ftn, m, false));
  // The files are read raw from here on, so the pool gives up its bases first.
  s.jam_pool.Release();
  jhr = ReadBytes(base + ".jhr");
  std::vector<uint8_t> jdx = ReadBytes(base + ".jdx");
  std::vector<uint8_t> jdt = ReadBytes(base + ".jdt");
  // Four entries were there, the deleted message's slot included, so the new one is entry 4 and
  // its number is 50 + 4 = 54.
  ASSERT_EQ(jdx.size(), 5u * 8);
  EXPECT_EQ(GetLE32(jdx, 4 * 8), testing::FixtureJamCrc("john doe"));
  uint32_t header = GetLE32(jdx, 4 * 8 + 4);
  // The new header starts where the file ended before, so the space of the deleted message was not
  // used again.
  EXPECT_EQ(header, jhr_before.size());
  ASSERT_GE(jhr.size(), header + 76u);
  EXPECT_EQ(std::string(jhr.begin() + header, jhr.begin() + header + 4), std::string("JAM\0", 4));
  EXPECT_EQ(GetLE32(jhr, header + 48), 54u);                // message number
  EXPECT_EQ(GetLE32(jhr, header + 60), jdt_before.size());  // text offset
  uint32_t length = GetLE32(jhr, header + 64);
  // The text must run from its offset to the very end of ".jdt", so nothing was written behind it.
  EXPECT_EQ(std::string(jdt.begin() + GetLE32(jhr, header + 60), jdt.end()).size(), length);
  EXPECT_EQ(std::string(jdt.end() - length, jdt.end()), "Hello John.\r");
  // The 76 bytes of the header and the subfield length at offset 8 add up to the end of the file.
  EXPECT_EQ(jhr.size(), header + 76u + GetLE32(jhr, header + 8));
  // What was there stays as it was; the fixed part counts the message.
  EXPECT_TRUE(std::equal(jdt_before.begin(), jdt_before.end(), jdt.begin()));
  // The first 1024 bytes are the fixed header, whose counters change with each append, so the
  // comparison starts behind them.
  EXPECT_TRUE(std::equal(jhr_scanned.begin() + 1024, jhr_scanned.end(), jhr.begin() + 1024));
  EXPECT_EQ(GetLE32(jhr, 20), 50u);     // base number
  // The deleted message is not in the count: 3 active before, plus the new one.
  EXPECT_EQ(GetLE32(jhr, 12), 3u + 1);  // active messages
  EXPECT_GT(GetLE32(jhr, 8), 7u);       // modification counter

  // The scan finds nothing new: the gateway's own mail is not local.
  routed.clear();
  EXPECT_EQ(Scan(), 0);
}

// Damaged bases cost the damaged message, never the ones after it.
TEST_F(JamScanTest, HostileBases) {
  enum Damage {
    kSignature,
    kSubfieldsPastEnd,
    kSubfieldsIntoNext,
    kOverrun,
    kTextPastEnd,
    kTextTooLong
  };
  const struct {
    const char* row;
    Damage damage;
    size_t at;        // which of the three messages
    std::string log;  // the "!" line, with %O for the damaged header's offset
    uint32_t mark;    // the high-water mark afterwards
  } rows[] = {
      {"bad signature", kSignature, 1, "Damaged JAM header at offset %O of %B, skipped", 3},
      {"bad signature, first message", kSignature, 0,
       "Damaged JAM header at offset %O of %B, skipped", 3},
      {"subfield length past the end of .jhr", kSubfieldsPastEnd, 1,
       "Damaged JAM header at offset %O of %B, skipped", 3},
      {"subfield length into the next header", kSubfieldsIntoNext, 1,
       "Damaged subfields of JAM message 2 of %B, skipped", 3},
      {"a subfield past its block", kOverrun, 1,
       "Damaged subfields of JAM message 2 of %B, skipped", 3},
      {"text offset past the end of .jdt", kTextPastEnd, 1,
       "Cannot read the text of JAM message 2 of %B, left for the next run", 1},
      {"text longer than .jdt", kTextTooLong, 1,
       "Cannot read the text of JAM message 2 of %B, left for the next run", 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row);
    routed.clear();
    log.clear();
    FixtureBase fb;
    fb.messages.resize(3);
    const char* subjects[] = {"first", "second", "third"};
    for (size_t k = 0; k < 3; ++k) fb.messages[k].subject = subjects[k];
    FixtureMessage& d = fb.messages[r.at];
    switch (r.damage) {
      case kSignature:
        d.signature = "JAMX";
        break;
      case kSubfieldsPastEnd:
        d.subfield_length = 0x7FFFFFF0;
        break;
      case kSubfieldsIntoNext:
        // This length of 62 stays inside ".jhr", so the check against the end of the file lets it
        // pass. The fault shows only when the subfields are walked, by which time the header is
        // known, and so the log line gives the message number and not an offset.
        d.subfield_length = 8 * 3 + 8 + 5 + 5 + 20;
        break;
      case kOverrun:
        d.overrunning_subfield = true;
        break;
      case kTextPastEnd:
        d.text_offset = 100000;
        break;
      case kTextTooLong:
        d.text_length = 100000;
        break;
    }
    std::vector<uint32_t> offsets = fb.Write(base);
    EXPECT_EQ(Scan(), 2);
    std::vector<std::string> taken;
    for (const Routed& m : routed) taken.push_back(m.subject);
    std::vector<std::string> expected;
    // Whatever is damaged, the other two messages must arrive in their order, even when the first
    // header is the bad one.
    for (size_t k = 0; k < 3; ++k)
      if (k != r.at) expected.push_back(subjects[k]);
    EXPECT_EQ(taken, expected);
    std::string line = "! [Scan] " + r.log;
    line.replace(line.find("%B"), 2, base);
    // Only the rows about damaged headers have an offset in their line. The rest name the message
    // by number and leave this search without a hit.
    if (size_t o = line.find("%O"); o != std::string::npos)
      line.replace(o, 2, std::to_string(offsets[r.at]));
    EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
    EXPECT_EQ(LastReadRecords(base), (std::vector<std::array<uint32_t, 4>>{Mark(r.mark)}));
    // A mark of 3 left from this row would make the next one start at message 3 and miss the first
    // two.
    DeleteFile(base + ".jlr");
  }
}

// A text not yet whole on disk is left for the next run, even where sent
// mail is deleted; once the BBS has written it, it is taken.
TEST_F(JamScanTest, AMessageWhoseTextIsStillBeingWrittenWaits) {
  s.config().delete_sent_jam_mail = 1;
  FixtureBase fb;
  fb.messages.resize(1);
  fb.messages[0].text = "TO: bob@far.example\rHi ";
  // The header promises 28 bytes but only 23 are on disk. The "Bob.\r" added later is the missing
  // 5.
  fb.messages[0].text_length = 28;
  std::vector<uint32_t> offsets = fb.Write(base);
  std::vector<uint8_t> jhr = ReadBytes(base + ".jhr");
  std::vector<uint8_t> jdx = ReadBytes(base + ".jdx");
  // Unlike a refused mail, a message with an unreadable text is not counted. Header and index must
  // stay byte for byte as they were, since deleting it here would lose a mail that was not routed.
  EXPECT_EQ(Scan(), 0);
  EXPECT_TRUE(routed.empty());
  EXPECT_EQ(ReadBytes(base + ".jhr"), jhr);
  EXPECT_EQ(ReadBytes(base + ".jdx"), jdx);
  EXPECT_TRUE(LastReadRecords(base).empty());

  std::vector<uint8_t> jdt = ReadBytes(base + ".jdt");
  std::string rest = "Bob.\r";
  // The rest can simply go at the end of the file because this is the only text in the base.
  jdt.insert(jdt.end(), rest.begin(), rest.end());
  WriteBytes(base + ".jdt", jdt);
  EXPECT_EQ(Scan(), 1);
  ASSERT_EQ(routed.size(), 1u);
  EXPECT_EQ(routed[0].body.rfind("Hi Bob.", 0), 0u);
  EXPECT_EQ(GetLE32(ReadBytes(base + ".jhr"), offsets[0] + 52), kJamLocal | kJamSent | kJamDeleted);
}

}  // namespace
}  // namespace zk
