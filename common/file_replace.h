// Rewriting a whole file so that it is never seen half written: the new
// contents go into a file of their own, which then takes the old one's
// name in one step.  A full disk or a crash leaves the old file whole.
#ifndef ZK_COMMON_FILE_REPLACE_H_
#define ZK_COMMON_FILE_REPLACE_H_

#include <string_view>

namespace zk {

// Writes `bytes` to `temp_name` (created or truncated), flushes it to the
// disk and renames it onto `name` (the existing file in any letter case,
// else `name` itself).  False when anything fell short; the temporary
// file is then removed and `name` is as it was.
bool ReplaceFileContents(std::string_view name, std::string_view temp_name, std::string_view bytes);

}  // namespace zk

#endif  // ZK_COMMON_FILE_REPLACE_H_
