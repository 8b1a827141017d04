/*
 * Writes the bytes under the target's name plus "$" and renames that file over the target,
 * removing it if writing, closing or renaming fails.
 */
#include "setup/safe_write.h"

#include <cstdio>
#include <string>

#include "common/files.h"

namespace zk {

bool ReplaceFile(std::string_view name, const std::vector<uint8_t>& bytes) {
  const std::string target = ResolveName(name);
  const std::string temporary = target + "$";
  File file;
  if (!OpenFile(file, temporary, "W", 1, kReadWriteExclusive)) return false;
  bool ok = bytes.empty() || file.WriteBytes(bytes.data(), bytes.size());
  // CloseFile comes first so that it runs even after a failed write.
  ok = CloseFile(file) && ok;
  if (ok && std::rename(temporary.c_str(), target.c_str()) == 0) return true;
  std::remove(temporary.c_str());
  return false;
}

}  // namespace zk
