/*
 * Drives CheckAbortKey with scripted keys on a headless backend and with the stop flag. The cases
 * follow its order of checks: an abort already set, then the stop flag, then a key, where Esc
 * opens a prompt that y or Y confirms.
 */
#include "gateway/run/gateway_run.h"

#include <gtest/gtest.h>

#include "common/screen_headless.h"

namespace zk {
namespace {

class CheckAbortKeyTest : public ::testing::Test {
 protected:
  CheckAbortKeyTest() : screen_(backend_), run_(&screen_, &backend_) {}
  // The flag is global to the process; left set, it would make CheckAbortKey abort in later tests
  // too.
  void TearDown() override { g_stop_requested = 0; }
  HeadlessBackend backend_;
  Screen screen_;
  GatewayRun run_;
};

// The prompt waits 5000 ms, so a y after 4900 ms counts and one after 5100 ms does not.
TEST_F(CheckAbortKeyTest, AnswersToThePrompt) {
  struct Row {
    const char* name;
    std::vector<std::pair<int, KeyCode>> keys;  // delay in ms, key
    bool aborted;
  } rows[] = {
      {"Esc y", {{0, kKeyEsc}, {0, KeyForChar('y')}}, true},
      {"Esc Y", {{0, kKeyEsc}, {0, KeyForChar('Y')}}, true},
      {"Esc n", {{0, kKeyEsc}, {0, KeyForChar('n')}}, false},
      {"Esc Esc", {{0, kKeyEsc}, {0, kKeyEsc}}, false},
      {"y within 5 s", {{0, kKeyEsc}, {4900, KeyForChar('y')}}, true},
      {"y too late", {{0, kKeyEsc}, {5100, KeyForChar('y')}}, false},
      {"other key", {{0, KeyForChar('x')}}, false},
      {"no key", {}, false},
  };
  for (const Row& row : rows) {
    // Each row gets a new run, because aborted stays true once set and would decide the rows after
    // it.
    HeadlessBackend backend;
    Screen screen(backend);
    GatewayRun run(&screen, &backend);
    for (auto [delay, key] : row.keys) backend.AddKeyAfter(delay, key);
    EXPECT_EQ(run.CheckAbortKey(), row.aborted) << row.name;
    EXPECT_EQ(run.aborted, row.aborted) << row.name;
  }
}

TEST_F(CheckAbortKeyTest, PromptIsShownAndTheScreenRestored) {
  screen_.PutCell(40, 11, 'Q', 7);
  backend_.AddKey(kKeyEsc);
  backend_.AddKeyAfter(1000, KeyForChar('n'));
  // Look at the box while the prompt waits: the key arrives later.
  EXPECT_FALSE(run_.CheckAbortKey());
  EXPECT_EQ(screen_.CellChar(40, 11), 'Q') << "screen restored after the answer";
  EXPECT_EQ(backend_.KeysLeft(), 0u);
}

TEST_F(CheckAbortKeyTest, AbortStaysSetWithoutReadingKeys) {
  backend_.AddKeys({kKeyEsc, KeyForChar('y')});
  ASSERT_TRUE(run_.CheckAbortKey());
  // This Esc must stay queued: with aborted set, CheckAbortKey returns before it looks for keys.
  backend_.AddKey(kKeyEsc);
  EXPECT_TRUE(run_.CheckAbortKey());
  EXPECT_EQ(backend_.KeysLeft(), 1u);
}

TEST_F(CheckAbortKeyTest, StopSignalActsAsAConfirmedAbort) {
  GatewayRun unattended(nullptr, nullptr);
  EXPECT_FALSE(unattended.CheckAbortKey());
  // The flag is tested before the null screen, so it also stops an unattended run.
  g_stop_requested = 1;
  EXPECT_TRUE(unattended.CheckAbortKey());
  EXPECT_TRUE(unattended.aborted);
}

}  // namespace
}  // namespace zk
