// Rewriting a whole file so that it is never seen half written: the new
// contents go into a file of their own, which then takes the old one's
// name in one step.  A full disk or a crash leaves the old file whole.
#ifndef ZK_COMMON_FILE_REPLACE_H_
#define ZK_COMMON_FILE_REPLACE_H_

#include <functional>
#include <string_view>

#include "common/files.h"

namespace zk {

// Writes `bytes` to `temp_name` (created or truncated), flushes it to the
// disk and renames it onto `name` (the existing file in any letter case,
// else `name` itself).  False when anything fell short; the temporary
// file is then removed and `name` is as it was.
bool ReplaceFileContents(std::string_view name, std::string_view temp_name, std::string_view bytes);

// The same with the contents written by `write` into the open temporary
// file; it returns false when a write fell short.
bool ReplaceFileWith(std::string_view name, std::string_view temp_name,
                     const std::function<bool(File& temp)>& write);

}  // namespace zk

#endif  // ZK_COMMON_FILE_REPLACE_H_
