// The fixture of the fault and kill runs: what two clean runs make of the
// busy gateway, and the check of a gateway after a broken run and a
// normal one.
#ifndef ZK_TESTS_FAULTS_BUSY_GATEWAY_TEST_H_
#define ZK_TESTS_FAULTS_BUSY_GATEWAY_TEST_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/faults/busy_gateway.h"
#include "tests/support/test_support.h"

namespace zk::testing {

// Under the sanitizers every run is slow: only every second point is tried.
inline constexpr size_t kPointStride = ZK_SANITIZED ? 2 : 1;

inline int TrialThreads() {
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency() / 2, 2u, 6u));
}

class BusyGatewayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TempDir clean;
    ASSERT_TRUE(PrepareBusyGateway(clean.path(), ZK_BIN_DIR));
    for (int run = 0; run < 2; ++run) ASSERT_EQ(RunCommand({clean.File("zk")}, "/").exit_code, 0);
    expected_ = CountDeliveries(clean.path());
    sizes_ = DataFileSizes(clean.path());
    for (const std::string& marker : BusyMarkers()) {
      bool somewhere = false;
      for (const auto& [key, n] : expected_) somewhere = somewhere || key.ends_with(" " + marker);
      ASSERT_TRUE(somewhere) << marker << " delivered nowhere:" << Describe(expected_);
    }
    for (const auto& [key, n] : expected_) ASSERT_EQ(n, 1) << key;
    ASSERT_EQ(Damage(clean.path(), sizes_), std::vector<std::string>{});
  }

  // After the broken run in `dir`: a normal run, then what is wrong ("" when
  // every input arrived once and nothing is damaged or left over).
  //
  // After a kill (`killed`) one message may arrive twice: the run can die
  // after an output is whole (a job in the spool, a message in a base, an
  // article in a batch) and before its input records it (the Sent flag of
  // a stored netmail, the delivery record of a packet or batch, the
  // removal of a job), and the next run delivers it again.  No order of
  // the two writes closes that gap without risking a loss instead.  Such
  // a point is counted in duplicates_, not failed; a loss, a third copy,
  // a second message twice, damage or anything left over still fails.
  std::string AfterNormalRun(const TempDir& dir, bool killed = false) {
    CommandResult second = RunCommand({dir.File("zk")}, "/");
    std::string what;
    if (second.exit_code != 0)
      what += "\n  second run exit code " + std::to_string(second.exit_code);
    Deliveries seen = CountDeliveries(dir.path());
    if (killed) {
      // One message, at any of its destinations.
      std::set<std::string> twice;
      Deliveries once = seen;
      for (auto& [key, n] : once) {
        auto it = expected_.find(key);
        if (it != expected_.end() && n == it->second + 1) {
          --n;
          twice.insert(key.substr(key.find(' ') + 1));
        }
      }
      if (twice.size() == 1 && once == expected_) {
        ++duplicates_;
        seen = once;
      }
    }
    if (seen != expected_) what += Describe(seen, &expected_);
    for (const std::string& damage : Damage(dir.path(), sizes_, killed)) what += "\n  " + damage;
    return what;
  }

  // Runs `trial` (which returns what went wrong, "" for nothing) for each
  // of `points` on several threads; fails the test with the list of the
  // points that went wrong.
  void TryEvery(const std::vector<std::string>& points,
                const std::function<std::string(const std::string&)>& trial) {
    std::mutex mu;
    std::vector<std::string> failures;
    RunTrials(points.size(), TrialThreads(), [&](size_t i) {
      std::string what = trial(points[i]);
      if (what.empty()) return;
      std::lock_guard<std::mutex> lock(mu);
      failures.push_back(points[i] + what);
    });
    std::sort(failures.begin(), failures.end());
    std::string all;
    for (const std::string& f : failures) all += f + "\n";
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << points.size()
                                  << " points went wrong:\n"
                                  << all;
  }

  Deliveries expected_;
  std::atomic<int> duplicates_{0};
  std::map<std::string, long> sizes_;
};

}  // namespace zk::testing

#endif  // ZK_TESTS_FAULTS_BUSY_GATEWAY_TEST_H_
