// The title screen and the main menu of zksetup.
#ifndef ZK_SETUP_MAIN_MENU_H_
#define ZK_SETUP_MAIN_MENU_H_

#include <string_view>

#include "common/version.h"
#include "setup/setup_session.h"

namespace zk {

inline constexpr std::string_view kSetupTitle = "Zelkora Setup v" ZK_VERSION;

void DrawTitleScreen(Screen& screen);
// Runs the menu until Esc or "Quit Program"; `current` is the menu line,
// kept between runs.
void MainMenu(SetupSession& session, int* current);

}  // namespace zk

#endif  // ZK_SETUP_MAIN_MENU_H_
