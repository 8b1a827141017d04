// zk-setup-check DIR: opens the gateway directory DIR in zksetup's screens
// without a terminal, visits every screen and editor with scripted keys
// (changing nothing), leaves without the save question, and then writes
// every data file through the routines zksetup saves with.  Used by `make
// demo` to show that zksetup keeps a gateway's files byte for byte.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/dates.h"
#include "common/fatal.h"
#include "common/files.h"
#include "common/maillists.h"
#include "common/newsgroups.h"
#include "common/screen.h"
#include "common/screen_headless.h"
#include "setup/maillist_editor.h"
#include "setup/main_menu.h"
#include "setup/setup_program.h"

namespace {

// Every menu line opened and left again: the editors' lists with their
// first records opened too.
void ScriptKeys(zk::HeadlessBackend& b) {
  using namespace zk;
  auto open = [&b](char letter) {
    b.AddKeys({KeyForChar(static_cast<uint8_t>(letter)), kKeyEnter});
  };
  for (char letter : std::string("GPAOH")) {
    open(letter);
    b.AddKey(kKeyEsc);
  }
  open('D');
  b.AddKeys({kKeyEnter, kKeyEsc, kKeyDown, kKeyEnter, kKeyEsc, kKeyEsc});
  open('F');
  b.AddKeys({kKeyEnter, kKeyEsc, kKeyEsc});
  open('N');
  b.AddKeys({kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyDown, kKeyEnter});  // Edit Newsgroups
  b.AddKeys({kKeyEnter, kKeyEsc, kKeyDown, kKeyEnter, kKeyEsc, kKeyEsc, kKeyEsc});
  open('M');
  b.AddKeys({kKeyEnter, kKeyEsc, kKeyEsc});
  open('Q');
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zk;
  if (argc != 2) {
    std::fprintf(stderr, "usage: zk-setup-check DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::string back = CurrentDir();
  if (!ChangeDir(dir)) {
    std::fprintf(stderr, "zk-setup-check: cannot change to %s\n", dir.c_str());
    return 1;
  }
  HeadlessBackend backend;
  ScriptKeys(backend);
  try {
    Screen screen(backend);
    SetupSession session(screen);
    LoadSession(session, AddBackslash(dir), NowSeconds());
    int line = 1;
    MainMenu(session, &line);
    if (SaveOnExit(session) != SaveResult::kDone || backend.KeysLeft() != 0) {
      std::fprintf(stderr, "zk-setup-check: the screens changed something\n");
      return 1;
    }
    // What the Y answer writes, for every file whether changed or not.
    SaveChangedFiles(session, /*all=*/true);
    MailingListTable lists;
    LoadMailingLists(&lists);
    LoadListDescriptions(&lists);
    SaveMailingListsSafely(lists);
    std::vector<NewsAreaRecord> areas;
    if (LoadNewsList(&areas) && !SaveNewsList(areas)) FatalError("Cannot write NEWSLIST.ZK");
  } catch (const FatalErrorException& e) {
    std::fprintf(stderr, "zk-setup-check: %s\n", e.what());
    return 1;
  } catch (const std::logic_error& e) {
    std::fprintf(stderr, "zk-setup-check: a screen waited for more keys (%s)\n", e.what());
    return 1;
  }
  ChangeDir(back);
  std::printf(
      "zksetup opened every screen of %s and wrote CONFIG.ZK, DOWNLINK.ZK, FUNCTION.ZK,\n"
      "MAILLIST.ZK, MAILIDX.ZK, NEWS.ZK and NEWSLIST.ZK without an edit\n",
      dir.c_str());
  return 0;
}
