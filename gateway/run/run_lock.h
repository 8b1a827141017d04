// LOCK.ZK keeps two gateway runs apart.  The run that owns it holds an
// open-file-description write lock on its first byte for the whole run
// and keeps its process id in it; the shutdown deletes it.  A LOCK.ZK
// whose lock nobody holds was left by a run that died (a kill, a power
// loss) and is taken over at once.  On a file system without working
// locks the file alone is the lock: it blocks the next run until it is an
// hour old.
#ifndef ZK_GATEWAY_RUN_RUN_LOCK_H_
#define ZK_GATEWAY_RUN_RUN_LOCK_H_

#include <cstdint>
#include <string>

namespace zk {

inline constexpr char kLockFileName[] = "LOCK.ZK";
inline constexpr int32_t kStaleLockSeconds = 3600;

struct RunLockStatus {
  bool owned = false;
  bool held = false;       // another run owns it
  std::string error;       // why it could not be created, when neither
  std::string taken_over;  // what a stale LOCK.ZK said ("process 123")
};

// True when this run now owns LOCK.ZK in the current directory.
bool AcquireRunLock(RunLockStatus* status = nullptr);
// Deletes LOCK.ZK (when it is still the one this run owns) and lets the
// lock go.
void ReleaseRunLock();

}  // namespace zk

#endif  // ZK_GATEWAY_RUN_RUN_LOCK_H_
