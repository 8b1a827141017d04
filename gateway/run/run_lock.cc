#include "gateway/run/run_lock.h"

#include "common/dates.h"
#include "common/files.h"

namespace zk {

bool AcquireRunLock() {
  int32_t stamp = FileTimeSeconds(kLockFileName);
  if (stamp > 0 && NowSeconds() - stamp > kStaleLockSeconds) DeleteFile(kLockFileName);
  File lock;
  // "N" fails when the file exists, which is the whole test.
  if (!OpenFile(lock, kLockFileName, "N", 1, kReadWriteDenyNone)) return false;
  CloseFile(lock);
  return true;
}

void ReleaseRunLock() { DeleteFile(kLockFileName); }

}  // namespace zk
