// The configuration screens, driven headless: scripted keys, the cells of
// the open form and the resulting record bytes.
#include "setup/config_screens.h"

#include <gtest/gtest.h>

#include "common/files.h"
#include "setup/general_screen.h"
#include "setup/news_config_screen.h"
#include "setup/setup_test_util.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::AttrOf;
using testing::RowOf;
using testing::SnapshotBackend;

// Runs a screen against a scripted backend. Tests queue their keys first, note places in the
// script with Mark, then call the screen, which consumes the keys; At gives the screen contents as
// they stood at a mark. The members must keep their order, since screen_ takes backend_ and
// session_ takes screen_.
class ConfigScreenTest : public ::testing::Test {
 protected:
  ConfigScreenTest() { ApplyConfigDefaults(session_.config.get(), "/gw/", 0); }
  // The config record as it would be written.
  std::array<uint8_t, GatewayConfig::kSize> Image() { return session_.config->Encode(); }
  // A string in the record is a length byte at off followed by its characters, so b[off] = 3
  // yields the bytes off + 1 to off + 3.
  static std::string PStr(const std::array<uint8_t, GatewayConfig::kSize>& b, size_t off) {
    return std::string(b.begin() + off + 1, b.begin() + off + 1 + b[off]);
  }

  SnapshotBackend backend_;
  Screen screen_{backend_};
  SetupSession session_{screen_};
};

// An incomplete address takes its missing front parts from the reference, and a point of 0 or an
// empty one is dropped. Surplus separators vanish while their digits stay: in 1:2:3/4/5.6.7 the
// second colon, slash and dot go, giving 1:23/45.67. The input abc, which has no digits, stores
// nothing.
TEST(AddressCompletionTest, Cases) {
  struct Case {
    const char* typed;
    const char* reference;
    const char* stored;
  } cases[] = {
      {"17", "2:250/1", "2:250/17"},
      {"251/7", "2:250/1", "2:251/7"},
      {".5", "2:250/1", "2:250/1.5"},
      {"2:250/3.0", "2:250/1", "2:250/3"},
      {"2:250/1.0", "2:250/1", "2:250/1"},
      {"1:2:3/4/5.6.7", "2:250/1", "1:23/45.67"},
      {"2:250/3.", "2:250/1", "2:250/3"},
      {"", "2:250/1", ""},
      {"abc", "2:250/1", ""},
      {"17", "", "1:1/17"},  // no usable reference
      {".5", "2:250/1.4", "2:250/1.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(CompleteAddress(c.typed, c.reference), c.stored) << c.typed;
}

// The numbers from 11 to 13 take th despite their last digit, also after a hundred, as 111 shows;
// 21 and 22 go by the last digit again.
TEST(OrdinalSuffixTest, Cases) {
  const std::pair<int, const char*> cases[] = {{1, "st"},  {2, "nd"},  {3, "rd"},   {4, "th"},
                                               {10, "th"}, {11, "th"}, {12, "th"},  {13, "th"},
                                               {21, "st"}, {22, "nd"}, {111, "th"}, {119, "th"}};
  for (const auto& [n, suffix] : cases) EXPECT_EQ(OrdinalSuffix(n), suffix) << n;
}

TEST_F(ConfigScreenTest, GeneralConfigurationLayoutAndRecord) {
  GatewayConfig& c = *session_.config;
  // Has to be set before the screen opens: it is the reference that turns the typed 17 into
  // 2:250/17.
  c.site_addresses[0] = "2:250/1";
  size_t shown = backend_.Mark();
  backend_.Edit("Sam Sysop");
  // Down goes Organization, Address, Domain, Message format, Fido address
  // (indented, but within reach below), Gateway address.
  for (int i = 0; i < 6; ++i) backend_.Key(kKeyDown);
  backend_.Edit("17");
  backend_.Key(kKeyDown);
  backend_.Edit("UUHOST");  // class 3: lower-cased
  backend_.Key(kKeyDown);
  backend_.Edit("zelkora");
  backend_.Key(kKeyEsc);
  GeneralInformation(session_);
  // Frame (8, 6)-(73, 22): field (x, y) starts at screen (8 + x, 6 + y).
  const ScreenMemory& m = backend_.At(shown);
  EXPECT_NE(RowOf(m, 6, 8, 73).find(" General configuration "), std::string::npos);
  EXPECT_EQ(RowOf(m, 8, 11, 29), "Sysop              ");
  EXPECT_EQ(AttrOf(m, 11, 8), 14);  // the current field's label
  EXPECT_EQ(RowOf(m, 9, 11, 29), "Organization       ");
  EXPECT_EQ(AttrOf(m, 11, 9), 3);
  EXPECT_EQ(RowOf(m, 12, 11, 36), "Address            2:250/1");
  EXPECT_EQ(RowOf(m, 14, 11, 36), "Message format     Netmail");
  EXPECT_EQ(RowOf(m, 15, 12, 30), "\xC0 Fido address     ");
  EXPECT_EQ(RowOf(m, 17, 11, 29), "Gateway address    ");
  EXPECT_EQ(RowOf(m, 20, 11, 29), "Time Zone          ");
  auto b = Image();
  EXPECT_EQ(PStr(b, 0), "Sam Sysop");
  EXPECT_EQ(PStr(b, 361), "2:250/17");  // completed against the first site address
  EXPECT_EQ(PStr(b, 385), "uuhost");
  EXPECT_EQ(PStr(b, 402), "zelkora");
  EXPECT_EQ(PStr(b, 163), "zelkora");  // UucpName follows UucpSiteName
  EXPECT_EQ(b[97], 1);                 // LinkFormat Netmail
}

TEST_F(ConfigScreenTest, FormatToggleSkipsUucpAndJamStoresTheBasePath) {
  for (int i = 0; i < 4; ++i) backend_.Key(kKeyDown);  // Message format
  backend_.Key(kKeyEnter);                             // Netmail -> (Uucp) -> Jam
  // Marked after the toggle, so the snapshot shows the form with its new rows: the line that read
  // Fido address for Netmail now asks for the message base.
  size_t rebuilt = backend_.Mark();
  backend_.Key(kKeyDown);
  backend_.Edit("/var/spool/jam/netmail");
  backend_.Key(kKeyEsc);
  GeneralInformation(session_);
  const ScreenMemory& m = backend_.At(rebuilt);
  EXPECT_EQ(RowOf(m, 14, 11, 32), "Message format     Jam");
  EXPECT_EQ(AttrOf(m, 11, 14), 14);  // the cursor stayed on the toggle
  EXPECT_EQ(RowOf(m, 15, 14, 26), "Message base ");
  auto b = Image();
  EXPECT_EQ(b[97], 4);
  EXPECT_EQ(PStr(b, 98), "/var/spool/jam/netmail");
}

TEST_F(ConfigScreenTest, AddressAndDomainButtonsOpenTheirPopups) {
  backend_.Keys({kKeyDown, kKeyDown, kKeyEnter});  // Address: Local address setup
  size_t local = backend_.Mark();
  backend_.Edit("2:250/1");
  backend_.Key(kKeyDown);
  // The reference is the 2:250/1 just typed into the field above, so that edit counts before the
  // popup closes.
  backend_.Edit("2");  // completed: 2:250/2
  backend_.Key(kKeyEsc);
  backend_.Keys({kKeyDown, kKeyEnter});  // Domain
  size_t domains = backend_.Mark();
  backend_.Edit("Zelkora.Example.Org");
  // Two Downs pass over the second domain and reach the third, which is why the record is read at
  // 196 + 2 * 33.
  backend_.Keys({kKeyDown, kKeyDown});
  backend_.Edit("second.example");
  // The first Esc closes the popup, the second the general screen below it.
  backend_.Keys({kKeyEsc, kKeyEsc});
  GeneralInformation(session_);
  const ScreenMemory& l = backend_.At(local);
  // Frame (35, 10)-(77, 23).
  EXPECT_NE(RowOf(l, 10, 35, 77).find(" Local address setup "), std::string::npos);
  EXPECT_EQ(RowOf(l, 12, 38, 50), "Site address ");
  EXPECT_EQ(RowOf(l, 13, 38, 51), " 2nd address  ");
  EXPECT_EQ(RowOf(l, 21, 38, 51), "10th address  ");
  const ScreenMemory& d = backend_.At(domains);
  // Frame (30, 11)-(76, 19).
  EXPECT_NE(RowOf(d, 11, 30, 76).find(" Domains "), std::string::npos);
  EXPECT_EQ(RowOf(d, 13, 33, 40), "Primary ");
  EXPECT_EQ(RowOf(d, 14, 33, 40), "2nd     ");
  auto b = Image();
  EXPECT_EQ(PStr(b, 419), "2:250/1");
  EXPECT_EQ(PStr(b, 419 + 24), "2:250/2");
  EXPECT_EQ(PStr(b, 196), "zelkora.example.org");
  EXPECT_EQ(PStr(b, 196 + 2 * 33), "second.example");
}

TEST_F(ConfigScreenTest, PathConfigurationRefusesWhatDoesNotFitAndOffersToCreate) {
  testing::TempDir dir;
  GatewayConfig& c = *session_.config;
  c.spool_dir = "/old/spool/";
  // Filled up to exactly 61 characters, one over the limit: a directory path of 15 takes a slash
  // and 45 letters. The directory path must be well under 60 characters, since the unsigned
  // subtraction would wrap.
  const std::string long_path = dir.path() + "/" + std::string(61 - dir.path().size() - 1, 'a');
  ASSERT_EQ(long_path.size(), 61u);
  const std::string fits = dir.path() + "/" + std::string(60 - dir.path().size() - 1, 'b');
  backend_.Key(kKeyDown);  // Spool directory
  size_t shown = backend_.Mark();
  backend_.Edit(long_path);
  size_t refused = backend_.Mark();
  backend_.Key(kKeyEnter);  // the message box goes with a key
  backend_.Key(kKeyEsc);    // the edit again: Esc keeps the old value
  backend_.Key(kKeyDown);   // Netmail directory: 60 characters fit
  backend_.Edit(fits);
  size_t question = backend_.Mark();
  // PathCheck compares the answer with an upper-case Y, so typing a lower-case y also tests that
  // AskQuestion folds case.
  backend_.Key(KeyForChar('y'));
  backend_.Key(kKeyEsc);
  PathSetup(session_);
  const ScreenMemory& m = backend_.At(shown);
  // Frame (8, 6)-(73, 22).
  EXPECT_EQ(RowOf(m, 8, 11, 29), "Log file           ");
  EXPECT_EQ(RowOf(m, 8, 30, 38), "/gw/ZELKA");
  EXPECT_EQ(RowOf(m, 9, 11, 40), "Spool directory    /old/spool/");
  EXPECT_EQ(RowOf(m, 15, 11, 29), "Mailer type        ");
  EXPECT_EQ(RowOf(m, 15, 30, 33), "None");
  EXPECT_EQ(RowOf(m, 16, 12, 28), "\xC0 Semaphore path ");
  EXPECT_EQ(RowOf(m, 20, 12, 31), "\xC0 Save attaches   No");
  EXPECT_NE(RowOf(backend_.At(refused), 11, 1, 80).find("at most 60 characters"),
            std::string::npos);
  EXPECT_NE(RowOf(backend_.At(question), 11, 1, 80).find("Path does not exist"), std::string::npos);
  EXPECT_EQ(c.spool_dir, "/old/spool/");
  EXPECT_EQ(c.netmail_dir, fits);  // no "/" added where it would not fit
  EXPECT_TRUE(DirExists(fits));
  auto b = Image();
  EXPECT_EQ(PStr(b, 720), fits);
}

// Three screens run in turn on one backend. Each gets its keys queued just before the call and has
// to use them up with its last Esc, or the next screen would receive the rest.
TEST_F(ConfigScreenTest, ArchiversPreferencesAndNews) {
  GatewayConfig& c = *session_.config;
  size_t archivers = backend_.Mark();
  backend_.Edit("zip -9 -j");
  // Two Rights go from the pack command over the unpack command to Swap, where Enter turns Yes
  // into No.
  backend_.Keys({kKeyRight, kKeyRight, kKeyEnter, kKeyEsc});  // ARC: Swap off
  Archivers(session_);
  const ScreenMemory& a = backend_.At(archivers);
  // Frame (3, 6)-(78, 23): row k + 2 for code k.
  EXPECT_EQ(RowOf(a, 8, 6, 16), "Compression");
  EXPECT_EQ(RowOf(a, 8, 35, 47), "Decompression");
  EXPECT_EQ(RowOf(a, 10, 6, 20), "ARC  arc a     ");
  EXPECT_EQ(RowOf(a, 10, 35, 46), "ARC  arc eo ");
  EXPECT_EQ(RowOf(a, 10, 64, 68), "\x04 Yes");
  EXPECT_EQ(RowOf(a, 18, 6, 9), "COMP");
  EXPECT_EQ(c.archiver(kCompressArc).pack_command, "zip -9 -j");
  EXPECT_EQ(c.archiver(kCompressArc).swap_out, 0);

  c.delete_sent_jam_mail = 0;
  size_t preferences = backend_.Mark();
  // The first Enter turns Keep sent Jam email off, so delete_sent_jam_mail must go from 0 to 1.
  // The next two advance the logging level from 1 to 3.
  backend_.Keys({kKeyDown, kKeyDown, kKeyEnter, kKeyDown, kKeyEnter, kKeyEnter, kKeyEsc});
  Preferences(session_);
  // Frame (8, 11)-(73, 18): labels padded to 29.
  const ScreenMemory& p = backend_.At(preferences);
  EXPECT_NE(RowOf(p, 11, 8, 73).find(" Other preferences "), std::string::npos);
  EXPECT_EQ(RowOf(p, 13, 11, 48), "Listserv robot name           listserv");
  EXPECT_EQ(RowOf(p, 15, 11, 43), "Keep sent Jam email messages  Yes");
  EXPECT_EQ(RowOf(p, 16, 11, 48), "Logging level                 Standard");
  EXPECT_EQ(c.delete_sent_jam_mail, 1);
  EXPECT_EQ(c.log_level, 3);  // Standard -> Detailed -> Debugging

  // News: Direct news off (redraw), compression None -> GZIP, a group name.
  backend_.Keys({kKeyEnter, kKeyDown, kKeyEnter});
  backend_.Keys({kKeyDown, kKeyDown, kKeyDown, kKeyEnter});  // Group descriptions
  size_t names = backend_.Mark();
  // A to M fill the 13 rows of the left column, so one Right from A lands on N at the top of the
  // right one, which is group 14.
  backend_.Key(kKeyRight);  // from A) to N)
  backend_.Edit("Net groups");
  backend_.Keys({kKeyEsc, kKeyEsc});
  NewsConfiguration(session_);
  EXPECT_EQ(c.no_direct_news, 1);
  EXPECT_EQ(c.host_news_compression, kCompressGzip);
  EXPECT_EQ(c.group_name(14), "Net groups");
  const ScreenMemory& g = backend_.At(names);
  // Frame (14, 6)-(67, 22).
  EXPECT_EQ(RowOf(g, 8, 17, 18), "A)");
  EXPECT_EQ(RowOf(g, 8, 42, 43), "N)");
  EXPECT_EQ(RowOf(g, 20, 17, 18), "M)");
}

TEST_F(ConfigScreenTest, HeadersProperCaseAndLayout) {
  GatewayConfig& c = *session_.config;
  size_t shown = backend_.Mark();
  // Down goes from name to name and passes over the action toggles; nine of them lead from rule 1
  // to rule 10, index 9 in header_rules.
  for (int i = 0; i < 9; ++i) backend_.Key(kKeyDown);  // down the names to rule 10
  backend_.Edit("x-mailer:");
  backend_.Key(kKeyEsc);
  Headers(session_);
  EXPECT_EQ(c.header_rules[9].name, "X-Mailer:");
  // The screen leaves the name in proper case; the upper case in the record image comes from this
  // call. Rule 10 is then read at 914 + 9 * 42 = 1292.
  UpperCaseHeaderRules(&c);
  auto b = Image();
  EXPECT_EQ(PStr(b, 914 + 9 * 42), "X-MAILER:");
  const ScreenMemory& m = backend_.At(shown);
  // Frame (2, 6)-(79, 23); the divider in screen column 40.
  EXPECT_EQ(RowOf(m, 6, 40, 40), "\xC2");
  EXPECT_EQ(RowOf(m, 15, 40, 40), "\xB3");
  EXPECT_EQ(RowOf(m, 23, 40, 40), "\xC1");
  EXPECT_EQ(RowOf(m, 8, 5, 10), " 1 To:");
  EXPECT_EQ(RowOf(m, 8, 32, 37), "\x04 Hide");
  EXPECT_EQ(RowOf(m, 8, 43, 45), "15 ");
  // Slot 28 has row 15 of the form, so it shows at screen row 6 + 15 = 21, with its label at
  // column 2 + 41 = 43.
  EXPECT_EQ(RowOf(m, 21, 43, 62), "28 \"Unknown headers\"");
  EXPECT_EQ(RowOf(m, 21, 71, 76), "\x04 Kill");
}

}  // namespace
}  // namespace zk
