// The downlink manager headless: renumbering of the downlink bits, checked
// in the files the save step writes, and the downlink form.
#include "setup/downlink_editor.h"

#include <gtest/gtest.h>

#include "common/bits.h"
#include "setup/setup_program.h"
#include "setup/setup_test_util.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::ReadBytes;
using testing::RowOf;
using testing::SnapshotBackend;

class DownlinkEditorTest : public ::testing::Test {
 protected:
  DownlinkEditorTest() : in_(dir_.path()) {
    ApplyConfigDefaults(session_.config.get(), dir_.path(), 0);
    session_.config->identity.uucp_name = "zelkora";
    session_.config->uucp_host_name = "uuhost";
  }
  // Downlinks named as given (Netmail, no compression); group g links the
  // downlinks of links[g]; function 1 has the Default flag, function 2 not,
  // both with every downlink selected.
  void Setup(const std::vector<std::string>& names, const std::vector<std::vector<int>>& links) {
    DownlinkTable& d = *session_.downlinks;
    d.count = static_cast<int>(names.size());
    for (int n = 1; n <= d.count; ++n) {
      d[n].identity.uucp_name = names[n - 1];
      d[n].identity.link_format = kFormatNetmail;
    }
    FunctionTable& f = *session_.functions;
    f.count = 2;
    f.records[0].trigger = "default@x";
    f.records[0].qualification = kQualifyDefault;
    f.records[1].trigger = "plain@x";
    for (int n = 1; n <= d.count; ++n) {
      SetBit(n, f.records[0].downlinks);
      SetBit(n, f.records[1].downlinks);
    }
    for (const std::vector<int>& set : links) {
      NewsGroup g;
      g.name_crc = 1;
      SetBit(kLinkHostBit, g.links);
      for (int n : set) SetBit(n, g.links);
      session_.news->groups.push_back(g);
    }
  }
  // The downlink bits 1..8 of a 13-byte set in a file image.
  static std::vector<int> Bits(const std::vector<uint8_t>& image, size_t offset) {
    std::vector<int> on;
    for (int n = 1; n <= 8; ++n)
      if ((image[offset + n / 8] >> (n % 8)) & 1) on.push_back(n);
    return on;
  }

  testing::TempDir dir_;
  testing::ScopedChdir in_;
  SnapshotBackend backend_;
  Screen screen_{backend_};
  SetupSession session_{screen_};
};

// Ins, the Uucp name typed into the new downlink's form, Esc.
void InsertKeys(SnapshotBackend& b, const std::string& name) {
  b.Key(kKeyIns);
  b.Keys({kKeyDown, kKeyDown, kKeyDown});  // Uucp name
  b.Edit(name);
  b.Key(kKeyEsc);
}

TEST_F(DownlinkEditorTest, RenumberingFollowsEveryChangeOfOrder) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::vector<std::vector<int>> links;
    std::function<void(SnapshotBackend&)> keys;
    std::vector<std::string> order;
    std::vector<std::vector<int>> links_after;
    std::vector<int> default_function, plain_function;
  } cases[] = {
      {"insert before",
       {"bbb", "ccc"},
       {{1}, {2}, {1, 2}},
       [](SnapshotBackend& b) { InsertKeys(b, "aaa"); },
       {"aaa", "bbb", "ccc"},
       {{2}, {3}, {2, 3}},
       {1, 2, 3},
       {2, 3}},
      {"insert between",
       {"aaa", "ccc"},
       {{1}, {2}},
       [](SnapshotBackend& b) { InsertKeys(b, "bbb"); },
       {"aaa", "bbb", "ccc"},
       {{1}, {3}},
       {1, 2, 3},
       {1, 3}},
      {"insert last",
       {"aaa", "bbb"},
       {{2}},
       [](SnapshotBackend& b) { InsertKeys(b, "zzz"); },
       {"aaa", "bbb", "zzz"},
       {{2}},
       {1, 2, 3},
       {1, 2}},
      {"delete between",
       {"aaa", "bbb", "ccc"},
       {{1}, {2}, {3}, {1, 2, 3}},
       [](SnapshotBackend& b) {
         b.Keys({kKeyDown, kKeyDel, KeyForChar('y')});
       },
       {"aaa", "ccc"},
       {{1}, {}, {2}, {1, 2}},
       {1, 2},
       {1, 2}},
      {"delete refused",
       {"aaa", "bbb"},
       {{2}},
       [](SnapshotBackend& b) {
         b.Keys({kKeyDown, kKeyDel, kKeyEnter});
       },  // default N
       {"aaa", "bbb"},
       {{2}},
       {1, 2},
       {1, 2}},
      {"insert dropped",
       {"aaa"},
       {{1}},
       [](SnapshotBackend& b) {
         b.Keys({kKeyIns, kKeyEsc});
       },  // no Uucp name
       {"aaa"},
       {{1}},
       {1},
       {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    *session_.downlinks = DownlinkTable();
    *session_.functions = FunctionTable();
    session_.news->groups.clear();
    Setup(c.names, c.links);
    c.keys(backend_);
    backend_.Key(kKeyEsc);
    ListDownlink(session_);
    session_.news_changed = true;
    SaveChangedFiles(session_);
    std::vector<uint8_t> downlinks = ReadBytes("DOWNLINK.ZK");
    ASSERT_EQ(downlinks.size(), c.order.size() * 408);
    for (size_t i = 0; i < c.order.size(); ++i) {
      EXPECT_EQ(std::string(downlinks.begin() + i * 408 + 164,
                            downlinks.begin() + i * 408 + 164 + downlinks[i * 408 + 163]),
                c.order[i]);
    }
    // NEWS.ZK: 5-byte header, no directories, 200 reserved, G checksums,
    // then G link sets of 13 bytes.
    std::vector<uint8_t> news = ReadBytes("NEWS.ZK");
    const size_t g = c.links.size();
    ASSERT_EQ(news.size(), 5 + 200 + g * (4 + 13 + 10));
    for (size_t i = 0; i < g; ++i) {
      size_t at = 5 + 200 + g * 4 + i * 13;
      EXPECT_EQ(Bits(news, at), c.links_after[i]) << "group " << i + 1;
      EXPECT_EQ(news[at + 12], 1 << (101 % 8));  // the host bit stays
    }
    // FUNCTION.ZK: the downlink set at offset 134 of each 147-byte record.
    std::vector<uint8_t> functions = ReadBytes("FUNCTION.ZK");
    ASSERT_EQ(functions.size(), 2u * 147);
    EXPECT_EQ(Bits(functions, 134), c.default_function);
    EXPECT_EQ(Bits(functions, 147 + 134), c.plain_function);
  }
}

TEST_F(DownlinkEditorTest, CompressionItemsOfEachFormatStayApart) {
  Setup({"uusite"}, {});
  DownlinkRecord& d = (*session_.downlinks)[1];
  d.identity.link_format = kFormatUucp;
  d.identity.link_address = "uusite";
  d.compression = kCompressGzip;
  for (int i = 0; i < 5; ++i) backend_.Key(kKeyDown);  // Message format
  size_t uucp = backend_.Mark();
  backend_.Key(kKeyEnter);  // Uucp -> Jam
  backend_.Key(kKeyEnter);  // Jam -> Netmail
  size_t netmail = backend_.Mark();
  backend_.Keys({kKeyDown, kKeyDown, kKeyEnter});  // Netmail compression: None -> PKT
  backend_.Keys({kKeyUp, kKeyUp, kKeyEnter});      // back to Uucp
  size_t back = backend_.Mark();
  backend_.Key(kKeyEsc);
  EXPECT_TRUE(EditDownlink(session_, 1));
  // Frame (9, 6)-(71, 23): field (x, y) at screen (9 + x, 6 + y).
  EXPECT_EQ(RowOf(backend_.At(uucp), 15, 13, 35), "\xC0 Compression    GZIP  ");
  EXPECT_EQ(RowOf(backend_.At(netmail), 15, 13, 27), "\xC3 Fido address ");
  EXPECT_EQ(RowOf(backend_.At(netmail), 16, 13, 35), "\xC0 Compression    None  ");
  EXPECT_EQ(RowOf(backend_.At(back), 15, 13, 35), "\xC0 Compression    GZIP  ");
  EXPECT_EQ(RowOf(backend_.At(back), 18, 12, 40), "Newsgroups        No groups s");
  EXPECT_EQ(RowOf(backend_.At(back), 21, 12, 28), " \xC0 Groups        ");
  auto image = d.Encode();
  EXPECT_EQ(image[97], kFormatUucp);
  EXPECT_EQ(image[407], 9);  // Compression: GZIP
  EXPECT_EQ(std::string(image.begin() + 99, image.begin() + 99 + image[98]), "uusite");
}

TEST_F(DownlinkEditorTest, FlagsPasswordAndGroupLetters) {
  Setup({"nina"}, {{1}, {}});
  session_.config->group_name(2) = "Bee";
  DownlinkRecord& d = (*session_.downlinks)[1];
  d.identity.link_address = "2:250/10";
  d.flags = 0x80;  // an unknown bit: cleared on leaving
  backend_.Keys({kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyEnter});  // Allow subdomains
  for (int i = 0; i < 4; ++i)
    backend_.Key(kKeyDown);  // Message format, Fido, Compression, Newsgroups
  backend_.Key(kKeyDown);
  backend_.Edit("secret");
  backend_.Keys({kKeyDown, kKeyEnter, kKeyDown, kKeyEnter});  // Passive; Groups
  backend_.Keys({kKeyDown, kKeyEnter, kKeyEsc});              // letter B
  size_t shown = backend_.Mark();
  backend_.Key(kKeyEsc);
  EXPECT_TRUE(EditDownlink(session_, 1));
  EXPECT_EQ(RowOf(backend_.At(shown), 21, 15, 31), "Groups         B ");
  EXPECT_EQ(RowOf(backend_.At(shown), 18, 12, 45), "Newsgroups        1 group selected");
  auto image = d.Encode();
  EXPECT_EQ(image[361], kPassive | kAllowSubdomains);
  EXPECT_EQ(std::string(image.begin() + 395, image.begin() + 395 + image[394]), "SECRET");
  EXPECT_EQ(image[403], 1 << 2);  // letter B is bit 2
  EXPECT_EQ(DownlinkLine(session_, 1, true),
            "  nina          Fido@2:250/10             (NSP) \xFA"
            "B" +
                std::string(24, '\xFA'));
}

}  // namespace
}  // namespace zk
