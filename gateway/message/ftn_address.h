// FTN system addresses zone:net/node.point.  Addresses are stored and
// compared as text, so 2:250/1 and 2:250/1.0 are different addresses.
#ifndef ZK_GATEWAY_MESSAGE_FTN_ADDRESS_H_
#define ZK_GATEWAY_MESSAGE_FTN_ADDRESS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace zk {

struct FtnAddress {
  uint16_t zone = 0;
  uint16_t net = 0;
  uint16_t node = 0;
  uint16_t point = 0;
};

// Reads zone:net/node or zone:net/node.point from the text before its first
// blank; a backslash reads as "/".  Each part must be a decimal number of
// 0..65535.  A missing zone, a "." before the "/", or anything after the
// point number (an appended "@domain") makes the text invalid.  The parts
// are stored in order until the first bad one; the later ones keep what
// `address` held.  True when every part was read.
bool ParseFtnAddress(std::string_view text, FtnAddress* address);

// zone ":" net "/" node, then "." point only when the point is not 0.
std::string FormatFtnAddress(const FtnAddress& address);
std::string FormatFtnAddress(uint16_t zone, uint16_t net, uint16_t node, uint16_t point);

}  // namespace zk

#endif  // ZK_GATEWAY_MESSAGE_FTN_ADDRESS_H_
