/*
 * Pins the byte layout of the CONFIG.ZK record and the behaviour built on top of it. One fixture
 * writes known values at literal offsets; the tests decode it into GatewayConfig, edit fields,
 * encode again and compare bytes, so an offset error shows up in either direction. The load tests
 * do the same through a real file in a temporary working directory, because LoadConfig and
 * SaveConfig take no path. The remaining tests cover what is derived from the record: the CRC used
 * to notice changes, the SEEN-BY line, the log marks, the defaults for old records and the letter
 * case of header rules.
 */
#include "common/config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>

#include "common/crc32.h"
#include "common/dates.h"
#include "common/fatal.h"
#include "common/files.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::ByteFixture;

// Uses the same start value as kCrcStart and no final inversion, so the result compares directly
// with loaded_crc and ConfigCrc.
uint32_t CrcOf(const std::vector<uint8_t>& bytes) {
  return Crc32(bytes.data(), bytes.size(), 0xFFFFFFFF);
}

// A CONFIG.ZK image written from the offset table.  The fill byte 0xA5
// stands for the undefined filler after every string and the reserved
// areas, which must survive a round trip.
ByteFixture FullConfigFixture() {
  // PStr puts a length byte at the offset and the text after it, so a string of capacity n
  // occupies n + 1 bytes: the 25-character name at 0 ends just before 26, and the 70-character one
  // at 26 just before 97.
  ByteFixture f(6202, 0xA5);
  f.PStr(0, 25, "Jane Sysop")
      .PStr(26, 70, "Zelkora Test BBS")
      .U8(97, 1)
      .PStr(98, 64, "2:250/1")
      .PStr(163, 32, "mysite");
  // Empty names stand between filled ones, so a decoder that stopped at the first empty entry
  // would miss "third.org".
  const char* domains[] = {"gateway.com", "zk.example", "", "third.org", ""};
  for (int i = 0; i < 5; ++i) f.PStr(196 + 33 * i, 32, domains[i]);
  f.PStr(361, 23, "2:250/1").PStr(385, 16, "uuhost").PStr(402, 16, "mysite");
  // The index starts at 1: address 1 lies at 395 + 24 = 419 and address 10 at 395 + 240 = 635,
  // each with a length byte and 23 characters.
  for (int i = 1; i <= 10; ++i)
    f.PStr(395 + 24 * i, 23, i <= 2 ? "2:250/" + std::to_string(i) : "");
  f.PStr(659, 60, "/var/spool/uucp/")
      .PStr(720, 60, "/fido/netmail/")
      .PStr(781, 60, "/fido/in/")
      .PStr(842, 60, "/fido/out/")
      .U32(903, 123456)
      .PStr(907, 5, "+0100")
      .U8(913, 1);
  // A rule takes 42 bytes: length byte, 40 characters and the action at +41. Rule 1 starts at 914
  // and rule 50 at 2972, so its action byte is 3013, right before the next field at 3014.
  for (int i = 1; i <= 50; ++i) {
    f.PStr(872 + 42 * i, 40, i == 1 ? "TO:" : i == 50 ? "X-*" : "");
    f.U8(872 + 42 * i + 41, i == 1 ? 1 : i == 50 ? 2 : 0);
  }
  f.U8(3014, 1)
      .PStr(3015, 60, "/fido/work/")
      .U8(3076, 2)
      .PStr(3077, 60, "/fido/sem/")
      .U8(3138, 1)
      .U32(3139, 0xFFFFFFFE)  // -2
      .PStr(3143, 60, "/fido/ZELKA.LOG")
      .U8(3204, 3)
      .U8(3210, 1)
      .PStr(3211, 60, "/fido/sent/")
      .PStr(3272, 60, "/fido/attach/")
      .PStr(3619, 16, "listserv")
      .PStr(3636, 16, "newsfix")
      .U32(3653, 50)
      .U8(3657, 1)
      .U8(3658, 1)
      .U8(3659, 0)
      .U8(3660, 9)
      .U16(3661, 4096)
      .U8(3663, 2)
      .U8(3664, 2);
  // Archivers are numbered by code from 2 to 10, not from 0. An entry is 164 bytes, two strings of
  // 81 and two flag bytes, so code 2 starts at 3726 and code 10 at 5038, ending where the group
  // names begin at 5202.
  for (int k = 2; k <= 10; ++k) {
    size_t off = 3398 + 164 * k;
    // Code 8 alone gets an empty unpack command and code 4 alone shows output, so a mix-up between
    // neighbouring entries changes an expected value.
    f.PStr(off, 80, "pack" + std::to_string(k))
        .PStr(off + 81, 80, k == 8 ? "" : "unpack" + std::to_string(k))
        .U8(off + 162, k == 4 ? 1 : 0)
        .U8(off + 163, 1);
  }
  for (int n = 1; n <= 26; ++n)
    f.PStr(5181 + 21 * n, 20, std::string(1, char('A' + n - 1)) + "-groups");
  // The value names its own position: 306 can only be category index 3, field 6. Swapped counters
  // or categories therefore fail with a telling number.
  for (int cat = 0; cat < 4; ++cat)
    for (int field = 0; field < 8; ++field) f.U32(5748 + 32 * cat + 4 * field, 100 * cat + field);
  f.U32(5876, 946684800).U8(5880, 2);
  return f;
}

// Checks reading by itself. A round trip alone would also pass if Decode and Encode shared the
// same wrong offset.
TEST(GatewayConfigTest, DecodesEveryFieldAtItsOffset) {
  ByteFixture f = FullConfigFixture();
  GatewayConfig c = GatewayConfig::Decode(f.bytes());
  EXPECT_EQ(c.identity.sysop_name, "Jane Sysop");
  EXPECT_EQ(c.identity.organization, "Zelkora Test BBS");
  EXPECT_EQ(c.identity.link_format, kFormatNetmail);
  EXPECT_EQ(c.identity.link_address, "2:250/1");
  EXPECT_EQ(c.identity.uucp_name, "mysite");
  EXPECT_EQ(c.identity.domains[0], "gateway.com");
  EXPECT_EQ(c.identity.domains[3], "third.org");
  EXPECT_EQ(c.gateway_address, "2:250/1");
  EXPECT_EQ(c.uucp_host_name, "uuhost");
  EXPECT_EQ(c.uucp_site_name, "mysite");
  EXPECT_EQ(c.site_addresses[0], "2:250/1");
  EXPECT_EQ(c.site_addresses[1], "2:250/2");
  EXPECT_EQ(c.site_addresses[9], "");
  EXPECT_EQ(c.spool_dir, "/var/spool/uucp/");
  EXPECT_EQ(c.netmail_dir, "/fido/netmail/");
  EXPECT_EQ(c.arcmail_inbound, "/fido/in/");
  EXPECT_EQ(c.arcmail_outbound, "/fido/out/");
  EXPECT_EQ(c.job_sequence, 123456);
  EXPECT_EQ(c.time_zone, "+0100");
  EXPECT_EQ(c.to_line_always, 1);
  EXPECT_EQ(c.header_rules[0].name, "TO:");
  EXPECT_EQ(c.header_rules[0].action, kHeaderHide);
  EXPECT_EQ(c.header_rules[49].name, "X-*");
  EXPECT_EQ(c.header_rules[49].action, kHeaderText);
  EXPECT_EQ(c.delete_sent_jam_mail, 1);
  EXPECT_EQ(c.work_dir, "/fido/work/");
  EXPECT_EQ(c.mailer_type, kMailerInterMail);
  EXPECT_EQ(c.semaphore_path, "/fido/sem/");
  EXPECT_TRUE(c.keep_sent_netmail);
  // The stored 0xFFFFFFFE has to come back as a signed number.
  EXPECT_EQ(c.serial_number, -2);
  EXPECT_EQ(c.log_file_name, "/fido/ZELKA.LOG");
  EXPECT_EQ(c.attach_options, 3);
  EXPECT_TRUE(c.save_attaches);
  EXPECT_EQ(c.sent_attach_dir, "/fido/sent/");
  EXPECT_EQ(c.attach_dir, "/fido/attach/");
  EXPECT_EQ(c.listserv_name, "listserv");
  EXPECT_EQ(c.newsfix_name, "newsfix");
  EXPECT_EQ(c.min_compress_kb, 50);
  EXPECT_EQ(c.no_direct_news, 1);
  EXPECT_TRUE(c.modified_compress);
  EXPECT_FALSE(c.modified_decompress);
  EXPECT_EQ(c.host_news_compression, kCompressGzip);
  EXPECT_EQ(c.config_version, 4096);
  EXPECT_EQ(c.unknown_header_action, kHeaderText);
  EXPECT_EQ(c.function_qualification, 2);
  // archiver() takes the code 2..10 itself, and SCOPED_TRACE adds that code to a failure message.
  for (int k = 2; k <= 10; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(c.archiver(k).pack_command, "pack" + std::to_string(k));
    EXPECT_EQ(c.archiver(k).unpack_command, k == 8 ? "" : "unpack" + std::to_string(k));
    EXPECT_EQ(c.archiver(k).show_output, k == 4 ? 1 : 0);
    EXPECT_EQ(c.archiver(k).swap_out, 1);
  }
  // Group names count from 1, so 26 is the entry at 5181 + 21 * 26 = 5727.
  EXPECT_EQ(c.group_name(1), "A-groups");
  EXPECT_EQ(c.group_name(26), "Z-groups");
  EXPECT_EQ(c.traffic(kCategoryLocal).mail.size_in, 0);
  EXPECT_EQ(c.traffic(kCategoryLocal).news.count_out, 7);
  // Bounce is the fourth category, index 3 in the fixture, which gives 3 * 100 plus the field
  // number.
  EXPECT_EQ(c.traffic(kCategoryBounce).mail.size_out, 301);
  EXPECT_EQ(c.traffic(kCategoryBounce).news.count_in, 306);
  EXPECT_EQ(c.traffic_since, 946684800);
  EXPECT_EQ(c.log_level, 2);
}

// Decoding must keep the raw image, since the 0xA5 bytes behind short strings and in reserved
// areas belong to no field and could not be rebuilt from the decoded values.
TEST(GatewayConfigTest, EncodeReproducesTheImageWithFillerAndReservedBytes) {
  ByteFixture f = FullConfigFixture();
  GatewayConfig c = GatewayConfig::Decode(f.bytes());
  std::array<uint8_t, GatewayConfig::kSize> image = c.Encode();
  EXPECT_TRUE(std::equal(image.begin(), image.end(), f.bytes().begin()));
}

// An edit of one field changes exactly the bytes of that field.
TEST(GatewayConfigTest, EditsLandAtTheirOffsets) {
  // Both functions start from the same fixture: edit changes the decoded record, expect patches
  // the raw image. For the shorter sysop name only the length byte and "Jo" are rewritten, so the
  // rest of "Jane Sysop" stays behind it.
  struct Row {
    const char* label;
    std::function<void(GatewayConfig&)> edit;
    std::function<void(ByteFixture&)> expect;
  };
  const Row rows[] = {
      {"shorter sysop keeps the old tail", [](GatewayConfig& c) { c.identity.sysop_name = "Jo"; },
       [](ByteFixture& f) { f.PStr(0, 25, "Jo"); }},
      {"domain 5", [](GatewayConfig& c) { c.identity.domains[4] = "five.net"; },
       [](ByteFixture& f) { f.PStr(328, 32, "five.net"); }},
      {"site address 10", [](GatewayConfig& c) { c.site_addresses[9] = "2:250/10"; },
       [](ByteFixture& f) { f.PStr(635, 23, "2:250/10"); }},
      {"job sequence", [](GatewayConfig& c) { c.job_sequence = 0x01020304; },
       [](ByteFixture& f) { f.U32(903, 0x01020304); }},
      {"header rule 50",
       [](GatewayConfig& c) {
         // Name and action are replaced together, so two separate places change: the string at
         // 2972 and the action byte at 2972 + 41 = 3013.
         c.header_rules[49] = {"ZZ:", kHeaderHide};
       },
       [](ByteFixture& f) { f.PStr(2972, 40, "ZZ:").U8(3013, 1); }},
      {"serial number", [](GatewayConfig& c) { c.serial_number = 7; },
       [](ByteFixture& f) { f.U32(3139, 7); }},
      {"boolean off", [](GatewayConfig& c) { c.save_attaches = false; },
       [](ByteFixture& f) { f.U8(3210, 0); }},
      {"config version", [](GatewayConfig& c) { c.config_version = 368; },
       [](ByteFixture& f) { f.U16(3661, 368); }},
      {"archiver 10 unpack", [](GatewayConfig& c) { c.archiver(10).unpack_command = "x"; },
       [](ByteFixture& f) { f.PStr(5038 + 81, 80, "x"); }},
      {"group letter Z", [](GatewayConfig& c) { c.group_name(26) = "zed"; },
       [](ByteFixture& f) { f.PStr(5727, 20, "zed"); }},
      {"bounce news CountOut", [](GatewayConfig& c) { c.traffic(4).news.count_out = 9; },
       [](ByteFixture& f) { f.U32(5872, 9); }},
      {"log level", [](GatewayConfig& c) { c.log_level = 0; },
       [](ByteFixture& f) { f.U8(5880, 0); }},
  };
  // Each row takes a fresh fixture, so edits do not pile up and a failure belongs to one row.
  for (const Row& row : rows) {
    ByteFixture f = FullConfigFixture();
    GatewayConfig c = GatewayConfig::Decode(f.bytes());
    row.edit(c);
    row.expect(f);
    std::array<uint8_t, GatewayConfig::kSize> image = c.Encode();
    // ASSERT stops at the first differing byte; one misplaced field would otherwise print a
    // failure for many offsets.
    for (size_t i = 0; i < image.size(); ++i)
      ASSERT_EQ(image[i], f.bytes()[i]) << row.label << " at offset " << i;
  }
}

// Encode writes a field back only where its value was changed, so odd stored bytes survive a load
// and save that did not touch them.
TEST(GatewayConfigTest, UneditedDamagedFieldsKeepTheirBytes) {
  // A length byte beyond the capacity and a boolean stored as 2.
  ByteFixture f = FullConfigFixture();
  // A length of 200 in a field of capacity 5 is read as 5 characters, and the boolean byte 2 reads
  // as true. Writing these values out afresh would give 5 and 1 in place of 200 and 2.
  f.U8(907, 200).U8(3138, 2);
  GatewayConfig c = GatewayConfig::Decode(f.bytes());
  EXPECT_EQ(c.time_zone.size(), 5u);
  EXPECT_TRUE(c.keep_sent_netmail);
  std::array<uint8_t, GatewayConfig::kSize> image = c.Encode();
  EXPECT_EQ(image[907], 200);
  EXPECT_EQ(image[3138], 2);
}

// The second argument decides between a fatal error and a false return when the file is absent.
TEST(LoadConfigTest, MissingFileIsFatalOnlyWhenItMustExist) {
  testing::TempDir dir;
  testing::ScopedChdir cd(dir.path());
  GatewayConfig c;
  // EXPECT_THROW could not look at the message and exit code, hence the explicit catch. FAIL
  // leaves the test if nothing was thrown.
  try {
    LoadConfig(&c, true);
    FAIL() << "no fatal error";
  } catch (const FatalErrorException& e) {
    EXPECT_STREQ(e.what(), "Cannot open CONFIG.ZK");
    EXPECT_EQ(e.exit_code(), kExitFatal);
  }
  // The leftover 5 shows that a failed optional load resets the record and does not keep what the
  // caller had in it.
  c.job_sequence = 5;
  EXPECT_FALSE(LoadConfig(&c, false));
  EXPECT_EQ(c.job_sequence, 0);
  // With no file the CRC is still taken over a full record of zeros, so a later comparison with
  // ConfigCrc has a valid base.
  EXPECT_EQ(c.loaded_crc, CrcOf(std::vector<uint8_t>(6202, 0)));
  EXPECT_EQ(c.log_marks, "=!*");
  // The explicit length 11 (9 for "SEEN-BY: ", then CR and NUL) is needed because a plain literal
  // would end at the NUL.
  EXPECT_EQ(c.own_seen_by, std::string("SEEN-BY: \r\0", 11));
}

// A read error has the same two outcomes as a missing file: fatal when the configuration is
// required, false when it is optional. It must not pass for a file of zero length.
TEST(LoadConfigTest, FileThatCannotBeReadIsNotAnEmptyConfiguration) {
  testing::TempDir dir;
  testing::ScopedChdir cd(dir.path());
  // Opens, but its first read fails (EIO at address 0).
  if (access("/proc/self/mem", R_OK) != 0) GTEST_SKIP() << "no /proc/self/mem";
  ASSERT_EQ(symlink("/proc/self/mem", dir.File("CONFIG.ZK").c_str()), 0);
  GatewayConfig c;
  EXPECT_THROW(LoadConfig(&c, true), FatalErrorException);
  EXPECT_FALSE(LoadConfig(&c, false));
}

// A truncated file still loads successfully, with the fields beyond its end empty or zero.
TEST(LoadConfigTest, ShortFileLeavesTheRestZero) {
  testing::TempDir dir;
  testing::ScopedChdir cd(dir.path());
  ByteFixture f = FullConfigFixture();
  std::vector<uint8_t> head(f.bytes().begin(), f.bytes().begin() + 1000);
  testing::WriteBytes(dir.File("CONFIG.ZK"), head);
  GatewayConfig c;
  ASSERT_TRUE(LoadConfig(&c, true));
  EXPECT_EQ(c.identity.sysop_name, "Jane Sysop");
  EXPECT_EQ(c.job_sequence, 123456);      // offset 903, inside
  EXPECT_EQ(c.header_rules[2].name, "");  // offset 998, the length byte inside
  EXPECT_EQ(c.log_file_name, "");         // beyond
  EXPECT_EQ(c.config_version, 0);
  // The CRC covers the record padded to its full length, not just the 1000 bytes that were read.
  std::vector<uint8_t> padded = head;
  padded.resize(6202, 0);
  EXPECT_EQ(c.loaded_crc, CrcOf(padded));
}

TEST(LoadConfigTest, LoadAndSaveRoundTripTheFile) {
  testing::TempDir dir;
  testing::ScopedChdir cd(dir.path());
  ByteFixture f = FullConfigFixture();
  testing::WriteBytes(dir.File("CONFIG.ZK"), f.bytes());
  GatewayConfig c;
  ASSERT_TRUE(LoadConfig(&c, true));
  EXPECT_EQ(c.loaded_crc, CrcOf(f.bytes()));
  // Loading changes nothing in the record, so recomputing the CRC right away gives the loaded
  // value; the edit below makes the two differ.
  EXPECT_EQ(ConfigCrc(c), c.loaded_crc);
  EXPECT_EQ(c.log_marks, "=!*-^");
  // The first site address equals the gateway address and is dropped, and the second shares its
  // zone and net, so only its node number 2 is added. The length is 9 + 9 + 2 = 20.
  EXPECT_EQ(c.own_seen_by, std::string("SEEN-BY: 2:250/1 2\r\0", 20));
  ASSERT_TRUE(SaveConfig(c));
  EXPECT_EQ(testing::ReadBytes(dir.File("CONFIG.ZK")), f.bytes());
  c.serial_number = 99;
  EXPECT_NE(ConfigCrc(c), c.loaded_crc);
}

// Each address is shortened against the one written before it. In the first row 2:250/2 shares
// zone and net with 2:250/1 and becomes "2", while 2:251/7 shares only the zone and becomes
// "251/7".
TEST(OwnSeenByTest, Table) {
  struct Row {
    const char* label;
    std::vector<std::string> addresses;  // gateway, then site addresses
    std::string list;
  };
  const Row rows[] = {
      {"example", {"2:250/1", "2:250/2", "2:251/7"}, "2:250/1 2 251/7"},
      {"empty", {}, ""},
      {"empty site addresses add nothing", {"2:250/1", "", "", "2:250/3"}, "2:250/1 3"},
      {"site equal to the gateway address", {"2:250/1", "2:250/1", "2:250/2"}, "2:250/1 2"},
      {"equal full addresses later on",
       {"2:250/1", "2:251/7", "2:250/1", "2:251/7"},
       "2:250/1 251/7"},
      // After a net/node token the reference has no zone: another zone is
      // written whole, the same net shortened against it.
      {"zone after net/node",
       {"2:250/1", "2:251/7", "3:100/1", "3:100/2"},
       "2:250/1 251/7 3:100/1 2"},
      {"points", {"2:250/1.5", "2:250/1.6", "2:250/2"}, "2:250/1.5 1.6 2"},
      {"no gateway address", {"", "1:1/1"}, "1:1/1"},
      // Four 23-character addresses make 95; the fifth would pass 116 and is
      // left out, shorter ones after it still fit; the last one fits exactly
      // (116 before its blank).
      {"116 limit",
       {"10001:20001/30001.40001", "10002:20001/30001.40001", "10003:20001/30001.40001",
        "10004:20001/30001.40001", "10005:20001/30001.40001", "10006:1/1", "10007:1/1", "1:1/1",
        "10007:1/2"},
       "10001:20001/30001.40001 10002:20001/30001.40001 10003:20001/30001.40001 "
       "10004:20001/30001.40001 10006:1/1 10007:1/1 2"},
  };
  for (const Row& row : rows) {
    GatewayConfig c;
    // Entry 0 is the gateway address, so the site addresses are shifted down by one. The row
    // without addresses leaves the record at its defaults.
    for (size_t i = 0; i < row.addresses.size(); ++i) {
      if (i == 0)
        c.gateway_address = row.addresses[0];
      else
        c.site_addresses[i - 1] = row.addresses[i];
    }
    std::string expected = "SEEN-BY: " + row.list + "\r";
    // The NUL is part of the expected string and has to be pushed separately, as appending a
    // literal would lose it.
    expected.push_back('\0');
    EXPECT_EQ(BuildOwnSeenBy(c), expected) << row.label;
    // The "116 limit" row reaches this bound exactly: 9 for the prefix, 117 for the list, and 2
    // for CR and NUL make 128.
    EXPECT_LE(BuildOwnSeenBy(c).size(), 128u) << row.label;
  }
}

// Each level up to 3 adds one mark to the three of level 0, and higher levels give the same marks
// as 3.
TEST(CutLogMarksTest, Table) {
  const struct {
    uint8_t level;
    const char* marks;
  } rows[] = {{0, "=!*"}, {1, "=!*-"}, {2, "=!*-^"}, {3, "=!*-^&"}, {9, "=!*-^&"}, {255, "=!*-^&"}};
  // The cast makes a failure print the level as a number; a uint8_t would be streamed as a
  // character.
  for (const auto& row : rows) EXPECT_EQ(CutLogMarks(row.level), row.marks) << int(row.level);
}

// A config_version of 0 marks a record that needs the whole set of defaults.
TEST(ApplyConfigDefaultsTest, NewRecordGetsEveryDefault) {
  GatewayConfig c = GatewayConfig::Decode(std::vector<uint8_t>(6202, 0));
  // Garbage in the archiver area of an old record must not survive.
  std::fill(c.raw.begin() + 3726, c.raw.begin() + 5202, 0xEE);
  // Taken after the garbage is in place but before the defaults. loaded_crc must equal it, so the
  // added defaults count as a change against the loaded state.
  uint32_t before = ConfigCrc(c);
  ApplyConfigDefaults(&c, "/opt/zk/", 1234567890);
  EXPECT_EQ(c.loaded_crc, before);
  EXPECT_EQ(c.config_version, 4096);
  EXPECT_EQ(c.function_qualification, 2);
  EXPECT_EQ(c.newsfix_name, "newsfix");
  EXPECT_EQ(c.listserv_name, "listserv");
  EXPECT_EQ(c.log_file_name, "/opt/zk/ZELKA.LOG");
  EXPECT_EQ(c.traffic_since, 1234567890);
  EXPECT_EQ(c.log_level, 1);
  EXPECT_EQ(c.attach_options, 255);
  EXPECT_EQ(c.log_marks, "=!*-");
  // The order matters, as the rules fill slots 0 to 8. "From" without a colon is a separate rule
  // from "From:" and has a different action.
  const std::pair<const char*, uint8_t> rules[] = {
      {"To:", 1},       {"Cc:", 1},  {"From:", 2}, {"Subject:", 0},    {"Organization:", 1},
      {"Received:", 1}, {"From", 1}, {"Date:", 2}, {"Message-Id:", 1},
  };
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(c.header_rules[i].name, rules[i].first) << i;
    EXPECT_EQ(c.header_rules[i].action, rules[i].second) << i;
  }
  EXPECT_EQ(c.header_rules[9].name, "");

  ByteFixture f(6202);
  f.PStr(914, 40, "To:").U8(955, 1).PStr(3619, 16, "listserv").PStr(3636, 16, "newsfix");
  std::array<uint8_t, GatewayConfig::kSize> image = c.Encode();
  EXPECT_EQ(GetU16LE(image, 3661), 4096);
  EXPECT_EQ(image[3664], 2);
  EXPECT_EQ(image[5880], 1);
  EXPECT_EQ(image[3204], 255);
  EXPECT_EQ(GetPString(image, 3619, 16), "listserv");
  EXPECT_EQ(GetPString(image, 914, 40), "To:");
  EXPECT_EQ(image[955], 1);
  // Every archiver has SwapOut 1 and only LZH (code 4) ShowOutput 1; the
  // user-defined one (code 8) is otherwise all zero.
  for (int k = 2; k <= 10; ++k) {
    // Same arithmetic as in the fixture: +162 is the ShowOutput byte and +163 the SwapOut byte.
    size_t off = 3398 + 164 * k;
    EXPECT_EQ(image[off + 163], 1) << k;
    EXPECT_EQ(image[off + 162], k == 4 ? 1 : 0) << k;
    EXPECT_EQ(image[off] == 0, k == 8) << k;
  }
  // Code 8 starts at 3398 + 164 * 8 = 4710. The 163 bytes before its SwapOut byte must be zero,
  // which proves that the 0xEE garbage was cleared and not merely hidden behind zero length bytes.
  for (size_t i = 4710; i < 4710 + 163; ++i) ASSERT_EQ(image[i], 0) << i;
  EXPECT_EQ(GetPString(image, 3398 + 164 * 7, 80), "zip -j");
  EXPECT_EQ(GetPString(image, 3398 + 164 * 9 + 81, 80), "gzip -d");
}

TEST(ApplyConfigDefaultsTest, LogFileGoesIntoTheProgramDirectory) {
  GatewayConfig c;
  ApplyConfigDefaults(&c, "/opt/zk", 0);  // without its trailing '/'
  EXPECT_EQ(c.log_file_name, "/opt/zk/ZELKA.LOG");

  // The short form takes the program directory and the clock by itself, so the clock is fixed for
  // the call and restored straight after it to keep other tests on real time.
  SetClockForTesting([] { return 777; });
  GatewayConfig d;
  ApplyConfigDefaults(&d);
  SetClockForTesting(nullptr);
  EXPECT_EQ(d.log_file_name, ProgramDir() + "ZELKA.LOG");
  EXPECT_EQ(d.traffic_since, 777);
}

// A record of version 368 keeps its own names, here "robot", and is only brought up to the
// settings that the newer version adds.
TEST(ApplyConfigDefaultsTest, Version368GetsOnlyTheSecondStep) {
  ByteFixture f = FullConfigFixture();
  f.U16(3661, 368).U8(5880, 3).U8(3204, 0).PStr(3636, 16, "robot");
  f.PStr(914, 40, "MESSAGE-ID:");
  GatewayConfig c = GatewayConfig::Decode(f.bytes());
  ApplyConfigDefaults(&c, "/opt/zk/", 1);

  // Header names are put into proper case before loaded_crc is taken, so the expected CRC belongs
  // to the image with "Message-Id:" and the change of case alone does not count as an edit.
  ByteFixture shown = f;
  shown.PStr(914, 40, "Message-Id:").PStr(2972, 40, "X-*");
  EXPECT_EQ(c.loaded_crc, CrcOf(shown.bytes()));

  EXPECT_EQ(c.header_rules[0].name, "Message-Id:");
  EXPECT_EQ(c.newsfix_name, "robot");
  std::array<uint8_t, GatewayConfig::kSize> image = c.Encode();
  std::set<size_t> changed;
  for (size_t i = 0; i < image.size(); ++i)
    if (image[i] != shown.bytes()[i]) changed.insert(i);
  // Version 368 is 0x0170 and 4096 is 0x1000, so both bytes at 3661 and 3662 differ. The others
  // are attach_options going from 0 to 255 and log_level from 3 to 1. The time argument 1 leaves
  // traffic_since alone.
  EXPECT_EQ(changed, (std::set<size_t>{3204, 3661, 3662, 5880}));
  EXPECT_EQ(c.config_version, 4096);
  EXPECT_EQ(c.log_level, 1);
  EXPECT_EQ(c.attach_options, 255);
}

// Follows a name through a full cycle: typed, upper-cased for saving, then decoded and shown with
// a capital at the start and after a hyphen, underscore, dot or blank.
TEST(HeaderRuleCaseTest, SavedInUpperCaseShownInProperCase) {
  const struct {
    const char* typed;
    const char* saved;
    const char* shown;
  } rows[] = {
      {"x-mailer:", "X-MAILER:", "X-Mailer:"},
      {"MESSAGE-ID:", "MESSAGE-ID:", "Message-Id:"},
      {"x_face.y z:", "X_FACE.Y Z:", "X_Face.Y Z:"},
      {"gr\x81"
       "n:",
       "GR\x9AN:", "Gr\x9An:"},  // u with diaeresis has a capital
      {"", "", ""},
  };
  for (const auto& row : rows) {
    GatewayConfig c;
    c.header_rules[0].name = row.typed;
    UpperCaseHeaderRules(&c);
    std::array<uint8_t, GatewayConfig::kSize> image = c.Encode();
    EXPECT_EQ(GetPString(image, 914, 40), row.saved) << row.typed;
    GatewayConfig loaded = GatewayConfig::Decode(image);
    // With version 0 the defaults would put "To:" into rule 0 and hide the result; at 4096 the
    // change of case is what remains to be seen.
    loaded.config_version = 4096;
    ApplyConfigDefaults(&loaded, "/", 0);
    EXPECT_EQ(loaded.header_rules[0].name, row.shown) << row.typed;
  }
}

}  // namespace
}  // namespace zk
