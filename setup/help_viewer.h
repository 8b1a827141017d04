// The help viewer: shows one section of ZKSETUP.HLP in a full-screen list.
//
// ZKSETUP.HLP is a text file; a section starts at a line that, trimmed,
// reads "[]" followed by its topic key (any letter case) and runs up to the
// next line whose first non-blank characters are "[]", or to the end of the
// file.  Lines may carry colour codes.
#ifndef ZK_SETUP_HELP_VIEWER_H_
#define ZK_SETUP_HELP_VIEWER_H_

#include <string>
#include <string_view>
#include <vector>

#include "common/screen.h"

namespace zk {

inline constexpr std::string_view kHelpFileName = "ZKSETUP.HLP";

// The lines the viewer shows for `topic` from the help file at `path`: the
// section's lines, or a "Topic not found..." line, or (file missing) an
// empty line and "Cannot open help file...".
std::vector<std::string> HelpSection(const std::string& path, std::string_view topic);

// The help file beside the program (found in any letter case).
std::string HelpFilePath();

// Shows the section until Esc or Enter, then restores the screen.
void ShowHelp(Screen& screen, std::string_view topic, const std::string& path);
inline void ShowHelp(Screen& screen, std::string_view topic) {
  ShowHelp(screen, topic, HelpFilePath());
}

}  // namespace zk

#endif  // ZK_SETUP_HELP_VIEWER_H_
