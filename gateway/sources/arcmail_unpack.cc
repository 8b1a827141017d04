#include "gateway/sources/arcmail_unpack.h"

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/files.h"
#include "common/text.h"
#include "gateway/services/archives.h"

namespace zk {

namespace {

// A bundle name is a DOS 8.3 name: 1A2B3C4D.MO0.
constexpr size_t kBundleNameLength = 12;
// Bundles are unpacked into a directory of this name + the bundle's name.
constexpr std::string_view kUnpackDirPrefix = ".zk-unpack-";

void Log(PacketScanContext& context, char level, const std::string& text) {
  if (context.log) context.log(level, text);
}

std::string NameOf(std::string_view path) { return std::string(path.substr(DirPart(path).size())); }

// True when `path` itself (not what a link points to) is a regular file.
bool IsPlainFile(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool IsAlphanumeric(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The name goes on an archiver's command line: nothing beyond the 8.3 form,
// so a name sent by a remote system cannot carry blanks, redirections or
// wildcards.
bool IsInboundBundleName(const std::string& name) {
  return name.size() == kBundleNameLength && IsBundleName(name, false) && name[8] == '.' &&
         IsAlphanumeric(name[11]);
}

// True for a member an archiver wrote for a packet of the bundle: its own
// name (*.PKT) or the one an archiver gives a second member of that name
// instead of replacing the first (unzip -B: X.PKT~, X.PKT~1; arj -jo1:
// X.000.PKT).
bool IsPacketMember(std::string_view name) {
  return UpperCase(name).find(".PKT") != std::string::npos;
}

// `path` moved to a name in `dir` that is not taken: its own when that is
// a plain *.PKT name, else (or when it is taken) its base with the last
// hex digit counted on.  A packet already waiting, or one of the same name
// from this or another bundle, must never be replaced.
bool MoveToFreeName(const std::string& path, const std::string& dir) {
  std::string name = NameOf(path);
  std::string upper = UpperCase(name);
  // Not a hidden name either: the scan would never see it.
  bool plain =
      upper.ends_with(".PKT") && upper.find_first_of("*?") == std::string::npos && name[0] != '.';
  if (plain && RenameFile(path, dir + name)) return true;
  uint32_t number = HexValue(name.substr(0, name.find('.')));
  for (int k = 1; k <= 1000; ++k) {
    std::string other = HexText(number + static_cast<uint32_t>(k), 8) + ".PKT";
    if (RenameFile(path, dir + other)) return true;
  }
  return false;
}

// Moves the packets the archiver wrote anywhere below `dir` up into the
// current directory; members an archiver kept in folders of their own
// count as much as the others.  Links are never followed.  False when one
// could not be moved.
bool MovePacketMembers(PacketScanContext& context, const std::string& dir, const std::string& name,
                       int depth) {
  constexpr int kMaxDepth = 8;
  bool ok = true;
  for (const std::string& entry : FindFiles(dir + "/*", FindKind::kAny)) {
    struct stat info {};
    if (lstat(entry.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      if (depth >= kMaxDepth) {
        Log(context, '!', "[Misc] Folders nested too deep in " + name + ", kept");
        ok = false;
      } else if (!MovePacketMembers(context, entry, name, depth + 1)) {
        ok = false;
      }
      continue;
    }
    if (!S_ISREG(info.st_mode) || !IsPacketMember(NameOf(entry))) continue;
    if (!MoveToFreeName(entry, "")) {
      Log(context, '!', "[Misc] No free name for " + entry + ", " + name + " kept");
      ok = false;
    }
  }
  return ok;
}

// Unpacks the bundle `name` (in the current directory, the inbound) into a
// directory of its own, then moves its packets up under free names.  Only
// when the archiver succeeded: what a failing archiver left is thrown away
// with its directory, so the bundle, kept, is read whole next time.
bool UnpackBundle(PacketScanContext& context, const std::string& name, const std::string& unpack,
                  int archiver, const ArchiverEntry& entry) {
  std::string work = std::string(kUnpackDirPrefix) + name;
  RemoveTree(work);
  if (!MakePath(work) || !ChangeDir(work)) {
    Log(context, '!', "[Misc] Cannot make " + work + ", " + name + " kept");
    return false;
  }
  std::string command = unpack + " ../" + name;
  Log(context, '&', "[Misc] Decompressing arcmail " + command);
  bool ok = IsUnpackSuccess(archiver, context.run_archiver(command, entry));
  ChangeDir("..");
  if (ok) ok = MovePacketMembers(context, work, name, 0);
  RemoveTree(work);
  return ok;
}

}  // namespace

void UnpackArcmailBundles(PacketScanContext& context, const std::string& inbound) {
  const GatewayConfig& config = *context.config;
  // Without the way back the packets would be looked for in the wrong place.
  std::string home = CurrentDir();
  if (home.empty() || !ChangeDir(inbound)) {
    Log(context, '!', "[Misc] Cannot change to " + inbound + ", bundles not unpacked");
    return;
  }
  // Names relative to the inbound directory, which may itself be relative.
  for (const std::string& name : FindFiles("*.*")) {
    if (context.check_abort && context.check_abort()) break;
    if (!IsInboundBundleName(name) || !IsPlainFile(name)) continue;
    int code = DetectArchiver(config, name);
    if (code < kCompressArc || code > kCompressExt) continue;
    const ArchiverEntry& entry = config.archiver(code);
    // An empty command would run the bundle itself.
    std::string unpack = Trim(entry.unpack_command);
    if (unpack.empty() || !context.run_archiver) {
      Log(context, '!', "[Misc] No unpack command for " + name + ", kept");
      continue;
    }
    if (context.show_progress) context.show_progress("Decompressing " + name);
    if (!UnpackBundle(context, name, unpack, code, entry)) continue;
    if (!DeleteFile(name)) Log(context, '!', "[Misc] Cannot delete unpacked bundle " + name);
  }
  if (context.show_progress) context.show_progress("");
  ChangeDir(home);
}

}  // namespace zk
