/*
 * Queues the keys and marks first, then runs the menu once on a recording backend and compares the
 * screens seen at the marks. The queued keys have to end by leaving the menu, since MainMenu loops
 * until then.
 */
#include "setup/main_menu.h"

#include <gtest/gtest.h>

#include "setup/setup_test_util.h"

namespace zk {
namespace {

using testing::AttrOf;
using testing::RowOf;
using testing::SnapshotBackend;

TEST(MainMenuTest, TitleScreenMenuAndAbout) {
  SnapshotBackend backend;
  Screen screen(backend);
  SetupSession session(screen);
  ApplyConfigDefaults(session.config.get(), "/gw/", 0);
  size_t menu = backend.Mark();
  backend.Key(KeyForChar('h'));  // jumps to "Headers"
  size_t jumped = backend.Mark();
  backend.Key(kKeyF1);
  size_t about = backend.Mark();
  // Enter closes the About box, which takes exactly one key, and Esc then leaves the menu.
  backend.Keys({kKeyEnter, kKeyEsc});
  int line = 1;
  MainMenu(session, &line);
  EXPECT_EQ(line, 6);  // remembered for the next run
  const ScreenMemory& m = backend.At(menu);
  EXPECT_EQ(RowOf(m, 1, 1, 3), "\xDA\xC4\xC4");
  EXPECT_EQ(RowOf(m, 2, 3, 21), "Zelkora Setup v1.02");
  EXPECT_EQ(AttrOf(m, 3, 2), 11);
  EXPECT_EQ(RowOf(m, 3, 71, 78), " F1=Help");
  EXPECT_EQ(RowOf(m, 5, 1, 3), "\xB0\xB0\xB0");
  EXPECT_EQ(AttrOf(m, 1, 5), 8);
  EXPECT_EQ(RowOf(m, 25, 1, 2), "\xC4\xC4");
  // The menu (23, 8)-(57, 21) with an empty margin row.
  EXPECT_EQ(RowOf(m, 8, 23, 24), "\xDA\xC4");
  EXPECT_EQ(RowOf(m, 10, 24, 47), "   General configuration");
  EXPECT_EQ(AttrOf(m, 24, 10), 14);
  EXPECT_EQ(RowOf(m, 19, 24, 38), "   Quit Program");
  EXPECT_EQ(AttrOf(backend.At(jumped), 24, 15), 14);  // Headers
  EXPECT_EQ(RowOf(backend.At(about), 9, 7, 8), "\xDA\xC4");
  EXPECT_NE(RowOf(backend.At(about), 12, 8, 73).find("Zelkora Setup v1.02"), std::string::npos);
}

}  // namespace
}  // namespace zk
