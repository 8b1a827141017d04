/*
 * Writes the new contents to a temporary file, then renames it over the target. Once a step fails,
 * the sync and rename are skipped and the temporary file is removed.
 */
#include "common/file_replace.h"

#include <string>

#include "common/files.h"
#include "platform/file_system.h"

namespace zk {

bool ReplaceFileContents(std::string_view name, std::string_view temp_name,
                         std::string_view bytes) {
  return ReplaceFileWith(
      name, temp_name, [bytes](File& file) { return file.WriteBytes(bytes.data(), bytes.size()); });
}

bool ReplaceFileWith(std::string_view name, std::string_view temp_name,
                     const std::function<bool(File& temp)>& write) {
  std::string target = ResolveName(name);
  File file;
  if (!OpenFile(file, temp_name, "W", 1, kReadWriteExclusive)) return false;
  std::string temp = file.path();
  bool ok = write(file);
  // The new contents are on the disk before they take the name.
  ok = ok && platform::SyncFd(file.fd()) == platform::kDosOk;
  // Close comes first in the expression, so it runs even after a failed write.
  ok = file.Close() && ok;
  ok = ok && platform::ReplacePath(temp, target) == platform::kDosOk;
  if (!ok) {
    platform::RemoveFile(temp);
    return false;
  }
  return true;
}

}  // namespace zk
