/*
 * Checks the section search on a small help text in a temporary directory, the viewer on a
 * headless screen, and the shipped help file against a list of topics. Keys are queued before
 * ShowHelp is called, because it returns only once its list has ended.
 */
#include "setup/help_viewer.h"

#include <gtest/gtest.h>

#include "common/screen_headless.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::TempDir;
using testing::WriteText;

TEST(HelpViewerTest, SectionSearch) {
  TempDir dir;
  std::string path = dir.File("ZKSETUP.HLP");
  // Line ends are mixed, the headings differ in indentation and case, and the last line has no
  // line end, so the search must cope with all of these.
  WriteText(path,
            "intro text\r\n"
            "[]PathSetup\r\n"
            "Paths line 1\r\n"
            "\r\n"
            "  []Archivers\n"
            "Archivers line\n"
            "[] headers\n"  // not "[]HEADERS" once trimmed: no section start for Headers
            "other\n"
            "  []  something\n"
            "[]LASTONE\n"
            "final line 1\n"
            "final line 2");
  // The blank line before "[]Archivers" still belongs to PathSetup, hence the empty string at the
  // end of its lines. '\x0E' is 14, the value of kHighlight.
  struct Case {
    const char* topic;
    std::vector<std::string> lines;
  } cases[] = {
      {"PathSetup", {"Paths line 1", ""}},
      {"pathsetup", {"Paths line 1", ""}},
      {"Archivers", {"Archivers line"}},
      {"LastOne", {"final line 1", "final line 2"}},  // runs to the end of the file
      {"Headers", {std::string("  ") + '\x0E' + "Topic not found..."}},
      {"Missing", {std::string("  ") + '\x0E' + "Topic not found..."}},
  };
  for (const Case& c : cases) EXPECT_EQ(HelpSection(path, c.topic), c.lines) << c.topic;
  EXPECT_EQ(
      HelpSection(dir.File("NONE.HLP"), "PathSetup"),
      (std::vector<std::string>{"", std::string("  ") + '\x0E' + "Cannot open help file..."}));
}

TEST(HelpViewerTest, ShowsTheSectionFullScreenAndRestores) {
  TempDir dir;
  std::string path = dir.File("ZKSETUP.HLP");
  WriteText(path, "[]Topic\nFirst help line\n");
  HeadlessBackend backend;
  Screen screen(backend);
  backend.AddKey(kKeyEsc);
  ShowHelp(screen, "Topic", path);
  EXPECT_EQ(screen.RowText(1, 1, 80), std::string(80, ' '));  // restored
  backend.AddKey(kKeyEnter);
  // The two lines for a missing file go through the same list, which must likewise leave the
  // screen blank afterwards.
  ShowHelp(screen, "Topic", dir.File("none"));
  EXPECT_EQ(screen.RowText(1, 1, 80), std::string(80, ' '));
}

// The shipped help file has a section for every topic a screen asks for.
TEST(HelpViewerTest, ShippedHelpFileCoversEveryTopic) {
  const std::string path = std::string(ZK_SOURCE_DIR) + "/setup/ZKSETUP.HLP";
  for (const char* topic :
       {"GeneralInformation", "LocalAddress", "PathSetup", "Preferences", "Archivers", "Headers",
        "NewsConfiguration", "ListDownlink", "EditDownlink", "EditModifier", "EditNewsgroup",
        "ListMailingLists", "EditMailingLists"}) {
    std::vector<std::string> lines = HelpSection(path, topic);
    // An unknown topic gives a single line, so this also fails for a missing section, and it stops
    // the test before lines[0] is read from an empty vector.
    ASSERT_GT(lines.size(), 3u) << topic;
    EXPECT_EQ(lines[0].find("Topic not found"), std::string::npos) << topic;
    // 78 is the width of the 80-column help window less one column at each side.
    for (const std::string& line : lines) EXPECT_LE(VisibleLength(line), 78) << topic;
  }
}

}  // namespace
}  // namespace zk
