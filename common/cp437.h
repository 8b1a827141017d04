// Code page 437 <-> Unicode.  Text inside the system is code page 437
// bytes; conversion happens only where it meets a terminal.
#ifndef ZK_COMMON_CP437_H_
#define ZK_COMMON_CP437_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace zk {

char32_t Cp437ToUnicode(uint8_t c);
// False when the character has no code page 437 equivalent.
bool UnicodeToCp437(char32_t u, uint8_t* c);
// For text written to standard output: every byte as UTF-8, except that
// CR, LF and tab stay controls.
std::string Cp437ToUtf8(std::string_view text);

}  // namespace zk

#endif  // ZK_COMMON_CP437_H_
