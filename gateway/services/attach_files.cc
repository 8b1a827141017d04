/*
 * Picks a fresh numbered directory for decoded attachments, and later moves or deletes the files a
 * message listed. The two entry points share nothing but the configuration. A pattern's files are
 * handled first and its directory last, and whether the directory may go is judged on resolved
 * paths, not on the text of the pattern.
 */
#include "gateway/services/attach_files.h"

#include <limits.h>
#include <stdlib.h>

#include "common/files.h"
#include "common/text.h"

namespace zk {

namespace {

constexpr int kMaxAttachDirTries = 1000;

std::string DirPrefix(std::string_view dir) {
  return Trim(dir).empty() ? std::string() : AddBackslash(dir);
}

std::string BaseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The directory with symbolic links and "." / ".." resolved, ending in
// "/"; empty when it does not exist.
std::string RealDir(const std::string& dir) {
  // realpath needs room for PATH_MAX bytes.
  char buffer[PATH_MAX];
  if (realpath(dir.empty() ? "." : dir.c_str(), buffer) == nullptr) return {};
  return AddBackslash(buffer);
}

// True when `dir` lies strictly inside `parent`.
bool IsInside(const std::string& dir, const std::string& parent) {
  std::string d = RealDir(dir);
  std::string p = RealDir(parent);
  // Both paths end in "/", so /a/bc/ does not count as inside /a/b/. The length test refuses the
  // parent itself.
  return !d.empty() && !p.empty() && d.size() > p.size() && d.compare(0, p.size(), p) == 0;
}

}  // namespace

std::string NewAttachDir(const GatewayConfig& config, int32_t now) {
  std::string prefix = DirPrefix(config.attach_dir) + "ZK_";
  for (int k = 1; k <= kMaxAttachDirTries; ++k) {
    // The unsigned sum wraps instead of overflowing. With now = 1000 and k = 1 it is 000003E9,
    // which gives ZK_003E9.
    std::string candidate =
        prefix + HexText(static_cast<uint32_t>(now) + static_cast<uint32_t>(k), 8).substr(3, 5);
    if (MakePath(candidate)) return candidate + "/";
    // MakePath is false for an existing directory too, and only then is the next k worth trying.
    if (!DirExists(candidate)) return {};
  }
  return {};
}

void ReleaseAttachFiles(const GatewayConfig& config, std::string_view list) {
  std::string rest(list);
  while (true) {
    std::string pattern, tail;
    SplitFirstWord(rest, &pattern, &tail);
    if (pattern.empty()) break;
    rest = tail;
    for (const std::string& path : FindFiles(pattern, FindKind::kFiles)) {
      if (config.save_attaches) {
        MoveFile(path, DirPrefix(config.sent_attach_dir) + BaseName(path));
      } else {
        DeleteFile(path);
      }
    }
    // RealDir takes an empty attach_dir as the current directory, whose subdirectories would then
    // count as attach directories.
    if (BaseName(pattern) == "*.*" && !Trim(config.attach_dir).empty()) {
      std::string dir = DirPart(pattern);
      if (IsInside(dir, config.attach_dir)) RemoveTree(dir);
    }
  }
}

}  // namespace zk
