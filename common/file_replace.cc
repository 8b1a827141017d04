#include "common/file_replace.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "common/files.h"

namespace zk {

bool ReplaceFileContents(std::string_view name, std::string_view temp_name,
                         std::string_view bytes) {
  return ReplaceFileWith(name, temp_name,
                         [bytes](File& file) { return file.WriteBytes(bytes.data(), bytes.size()); });
}

bool ReplaceFileWith(std::string_view name, std::string_view temp_name,
                     const std::function<bool(File& temp)>& write) {
  std::string target = ResolveName(name);
  File file;
  if (!OpenFile(file, temp_name, "W", 1, kReadWriteExclusive)) return false;
  std::string temp = file.path();
  bool ok = write(file);
  // The new contents are on the disk before they take the name.
  ok = ok && fsync(file.fd()) == 0;
  ok = file.Close() && ok;
  std::error_code ec;
  if (ok) std::filesystem::rename(temp, target, ec);
  if (!ok || ec) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace zk
