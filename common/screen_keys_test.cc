// The keyboard helpers on the headless back end and its fake clock.
#include <gtest/gtest.h>

#include "common/keys.h"
#include "common/screen.h"
#include "common/screen_headless.h"

namespace zk {
namespace {

class KeysTest : public ::testing::Test {
 protected:
  // Declared before screen_, which takes a reference to it when constructed.
  HeadlessBackend backend_;
  Screen screen_{backend_};
};

// A key code holds the scan code in its high byte and the character in its low byte: Enter is
// 0x1C0D, scan code 0x1C with character 13. Extended keys such as F1 have character 0.
TEST(KeyCodeTest, PcKeyCodes) {
  EXPECT_EQ(kKeyF1, 0x3B00);
  EXPECT_EQ(kKeyF2, 0x3C00);
  // The function keys have consecutive scan codes: F1 is 0x3B = 59, so F10 is 59 + 9 = 68.
  EXPECT_EQ(FunctionKeyScan(10), 68);
  EXPECT_EQ(kKeyEnter, 0x1C0D);
  EXPECT_EQ(kKeyEsc, 0x011B);
  EXPECT_EQ(kKeyLeft, 0x4B00);
  EXPECT_EQ(kKeyCtrlLeft, 0x7300);
  EXPECT_EQ(kKeyCtrlRight, 0x7400);
  EXPECT_EQ(kKeyDel, 0x5300);
  EXPECT_TRUE(IsExtendedKey(kKeyF1));
  EXPECT_FALSE(IsExtendedKey(kKeyEnter));
  EXPECT_EQ(KeyChar(MakeKey('a', 30)), 'a');
  EXPECT_EQ(KeyScan(MakeKey('a', 30)), 30);
}

TEST(KeyCodeTest, KeyForCharGivesUsLayoutScanCodes) {
  struct Case {
    uint8_t c;
    KeyCode want;
  };
  // 'a', 'A' and Ctrl-A share scan code 0x1E and differ in the character byte. A character that no
  // key types gets scan code 0.
  const Case cases[] = {
      {'a', 0x1E61},  {'A', 0x1E41}, {'z', 0x2C7A}, {'q', 0x1071}, {'m', 0x326D},  {'1', 0x0231},
      {'0', 0x0B30},  {'!', 0x0221}, {' ', 0x3920}, {'/', 0x352F}, {'\\', 0x2B5C}, {'~', 0x297E},
      {13, 0x1C0D},   {27, 0x011B},  {8, 0x0E08},   {9, 0x0F09},   {1, 0x1E01},  // Ctrl-A
      {0x84, 0x0084},  // no key of its own
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyForChar(c.c), c.want) << "character " << int{c.c};
  }
}

TEST_F(KeysTest, PushedKeyIsReadFirst) {
  // Typed before F2 is placed, and still read after it.
  backend_.TypeText("a");
  EXPECT_TRUE(screen_.PushKey(kKeyF2));
  EXPECT_EQ(screen_.ReadKeyCode(), kKeyF2);
  EXPECT_EQ(screen_.ReadKeyCode(), KeyForChar('a'));
}

TEST_F(KeysTest, PushedKeysKeepTheirOrderAndTheBufferHolds15) {
  for (int i = 0; i < 15; ++i) {
    EXPECT_TRUE(screen_.PushKey(MakeKey(static_cast<uint8_t>('a' + i), 0))) << i;
  }
  // The sixteenth key is refused; the loop below proves that it displaced none of the first
  // fifteen.
  EXPECT_FALSE(screen_.PushKey(kKeyF2));
  for (int i = 0; i < 15; ++i) {
    EXPECT_EQ(KeyChar(screen_.ReadKeyCode()), 'a' + i) << i;
  }
  // Reading has emptied the buffer, so it accepts keys again.
  EXPECT_TRUE(screen_.PushKey(kKeyF2));
}

TEST_F(KeysTest, KeyPressedSeesPushedAndTypedKeys) {
  EXPECT_FALSE(screen_.KeyPressed());
  screen_.PushKey(kKeyEsc);
  EXPECT_TRUE(screen_.KeyPressed());
  // Removes the placed Esc; KeyPressed itself leaves keys where they are.
  screen_.ReadKeyCode();
  EXPECT_FALSE(screen_.KeyPressed());
  backend_.AddKeyAfter(500, kKeyEsc);
  EXPECT_FALSE(screen_.KeyPressed());  // not yet typed
  // Added for fake time 0, but the script is a queue, so its time is raised to the 500 ms of the
  // Esc in front of it.
  backend_.AddKey(kKeyEnter);
  EXPECT_FALSE(screen_.KeyPressed());  // queued behind the later key
}

TEST_F(KeysTest, WaitKeyOrTimeRunsOutOfTime) {
  // With no key in the script, the clock moves by the whole timeout: 2 seconds are 2000 ms.
  screen_.WaitKeyOrTime(2);
  EXPECT_EQ(backend_.now_ms(), 2000);
}

TEST_F(KeysTest, WaitKeyOrTimeEndsAtTheKeyAndDiscardsAllWaitingKeys) {
  backend_.AddKeyAfter(700, KeyForChar('x'));
  // Its time is raised from 0 to 700 ms, that of x. The wait therefore ends at 700 with both keys
  // waiting, and both are discarded, while z at 5000 ms stays in the script.
  backend_.AddKeyAfter(0, KeyForChar('y'));  // typed together with x
  backend_.AddKeyAfter(5000, KeyForChar('z'));
  screen_.WaitKeyOrTime(10);
  EXPECT_EQ(backend_.now_ms(), 700);
  EXPECT_EQ(backend_.KeysLeft(), 1u);  // z had not been typed yet
  EXPECT_EQ(screen_.ReadKeyCode(), KeyForChar('z'));
}

TEST_F(KeysTest, WaitKeyOrTimeWithoutLimitWaitsForTheKey) {
  backend_.AddKeyAfter(90000, kKeyEnter);
  // Zero seconds means no limit, so the clock jumps straight to the key's arrival.
  screen_.WaitKeyOrTime(0);
  EXPECT_EQ(backend_.now_ms(), 90000);
  EXPECT_EQ(backend_.KeysLeft(), 0u);
}

TEST_F(KeysTest, WaitKeyOrTimeReturnsAtOnceForAPushedKey) {
  screen_.PushKey(kKeyF2);
  // This key is waiting as well and is thrown away together with the placed one, though the call
  // did not have to wait.
  backend_.TypeText("q");
  screen_.WaitKeyOrTime(5);
  EXPECT_EQ(backend_.now_ms(), 0);
  EXPECT_FALSE(screen_.KeyPressed());
}

TEST_F(KeysTest, AskYesNo) {
  struct Case {
    const char* label;
    std::vector<KeyCode> keys;
    char default_answer;
    char want;
    // What must stand in columns 5 to 7 afterwards, including the blank after "No".
    const char* shown;
  };
  // In the last row the default is 0, so Enter gives neither Y nor N and the prompt goes on to the
  // next key.
  const Case cases[] = {
      {"y", {KeyForChar('y')}, 'N', 'Y', "Yes"},
      {"N", {KeyForChar('N')}, 'Y', 'N', "No "},
      {"Enter takes the default", {kKeyEnter}, 'Y', 'Y', "Yes"},
      {"lower-case default", {kKeyEnter}, 'n', 'N', "No "},
      {"other keys ignored", {KeyForChar('x'), kKeyEsc, kKeyF1, KeyForChar('n')}, 'Y', 'N', "No "},
      {"Enter without a usable default", {kKeyEnter, KeyForChar('y')}, 0, 'Y', "Yes"},
  };
  for (const Case& c : cases) {
    HeadlessBackend backend;
    Screen screen(backend);
    // Once these are used up a further read throws, so a prompt that refuses the expected answer
    // fails instead of hanging.
    for (KeyCode k : c.keys) backend.AddKey(k);
    screen.GotoXY(5, 2);
    EXPECT_EQ(screen.AskYesNo(c.default_answer), c.want) << c.label;
    EXPECT_EQ(screen.RowText(2, 5, 7), c.shown) << c.label;
    EXPECT_EQ(backend.KeysLeft(), 0u) << c.label;
  }
}

TEST_F(KeysTest, AskChoice) {
  struct Case {
    const char* label;
    std::vector<KeyCode> keys;
    // A string_view with its own length can hold a zero byte, as the last row needs: F1 has
    // character 0 and must still not match it.
    std::string_view allowed;
    char default_answer;
    char want;
  };
  const Case cases[] = {
      {"upper-cased", {KeyForChar('b')}, "ABC", 'A', 'B'},
      {"Enter takes the default", {kKeyEnter}, "ABC", 'C', 'C'},
      {"refused keys skipped", {KeyForChar('d'), kKeyF1, KeyForChar('a')}, "ABC", 'C', 'A'},
      {"Esc when allowed", {kKeyEsc}, "YN\x1B", 'Y', '\x1B'},
      {"extended key never chosen", {kKeyF1, KeyForChar('y')}, std::string_view("Y\0", 2), 0, 'Y'},
  };
  for (const Case& c : cases) {
    HeadlessBackend backend;
    Screen screen(backend);
    for (KeyCode k : c.keys) backend.AddKey(k);
    EXPECT_EQ(screen.AskChoice(c.allowed, c.default_answer), c.want) << c.label;
    EXPECT_EQ(backend.KeysLeft(), 0u) << c.label;
  }
}

TEST_F(KeysTest, ReadingPresentsTheScreenFirst) {
  // A placed key lets ReadKeyCode return although the back end has none to deliver.
  screen_.PushKey(kKeyEnter);
  {
    // The batch is still open during the read, so this checks that reading shows the screen even
    // then.
    Screen::UpdateBatch batch(screen_);
    screen_.Write("prompt");
    screen_.ReadKeyCode();
    // The user saw the prompt before the key was read.
    EXPECT_EQ(backend_.shown()[CellOffset(1, 1)], 'p');
  }
}

}  // namespace
}  // namespace zk
