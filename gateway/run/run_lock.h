// LOCK.ZK keeps two gateway runs apart.  It is an empty file in the
// program directory, created by the run that owns it and deleted by its
// shutdown; one older than an hour is taken as left behind by a run that
// died and is replaced.
#ifndef ZK_GATEWAY_RUN_RUN_LOCK_H_
#define ZK_GATEWAY_RUN_RUN_LOCK_H_

#include <cstdint>

namespace zk {

inline constexpr char kLockFileName[] = "LOCK.ZK";
inline constexpr int32_t kStaleLockSeconds = 3600;

// True when this run now owns LOCK.ZK in the current directory.
bool AcquireRunLock();
void ReleaseRunLock();

}  // namespace zk

#endif  // ZK_GATEWAY_RUN_RUN_LOCK_H_
