// Running the configured archivers, compressors and user programs.  A
// command line is the program word followed by its argument text.  No
// shell is involved: the program is looked up along PATH, the redirections
// of the argument text are applied by the gateway itself, the remaining
// words are expanded as file-name wildcards, and the program is executed
// directly.  Only a script without an interpreter line ("#!") is handed to
// the command processor named by COMSPEC, else SHELL.
//
// Redirection syntax in the argument text:
//   < name      standard input from the file
//   > name      standard output to the file (created or truncated)
//   >> name     standard output appended to the file
//   >& name     standard error to the file
//   >&> name    standard error appended to the file
// Blanks and tabs may stand between the sign and the name; the name ends at
// the first of ; , = + " [ ] | < > blank or tab.  "NUL" (any case) is
// /dev/null.  Text inside double quotes is never a redirection.
//
// Words: separated by blanks and tabs; a double-quoted stretch belongs to
// its word with the quotes removed and is not expanded.  A word holding
// "*", "?" or "[" outside quotes is replaced by the names it matches
// (sorted); when it matches nothing as written, its last component is
// matched ignoring letter case, and when that finds nothing either the word
// stays as it is.
#ifndef ZK_GATEWAY_SERVICES_EXTERNAL_PROGRAMS_H_
#define ZK_GATEWAY_SERVICES_EXTERNAL_PROGRAMS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/config.h"
#include "common/screen.h"
#include "gateway/services/log.h"

namespace zk {

// Result codes of a run.  0..255 is the exit code of the program; every
// code of 256 and above means it did not run to its end.  Callers treat
// every result other than 0 as failure.
inline constexpr int kRunStartFailed = 0x100;  // + errno: no process could be started
inline constexpr int kRunNotFound = 0x200;     // the program file was not found or may not run
inline constexpr int kRunNoCommandProcessor = 0x207;  // a script needs COMSPEC or SHELL
inline constexpr int kRunKilled = 0x300;              // + signal number: killed by a signal
inline constexpr int kRunBadRedirection = 0x600;      // unparsable or unusable redirection

// What the screen does around a child program.  With `screen` null (an
// unattended run) nothing is drawn.  The terminal callbacks, when set, hand
// the terminal to the child (leave full-screen mode) and take it back
// afterwards (full-screen mode again, everything redrawn), so that the
// child's output and the status screen do not mix.
struct ProgramScreen {
  Screen* screen = nullptr;
  std::function<void()> release_terminal;
  std::function<void()> retake_terminal;
};

// Runs `program` with `arguments` (see the top of this file) and waits for
// it.  The name keeps the one of the DOS routine that moved the gateway out
// of memory first; a separate process needs none of that.  An empty program
// runs the command processor with its own arguments followed by
// `arguments`.  A program name with "/" is used as it stands, any other is
// looked up along PATH (in any letter case, no extensions tried).  The
// child gets the default action for every signal, including those the
// gateway ignores or catches.
// With `max_file_size` above 0 no file the program writes may grow past
// that many bytes: one that tries is stopped by the system (SIGXFSZ, a
// result of kRunKilled + 25) or sees its write fail.
int ExecSwap(std::string_view program, std::string_view arguments, int64_t max_file_size = 0);

// Saves the screen in slot 0, clears it in colour 7 (unless
// `output_to_nul`: the program shows nothing, so the status screen stays),
// shows the normal cursor and hands over the terminal; runs the first word
// of the line with the rest as arguments; then takes the terminal back,
// hides the cursor and restores slot 0.  Used directly for the delay
// applications and Run functions.
int RunProgram(std::string_view command_line, const ProgramScreen& screen,
               bool output_to_nul = false, int64_t max_file_size = 0);

// What an archiver run may do beyond the settings of its entry.
struct ArchiverLimits {
  // Above 0: the largest file the program may write (see ExecSwap).
  int64_t max_file_size = 0;
  // Not 0: an exit code that means success with a warning (gzip's 2); it
  // is logged at "-", not as an error.  The caller decides what it means.
  int warning_exit = 0;
};

// Runs an archiver or compressor: with the entry's ShowOutput off, " > NUL"
// is appended to the line and the screen is not cleared.  A result other
// than 0 is logged at "!" as [Exec] "line" returns N (the line as run).
// SwapOut has no effect here.
int RunArchiver(std::string_view command_line, const ArchiverEntry& entry,
                const ProgramScreen& screen, GatewayLog& log, const ArchiverLimits& limits = {});

}  // namespace zk

#endif  // ZK_GATEWAY_SERVICES_EXTERNAL_PROGRAMS_H_
