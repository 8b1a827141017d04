// The system clock and the local calendar.  The system counts its times as
// wall-clock fields (no time zone arithmetic above this layer), so the one
// conversion from the kernel's UTC seconds happens here.
#ifndef ZK_PLATFORM_CLOCK_H_
#define ZK_PLATFORM_CLOCK_H_

#include <cstdint>

namespace zk::platform {

struct LocalTime {
  int year = 1970;  // four digits
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Seconds since the epoch (UTC), as the kernel counts them.
int64_t UnixNow();
// The local wall-clock fields of a kernel time.
LocalTime ToLocalTime(int64_t unix_seconds);
// The kernel time of local wall-clock fields (the inverse of ToLocalTime
// outside daylight-saving gaps).
int64_t FromLocalTime(const LocalTime& local);
// The system's offset from UTC at local wall-clock fields, in minutes east
// (+60 for Central European winter time); the TZ variable is honoured.
int UtcOffsetMinutes(const LocalTime& local);

}  // namespace zk::platform

#endif  // ZK_PLATFORM_CLOCK_H_
