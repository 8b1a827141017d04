#include "platform/clock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

namespace zk::platform {
namespace {

// Runs the body with TZ set, restoring the old zone afterwards.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    const char* old = getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST(ClockTest, LocalFieldsFollowTheZone) {
  struct Row {
    const char* tz;
    int64_t unix_seconds;
    LocalTime want;
  } rows[] = {
      {"UTC0", 0, {1970, 1, 1, 0, 0, 0}},
      {"UTC0", 951868800, {2000, 3, 1, 0, 0, 0}},
      {"EST5", 0, {1969, 12, 31, 19, 0, 0}},        // five hours behind
      {"JST-9", 951868800, {2000, 3, 1, 9, 0, 0}},  // nine hours ahead
  };
  for (const Row& r : rows) {
    ScopedTimeZone zone(r.tz);
    LocalTime t = ToLocalTime(r.unix_seconds);
    EXPECT_EQ(t.year, r.want.year) << r.tz << " " << r.unix_seconds;
    EXPECT_EQ(t.month, r.want.month) << r.tz << " " << r.unix_seconds;
    EXPECT_EQ(t.day, r.want.day) << r.tz << " " << r.unix_seconds;
    EXPECT_EQ(t.hour, r.want.hour) << r.tz << " " << r.unix_seconds;
    EXPECT_EQ(t.minute, r.want.minute) << r.tz << " " << r.unix_seconds;
    EXPECT_EQ(t.second, r.want.second) << r.tz << " " << r.unix_seconds;
    EXPECT_EQ(FromLocalTime(t), r.unix_seconds) << r.tz;
  }
}

TEST(ClockTest, NowIsTheKernelClock) {
  int64_t before = static_cast<int64_t>(time(nullptr));
  int64_t now = UnixNow();
  EXPECT_GE(now, before);
}

}  // namespace
}  // namespace zk::platform
