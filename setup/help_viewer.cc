/*
 * Looks up one topic in a help text and shows its lines in a pick list. ShowHelp displays whatever
 * HelpSection returns, so a file that cannot be opened or an unknown topic comes back as lines to
 * read, not as an error code.
 */
#include "setup/help_viewer.h"

#include "common/files.h"
#include "common/text.h"
#include "setup/pick_list.h"

namespace zk {

namespace {

constexpr int kHelpLines = 200;
constexpr int kHelpWidth = 100;
constexpr char kHighlight = 14;  // colour code of the viewer's own notes

// A bare "[]" counts too, so a line such as "[]  something" ends the section before it even though
// no topic may ask for it.
bool IsSectionStart(std::string_view line) {
  std::string t = Trim(line);
  return t.size() >= 2 && t[0] == '[' && t[1] == ']';
}

}  // namespace

std::string HelpFilePath() {
  // The gateway's own copy first, then the one beside the program, then
  // the one an installed program keeps in share/zelkora.
  for (const std::string& dir : {GatewayDir(), ProgramDir(), ProgramDir() + "../share/zelkora/"}) {
    std::string path = ResolveName(dir + std::string(kHelpFileName));
    if (FileExists(path)) return path;
  }
  // No copy was found; the path goes back unchecked, and HelpSection reports the failure when it
  // cannot open it.
  return ResolveName(ProgramDir() + std::string(kHelpFileName));
}

std::vector<std::string> HelpSection(const std::string& path, std::string_view topic) {
  TextFile file;
  if (!OpenText(file, path, 'R', 0x20)) {
    return {"", std::string("  ") + kHighlight + "Cannot open help file..."};
  }
  const std::string key = "[]" + UpperCase(topic);
  std::vector<std::string> lines;
  bool in_section = false, found = false;
  std::string line;
  while (file.ReadLine(&line)) {
    if (in_section) {
      if (IsSectionStart(line)) break;
      // Lines past the 200th are dropped, because the pick list is created with room for
      // kHelpLines only.
      if (static_cast<int>(lines.size()) < kHelpLines) lines.push_back(line);
    } else if (UpperCase(Trim(line)) == key) {
      in_section = found = true;
    }
  }
  CloseText(file);
  if (!found) return {std::string("  ") + kHighlight + "Topic not found..."};
  return lines;
}

void ShowHelp(Screen& screen, std::string_view topic, const std::string& path) {
  PickList list(screen, kHelpLines, kHelpWidth);
  list.SetWindow(1, 1, 80, 25, 2, 15, 7, 7, 1);
  list.SetTitle(" Help ");
  for (const std::string& line : HelpSection(path, topic)) list.AddLine(line);
  list.Run();
  list.Close();
}

}  // namespace zk
