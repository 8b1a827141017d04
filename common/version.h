// The suite's version, the one place it is written: the gateway's
// identification in FTN control lines, tear lines and Received: lines, and
// the titles of the three programs are built from it.
#ifndef ZK_COMMON_VERSION_H_
#define ZK_COMMON_VERSION_H_

#include <string_view>

// A macro so that the titles below join it at compile time.
#define ZK_VERSION "1.02"

namespace zk {

inline constexpr std::string_view kVersion = ZK_VERSION;
// How the gateway names itself in what it writes: "ZK 1.02".
inline constexpr std::string_view kVersionToken = "ZK " ZK_VERSION;

}  // namespace zk

#endif  // ZK_COMMON_VERSION_H_
