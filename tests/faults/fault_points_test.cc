// The gateway with one of every kind of work waiting, its k-th open, write,
// rename or sync failing (disk full, I/O error), for every k of the run;
// then a normal run.  Together the two runs must deliver every input
// exactly once, leave nothing waiting and damage nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/faults/busy_gateway.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::CountDeliveries;
using testing::RunCommand;
using testing::TempDir;

// Under the sanitizers every run is slow: every third point is tried there.
constexpr size_t kStride = ZK_SANITIZED ? 3 : 1;

int Threads() {
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency() / 2, 2u, 6u));
}

class FaultPointsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // What two clean runs make of the gateway.
    TempDir clean;
    ASSERT_TRUE(testing::PrepareBusyGateway(clean.path(), ZK_BIN_DIR));
    for (int run = 0; run < 2; ++run) ASSERT_EQ(RunCommand({clean.File("zk")}, "/").exit_code, 0);
    expected_ = CountDeliveries(clean.path());
    sizes_ = testing::DataFileSizes(clean.path());
    for (const std::string& marker : testing::BusyMarkers()) {
      bool somewhere = false;
      for (const auto& [key, n] : expected_) somewhere = somewhere || key.ends_with(" " + marker);
      ASSERT_TRUE(somewhere) << marker << " delivered nowhere:" << testing::Describe(expected_);
    }
    for (const auto& [key, n] : expected_) ASSERT_EQ(n, 1) << key;
    ASSERT_EQ(testing::Damage(clean.path(), sizes_), std::vector<std::string>{});
  }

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

  // One faulty run with `fault` and a normal one; what went wrong, or "".
  std::string Trial(const std::string& fault) {
    TempDir d;
    if (!testing::PrepareBusyGateway(d.path(), ZK_BIN_DIR)) return "cannot write the gateway";
    testing::CommandResult first =
        RunCommand({"env", "ZK_FAULT=" + fault, d.File("zk_faulty")}, "/");
    testing::CommandResult second = RunCommand({d.File("zk")}, "/");
    std::string what;
    if (getenv("ZK_FAULT_POINT") != nullptr)
      what += "\n" + first.output + testing::ReadText(d.File("ZELKA.LOG"));
    if (second.exit_code != 0)
      what += "\n  second run exit code " + std::to_string(second.exit_code);
    testing::Deliveries seen = CountDeliveries(d.path());
    if (seen != expected_) what += testing::Describe(seen, &expected_);
    for (const std::string& damage : testing::Damage(d.path(), sizes_)) what += "\n  " + damage;
    return what;
  }

  testing::Deliveries expected_;
  std::map<std::string, long> sizes_;
};

TEST_F(FaultPointsTest, EveryFailingCallIsMadeGoodByTheNextRun) {
  std::map<std::string, long> calls = CountCalls();
  ASSERT_GT(calls["write"], 20);
  ASSERT_GT(calls["open"], 20);
  ASSERT_GT(calls["rename"], 0);
  ASSERT_GT(calls["sync"], 0);
  std::vector<std::string> faults;
  for (const char* kind : {"open", "write", "rename", "sync"}) {
    // One more than there are: a fault that never comes changes nothing.
    for (long k = 1; k <= calls[kind] + 1; k += kStride) {
      for (const char* error : {"ENOSPC", "EIO"})
        faults.push_back(std::string(kind) + ":" + std::to_string(k) + ":" + error);
    }
  }
  // ZK_FAULT_POINT=write:17:EIO tries that point alone and shows its logs.
  if (const char* only = getenv("ZK_FAULT_POINT")) faults = {only};
  std::mutex mu;
  std::vector<std::string> failures;
  testing::RunTrials(faults.size(), Threads(), [&](size_t i) {
    std::string what = Trial(faults[i]);
    if (what.empty()) return;
    std::lock_guard<std::mutex> lock(mu);
    failures.push_back(faults[i] + what);
  });
  std::sort(failures.begin(), failures.end());
  std::string all;
  for (const std::string& f : failures) all += f + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << faults.size()
                                << " fault points went wrong:\n"
                                << all;
}

}  // namespace
}  // namespace zk
