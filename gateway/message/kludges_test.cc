/*
 * Checks ReadKludges and PackedToStored against small hand-made headers and bodies. Most tests go
 * through the fixture's Read, which refills one shared message, runs ReadKludges on it and returns
 * the attribute; the addresses, names and changed body are then read from that message. The tables
 * vary one kind of control line at a time, and the packed tests compare whole headers byte by
 * byte. One test joins the two functions by feeding a converted packed header to ReadKludges.
 */
#include "gateway/message/kludges.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gateway/message/body_text.h"
#include "gateway/message/test_tables.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using zk::testing::ByteFixture;

// A stored header built from the offset table: destination 250/1, origin
// 123/45, the given attribute word.
ByteFixture StoredHeader(uint16_t attribute = 0x0181) {
  ByteFixture h(190);
  // Offsets are written as plain numbers, not taken from StoredHeaderLayout, so a changed constant
  // there makes these tests fail instead of moving along with it.
  h.Raw(0, "John Public").Raw(36, "UUCP").Raw(72, "Hello").Raw(144, "07 Mar 99  23:05:01");
  h.U16(166, 1).U16(168, 45).U16(172, 123).U16(174, 250).U16(186, attribute);
  return h;
}

// Owns a configuration, a downlink table and one message for each test; a test may change the
// configuration before it calls Read.
class KludgeTest : public ::testing::Test {
 protected:
  // The name and body must be set before the call, because ReadKludges both reads and changes
  // them. Clear comes first since the table tests send many rows through the same message.
  uint32_t Read(const std::string& body, const char* to_name = "UUCP",
                const ByteFixture& header = StoredHeader()) {
    message_->Clear();
    message_->to_name = to_name;
    message_->body_buffer.Assign(body);
    return ReadKludges(*config_, *downlinks_, header.bytes(), message_.get());
  }

  std::unique_ptr<GatewayConfig> config_ = zk::testing::MakeTestConfig();
  std::unique_ptr<DownlinkTable> downlinks_ = zk::testing::MakeTestDownlinks();
  std::unique_ptr<GatewayMessage> message_ = std::make_unique<GatewayMessage>();
};

// A stored netmail message to the gateway with the Internet recipient in a
// TO: line, as an FTN editor writes it.
TEST_F(KludgeTest, StoredNetmailWithKludges) {
  const std::string body =
      "\x01INTL 2:250/1 1:123/45\r"
      "\x01"
      "FMPT 7\r"
      "\x01TOPT 3\r"
      "\x01MSGID: 1:123/45.7 abcd1234\r"
      "\x01"
      "FLAGS DIR KFS\r"
      "\x01REPLYADDR  joe@example.org \r"
      "TO: Joe Public <joe@example.org>\r"
      "\r"
      "Hello\n there\r";
  uint32_t attribute = Read(body);
  // The header's default word 0x0181 stays in the low half; KFS (1) and DIR (4) make 5 in the high
  // half, 0x00050181 in all.
  EXPECT_EQ(attribute, 0x0181u | kFlagDir | kFlagKfs);
  EXPECT_EQ(message_->to_address, "2:250/1.3");
  EXPECT_EQ(message_->from_address, "1:123/45.7");
  // Two blanks follow the keyword in the body: the search skips one, and Trim removes the other
  // together with the one at the end.
  EXPECT_EQ(message_->reply_to, "joe@example.org");
  EXPECT_EQ(message_->to_name, "joe@example.org");

  // The TO: line is a kludge line now, so the reader's text is the body.
  StripKludges(message_->body_buffer);
  // This works only after ReadKludges has marked the TO: line; the LF inside "Hello\n there" is a
  // soft line end and goes too.
  EXPECT_EQ(message_->body_buffer.view(), "Hello there\r");
}

TEST_F(KludgeTest, ZonesAndPoints) {
  // Zones 5 and 6 differ from each other and from those in the kludges, so each expected address
  // shows which source supplied its zone.
  config_->site_addresses[0] = "5:5/5";
  config_->gateway_address = "6:6/6";
  const struct {
    const char* row;
    std::string body;
    const char* to;
    const char* from;
  } cases[] = {
      {"no kludges: site zone and gateway zone", "Hi\r", "6:250/1", "5:123/45"},
      {"INTL gives both zones", "\x01INTL 2:250/1 1:123/45\r", "2:250/1", "1:123/45"},
      {"INTL in lower case", "\x01intl 4:250/1 3:123/45\r", "4:250/1", "3:123/45"},
      {"INTL with the destination only", "\x01INTL 2:250/1\r\x01MSGID: 7:1/1 12\r", "2:250/1",
       "7:123/45"},
      {"MSGID zone", "\x01MSGID: 1:123/45 abcd\r", "6:250/1", "1:123/45"},
      {"MSGID without a zone falls back to the site", "\x01MSGID: 123/45 abcd\r", "6:250/1",
       "5:123/45"},
      {"INTL origin beats MSGID", "\x01MSGID: 9:1/1 1\r\x01INTL 2:250/1 1:123/45\r", "2:250/1",
       "1:123/45"},
      {"empty INTL does not read the next line", "\x01INTL\r7 8\r", "6:250/1", "5:123/45"},
      {"points",
       "\x01TOPT 3\r\x01"
       "FMPT 12\r",
       "6:250/1.3", "5:123/45.12"},
      {"point 0 is not written", "\x01TOPT 0\r", "6:250/1", "5:123/45"},
      {"the first kludge of a kind counts", "\x01TOPT 3\r\x01TOPT 4\r", "6:250/1.3", "5:123/45"},
      {"zones wrap at 16 bits", "\x01INTL 65537:250/1 65536:1/1\r", "1:250/1", "0:123/45"},
      {"a kludge at the very end without CR", "\x01TOPT 9", "6:250/1.9", "5:123/45"},
  };
  for (const auto& c : cases) {
    Read(c.body);
    EXPECT_EQ(message_->to_address, c.to) << c.row;
    // Net and node stay 123/45 even where MSGID names 1/1, since just the zone is taken from it.
    // In the wrapping row, 65537 becomes 1 and 65536 becomes 0.
    EXPECT_EQ(message_->from_address, c.from) << c.row;
  }
}

// Each row gives the expected high half only; the header word is 0x0001 throughout, so a flag that
// landed in the low half would show up.
TEST_F(KludgeTest, FlagsWords) {
  const struct {
    const char* row;
    std::string body;
    uint32_t high;
  } cases[] = {
      {"DIR and KFS",
       "\x01"
       "FLAGS DIR KFS\r",
       kFlagDir | kFlagKfs},
      {"last word without a blank",
       "\x01"
       "FLAGS IMM\r",
       kFlagImm},
      {"lower case, all five",
       "\x01"
       "flags lok tfs kfs dir imm \r",
       kFlagKfs | kFlagTfs | kFlagDir | kFlagImm | kFlagLok},
      {"a word followed by a comma does not count",
       "\x01"
       "FLAGS LOK,TFS\r",
       kFlagTfs},
      {"other words ignored",
       "\x01"
       "FLAGS CFM RRQ\r",
       0},
      {"only on its own line",
       "\x01"
       "FLAGS\rDIR \r",
       0},
      {"no FLAGS kludge", "DIR KFS\r", 0},
  };
  for (const auto& c : cases) {
    uint32_t attribute = Read(c.body, "UUCP", StoredHeader(0x0001));
    EXPECT_EQ(attribute & 0xFFFFu, 0x0001u) << c.row;
    EXPECT_EQ(attribute & 0xFFFF0000u, c.high) << c.row;
  }
}

// Covers both results of a TO: line: the name, which may be replaced, and the body, where "T"
// turns into 0x01 even if the name stays. "joe@exam" is a shorter beginning of the text and is
// completed, while "Sysop" is not and remains.
TEST_F(KludgeTest, AddresseeLine) {
  const struct {
    const char* row;
    std::string body;
    const char* to_name;
    const char* expected_name;
    std::string expected_body;
  } cases[] = {
      {"first line, addressed to UUCP", "TO: joe@example.org\rHi\r", "UUCP", "joe@example.org",
       "\x01O: joe@example.org\rHi\r"},
      {"UUCP in any case", "TO: joe@example.org\r", "uucp", "joe@example.org",
       "\x01O: joe@example.org\r"},
      {"a name cut short is completed", "Hi\rTO: joe@example.org\r", "joe@exam", "joe@example.org",
       "Hi\r\x01O: joe@example.org\r"},
      {"comparison ignores case", "To: Joe@Example.org\r", "JOE@EX", "Joe@Example.org",
       "\x01o: Joe@Example.org\r"},
      {"an unrelated name stays, the line is hidden", "TO: joe@example.org\r", "Sysop", "Sysop",
       "\x01O: joe@example.org\r"},
      {"a name as long as the text stays", "TO: abc\r", "abc", "abc", "\x01O: abc\r"},
      {"not at a line start", "XTO: joe@example.org\r", "UUCP", "UUCP", "XTO: joe@example.org\r"},
      {"after an LF only is not a line start", "a\nTO: x@y\r", "UUCP", "UUCP", "a\nTO: x@y\r"},
      {"only the first TO: line", "TO: a@x.org\rTO: b@y.org\r", "UUCP", "a@x.org",
       "\x01O: a@x.org\rTO: b@y.org\r"},
      {"an empty TO: line", "TO:\r", "UUCP", "", "\x01O:\r"},
  };
  for (const auto& c : cases) {
    Read(c.body, c.to_name);
    EXPECT_EQ(message_->to_name, c.expected_name) << c.row;
    EXPECT_EQ(message_->body_buffer.view(), c.expected_body) << c.row;
  }
}

TEST_F(KludgeTest, AddresseeTextIsReadUpTo97Characters) {
  // 96 letters and the "@" make exactly 97 characters, so "x.org" is cut off before the address is
  // worked out.
  std::string local(96, 'a');
  // The 97 characters after "TO:" end with the "@"; the blank after "TO:"
  // would count among them, so there is none here.
  Read("TO:" + local + "@x.org\r");
  EXPECT_EQ(message_->to_name, local + "@");
}

TEST_F(KludgeTest, ShortHeaderReadsAsZeros) {
  ByteFixture tiny(4);
  Read("Hi\r", "UUCP", tiny);
  // Just net and node come from the missing header bytes and read as 0. Zone 2 comes from the
  // configuration, as the body has no kludges.
  EXPECT_EQ(message_->to_address, "2:0/0");
  EXPECT_EQ(message_->from_address, "2:0/0");
}

TEST(PackedToStoredTest, FieldsMoveToTheirStoredOffsets) {
  ByteFixture packed(34);
  // The values 5 to 9 are all different, so two swapped fields cannot cancel out. The type word 2
  // at offset 0 has no place in the stored form and must not appear there.
  packed.U16(0, 2).U16(2, 5).U16(4, 6).U16(6, 7).U16(8, 8).U16(10, 0x0101).U16(12, 9);
  packed.Raw(14, "07 Mar 99  23:05:01");
  ByteFixture expected(190);
  expected.Raw(144, "07 Mar 99  23:05:01");
  expected.U16(166, 6).U16(168, 5).U16(170, 9).U16(172, 7).U16(174, 8).U16(186, 0x0101);
  auto stored = PackedToStored(packed.bytes());
  // The whole 190 bytes are compared, which also proves that names, subject, zones and points stay
  // zero.
  EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.end()), expected.bytes());
}

TEST(PackedToStoredTest, ShortInputReadsAsZeros) {
  // Five bytes hold the origin node at 2 and 3 in full and only the low byte of the destination
  // node at 4; its high byte comes from the padding.
  ByteFixture packed(5);
  packed.U16(2, 0x1234);
  auto stored = PackedToStored(packed.bytes());
  ByteFixture expected(190);
  expected.U16(168, 0x1234);
  EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.end()), expected.bytes());
}

// The path of a message from a packet: converted header first, then the kludges. The packed header
// has no zones, so both must come from INTL.
TEST_F(KludgeTest, PackedMessageThroughTheStoredForm) {
  ByteFixture packed(34);
  packed.U16(0, 2).U16(2, 45).U16(4, 1).U16(6, 123).U16(8, 250).U16(10, 0x0001);
  auto stored = PackedToStored(packed.bytes());
  message_->Clear();
  message_->body_buffer.Assign(
      "\x01INTL 2:250/1 1:123/45\r\x01"
      "FLAGS LOK\rText\r");
  uint32_t attribute = ReadKludges(*config_, *downlinks_, stored, message_.get());
  // The attribute word moves from packed offset 10 to stored offset 186 and is joined by the LOK
  // bit.
  EXPECT_EQ(attribute, 0x0001u | kFlagLok);
  EXPECT_EQ(message_->to_address, "2:250/1");
  EXPECT_EQ(message_->from_address, "1:123/45");
}

}  // namespace
}  // namespace zk
