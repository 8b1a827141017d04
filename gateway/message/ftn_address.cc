/*
 * Converts FTN addresses between text and four 16-bit numbers. The parser first finds the
 * separators, then converts the pieces from left to right through ToU16, storing each one at once,
 * which is why a failure leaves the earlier parts changed.
 */
#include "gateway/message/ftn_address.h"

#include <string>

namespace zk {

namespace {

// A whole decimal number of 16 bits: digits only, at least one.
bool ToU16(std::string_view text, uint16_t* value) {
  if (text.empty()) return false;
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint32_t>(c - '0');
    // Tested after each digit, so v is at most 65535 before the next step and 65535 * 10 + 9 fits
    // 32 bits; a long run of digits cannot wrap round to a valid number.
    if (v > 0xFFFF) return false;
  }
  *value = static_cast<uint16_t>(v);
  return true;
}

}  // namespace

bool ParseFtnAddress(std::string_view text, FtnAddress* address) {
  std::string s(text.substr(0, text.find(' ')));
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  size_t colon = s.find(':');
  size_t slash = s.find('/');
  size_t dot = s.find('.');
  std::string_view v(s);
  if (colon == std::string::npos || !ToU16(v.substr(0, colon), &address->zone)) return false;
  if (slash == std::string::npos || slash < colon ||
      !ToU16(v.substr(colon + 1, slash - colon - 1), &address->net))
    return false;
  if (dot == std::string::npos) {
    if (!ToU16(v.substr(slash + 1), &address->node)) return false;
    // Set explicitly, or a point left in `address` from earlier use would survive.
    address->point = 0;
    return true;
  }
  if (dot < slash || !ToU16(v.substr(slash + 1, dot - slash - 1), &address->node)) return false;
  return ToU16(v.substr(dot + 1), &address->point);
}

std::string FormatFtnAddress(uint16_t zone, uint16_t net, uint16_t node, uint16_t point) {
  std::string s = std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node);
  if (point != 0) s += "." + std::to_string(point);
  return s;
}

std::string FormatFtnAddress(const FtnAddress& address) {
  return FormatFtnAddress(address.zone, address.net, address.node, address.point);
}

}  // namespace zk
