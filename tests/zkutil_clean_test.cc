// End-to-end runs of the built zkutil's /CLEAN in a sample gateway
// directory: attach directories that a stored netmail message or a JAM
// link's message still names stay, the others go; an incomplete scan
// deletes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/downlinks.h"
#include "tests/support/sample_gateway.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

namespace fs = std::filesystem;
using testing::ByteFixture;
using testing::PathExists;
using testing::RunCommand;

// Stored netmail message header: subject at 72 (72 bytes, zero-terminated),
// attribute word at 186; 190 bytes.
constexpr uint16_t kFileAttached = 0x0010;
constexpr uint16_t kPrivate = 0x0001;

// JAM message attribute bits.
constexpr uint32_t kLocal = 0x00000001;
constexpr uint32_t kJamPrivate = 0x00000004;
constexpr uint32_t kAttach = 0x00002000;
constexpr uint32_t kDeleted = 0x80000000;
constexpr uint16_t kEnclosedWildcard = 12;
constexpr uint16_t kSubject = 6;

struct JamFixtureMessage {
  uint32_t attribute;
  std::vector<std::pair<uint16_t, std::string>> subfields;
};

// A JAM base at `path` (without extension), byte by byte: the 1024-byte
// fixed part, then each 76-byte message header directly followed by its
// subfields; an index entry per message.  `cut` bytes are taken off the
// end of ".jhr".
void WriteJamBase(const std::string& path, const std::vector<JamFixtureMessage>& messages,
                  size_t cut = 0) {
  std::vector<uint8_t> jhr;
  ByteFixture fixed(1024);
  fixed
      .Raw(0, std::string_view("JAM\0", 4))             // signature
      .U32(12, static_cast<uint32_t>(messages.size()))  // active messages
      .U32(16, 0xFFFFFFFF)                              // password CRC
      .U32(20, 1);                                      // base message number
  jhr = fixed.bytes();
  std::vector<uint8_t> jdx;
  uint32_t number = 1;
  for (const JamFixtureMessage& m : messages) {
    std::vector<uint8_t> subfields;
    for (const auto& [id, text] : m.subfields) {
      ByteFixture sf(8 + text.size());
      sf.U16(0, id).U16(2, 0).U32(4, static_cast<uint32_t>(text.size())).Raw(8, text);
      subfields.insert(subfields.end(), sf.bytes().begin(), sf.bytes().end());
    }
    ByteFixture h(76);
    h.Raw(0, std::string_view("JAM\0", 4))
        .U16(4, 1)                                        // revision
        .U32(8, static_cast<uint32_t>(subfields.size()))  // subfield length
        .U32(48, number)                                  // message number
        .U32(52, m.attribute)
        .U32(68, 0xFFFFFFFF);  // password CRC
    ByteFixture index(8);
    index.U32(0, 0).U32(4, static_cast<uint32_t>(jhr.size()));
    jdx.insert(jdx.end(), index.bytes().begin(), index.bytes().end());
    jhr.insert(jhr.end(), h.bytes().begin(), h.bytes().end());
    jhr.insert(jhr.end(), subfields.begin(), subfields.end());
    ++number;
  }
  jhr.resize(jhr.size() - cut);
  testing::WriteBytes(path + ".jhr", jhr);
  testing::WriteBytes(path + ".jdx", jdx);
  testing::WriteBytes(path + ".jdt", {});
  testing::WriteBytes(path + ".jlr", {});
}

class ZkutilCleanTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(testing::WriteSampleGateway(dir_.path()));
    ASSERT_TRUE(testing::InstallProgram(ZK_BIN_DIR, "zkutil", dir_.path()));
    // Downlink 3: a JAM link whose base the gateway writes mail into.
    testing::ScopedChdir cd(dir_.path());
    DownlinkTable d;
    LoadDownlinks(&d);
    d.count = 3;
    d[3].identity.link_format = kFormatJam;
    d[3].identity.link_address = JamLink();
    d[3].identity.uucp_name = "jamlink";
    d[3].identity.domains[0] = "jamlink.example.org";
    SaveDownlinks(d);
  }

  std::string Attach(const std::string& name) const { return dir_.File("attach/" + name); }
  std::string JamLink() const { return dir_.File("jam/JAMLINK"); }
  std::string Netmail() const { return dir_.File("netmail"); }

  void MakeAttachDir(const std::string& name) {
    ASSERT_TRUE(fs::create_directories(Attach(name) + "/sub"));
    testing::WriteText(Attach(name) + "/file.txt", "attached\r\n");
    testing::WriteText(Attach(name) + "/sub/deeper.txt", "attached too\r\n");
  }

  void WriteNetmail(const std::string& name, uint16_t attribute, const std::string& subject,
                    size_t size = 190) {
    ByteFixture m(190);
    m.Raw(0, "Sam Sysop").Raw(36, "Nina Node").Raw(72, subject).U16(186, attribute);
    std::vector<uint8_t> bytes = m.bytes();
    bytes.resize(size);
    testing::WriteBytes(dir_.File("netmail/" + name), bytes);
  }

  testing::CommandResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), dir_.File("zkutil"));
    return RunCommand(args, "/");
  }

  testing::TempDir dir_;
};

TEST_F(ZkutilCleanTest, ReferencedDirectoriesStayTheOthersGo) {
  for (const char* name : {"ZK_00001", "ZK_0000A", "ZK_00003", "ZK_00004", "ZK_00005", "ZK_00006",
                           "ZK_00007", "ZK_notes", "ZK_00009.OLD", "ZK_123456"})
    MakeAttachDir(name);
  // A link named like an attach directory that leads out of AttachDir.
  ASSERT_TRUE(fs::create_directories(dir_.File("elsewhere")));
  testing::WriteText(dir_.File("elsewhere/precious.txt"), "keep me\r\n");
  fs::create_directory_symlink(dir_.File("elsewhere"), Attach("ZK_00008"));
  // And one inside a directory that goes.
  fs::create_directory_symlink(dir_.File("elsewhere"), Attach("ZK_00004/sub/link"));

  WriteNetmail("1.msg", kFileAttached | kPrivate, Attach("ZK_00001/file.txt"));
  // Written in lower case, directory and digits alike.
  WriteNetmail("2.MSG", kFileAttached, dir_.File("attach/zk_0000a/file.txt"));
  // Names a directory, but is no file attach.
  WriteNetmail("3.msg", kPrivate, Attach("ZK_00005/file.txt"));
  WriteNetmail("4.msg", kFileAttached, "C:\\FILES\\NOTZK.ZIP");
  WriteJamBase(JamLink(), {
                              {kAttach | kJamPrivate,
                               {{kSubject, "files"}, {kEnclosedWildcard, Attach("ZK_00003")}}},
                              {kAttach | kDeleted, {{kEnclosedWildcard, Attach("ZK_00006")}}},
                              {kAttach | kLocal, {{kEnclosedWildcard, Attach("ZK_00007")}}},
                              {kJamPrivate, {{kSubject, "plain mail"}}},
                          });

  auto r = Run({"/CLEAN"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("Cleaning attaches; Scanning netmail...\n"
                          "Cleaning attaches; Scanning jamlink.example.org...\n"
                          "Cleaning attaches; Scanning attach directory...\n"
                          "Cleaning attaches; Deleted 4 old directories.\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("Traffic utilities"), std::string::npos);
  struct Row {
    const char* name;
    bool kept;
  } rows[] = {
      {"ZK_00001", true},      // netmail file attach
      {"ZK_0000A", true},      // the same in lower case
      {"ZK_00003", true},      // the JAM link's enclosed file
      {"ZK_00004", false},     // named by nothing
      {"ZK_00005", false},     // named only by a message that attaches nothing
      {"ZK_00006", false},     // named only by a deleted JAM message
      {"ZK_00007", false},     // named only by a local JAM message
      {"ZK_notes", true},      // not a name the gateway makes
      {"ZK_00009.OLD", true},  // nor this
      {"ZK_123456", true},     // nor this (six digits)
      {"ZK_00008", true},      // the link stays, and so does what it leads to
  };
  for (const Row& row : rows) EXPECT_EQ(PathExists(Attach(row.name)), row.kept) << row.name;
  EXPECT_TRUE(PathExists(dir_.File("elsewhere/precious.txt")));
  EXPECT_TRUE(PathExists(Attach("ZK_00001/sub/deeper.txt")));
}

TEST_F(ZkutilCleanTest, LocalJamBaseIsASourceOfReferencesToo) {
  // The local system's own mail is held in JAM: its base is scanned.
  {
    testing::ScopedChdir cd(dir_.path());
    GatewayConfig c;
    ASSERT_TRUE(LoadConfig(&c, true));
    c.identity.link_format = kFormatJam;
    c.identity.link_address = dir_.File("jam/LOCAL");
    ASSERT_TRUE(SaveConfig(c));
  }
  MakeAttachDir("ZK_00011");
  MakeAttachDir("ZK_00012");
  WriteJamBase(dir_.File("jam/LOCAL"), {{kAttach, {{kEnclosedWildcard, Attach("ZK_00011")}}}});
  WriteJamBase(JamLink(), {});
  auto r = Run({"/clean"});
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_NE(r.output.find("Cleaning attaches; Scanning zelkora.example.org...\n"),
            std::string::npos)
      << r.output;
  EXPECT_TRUE(PathExists(Attach("ZK_00011")));
  EXPECT_FALSE(PathExists(Attach("ZK_00012")));
}

// Every way the references cannot all be read; nothing is deleted then.
struct CancelRow {
  const char* what;
  std::function<void(ZkutilCleanTest&)> arrange;
  const char* message;
};
void PrintTo(const CancelRow& row, std::ostream* os) { *os << row.what; }

const char kFileError[] = "Cleaning attaches; Cancelled due to a file error.";

const CancelRow kCancelRows[] = {
    {"netmail header cut short",
     [](ZkutilCleanTest& t) {
       WriteJamBase(t.JamLink(), {});
       t.WriteNetmail("5.msg", kFileAttached, t.Attach("ZK_00004/file.txt"), 189);
     },
     kFileError},
    {"JAM link's base cannot be opened", [](ZkutilCleanTest&) {}, kFileError},
    {"netmail directory missing",
     [](ZkutilCleanTest& t) {
       WriteJamBase(t.JamLink(), {});
       fs::remove_all(t.Netmail());
     },
     kFileError},
    {"JAM subfields cut short",
     [](ZkutilCleanTest& t) {
       WriteJamBase(t.JamLink(), {{kAttach, {{kEnclosedWildcard, t.Attach("ZK_00004")}}}}, 3);
     },
     kFileError},
    {"JAM header cut short",
     [](ZkutilCleanTest& t) {
       WriteJamBase(t.JamLink(), {{kJamPrivate, {}}, {kJamPrivate, {}}}, 40);
     },
     kFileError},
    {"more references than the table holds",
     [](ZkutilCleanTest& t) {
       std::vector<JamFixtureMessage> many(10001,
                                           {kAttach, {{kEnclosedWildcard, t.Attach("ZK_0FFFF")}}});
       WriteJamBase(t.JamLink(), many);
     },
     "Cleaning attaches; Cancelled due to too many links. (Over 10000)"},
};

class ZkutilCleanCancelTest : public ZkutilCleanTest,
                              public ::testing::WithParamInterface<CancelRow> {};

TEST_P(ZkutilCleanCancelTest, NothingIsDeleted) {
  const CancelRow& row = GetParam();
  MakeAttachDir("ZK_00004");
  row.arrange(*this);
  auto r = Run({"/CLEAN"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find(std::string(row.message) + "\n"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Scanning attach directory"), std::string::npos);
  EXPECT_TRUE(PathExists(Attach("ZK_00004/sub/deeper.txt")));
}

INSTANTIATE_TEST_SUITE_P(Cases, ZkutilCleanCancelTest, ::testing::ValuesIn(kCancelRows));

}  // namespace
}  // namespace zk
