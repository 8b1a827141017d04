/*
 * Runs tables of ids and header texts through the public functions and compares the exact strings
 * that come back. Conversions are checked there and back, and the expected ids are written out in
 * full, so a change to the encoding, the quoting or the CRC fails here even if both directions
 * still agree with each other. Only the last test needs a setup, an id map opened in a temporary
 * directory.
 */
#include "gateway/message/message_ids.h"

#include <gtest/gtest.h>

#include <string>

#include "common/files.h"
#include "common/id_map.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

TEST(MessageIds, MsgidToMessageIdAndBackIsExact) {
  struct Case {
    const char* msgid;
    const char* message_id;
  } cases[] = {
      {"2:250/1 12345678", "<MSGID_2=3A250=2F1_12345678@fidonet.org>"},
      {"2:2452/110.99 fedcba98", "<MSGID_2=3A2452=2F110.99_fedcba98@fidonet.org>"},
      {"1:2/3@fidonet 0badf00d", "<MSGID_1=3A2=2F3=40fidonet_0badf00d@fidonet.org>"},
      // "_" and "=" stand encoded, so the separator stays unique.
      {"my_bbs=1 abc_def", "<MSGID_my=5Fbbs=3D1_abc=5Fdef@fidonet.org>"},
      {"\"Joe's BBS\" 1", "<MSGID_Joe=27s=20BBS_1@fidonet.org>"},
      {"\"say \"\"hi\"\"\" 2", "<MSGID_say=20=22hi=22_2@fidonet.org>"},
      {"lonelyorigin", "<MSGID_lonelyorigin@fidonet.org>"},
      {"a..b 1", "<MSGID_a.=2Eb_1@fidonet.org>"},
  };
  // Each row is checked three ways: there, back, and back through MsgidOfInternetId, whose area
  // and address must have no effect on an id in the <MSGID_...> form.
  for (const Case& c : cases) {
    EXPECT_EQ(MessageIdOfMsgid(c.msgid), c.message_id) << c.msgid;
    std::string back;
    ASSERT_TRUE(MsgidOfMessageId(c.message_id, &back)) << c.msgid;
    EXPECT_EQ(back, c.msgid);
    // Coming back from the Internet, the MSGID is the FTN original.
    EXPECT_EQ(MsgidOfInternetId(c.message_id, "ANY.AREA", "2:250/1").msgid, c.msgid);
  }
}

TEST(MessageIds, InternetIdsInMsgidsAndTheirCrc) {
  struct Case {
    const char* name;
    std::string id;
    const char* area;
    std::string msgid;
    bool needs_map;
  } cases[] = {
      // CRC-32 of the id and the area in upper case.
      {"echomail", "<1991Aug9.034239.10837@bisun.nbg.sub.org>", "de.comm.gateways",
       "<1991Aug9.034239.10837@bisun.nbg.sub.org> 9dc743f7", false},
      {"echomail 2", "<IBNTXSD@methan.chemie.fu-berlin.de>", "GATEWAYS.GER",
       "<IBNTXSD@methan.chemie.fu-berlin.de> 22f000eb", false},
      {"mail: the id alone", "<IBNTXSD@methan.chemie.fu-berlin.de>", "",
       "<IBNTXSD@methan.chemie.fu-berlin.de> 547c9d64", false},
      {"quotes and blanks quoted", "<junk\" id \"@illegal>", "JUNK",
       "\"<junk\"\" id \"\"@illegal>\" 22a75d09", false},
      {"too long: the gateway's address", "<" + std::string(300, 'x') + "@long>", "", "", true},
      {"8-bit", "<caf\xE9@example.org>", "", "", true},
      {"empty", "", "", "", false},
  };
  for (const Case& c : cases) {
    DerivedMsgid d = MsgidOfInternetId(c.id, c.area, "2:250/1");
    EXPECT_EQ(d.needs_map, c.needs_map) << c.name;
    // The gateway form is checked by its shape: "2:250/1 " is 8 bytes and the CRC 8 hex digits, 16
    // in all. The long id has 307 bytes, more than kMaxIdInMsgid, and 0xE9 is not ASCII.
    if (c.needs_map) {
      EXPECT_EQ(d.msgid.substr(0, 8), "2:250/1 ") << c.name;
      EXPECT_EQ(d.msgid.size(), 16u) << c.name;
    } else {
      EXPECT_EQ(d.msgid, c.msgid) << c.name;
    }
  }
  // And back: an Internet id in the origin is the Message-ID as it was.
  EXPECT_EQ(MessageIdOfMsgid("<IBNTXSD@methan.chemie.fu-berlin.de> 22f000eb"),
            "<IBNTXSD@methan.chemie.fu-berlin.de>");
  // One that is no header value gets the encoded form.
  EXPECT_EQ(MessageIdOfMsgid("\"<junk\"\" id \"\"@illegal>\" 22a75d09"),
            "<MSGID_=3Cjunk=22=20id=20=22=40illegal=3E_22a75d09@fidonet.org>");
}

// The rows fail in turn for a missing ">", an escape cut short at "=3", a decoded CR and LF, an
// empty origin before "_", and, in the last two, a missing <MSGID_ prefix.
TEST(MessageIds, EncodedIdsThatAreNotOursOrBrokenAreNoMsgid) {
  for (const char* id :
       {"<MSGID_2=3A250=2F1_1@", "<MSGID_=3_1@fidonet.org>", "<MSGID_=0D=0Aevil_1@fidonet.org>",
        "<MSGID__1@fidonet.org>", "<NOMSGID_2=3A250_1@fidonet.org>", "<abc@example.org>"}) {
    std::string msgid;
    EXPECT_FALSE(MsgidOfMessageId(id, &msgid)) << id;
  }
}

// In the "Bcc" row the LF ends the kludge line, so the id read is just "<a", which is not usable,
// and the rest is a line without 0x01. A kludge thus cannot bring a header line of its own along.
TEST(MessageIds, ReadsTheIdKludgesOfAnFtnText) {
  struct Case {
    const char* name;
    std::string text;
    FtnIds ids;
  } cases[] = {
      {"all three",
       "\x01MSGID: 2:250/5 0000abcd\r\x01REPLY: 2:250/1 12345678\r\x01RFC-Message-ID: "
       "<a@b.example>\rHello\r",
       {"2:250/5 0000abcd", "2:250/1 12345678", "<a@b.example>"}},
      {"RFCID without brackets, any case",
       "\x01msgid:  1:2/3 1 \r\x01RFCID: x.y@z\r",
       {"1:2/3 1", "", "<x.y@z>"}},
      {"a kept id that is no header value", "\x01RFC-Message-ID: <a\nBcc: x@y>\r", {"", "", ""}},
      {"only kludge lines count", "MSGID: 1:2/3 4\r\x01MSGID: 1:2/3 5\r", {"1:2/3 5", "", ""}},
      {"the first one wins", "\x01MSGID: 1:2/3 5\r\x01MSGID: 1:2/3 6\r", {"1:2/3 5", "", ""}},
  };
  for (const Case& c : cases) {
    FtnIds ids = ReadFtnIds(c.text);
    EXPECT_EQ(ids.msgid, c.ids.msgid) << c.name;
    EXPECT_EQ(ids.reply, c.ids.reply) << c.name;
    EXPECT_EQ(ids.rfc_message_id, c.ids.rfc_message_id) << c.name;
  }
}

// The folded References must be joined to "<a@x> <b@x> <c@x>" before the last id is taken. In the
// last row the folded line belongs to X-Note, so it must not be read as an id.
TEST(MessageIds, TheParentOfAReply) {
  struct Case {
    const char* name;
    const char* header;
    const char* parent;
  } cases[] = {
      {"In-Reply-To first", "In-Reply-To: <p@x>\rReferences: <a@x> <q@x>\r", "<p@x>"},
      {"last of folded References", "Subject: s\rReferences: <a@x>\r\t<b@x>\r <c@x>\rX: y\r",
       "<c@x>"},
      {"In-Reply-To with a comment", "in-reply-to: <p@x> (Joe's message)\n", "<p@x>"},
      {"none", "Subject: re: x\r", ""},
      {"another header's continuation", "X-Note: a\r <not@this>\r", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ParentMessageId(c.header), c.parent) << c.name;
}

// Several fields in one reading, each as UnfoldedHeaderValue takes it:
// folded lines joined, the first field of a name only, an empty line
// ending the field it is in and no other.
TEST(MessageIds, UnfoldedHeaderValuesTakeEachFieldAsAlone) {
  const std::string header =
      "Message-ID: <1@x>\r\t(comment)\rIn-Reply-To: <p@x>\r\rReferences: <a@x>\r <b@x>\r"
      "Message-ID: <2@x>\rX: y\r\rsubject: after\r";
  const std::string_view names[] = {"References", "Message-ID", "in-reply-to", "Subject", "Date"};
  // Filled beforehand to show that old contents are cleared: Date is missing from the header and
  // must come back empty.
  std::string values[5] = {"old", "old", "old", "old", "old"};
  UnfoldedHeaderValues(header, names, values);
  // Subject is found behind two empty lines, since these end a field but not the reading. The
  // second Message-ID is passed over.
  const std::string want[5] = {"<a@x> <b@x>", "<1@x> (comment)", "<p@x>", "after", ""};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(values[i], want[i]) << names[i];
    EXPECT_EQ(UnfoldedHeaderValue(header, names[i]), want[i]) << names[i];
  }
}

TEST(MessageIds, InternetIdsOfAnFtnMessage) {
  testing::TempDir dir;
  IdMap map;
  ASSERT_TRUE(map.Open(dir.path(), 1000000, 86400));
  // 235 bytes: over the 200 of kMaxIdInMsgid, so its MSGID needs the map, yet under the 250 of
  // kMaxMessageId, so the id found there is still usable.
  std::string long_id = "<" + std::string(220, 'l') + "@long.example>";
  std::string gw_msgid = MsgidOfInternetId(long_id, "", "2:250/1").msgid;
  // Without this entry the reply to the long id would get an id encoded from the gateway's address
  // and the CRC.
  ASSERT_TRUE(map.Add(gw_msgid, long_id, 1000000));

  struct Case {
    const char* name;
    FtnIds ids;
    std::string message_id, parent;
  } cases[] = {
      {"the kept id first", {"2:250/5 1", "", "<kept@x>"}, "<kept@x>", ""},
      {"made from the MSGID",
       {"2:250/5 1", "2:250/1 2", ""},
       "<MSGID_2=3A250=2F5_1@fidonet.org>",
       "<MSGID_2=3A250=2F1_2@fidonet.org>"},
      {"a reply to a long id the map knows",
       {"2:250/5 1", gw_msgid, ""},
       "<MSGID_2=3A250=2F5_1@fidonet.org>",
       long_id},
      {"a reply to an Internet id", {"", "<p@x.example> 1a2b3c4d", ""}, "", "<p@x.example>"},
      {"nothing", {"", "", ""}, "", ""},
  };
  // In the row with only a REPLY the message id stays empty, while the parent is the origin as it
  // stands, its serial dropped.
  for (const Case& c : cases) {
    InternetIds ids = InternetIdsOf(c.ids, &map);
    EXPECT_EQ(ids.message_id, c.message_id) << c.name;
    EXPECT_EQ(ids.parent_id, c.parent) << c.name;
  }
}

}  // namespace
}  // namespace zk
