/*
 * Counts file-system calls per kind and in total, and picks the single call that is to fail. The
 * first FaultHit builds one static plan from the environment; later calls only advance its
 * counters and compare them with the chosen point. The plan's destructor writes the tallies at
 * normal exit, so a killed run leaves none.
 */
#include "platform/fault_hook.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace zk::platform {

namespace {

// Indexed by the FaultKind value, so the order must match that enum.
constexpr const char* kKindNames[] = {"open", "write", "rename", "sync"};
constexpr int kKinds = 4;
constexpr int kAnyKind = kKinds;  // every call counts

struct FaultPlan {
  int kind = -1;  // none
  long point = 0;
  int error = 0;  // 0: the process is killed instead
  long calls[kKinds] = {};
  long all_calls = 0;
  pid_t owner = 0;  // a forked child does not report the parent's counts

  FaultPlan() {
    owner = getpid();
    const char* setting = getenv("ZK_FAULT");
    if (setting == nullptr || *setting == '\0') return;
    char kind_name[16] = {}, error_name[16] = {};
    // A malformed setting leaves kind at -1, which matches no call; counting still goes on.
    if (sscanf(setting, "%15[a-z]:%ld:%15[A-Z]", kind_name, &point, error_name) != 3) return;
    for (int k = 0; k < kKinds; ++k)
      if (strcmp(kind_name, kKindNames[k]) == 0) kind = k;
    if (strcmp(kind_name, "any") == 0) kind = kAnyKind;
    error = strcmp(error_name, "EIO") == 0 ? EIO : strcmp(error_name, "KILL") == 0 ? 0 : ENOSPC;
  }

  ~FaultPlan() {
    const char* path = getenv("ZK_FAULT_COUNTS");
    if (path == nullptr || *path == '\0' || getpid() != owner) return;
    FILE* f = fopen(path, "a");
    if (f == nullptr) return;
    for (int k = 0; k < kKinds; ++k) fprintf(f, "%s %ld\n", kKindNames[k], calls[k]);
    fclose(f);
  }
};

FaultPlan& Plan() {
  static FaultPlan plan;
  return plan;
}

}  // namespace

bool FaultHit(FaultKind kind, int* error) {
  FaultPlan& plan = Plan();
  int k = static_cast<int>(kind);
  long n = ++plan.calls[k];
  long all = ++plan.all_calls;
  // With "any:3:EIO", the calls open, write, open fail at the second open: all is 3 there, though
  // calls[k] is 2.
  if (plan.kind == kAnyKind)
    n = all;
  else if (k != plan.kind)
    return false;
  if (n != plan.point) return false;
  // A power cut or kill -9 just before the call.
  if (plan.error == 0) raise(SIGKILL);
  *error = plan.error;
  return true;
}

}  // namespace zk::platform
