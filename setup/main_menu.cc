/*
 * Paints the backdrop once, then runs a pick list in a loop and hands the chosen line number to
 * the matching screen. The screens work on one shared session, so edits made in one are there for
 * the next. The menu line is read from and written back to the caller's variable around each run,
 * which puts the cursor back on the line just used. F1 opens a pop-up over the menu; Quit or a
 * result of zero or less ends the loop.
 */
#include "setup/main_menu.h"

#include "common/text.h"
#include "setup/config_screens.h"
#include "setup/downlink_editor.h"
#include "setup/function_editor.h"
#include "setup/general_screen.h"
#include "setup/maillist_editor.h"
#include "setup/news_config_screen.h"
#include "setup/pick_list.h"

namespace zk {

namespace {

constexpr const char* kMenuLines[] = {
    "   General configuration",
    "   Path configuration",
    "   Downlink manager",
    "   Archivers",
    "   Other preferences",
    "   Headers",
    "   Functions",
    "   Newsgroups",
    "   Mailing lists",
    "   Quit Program",
};
// Counts from 1, like the case labels in MainMenu: a line inserted or moved in kMenuLines shifts
// both.
constexpr int kQuitLine = 10;

void ShowAbout(Screen& screen) {
  ScreenState saved = screen.SaveState();
  // A frame from column 7 to 74 leaves 74 - 7 - 1 = 66 columns inside, the width the texts are
  // centred in.
  screen.DrawWindow(7, 9, 74, 18, kFrameColor, kFrameStyle);
  screen.SetColor(11);
  screen.GotoXY(1, 3);
  screen.Write(CenterText(kSetupTitle, 66));
  screen.SetColor(7);
  screen.GotoXY(1, 5);
  screen.Write(CenterText("The editor of the Zelkora gateway's data files", 66));
  screen.GotoXY(1, 6);
  screen.Write(CenterText("Press a key", 66));
  // One key, so that keys typed ahead stay for the menu.
  screen.ReadKeyCode();
  screen.RestoreState(saved);
}

}  // namespace

void DrawTitleScreen(Screen& screen) {
  Screen::UpdateBatch batch(screen);
  screen.SetWindow(1, 1, 80, 25);
  for (int y = 5; y <= 24; ++y) {
    for (int x = 1; x <= 80; ++x) screen.PutCell(x, y, 176, 8);
  }
  screen.DrawWindow(1, 1, 80, 4, 15, 2);
  screen.SetColor(11);
  screen.GotoXY(2, 1);
  screen.Write(kSetupTitle);
  // DrawWindow left the coordinates relative to the title frame; (71, 3) is a screen position only
  // with the full window back.
  screen.SetWindow(1, 1, 80, 25);
  screen.GotoXY(71, 3);
  screen.SetColor(7);
  screen.Write(" F1=Help");
  for (int x = 1; x <= 80; ++x) screen.PutCell(x, 25, 196, 15);
  screen.HideCursor();
}

void MainMenu(SetupSession& session, int* current) {
  DrawTitleScreen(session.screen);
  PickList menu(session.screen, 10, 33);
  menu.SetWindow(23, 8, 57, 21, 2, 15, 3, 14);
  PickListOptions options;
  options.help = true;
  options.search = SearchMode::kSingleLetter;
  options.search_length = 1;
  menu.SetOptions(options);
  for (const char* line : kMenuLines) menu.AddLine(line);
  for (;;) {
    menu.SetCurrent(*current);
    int chosen = menu.Run();
    *current = menu.current();
    // Tested before the chosen line, so F1 returns to the menu and can neither start a screen nor
    // end the loop.
    if (menu.HelpPressed()) {
      ShowAbout(session.screen);
      continue;
    }
    if (chosen <= 0 || chosen == kQuitLine) break;
    switch (chosen) {
      case 1:
        GeneralInformation(session);
        break;
      case 2:
        PathSetup(session);
        break;
      case 3:
        ListDownlink(session);
        break;
      case 4:
        Archivers(session);
        break;
      case 5:
        Preferences(session);
        break;
      case 6:
        Headers(session);
        break;
      case 7:
        EditModifier(session);
        break;
      case 8:
        NewsConfiguration(session);
        break;
      case 9:
        ListMailingLists(session);
        break;
    }
  }
  menu.Close();
}

}  // namespace zk
