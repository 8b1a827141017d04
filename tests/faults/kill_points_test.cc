// The busy gateway killed (SIGKILL) part-way through its run, then a
// normal run: every input must arrive exactly once, the lock of the dead
// run must not stand in the way, and no packet, bundle, batch or JAM base
// may be damaged.  While the gateway lies dead, the UUCP spool must never
// show the transport a job whose files are not whole.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/faults/busy_gateway.h"
#include "tests/faults/busy_gateway_test.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::RunCommand;
using testing::TempDir;

// Every call of the file-system layer in a clean run.
long CountAllCalls() {
  TempDir d;
  EXPECT_TRUE(testing::PrepareBusyGateway(d.path(), ZK_BIN_DIR));
  std::string counts = d.File("counts");
  RunCommand({"env", "ZK_FAULT_COUNTS=" + counts, d.File("zk_faulty")}, "/");
  std::istringstream in(testing::ReadText(counts));
  std::string kind;
  long n, all = 0;
  while (in >> kind >> n) all += n;
  return all;
}

// Starts `program` in a process group of its own (with the archivers it
// runs), kills the whole group after `delay` and waits for it.
void RunAndKill(const std::string& program, std::chrono::microseconds delay) {
  // Archivers orphaned by the kill come to this process, so that the wait
  // below sees them gone: a dying child still holds the files it had open.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir("/") != 0) _exit(126);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(pid, pid);  // whichever of the two comes first
  std::this_thread::sleep_for(delay);
  // The group outlives a leader that ended already: it is not reaped yet.
  kill(-pid, SIGKILL);
  int status = 0;
  while (waitpid(-pid, &status, 0) > 0 || errno == EINTR) {
  }
}

std::string HalfWritten(const std::string& dir) {
  std::string what;
  for (const std::string& job : testing::HalfWrittenJobs(dir)) what += "\n  visible: " + job;
  return what;
}

using KillPointsTest = testing::BusyGatewayTest;

TEST_F(KillPointsTest, KilledBeforeAnyCallOfTheFileLayer) {
  long calls = CountAllCalls();
  ASSERT_GT(calls, 50);
  std::vector<std::string> points;
  for (long n = 1; n <= calls; n += testing::kPointStride) points.push_back(std::to_string(n));
  TryEvery(points, [&](const std::string& n) {
    TempDir d;
    if (!testing::PrepareBusyGateway(d.path(), ZK_BIN_DIR)) return std::string("cannot write");
    RunCommand({"env", "ZK_FAULT=any:" + n + ":KILL", d.File("zk_faulty")}, "/");
    std::string what = HalfWritten(d.path());
    return what + AfterNormalRun(d, true);
  });
  std::cout << duplicates_ << " of " << points.size()
            << " kill points delivered one message twice\n";
}

TEST_F(KillPointsTest, KilledAtRandomMoments) {
  // How long a whole run takes here; the kills fall anywhere in it.
  TempDir timing;
  ASSERT_TRUE(testing::PrepareBusyGateway(timing.path(), ZK_BIN_DIR));
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunCommand({timing.File("zk")}, "/").exit_code, 0);
  auto span = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  std::mt19937 random(22);
  std::uniform_int_distribution<long> moment(0, span.count());
  std::vector<std::string> points;
  for (int trial = 0; trial < (ZK_SANITIZED ? 100 : 300); ++trial)
    points.push_back(std::to_string(moment(random)) + "us");
  TryEvery(points, [&](const std::string& point) {
    TempDir d;
    if (!testing::PrepareBusyGateway(d.path(), ZK_BIN_DIR)) return std::string("cannot write");
    RunAndKill(d.File("zk"), std::chrono::microseconds(std::stol(point)));
    std::string what = HalfWritten(d.path());
    return what + AfterNormalRun(d, true);
  });
  std::cout << duplicates_ << " of " << points.size() << " kills delivered one message twice\n";
}

}  // namespace
}  // namespace zk
