// Injected failures for the robustness tests.  Only the test program
// zk_faulty is built with ZK_FAULT_HOOK (its own copy of the file-system
// layer); in every other build the hook is a constant false and the
// compiler drops it, so the programs that ship carry none of it.
//
// ZK_FAULT="write:17:ENOSPC" makes the 17th write of the run fail with
// ENOSPC (kinds: open, write, rename, sync; errors: ENOSPC, EIO), the
// calls before and after it succeed.  "any:40:KILL" kills the process
// (SIGKILL) just before the 40th call of any kind.  ZK_FAULT_COUNTS=<file> appends, at
// the end of the run, one line per kind with the number of its calls
// ("write 123"), so that a test knows every point there is to try.
#ifndef ZK_PLATFORM_FAULT_HOOK_H_
#define ZK_PLATFORM_FAULT_HOOK_H_

namespace zk::platform {

enum class FaultKind { kOpen, kWrite, kRename, kSync };

#ifdef ZK_FAULT_HOOK
// Counts the call; true when it is the one to fail, with *error its errno.
bool FaultHit(FaultKind kind, int* error);
#else
inline bool FaultHit(FaultKind, int*) { return false; }
#endif

}  // namespace zk::platform

#endif  // ZK_PLATFORM_FAULT_HOOK_H_
