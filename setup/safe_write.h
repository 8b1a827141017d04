// Whole-file rewrites that never leave a half-written file behind: the new
// contents go to a temporary file beside the old one, which is replaced
// only when everything was written.
#ifndef ZK_SETUP_SAFE_WRITE_H_
#define ZK_SETUP_SAFE_WRITE_H_

#include <cstdint>
#include <string_view>
#include <vector>

namespace zk {

// Replaces the file `name` (an existing file is found in any letter case
// and keeps its name) with `bytes`.  False, with the old file untouched,
// when the new contents could not be written whole.
bool ReplaceFile(std::string_view name, const std::vector<uint8_t>& bytes);

}  // namespace zk

#endif  // ZK_SETUP_SAFE_WRITE_H_
