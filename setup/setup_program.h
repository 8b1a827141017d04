// zksetup from start to end: the question for a missing CONFIG.ZK,
// loading every data file with the defaults of a new or older
// configuration, the NEWS.$$$/NEWSLIST.$$$ backups, the main menu and the
// save step.
#ifndef ZK_SETUP_SETUP_PROGRAM_H_
#define ZK_SETUP_SETUP_PROGRAM_H_

#include <string>

#include "common/screen.h"
#include "setup/setup_session.h"

namespace zk {

// Loads the tables into the session from the current directory, applies
// the configuration defaults (`dir` is where a new log file goes) and
// takes the start-up checksums.
void LoadSession(SetupSession& session, const std::string& dir, int32_t now);

// Writes the files whose tables changed since start-up (header-rule names
// upper-cased first); NEWS.ZK last.  A data file that cannot be written ends
// the program; a failed NEWS.ZK is reported on the screen.  With `all`
// every one of those files is written, changed or not.
void SaveChangedFiles(SetupSession& session, bool all = false);

enum class SaveResult { kDone, kStay };
// Asks "Save configuration changes? " when anything changed: Y saves, N
// puts NEWS.ZK and NEWSLIST.ZK back from the backups, Esc stays.
SaveResult SaveOnExit(SetupSession& session);

// Puts NEWS.ZK and NEWSLIST.ZK back as they were at start-up.
void RestoreNewsBackups();

// The whole program in the gateway directory `dir` (the current directory
// is changed there and back), with the help file at `help_path`.  Returns
// the exit code.
int RunSetup(Screen& screen, const std::string& dir, const std::string& help_path);

}  // namespace zk

#endif  // ZK_SETUP_SETUP_PROGRAM_H_
