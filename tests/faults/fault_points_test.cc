// The gateway with one of every kind of work waiting, its k-th open, write,
// rename or sync failing (disk full, I/O error), for every k of the run;
// then a normal run.  Together the two runs must deliver every input
// exactly once, leave nothing waiting and damage nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/faults/busy_gateway.h"
#include "tests/faults/busy_gateway_test.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::RunCommand;
using testing::TempDir;

// The calls of each kind in a clean run ("write" -> 99).
std::map<std::string, long> CountCalls() {
  TempDir d;
  EXPECT_TRUE(testing::PrepareBusyGateway(d.path(), ZK_BIN_DIR));
  std::string counts = d.File("counts");
  RunCommand({"env", "ZK_FAULT_COUNTS=" + counts, d.File("zk_faulty")}, "/");
  std::map<std::string, long> calls;
  std::istringstream in(testing::ReadText(counts));
  std::string kind;
  long n;
  while (in >> kind >> n) calls[kind] = n;
  return calls;
}

using FaultPointsTest = testing::BusyGatewayTest;

TEST_F(FaultPointsTest, EveryFailingCallIsMadeGoodByTheNextRun) {
  std::map<std::string, long> calls = CountCalls();
  ASSERT_GT(calls["write"], 20);
  ASSERT_GT(calls["open"], 20);
  ASSERT_GT(calls["rename"], 0);
  ASSERT_GT(calls["sync"], 0);
  std::vector<std::string> faults;
  for (const char* kind : {"open", "write", "rename", "sync"}) {
    // One more than there are: a fault that never comes changes nothing.
    for (long k = 1; k <= calls[kind] + 1; k += testing::kPointStride) {
      for (const char* error : {"ENOSPC", "EIO"})
        faults.push_back(std::string(kind) + ":" + std::to_string(k) + ":" + error);
    }
  }
  // ZK_FAULT_POINT=write:17:EIO tries that point alone and shows its logs.
  const char* only = getenv("ZK_FAULT_POINT");
  if (only != nullptr) faults = {only};
  TryEvery(faults, [&](const std::string& fault) {
    TempDir d;
    if (!testing::PrepareBusyGateway(d.path(), ZK_BIN_DIR)) return std::string("cannot write");
    testing::CommandResult first =
        RunCommand({"env", "ZK_FAULT=" + fault, d.File("zk_faulty")}, "/");
    std::string what = AfterNormalRun(d);
    if (only != nullptr) what += "\n" + first.output + testing::ReadText(d.File("ZELKA.LOG"));
    return what;
  });
}

}  // namespace
}  // namespace zk
