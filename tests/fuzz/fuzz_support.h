// What the fuzz targets share: one gateway directory per process that the
// parsers read their files from, emptied between inputs, and the tables of
// a small gateway (test code only).
#ifndef ZK_TESTS_FUZZ_FUZZ_SUPPORT_H_
#define ZK_TESTS_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "common/config.h"
#include "common/downlinks.h"

namespace zk::fuzz {

// Writes `size` bytes into `path` (created or truncated).
void WriteFile(const std::string& path, const uint8_t* data, size_t size);

// Removes `dir` with everything in it when the process exits.
void RemoveAtExit(const std::string& dir);
// Removes every file below `dir` and keeps the directories.
void ClearFiles(const std::string& dir);

// A fresh directory below TMPDIR with the given subdirectories; it is the
// current directory while the object lives (the data files are read from
// there), and it goes with everything in it at exit.
class FuzzDir {
 public:
  explicit FuzzDir(std::initializer_list<const char*> subdirs = {});
  ~FuzzDir();
  FuzzDir(const FuzzDir&) = delete;
  FuzzDir& operator=(const FuzzDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string File(std::string_view name) const;
  // Writes `size` bytes into File(name) (created or truncated); the path.
  std::string Write(std::string_view name, const uint8_t* data, size_t size) const;
  std::string Write(std::string_view name, std::string_view text) const;
  // Removes every file below the directory and keeps the directories, so
  // that one input leaves nothing behind for the next.
  void Clear() const;

 private:
  std::string path_;
};

// A fresh directory that becomes TMPDIR, so that the temporary directories
// made after it lie inside; HoldsOnly tells whether anything else appeared
// in it.
class Sandbox {
 public:
  Sandbox();
  const std::string& path() const { return dir_.path(); }
  // True when the sandbox holds `entry` (a path directly inside) and
  // nothing else.
  bool HoldsOnly(const std::string& entry) const;

 private:
  FuzzDir dir_;
};

// The gateway 2:250/1 (gateway.com, UUCP name mysite fed by uuhost) with its
// work directories below `dir`: spool/, netmail/, work/, outbound/,
// inbound/ and attach/ (FuzzDir makes them when asked).
std::unique_ptr<GatewayConfig> FuzzConfig(const FuzzDir& dir);
// Downlinks 1 exsite (2:250/10), 2 subsite (2:250/20, subdomains),
// 3 gate (UUCP), 4 twin (2:250/10), 5 Upper (3:1/1).
std::unique_ptr<DownlinkTable> FuzzDownlinks();

// The subdirectories FuzzConfig names.
#define ZK_FUZZ_GATEWAY_DIRS "spool", "netmail", "work", "outbound", "inbound", "attach"

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace zk::fuzz

#endif  // ZK_TESTS_FUZZ_FUZZ_SUPPORT_H_
