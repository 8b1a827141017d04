#include "common/jam_base.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::OtherProgram;

using zk::testing::ByteFixture;
using zk::testing::PathExists;
using zk::testing::ReadBytes;
using zk::testing::TempDir;
using zk::testing::WriteBytes;

using ByteVector = std::vector<uint8_t>;

// Counts the 100 ms pauses of the base retries instead of sleeping;
// `on_pause` may act on the n-th pause (1-based).
class JamSleeper {
 public:
  explicit JamSleeper(std::function<void(int)> on_pause = nullptr)
      : on_pause_(std::move(on_pause)) {
    SetJamRetrySleeper([this](int ms) {
      pauses_.push_back(ms);
      if (on_pause_) on_pause_(static_cast<int>(pauses_.size()));
    });
  }
  ~JamSleeper() { SetJamRetrySleeper(nullptr); }
  const std::vector<int>& pauses() const { return pauses_; }

 private:
  std::function<void(int)> on_pause_;
  std::vector<int> pauses_;
};

// Runs `body` in a child process and returns its exit code.
int InChild(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A process-wide POSIX record lock of byte 0, the way other Linux JAM
// tools lock a base.  True when granted.
bool PosixLockFirstByte(const std::string& jhr) {
  int fd = open(jhr.c_str(), O_RDWR);
  if (fd < 0) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  return fcntl(fd, F_SETLK, &fl) == 0;  // the fd stays open in the child
}

// A fixed part: signature, password CRC at 16, base number at 20, the
// other counters as given.
ByteFixture FixedPart(uint32_t base_number, uint32_t mod_counter = 0, uint32_t active = 0) {
  ByteFixture f(1024);
  f.Raw(0, std::string("JAM\0", 4))
      .U32(4, 0)
      .U32(8, mod_counter)
      .U32(12, active)
      .U32(16, 0xFFFFFFFF)
      .U32(20, base_number);
  return f;
}

// Writes the four files of a base with the given contents.
void WriteBase(const std::string& path, const ByteVector& jhr, const ByteVector& jdx = {},
               const ByteVector& jdt = {}, const ByteVector& jlr = {}) {
  WriteBytes(path + ".jhr", jhr);
  WriteBytes(path + ".jdt", jdt);
  WriteBytes(path + ".jdx", jdx);
  WriteBytes(path + ".jlr", jlr);
}

ByteVector Concat(ByteVector a, const ByteVector& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

bool NothingOpen(JamBase& base) {
  return !base.is_open() && !base.headers().IsOpen() && !base.texts().IsOpen() &&
         !base.index().IsOpen() && !base.last_read().IsOpen();
}

// ------------------------------------------------------------- layouts

TEST(JamLayoutTest, FixedPartFromFixture) {
  ByteFixture f = FixedPart(0x20, 7, 3);
  f.U32(4, 0x11223344).U8(24, 0xAB).U8(1023, 0xCD);
  JamFixedHeader h = JamFixedHeader::Decode(f.bytes());
  EXPECT_EQ(h.date_created, 0x11223344u);
  EXPECT_EQ(h.mod_counter, 7u);
  EXPECT_EQ(h.active_messages, 3u);
  EXPECT_EQ(h.password_crc, 0xFFFFFFFFu);
  EXPECT_EQ(h.base_number, 0x20u);
  EXPECT_EQ(h.reserved[0], 0xAB);
  EXPECT_EQ(h.reserved[999], 0xCD);
  auto image = h.Encode();
  EXPECT_EQ(ByteVector(image.begin(), image.end()), f.bytes());
  // A fresh fixed part.
  auto fresh = JamFixedHeader{}.Encode();
  EXPECT_EQ(ByteVector(fresh.begin(), fresh.end()), FixedPart(1).bytes());
}

TEST(JamLayoutTest, MessageHeaderFromFixture) {
  ByteFixture f(76);
  f.Raw(0, std::string("JAM\0", 4)).U16(4, 0x0102).U16(6, 0x0304);
  // Every u32 field from 8 to 72 holds 0xA0000000 + its offset.
  for (uint32_t off = 8; off <= 72; off += 4) f.U32(off, 0xA0000000u + off);
  JamMessageHeader h = JamMessageHeader::Decode(f.bytes());
  EXPECT_EQ(h.revision, 0x0102);
  EXPECT_EQ(h.reserved_word, 0x0304);
  struct Row {
    uint32_t offset;
    uint32_t value;
  } rows[] = {
      {8, h.subfield_length}, {12, h.times_read},     {16, h.msgid_crc},      {20, h.reply_crc},
      {24, h.reply_to},       {28, h.first_reply},    {32, h.next_reply},     {36, h.date_written},
      {40, h.date_received},  {44, h.date_processed}, {48, h.message_number}, {52, h.attribute},
      {56, h.attribute2},     {60, h.text_offset},    {64, h.text_length},    {68, h.password_crc},
      {72, h.cost},
  };
  for (const Row& r : rows) EXPECT_EQ(r.value, 0xA0000000u + r.offset) << "offset " << r.offset;
  auto image = h.Encode();
  EXPECT_EQ(ByteVector(image.begin(), image.end()), f.bytes());
}

TEST(JamLayoutTest, IndexAndLastReadFromFixtures) {
  ByteFixture idx(8);
  idx.U32(0, 0x01020304).U32(4, 0x0A0B0C0D);
  JamIndexEntry e = JamIndexEntry::Decode(idx.bytes());
  EXPECT_EQ(e.name_crc, 0x01020304u);
  EXPECT_EQ(e.header_offset, 0x0A0B0C0Du);
  auto ei = e.Encode();
  EXPECT_EQ(ByteVector(ei.begin(), ei.end()), idx.bytes());

  ByteFixture lr(16);
  lr.U32(0, 0x11111111).U32(4, 0x22222222).U32(8, 0x33333333).U32(12, 0x44444444);
  JamLastRead r = JamLastRead::Decode(lr.bytes());
  EXPECT_EQ(r.user_crc, 0x11111111u);
  EXPECT_EQ(r.user_id, 0x22222222u);
  EXPECT_EQ(r.last_read, 0x33333333u);
  EXPECT_EQ(r.high_read, 0x44444444u);
  EXPECT_FALSE(r.IsFree());
  auto ri = r.Encode();
  EXPECT_EQ(ByteVector(ri.begin(), ri.end()), lr.bytes());
  ByteFixture free_record(16);
  free_record.U32(0, 0xFFFFFFFF).U32(4, 0xFFFFFFFF).U32(8, 9);
  EXPECT_TRUE(JamLastRead::Decode(free_record.bytes()).IsFree());
  free_record.U32(4, 0);
  EXPECT_FALSE(JamLastRead::Decode(free_record.bytes()).IsFree());
}

TEST(JamLayoutTest, NameCrcFoldsOnlyAsciiCapitals) {
  EXPECT_EQ(JamNameCrc("abc"), 0xCADBBE3Du);
  EXPECT_EQ(JamNameCrc("ABC"), 0xCADBBE3Du);
  EXPECT_EQ(JamNameCrc("aBc"), 0xCADBBE3Du);
  EXPECT_EQ(JamNameCrc(""), 0xFFFFFFFFu);
  // A long name: the same as the plain CRC of its lower-case text.
  const std::string lower = std::string(300, 'q') + std::string(300, '\xC4') + "z";
  std::string mixed = lower;
  for (size_t i = 0; i < mixed.size(); i += 3)
    if (mixed[i] >= 'a' && mixed[i] <= 'z') mixed[i] = static_cast<char>(mixed[i] - 32);
  EXPECT_EQ(JamNameCrc(mixed), Crc32(lower.data(), lower.size(), 0xFFFFFFFFu));
  // Code page 437 capitals (0x8E is A with diaeresis) stay as they are.
  EXPECT_EQ(JamNameCrc("Z\x8E"), Crc32("z\x8E"));
  EXPECT_NE(JamNameCrc("\x8E"), Crc32("\x84"));
}

// ------------------------------------------------------------- subfields

TEST(JamSubfieldTest, AddSubfieldWritesHeaderAndData) {
  uint8_t buffer[24];
  std::memset(buffer, 0xEE, sizeof buffer);
  JamBase base("unused", buffer);
  uint32_t pos = 1;
  ASSERT_TRUE(base.AddSubfield(true, 2, 3, pos, "Bob"));
  EXPECT_EQ(pos, 12u);
  ASSERT_TRUE(base.AddSubfield(false, 0, 2, pos, "xy"));
  EXPECT_EQ(pos, 14u);
  ByteFixture want(24, 0xEE);
  want.U16(0, 2).U16(2, 0).U32(4, 3).Raw(8, "Bob").Raw(11, "xy");
  EXPECT_EQ(ByteVector(buffer, buffer + 24), want.bytes());
  // 13 bytes used: 8 + 4 more would end past byte 24 and are refused
  // without writing; 8 + 3 fit exactly.
  EXPECT_FALSE(base.AddSubfield(true, 6, 4, pos, "abcd"));
  EXPECT_EQ(pos, 14u);
  EXPECT_EQ(ByteVector(buffer, buffer + 24), want.bytes());
  uint32_t huge = 1;
  EXPECT_FALSE(base.AddSubfield(false, 0, 0xFFFFFFFF, huge, "x"));
  EXPECT_EQ(huge, 1u);
  ASSERT_TRUE(base.AddSubfield(true, 6, 3, pos, "abc"));
  EXPECT_EQ(pos, 25u);
  want.U16(13, 6).U16(15, 0).U32(17, 3).Raw(21, "abc");
  EXPECT_EQ(ByteVector(buffer, buffer + 24), want.bytes());
}

// Three subfields: 2 "Alice" at 1, 6 "Hi" at 14, 12 "/att/x" at 24; 37
// bytes in all.
ByteFixture ThreeSubfields(size_t size = 64) {
  ByteFixture f(size, 0x55);
  f.U16(0, 2).U16(2, 0).U32(4, 5).Raw(8, "Alice");
  f.U16(13, 6).U16(15, 0).U32(17, 2).Raw(21, "Hi");
  f.U16(23, 12).U16(25, 0).U32(27, 6).Raw(31, "/att/x");
  return f;
}

TEST(JamSubfieldTest, FindAndTextStayWithinTheLimit) {
  ByteFixture f = ThreeSubfields();
  JamBase base("unused", f.bytes());
  struct Row {
    uint16_t id;
    uint32_t limit;
    const char* want;
  } rows[] = {
      {2, 37, "Alice"},     {6, 37, "Hi"}, {12, 37, "/att/x"},
      {12, 36, ""},      // the last subfield runs past the bytes read
      {6, 22, ""},       // so does the second
      {2, 13, "Alice"},  // exactly the first
      {2, 12, ""},          {2, 0, ""},    {9, 37, ""},  // not there
      {12, 1000, "/att/x"},                              // a limit beyond the buffer is cut to it
  };
  for (const Row& r : rows)
    EXPECT_EQ(base.SubfieldText(r.id, r.limit), r.want) << r.id << " within " << r.limit;
  ASSERT_TRUE(base.FindSubfield(6, 14, 37));
  EXPECT_EQ(base.found_subfield().length, 2u);
  EXPECT_FALSE(base.FindSubfield(2, 14, 37)) << "the walk starts at the given position";
}

TEST(JamSubfieldTest, HostileLengthsAndLongTexts) {
  ByteFixture f = ThreeSubfields();
  f.U32(4, 0xFFFFFFFF);  // the first length would reach far past the buffer
  JamBase base("unused", f.bytes());
  EXPECT_EQ(base.SubfieldText(6, 64), "");
  EXPECT_EQ(base.SubfieldText(2, 64), "");
  f.U32(4, 0xFFFFFFF8);  // + 8 wraps a 32-bit position back to the start
  EXPECT_EQ(base.SubfieldText(6, 64), "");

  ByteFixture big(400);
  big.U16(0, 6).U32(4, 300).Raw(8, std::string(300, 's'));
  base.SetSubfieldBuffer(big.bytes());
  EXPECT_EQ(base.SubfieldText(6, 308), std::string(254, 's'));
  JamBase empty("unused");
  EXPECT_EQ(empty.SubfieldText(6, 100), "");
  uint32_t pos = 1;
  EXPECT_FALSE(empty.AddSubfield(true, 6, 0, pos, nullptr));
}

// ------------------------------------------------------------- base files

class JamBaseTest : public ::testing::Test {
 protected:
  TempDir dir_;
  std::string path_ = dir_.File("base");
  JamSleeper sleeper_;
};

TEST_F(JamBaseTest, CreateBaseWritesAFreshBase) {
  JamBase base(path_);
  ASSERT_TRUE(base.CreateBase());
  EXPECT_TRUE(base.is_open());
  EXPECT_FALSE(base.is_locked());
  EXPECT_EQ(base.fixed_header().base_number, 1u);
  EXPECT_TRUE(base.CloseBase());
  EXPECT_EQ(ReadBytes(path_ + ".jhr"), FixedPart(1).bytes());
  for (const char* ext : {".jdt", ".jdx", ".jlr"}) {
    EXPECT_TRUE(PathExists(path_ + ext)) << ext;
    EXPECT_TRUE(ReadBytes(path_ + ext).empty()) << ext;
  }
  EXPECT_FALSE(base.CloseBase());
  EXPECT_EQ(base.status(), kJamNotOpen);
}

TEST_F(JamBaseTest, OpenBaseReadsTheFixedPartAnyCase) {
  struct Row {
    uint32_t stored;
    uint32_t want;
  } rows[] = {{0, 1}, {1, 1}, {500, 500}};
  for (const Row& r : rows) {
    // Files written by a DOS tool: upper-case names.
    std::string upper = dir_.File("AREA");
    WriteBytes(upper + ".JHR", FixedPart(r.stored, 4, 2).bytes());
    for (const char* ext : {".JDT", ".JDX", ".JLR"}) WriteBytes(upper + ext, {});
    JamBase base(upper);
    ASSERT_TRUE(base.OpenBase()) << r.stored;
    EXPECT_EQ(base.fixed_header().base_number, r.want);
    EXPECT_EQ(base.fixed_header().mod_counter, 4u);
    EXPECT_EQ(base.fixed_header().active_messages, 2u);
    EXPECT_TRUE(base.OpenBase());
    EXPECT_EQ(base.status(), kJamAlreadyOpen);
    // The re-read under the lock does the same.
    ASSERT_TRUE(base.LockBase(true));
    EXPECT_EQ(base.fixed_header().base_number, r.want);
  }
}

TEST_F(JamBaseTest, ShortOrIncompleteBasesLeaveNothingOpen) {
  ByteVector full = FixedPart(1).bytes();
  for (size_t length = 0; length < 1024; ++length) {
    WriteBase(path_, ByteVector(full.begin(), full.begin() + length));
    JamBase base(path_);
    EXPECT_FALSE(base.OpenBase()) << length;
    EXPECT_EQ(base.status(), kJamShortRead) << length;
    EXPECT_TRUE(NothingOpen(base)) << length;
  }
  WriteBase(path_, full);
  unlink((path_ + ".jdx").c_str());
  JamBase base(path_);
  EXPECT_FALSE(base.OpenBase());
  EXPECT_EQ(base.dos_error(), kErrFileNotFound);
  EXPECT_TRUE(NothingOpen(base));
}

TEST_F(JamBaseTest, OperationsNeedAnOpenAndALockedBase) {
  WriteBase(path_, FixedPart(1).bytes(), ByteFixture(8).bytes());
  JamBase base(path_);
  struct Row {
    const char* label;
    std::function<bool()> op;
    int when_closed;
    int when_unlocked;  // kJamOk: allowed without the lock
  } rows[] = {
      {"read fixed", [&] { return base.TransferFixedHeader(false); }, kJamNotOpen, kJamOk},
      {"write fixed", [&] { return base.TransferFixedHeader(true); }, kJamNotOpen, kJamNotLocked},
      {"unlock", [&] { return base.UnlockBase(false); }, kJamNotOpen, kJamNotLocked},
      {"read index", [&] { return base.ReadIndex(1); }, kJamNotOpen, kJamOk},
      {"write index", [&] { return base.WriteIndex(1); }, kJamNotOpen, kJamNotLocked},
      {"write header", [&] { return base.WriteMessageHeader(1); }, kJamNotOpen, kJamNotLocked},
      {"lock", [&] { return base.LockBase(false); }, kJamNotOpen, kJamOk},
  };
  for (const Row& r : rows) {
    EXPECT_FALSE(r.op()) << r.label;
    EXPECT_EQ(base.status(), r.when_closed) << r.label;
  }
  ASSERT_TRUE(base.OpenBase());
  for (const Row& r : rows) {
    if (r.when_unlocked == kJamOk) continue;
    EXPECT_FALSE(r.op()) << r.label;
    EXPECT_EQ(base.status(), r.when_unlocked) << r.label;
  }
  EXPECT_EQ(ReadBytes(path_ + ".jhr"), FixedPart(1).bytes());
}

TEST_F(JamBaseTest, UnlockWritesTheFixedPartBack) {
  ByteFixture stored = FixedPart(0, 41, 6);
  stored.U32(4, 0x5A5A5A5A).Raw(24, "reserved text").U8(1023, 0x77);
  WriteBase(path_, stored.bytes());
  JamBase base(path_);
  ASSERT_TRUE(base.OpenBase());
  ASSERT_TRUE(base.LockBase(true));
  base.fixed_header().active_messages += 1;
  ASSERT_TRUE(base.UnlockBase(true));
  EXPECT_FALSE(base.is_locked());
  ByteFixture want = stored;
  want.U32(8, 42).U32(12, 7).U32(20, 1);  // counter +1, one more message, base 0 as 1
  EXPECT_EQ(ReadBytes(path_ + ".jhr"), want.bytes());
  // Unlocking without writing leaves the file alone.
  ASSERT_TRUE(base.LockBase(true));
  base.fixed_header().active_messages = 99;
  ASSERT_TRUE(base.UnlockBase(false));
  EXPECT_EQ(ReadBytes(path_ + ".jhr"), want.bytes());
}

// However often it is written back under one lock, the fixed part on disk
// is the one in memory, whichever of its fields changed; so is it after
// the lock was given up and taken again without a read, whatever another
// program wrote meanwhile.
TEST_F(JamBaseTest, EachWriteBackLeavesTheFixedPartInMemoryOnDisk) {
  ByteFixture stored = FixedPart(3, 10, 2);
  stored.U32(4, 0x11223344).Raw(24, "kept").U8(1023, 0x55);
  WriteBase(path_, stored.bytes());
  JamBase base(path_);
  ASSERT_TRUE(base.OpenBase());
  ASSERT_TRUE(base.LockBase(true));
  struct Step {
    const char* what;
    std::function<void(JamFixedHeader&)> change;
  } steps[] = {
      {"nothing", [](JamFixedHeader&) {}},
      {"one more message", [](JamFixedHeader& h) { h.active_messages += 1; }},
      {"the password", [](JamFixedHeader& h) { h.password_crc = 0x01020304; }},
      {"the base number", [](JamFixedHeader& h) { h.base_number = 7; }},
      {"the creation date", [](JamFixedHeader& h) { h.date_created = 99; }},
      {"a reserved byte", [](JamFixedHeader& h) { h.reserved[500] = 0xAB; }},
      {"one more message again", [](JamFixedHeader& h) { h.active_messages += 1; }},
  };
  uint32_t counter = 10;
  for (const Step& step : steps) {
    step.change(base.fixed_header());
    ASSERT_TRUE(base.TransferFixedHeader(true)) << step.what;
    EXPECT_EQ(base.fixed_header().mod_counter, ++counter) << step.what;
    auto image = base.fixed_header().Encode();
    EXPECT_EQ(ReadBytes(path_ + ".jhr"), ByteVector(image.begin(), image.end())) << step.what;
  }
  ASSERT_TRUE(base.UnlockBase(false));
  ByteVector other = ReadBytes(path_ + ".jhr");
  other[30] = 0xEE;  // another program's write while the base was free
  WriteBytes(path_ + ".jhr", other);
  ASSERT_TRUE(base.LockBase(false));
  ASSERT_TRUE(base.TransferFixedHeader(true));
  auto image = base.fixed_header().Encode();
  EXPECT_EQ(ReadBytes(path_ + ".jhr"), ByteVector(image.begin(), image.end()));
}

// Three index entries for base number 10: 10 at 1024, 11 unused, 12 at 1100.
ByteVector ThreeEntries() {
  ByteFixture f(24);
  f.U32(0, 0xC0C0C0C0).U32(4, 1024);
  f.U32(8, 0xFFFFFFFF).U32(12, 0xFFFFFFFF);
  f.U32(16, 0xC2C2C2C2).U32(20, 1100);
  return f.bytes();
}

TEST_F(JamBaseTest, ReadIndexByNumber) {
  WriteBase(path_, FixedPart(10).bytes(), ThreeEntries());
  JamBase base(path_);
  ASSERT_TRUE(base.OpenBase());
  struct Row {
    uint32_t n;
    bool ok;
    int status;
    uint32_t crc, offset;
  } rows[] = {
      {10, true, kJamOk, 0xC0C0C0C0, 1024},
      {11, true, kJamOk, 0xFFFFFFFF, 0xFFFFFFFF},
      {12, true, kJamOk, 0xC2C2C2C2, 1100},
      {9, false, kJamBelowBase, 0, 0},
      {13, false, kJamShortRead, 0, 0},  // beyond the end of ".jdx"
      {0, false, kJamBelowBase, 0, 0},
      {0xFFFFFFFF, false, kJamShortRead, 0, 0},  // no wrap of (n - base) * 8
  };
  for (const Row& r : rows) {
    base.index_entry() = JamIndexEntry{0, 0};
    EXPECT_EQ(base.ReadIndex(r.n), r.ok) << r.n;
    EXPECT_EQ(base.status(), r.status) << r.n;
    if (!r.ok) {
      EXPECT_EQ(base.index_entry().header_offset, 0u) << "entry untouched: " << r.n;
      continue;
    }
    EXPECT_EQ(base.current_message(), r.n);
    EXPECT_EQ(base.index_entry().name_crc, r.crc) << r.n;
    EXPECT_EQ(base.index_entry().header_offset, r.offset) << r.n;
  }
}

TEST_F(JamBaseTest, WriteIndexAndMessageHeaderInPlace) {
  ByteVector filler(76, 0x99);
  WriteBase(path_, Concat(FixedPart(10).bytes(), filler), ThreeEntries());
  JamBase base(path_);
  ASSERT_TRUE(base.OpenBase());
  ASSERT_TRUE(base.LockBase(true));
  // Entry 11 gets the header that sits at 1100, the end of ".jhr".
  base.index_entry() = JamIndexEntry{0x12345678, 1100};
  ASSERT_TRUE(base.WriteIndex(11));
  ByteFixture jdx(24);
  jdx.bytes() = ThreeEntries();
  jdx.U32(8, 0x12345678).U32(12, 1100);
  EXPECT_EQ(ReadBytes(path_ + ".jdx"), jdx.bytes());

  JamMessageHeader& h = base.message_header();
  h = JamMessageHeader{};
  h.signature = {'x', 'x', 'x', 'x'};
  h.revision = 7;
  h.subfield_length = 3;
  h.attribute = 0x80000011;
  h.text_length = 42;
  h.message_number = 999;
  ASSERT_TRUE(base.WriteMessageHeader(11));
  ByteFixture hdr(76);
  hdr.Raw(0, std::string("JAM\0", 4)).U16(4, 1).U32(8, 3).U32(48, 11).U32(52, 0x80000011);
  hdr.U32(64, 42).U32(68, 0xFFFFFFFF);
  EXPECT_EQ(ReadBytes(path_ + ".jhr"), Concat(Concat(FixedPart(10).bytes(), filler), hdr.bytes()));
  ASSERT_TRUE(base.UnlockBase(false));

  // Message 12 (at 1100) reads back what was written.
  ASSERT_TRUE(base.ReadIndex(12));
  ASSERT_EQ(base.SeekHandle(base.headers(), SeekOrigin::kStart, base.index_entry().header_offset),
            1100);
  ASSERT_TRUE(base.ReadMessageHeader());
  EXPECT_EQ(base.message_header().message_number, 11u);
  EXPECT_EQ(base.message_header().text_length, 42u);
}

TEST_F(JamBaseTest, WriteMessageHeaderRefusesOffsetsOutsideTheHeaders) {
  ByteVector jhr = Concat(FixedPart(1).bytes(), ByteVector(76, 0x99));
  struct Row {
    const char* label;
    uint32_t offset;
  } rows[] = {
      {"number without message", 0xFFFFFFFF},
      {"over the fixed part", 0},
      {"into the fixed part", 1023},
      {"past the end", 1024 + 77},
  };
  for (const Row& r : rows) {
    ByteFixture jdx(8);
    jdx.U32(0, 1).U32(4, r.offset);
    WriteBase(path_, jhr, jdx.bytes());
    JamBase base(path_);
    ASSERT_TRUE(base.OpenBase());
    ASSERT_TRUE(base.LockBase(true));
    EXPECT_FALSE(base.WriteMessageHeader(1)) << r.label;
    EXPECT_EQ(base.status(), kJamSeekFailed) << r.label;
    base.CloseBase();
    EXPECT_EQ(ReadBytes(path_ + ".jhr"), jhr) << r.label;
  }
}

TEST_F(JamBaseTest, TruncatedMessageHeadersAndSubfields) {
  ByteFixture msg(76 + 10);
  msg.Raw(0, std::string("JAM\0", 4)).U32(8, 10).U16(76, 2).U32(80, 2).Raw(84, "Al");
  ByteVector jhr = Concat(FixedPart(1).bytes(), msg.bytes());
  uint8_t buffer[16];
  for (size_t cut = 1024; cut <= jhr.size(); ++cut) {
    WriteBase(path_, ByteVector(jhr.begin(), jhr.begin() + cut));
    JamBase base(path_, buffer);
    ASSERT_TRUE(base.OpenBase());
    bool whole = cut >= 1024 + 76;
    EXPECT_EQ(base.ReadMessageHeader(), whole) << cut;
    if (!whole) {
      EXPECT_EQ(base.status(), kJamShortRead) << cut;
      continue;
    }
    int64_t got = base.ReadSubfields(base.message_header().subfield_length);
    EXPECT_EQ(got, static_cast<int64_t>(cut - 1024 - 76)) << cut;
    EXPECT_EQ(base.SubfieldText(2, static_cast<uint32_t>(got)), got == 10 ? "Al" : "") << cut;
  }
}

// A base whose chosen file operation falls short or fails.
class FaultyBase : public JamBase {
 public:
  using JamBase::JamBase;
  std::string fail_create;  // extension whose creation fails
  bool short_header_writes = false;

  bool CreateHandle(std::string_view name, File& file) override {
    if (!fail_create.empty() && name.ends_with(fail_create)) return false;
    return JamBase::CreateHandle(name, file);
  }
  int64_t WriteHandle(File& file, const void* buffer, size_t count) override {
    if (short_header_writes && &file == &headers() && count > 1)
      return JamBase::WriteHandle(file, buffer, count - 1);
    return JamBase::WriteHandle(file, buffer, count);
  }
  int64_t WriteHandleAt(File& file, int64_t offset, const void* buffer, size_t count) override {
    if (short_header_writes && &file == &headers() && count > 1)
      return JamBase::WriteHandleAt(file, offset, buffer, count - 1);
    return JamBase::WriteHandleAt(file, offset, buffer, count);
  }
};

TEST_F(JamBaseTest, FailedCreationRemovesWhatItMade) {
  {
    FaultyBase base(path_);
    base.short_header_writes = true;
    EXPECT_FALSE(base.CreateBase());
    EXPECT_EQ(base.status(), kJamShortWrite);
    EXPECT_TRUE(NothingOpen(base));
  }
  EXPECT_FALSE(PathExists(path_ + ".jhr"));
  for (const char* ext : {".jdt", ".jdx", ".jlr"}) {
    FaultyBase base(path_);
    base.fail_create = ext;
    EXPECT_FALSE(base.CreateBase()) << ext;
    EXPECT_TRUE(NothingOpen(base)) << ext;
    for (const char* any : {".jhr", ".jdt", ".jdx", ".jlr"})
      EXPECT_FALSE(PathExists(path_ + any)) << ext << " left " << any;
  }
}

TEST_F(JamBaseTest, ShortFixedPartWriteKeepsTheLockAndTheCounter) {
  WriteBase(path_, FixedPart(1, 5).bytes());
  FaultyBase base(path_);
  ASSERT_TRUE(base.OpenBase());
  ASSERT_TRUE(base.LockBase(true));
  base.short_header_writes = true;
  EXPECT_FALSE(base.UnlockBase(true));
  EXPECT_EQ(base.status(), kJamShortWrite);
  EXPECT_TRUE(base.is_locked());
  EXPECT_EQ(base.fixed_header().mod_counter, 5u);
  EXPECT_TRUE(base.CloseBase());
  EXPECT_FALSE(base.is_locked());
}

// ------------------------------------------------------------- retries

TEST_F(JamBaseTest, OpenBaseRetryingCreatesOnlyWhenAsked) {
  JamBase missing(path_);
  EXPECT_FALSE(OpenBaseRetrying(missing, false));
  EXPECT_FALSE(PathExists(path_ + ".jhr"));
  JamBase created(path_);
  EXPECT_TRUE(OpenBaseRetrying(created, true));
  EXPECT_TRUE(created.is_open());
  created.CloseBase();
  JamBase existing(path_);
  EXPECT_TRUE(OpenBaseRetrying(existing, true));
  EXPECT_EQ(ReadBytes(path_ + ".jhr"), FixedPart(1).bytes());
  EXPECT_TRUE(sleeper_.pauses().empty());
}

TEST(JamRetryTest, IncompleteFixedPartIsWaitedFor) {
  TempDir dir;
  std::string path = dir.File("base");
  WriteBase(path, ByteVector(100, 0));
  {
    JamSleeper sleeper;
    JamBase base(path);
    EXPECT_FALSE(OpenBaseRetrying(base, true)) << "an existing header file is never recreated";
    EXPECT_EQ(sleeper.pauses(), std::vector<int>(100, 100));  // 101 attempts
  }
  // The other program finishes the base during the third pause.
  JamSleeper sleeper([&](int n) {
    if (n == 3) WriteBytes(path + ".jhr", FixedPart(1).bytes());
  });
  JamBase base(path);
  EXPECT_TRUE(OpenBaseRetrying(base, false));
  EXPECT_EQ(sleeper.pauses().size(), 3u);
}

TEST(JamRetryTest, RefusedFilesAreNotRetriedAgain) {
  TempDir dir;
  std::string path = dir.File("base");
  WriteBase(path, FixedPart(1).bytes());
  JamSleeper sleeper;
  SetRetrySleeper([](int) {});  // the file layer's own 31 attempts, without waiting
  {
    // Another of our programs holds the index exclusively.
    OtherProgram other([&] {
      static File held;
      return static_cast<bool>(OpenFile(held, path + ".jdx", "R", 1, kReadWriteExclusive));
    });
    JamBase busy(path);
    EXPECT_FALSE(OpenBaseRetrying(busy, false));
    EXPECT_EQ(busy.dos_error(), kErrSharingViolation);
    EXPECT_EQ(LastOpenAttempts(), 31);
    EXPECT_TRUE(NothingOpen(busy));
  }
  // A read-only text file: refused by the file layer at once.
  chmod((path + ".jdt").c_str(), 0444);
  JamBase read_only(path);
  EXPECT_FALSE(OpenBaseRetrying(read_only, false));
  EXPECT_EQ(read_only.dos_error(), kErrAccessDenied);
  EXPECT_TRUE(NothingOpen(read_only));
  SetRetrySleeper(nullptr);
  EXPECT_TRUE(sleeper.pauses().empty());
}

// ------------------------------------------------------------- locking

TEST(JamLockTest, AnotherProgramHoldingTheLock) {
  TempDir dir;
  std::string path = dir.File("base");
  WriteBase(path, FixedPart(1).bytes());
  OtherProgram other([&] {
    static JamBase held(path);
    return held.OpenBase() && held.LockBase(true);
  });
  JamBase base(path);
  ASSERT_TRUE(base.OpenBase());
  EXPECT_FALSE(base.LockBase(true));
  EXPECT_EQ(base.status(), kJamLockRefused);
  EXPECT_NE(base.dos_error(), 0);
  EXPECT_FALSE(base.is_locked());
  {
    JamSleeper sleeper;
    EXPECT_FALSE(LockBaseRetrying(base));
    EXPECT_EQ(sleeper.pauses(), std::vector<int>(100, 100));
  }
  // The other program lets go during the second pause.
  JamSleeper sleeper([&](int n) {
    if (n == 2) other.Release();
  });
  EXPECT_TRUE(LockBaseRetrying(base));
  EXPECT_EQ(sleeper.pauses().size(), 2u);
  EXPECT_TRUE(base.is_locked());
}

TEST(JamLockTest, OtherJamToolsAndOurLockExcludeEachOther) {
  TempDir dir;
  std::string path = dir.File("base");
  WriteBase(path, FixedPart(1, 3).bytes());
  JamBase base(path);
  ASSERT_TRUE(base.OpenBase());
  ASSERT_TRUE(base.LockBase(true));
  auto tool = [&] { return PosixLockFirstByte(path + ".jhr") ? 0 : 1; };
  EXPECT_EQ(InChild(tool), 1) << "a tool locking byte 0 is kept out";
  ASSERT_TRUE(base.UnlockBase(true));
  EXPECT_EQ(InChild(tool), 0);
  {
    OtherProgram other([&] { return PosixLockFirstByte(path + ".jhr"); });
    EXPECT_FALSE(base.LockBase(true));
    EXPECT_EQ(base.status(), kJamLockRefused);
  }
  EXPECT_TRUE(base.LockBase(true));
  // Only the lock was taken again: the fixed part re-read shows the
  // counter written back by the unlock.
  EXPECT_EQ(base.fixed_header().mod_counter, 4u);
}

// ------------------------------------------------------------- cache

class JamCacheTest : public JamBaseTest {
 protected:
  JamCacheTest() { pool_.ResetCacheCounters(); }
  ~JamCacheTest() override {
    pool_.Release();
    pool_.SetClock(nullptr);
    pool_.ResetCacheCounters();
  }
  bool OtherCanLock(const std::string& path) {
    return InChild([&] {
             JamBase probe(path);
             return probe.OpenBase() && probe.LockBase(false) ? 0 : 1;
           }) == 0;
  }

  JamBasePool pool_;
};

TEST_F(JamCacheTest, SecondPostingToTheSameBaseIsAHit) {
  ASSERT_TRUE(pool_.Acquire(path_, true));
  JamBase* first = pool_.Current();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->is_open());
  EXPECT_TRUE(first->is_locked());
  EXPECT_FALSE(OtherCanLock(path_)) << "the cached base stays locked";
  uint8_t buffer[16];
  first->SetSubfieldBuffer(buffer);
  first->index_entry() = JamIndexEntry{1, 1024};
  ASSERT_TRUE(first->WriteIndex(1));
  ASSERT_TRUE(first->ReadIndex(1));
  EXPECT_FALSE(first->ReadIndex(0));  // status 21 left behind
  ASSERT_TRUE(pool_.Acquire(path_, true));
  EXPECT_EQ(pool_.Current(), first) << "not reopened";
  EXPECT_EQ(first->status(), kJamOk);
  EXPECT_TRUE(first->subfield_buffer().empty());
  EXPECT_EQ(first->current_message(), 0u);
  EXPECT_EQ(pool_.CacheStatus().hits, 1u);
  EXPECT_EQ(pool_.CacheStatus().misses, 1u);

  pool_.Release();
  EXPECT_EQ(pool_.Current(), nullptr);
  EXPECT_TRUE(OtherCanLock(path_));
  EXPECT_EQ(ReadBytes(path_ + ".jhr"), FixedPart(1, 1).bytes()) << "written back on release";
  pool_.Release();  // nothing cached: nothing happens
}

// Switching bases keeps the first one locked: nothing is written back and
// no other program gets in until the pool lets its locks go.
TEST_F(JamCacheTest, AnotherBaseKeepsTheFirstLocked) {
  std::string other = dir_.File("other");
  ASSERT_TRUE(pool_.Acquire(path_, true));
  ASSERT_TRUE(pool_.Acquire(other, true));
  EXPECT_EQ(pool_.Current()->path(), other);
  EXPECT_FALSE(OtherCanLock(path_));
  EXPECT_FALSE(OtherCanLock(other));
  EXPECT_EQ(ReadBytes(path_ + ".jhr"), FixedPart(1).bytes()) << "not written back yet";
  // A path differing in letter case is another entry of the cache; the
  // entry of the same files under the first spelling is let go (written
  // back) so that its lock does not keep the new one out.
  ASSERT_TRUE(pool_.Acquire(dir_.File("OTHER"), false));
  EXPECT_EQ(pool_.CacheStatus().misses, 3u);
  EXPECT_EQ(pool_.CacheStatus().hits, 0u);
  EXPECT_EQ(pool_.Size(), 2u);
  EXPECT_EQ(ReadBytes(other + ".jhr"), FixedPart(1, 1).bytes());
  pool_.Release();
  EXPECT_TRUE(OtherCanLock(path_));
  EXPECT_TRUE(OtherCanLock(other));
  EXPECT_EQ(ReadBytes(path_ + ".jhr"), FixedPart(1, 1).bytes()) << "written back on release";
  EXPECT_EQ(ReadBytes(other + ".jhr"), FixedPart(1, 2).bytes());
}

TEST_F(JamCacheTest, FailureLeavesNothingCached) {
  EXPECT_FALSE(pool_.Acquire(path_, false));
  EXPECT_EQ(pool_.Current(), nullptr);
  EXPECT_FALSE(PathExists(path_ + ".jhr"));
  // A base locked by another program: the acquisition gives up after the
  // retries and leaves the base as it was.
  WriteBase(path_, FixedPart(1).bytes());
  OtherProgram holder([&] { return PosixLockFirstByte(path_ + ".jhr"); });
  EXPECT_FALSE(pool_.Acquire(path_, true));
  EXPECT_EQ(pool_.Current(), nullptr);
  EXPECT_EQ(sleeper_.pauses().size(), 100u);
  EXPECT_EQ(ReadBytes(path_ + ".jhr"), FixedPart(1).bytes());
  EXPECT_EQ(pool_.CacheStatus().misses, 2u);
}

// Articles for many groups interleave: every base stays open and locked
// until the oldest lock has been held for the hold limit; then all are let
// go together, written back, and a BBS can post.  A base taken again is
// locked again and its fixed part re-read.
TEST_F(JamCacheTest, InterleavedBasesStayLockedUntilTheHoldLimit) {
  int64_t now = 1000;
  pool_.SetClock([&] { return now; });
  std::string other = dir_.File("other");
  ASSERT_TRUE(pool_.Acquire(path_, true));
  JamBase* first = pool_.Current();
  now += 10;
  ASSERT_TRUE(pool_.Acquire(other, true));
  EXPECT_EQ(pool_.Size(), 2u);
  EXPECT_TRUE(first->is_open()) << "kept open";
  now += kJamLockHoldMs - 11;
  pool_.LetLocksGoWhenDue();
  ASSERT_TRUE(pool_.Acquire(path_, true));
  EXPECT_FALSE(OtherCanLock(path_)) << "held";
  EXPECT_FALSE(OtherCanLock(other)) << "held";
  now += 1;  // the first lock has been held for the limit
  pool_.LetLocksGoWhenDue();
  EXPECT_EQ(pool_.Current(), nullptr);
  EXPECT_TRUE(OtherCanLock(path_));
  EXPECT_TRUE(OtherCanLock(other)) << "let go with the oldest";
  EXPECT_EQ(ReadBytes(path_ + ".jhr"), FixedPart(1, 1).bytes()) << "written back when let go";
  EXPECT_EQ(ReadBytes(other + ".jhr"), FixedPart(1, 1).bytes());

  // Meanwhile a BBS posts into the first base.
  ASSERT_EQ(InChild([&] {
              JamBase bbs(path_);
              if (!bbs.OpenBase() || !bbs.LockBase(true)) return 1;
              bbs.fixed_header().active_messages = 7;
              return bbs.UnlockBase(true) ? 0 : 1;
            }),
            0);
  ASSERT_TRUE(pool_.Acquire(path_, true));
  EXPECT_EQ(pool_.Current(), first) << "not reopened";
  EXPECT_TRUE(first->is_locked());
  EXPECT_EQ(first->fixed_header().active_messages, 7u) << "re-read under the lock";
  EXPECT_EQ(first->fixed_header().mod_counter, 2u);
  EXPECT_TRUE(OtherCanLock(other));
  EXPECT_FALSE(OtherCanLock(path_));
  EXPECT_EQ(pool_.CacheStatus().hits, 2u);
  EXPECT_EQ(pool_.CacheStatus().misses, 2u);

  pool_.Release();
  pool_.SetClock(nullptr);
  EXPECT_EQ(pool_.Size(), 0u);
  EXPECT_EQ(pool_.Current(), nullptr);
  EXPECT_TRUE(OtherCanLock(path_));
  EXPECT_EQ(ReadBytes(path_ + ".jhr"), FixedPart(1, 3, 7).bytes());
}

// For the gap after the hold limit every lock goes at the next call
// (the end of each posting), so that between postings every base is
// free; after the gap locks are held again.
TEST_F(JamCacheTest, AfterTheHoldLimitEachPostingLetsItsLockGo) {
  int64_t now = 1000;
  pool_.SetClock([&] { return now; });
  std::string other = dir_.File("other");
  ASSERT_TRUE(pool_.Acquire(path_, true));
  now += kJamLockHoldMs;
  ASSERT_TRUE(pool_.Acquire(other, true));  // lets path_ go first
  EXPECT_TRUE(OtherCanLock(path_));
  EXPECT_FALSE(OtherCanLock(other));
  struct Step {
    int64_t at;  // ms after the limit
    const char* base;
    bool held_after;  // still locked after LetLocksGoWhenDue
  };
  const Step steps[] = {
      {1, "base", false},
      {kJamLockGapMs - 1, "other", false},
      {kJamLockGapMs - 1, "base", false},
      {kJamLockGapMs, "other", true},
      {kJamLockGapMs + 1, "base", true},
  };
  for (const Step& step : steps) {
    now = 1000 + kJamLockHoldMs + step.at;
    std::string path = dir_.File(step.base);
    ASSERT_TRUE(pool_.Acquire(path, true)) << step.at;
    EXPECT_FALSE(OtherCanLock(path)) << step.at << " " << step.base;
    pool_.LetLocksGoWhenDue();
    EXPECT_EQ(OtherCanLock(path), !step.held_after) << step.at << " " << step.base;
  }
  EXPECT_FALSE(OtherCanLock(other)) << "both held again after the gap";
  pool_.Release();
  pool_.SetClock(nullptr);
  EXPECT_TRUE(OtherCanLock(path_));
  EXPECT_TRUE(OtherCanLock(other));
}

// The end of an inbound file gives every lock up but does not start the
// holding anew: files that follow one another closely still get their
// gap when the limit comes.
TEST_F(JamCacheTest, AReleaseDoesNotPutTheGapOff) {
  int64_t now = 1000;
  pool_.SetClock([&] { return now; });
  ASSERT_TRUE(pool_.Acquire(path_, true));
  now += kJamLockHoldMs / 2;
  pool_.Release();
  EXPECT_TRUE(OtherCanLock(path_));
  ASSERT_TRUE(pool_.Acquire(path_, true));
  now = 1000 + kJamLockHoldMs - 1;
  pool_.LetLocksGoWhenDue();
  EXPECT_FALSE(OtherCanLock(path_));
  now += 1;
  pool_.LetLocksGoWhenDue();
  EXPECT_TRUE(OtherCanLock(path_)) << "the limit counts from the first file's lock";
  ASSERT_TRUE(pool_.Acquire(path_, true));
  pool_.LetLocksGoWhenDue();
  EXPECT_TRUE(OtherCanLock(path_)) << "in the gap";
}

TEST_F(JamCacheTest, ThePoolClosesTheLeastRecentlyUsedBase) {
  const size_t bases = kJamPoolBases + 1;
  for (size_t i = 0; i < bases; ++i)
    ASSERT_TRUE(pool_.Acquire(dir_.File("g" + std::to_string(i)), true)) << i;
  EXPECT_LE(pool_.Size(), kJamPoolBases);
  EXPECT_EQ(pool_.CacheStatus().misses, bases);
  // The newest are still open, the oldest went first.
  ASSERT_TRUE(pool_.Acquire(dir_.File("g" + std::to_string(bases - 2)), true));
  EXPECT_EQ(pool_.CacheStatus().hits, 1u);
  ASSERT_TRUE(pool_.Acquire(dir_.File("g0"), true));
  EXPECT_EQ(pool_.CacheStatus().misses, bases + 1);
  EXPECT_LE(pool_.Size(), kJamPoolBases);
}

// A packer that renames a new base over a pooled one while the gateway
// has let it go: the next posting goes into the new files.
TEST_F(JamCacheTest, ABaseReplacedWhileLetGoIsOpenedAfresh) {
  int64_t now = 1000;
  pool_.SetClock([&] { return now; });
  std::string other = dir_.File("other");
  ASSERT_TRUE(pool_.Acquire(path_, true));
  ASSERT_TRUE(pool_.Acquire(other, true));
  now += kJamLockHoldMs;
  pool_.LetLocksGoWhenDue();
  now += kJamLockGapMs;
  std::string packed = dir_.File("packed");
  WriteBase(packed, FixedPart(1, 9, 4).bytes());
  for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"})
    ASSERT_EQ(std::rename((packed + ext).c_str(), (path_ + ext).c_str()), 0);
  ASSERT_TRUE(pool_.Acquire(path_, true));
  JamBase* base = pool_.Current();
  EXPECT_EQ(base->fixed_header().active_messages, 4u);
  EXPECT_EQ(pool_.CacheStatus().misses, 3u);
  EXPECT_EQ(pool_.CacheStatus().hits, 0u);
  EXPECT_EQ(pool_.Size(), 2u);
  base->index_entry() = JamIndexEntry{1, 1024};
  ASSERT_TRUE(base->WriteIndex(1));
  EXPECT_EQ(ReadBytes(path_ + ".jdx").size(), 8u) << "written into the new index";
  pool_.SetClock(nullptr);
}

// A long run of postings to one base lets its lock go once the hold
// limit has passed: the fixed part is written back and taken again.
TEST_F(JamCacheTest, ALongRunOfPostingsGivesTheLockUpNowAndThen) {
  int64_t now = 1000;
  pool_.SetClock([&] { return now; });
  ASSERT_TRUE(pool_.Acquire(path_, true));
  now += kJamLockHoldMs - 1;
  ASSERT_TRUE(pool_.Acquire(path_, true));
  EXPECT_EQ(ReadBytes(path_ + ".jhr"), FixedPart(1, 0).bytes()) << "still held";
  now += 1;
  ASSERT_TRUE(pool_.Acquire(path_, true));
  EXPECT_EQ(ReadBytes(path_ + ".jhr"), FixedPart(1, 1).bytes()) << "let go and taken again";
  EXPECT_TRUE(pool_.Current()->is_locked());
  EXPECT_EQ(pool_.Current()->fixed_header().mod_counter, 1u);
  EXPECT_EQ(pool_.CacheStatus().hits, 2u);
  now += kJamLockHoldMs - 1;
  ASSERT_TRUE(pool_.Acquire(path_, true));
  EXPECT_EQ(ReadBytes(path_ + ".jhr"), FixedPart(1, 1).bytes()) << "the limit counts anew";
  pool_.SetClock(nullptr);
}

// A base locked by another program when it is taken again: the
// acquisition gives up after the retries and the base leaves the pool.
TEST_F(JamCacheTest, APooledBaseThatCannotBeLockedAgainIsDropped) {
  int64_t now = 1000;
  pool_.SetClock([&] { return now; });
  std::string other = dir_.File("other");
  ASSERT_TRUE(pool_.Acquire(path_, true));
  ASSERT_TRUE(pool_.Acquire(other, true));
  now += kJamLockHoldMs;
  pool_.LetLocksGoWhenDue();
  now += kJamLockGapMs;
  {
    OtherProgram holder([&] { return PosixLockFirstByte(path_ + ".jhr"); });
    EXPECT_FALSE(pool_.Acquire(path_, true));
    EXPECT_EQ(sleeper_.pauses().size(), 100u);
    EXPECT_EQ(pool_.Current(), nullptr);
    EXPECT_EQ(pool_.Size(), 1u);
    EXPECT_TRUE(OtherCanLock(other)) << "the other base was let go first";
  }
  ASSERT_TRUE(pool_.Acquire(path_, true));
  EXPECT_EQ(pool_.CacheStatus().misses, 3u);
  pool_.SetClock(nullptr);
}

}  // namespace
}  // namespace zk
