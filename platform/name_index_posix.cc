#include <errno.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/file_system.h"
#include "platform/name_index.h"

namespace zk::platform {

namespace {

// Directories followed at once: each costs a kernel watch.  A run looks
// names up in a few dozen at most.
constexpr size_t kMaxIndexedDirectories = 256;

constexpr uint32_t kWatchedChanges =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR;

// File systems whose change reports cover every change, whoever makes it.
// A network or FUSE file system reports only the changes of this machine,
// so it is not among them.
bool ReportsEveryChange(const std::string& dir) {
  struct statfs fs {};
  if (statfs(dir.c_str(), &fs) != 0) return false;
  switch (static_cast<uint32_t>(fs.f_type)) {
    case 0xEF53u:      // ext2, ext3, ext4
    case 0x58465342u:  // xfs
    case 0x9123683Eu:  // btrfs
    case 0x01021994u:  // tmpfs
    case 0x858458F6u:  // ramfs
    case 0xF2F52010u:  // f2fs
    case 0x794C7630u:  // overlay
    case 0x2FC12FC1u:  // zfs
    case 0xCA451A4Eu:  // bcachefs
    case 0x3153464Au:  // jfs
    case 0x52654973u:  // reiserfs
      return true;
    default:
      return false;
  }
}

// The key of a name: FNV-1a over its bytes with a-z folded to A-Z, the
// folding of the name lookup.  Two names that differ only in case get the
// same key; two other names rarely do, and then the answer is only a
// "maybe" too many.
uint64_t NameKey(std::string_view name) {
  uint64_t hash = 14695981039346656037ull;
  for (char c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
  }
  return hash;
}

// The keys of a directory: those of the entries read, sorted (8 bytes an
// entry), and the changes reported since, key by key.  Never less than the
// entries there: a rename over an existing name reports no removal, so a
// key may stay after its entry is gone, which only costs a directory read.
struct DirectoryIndex {
  uint64_t device = 0, inode = 0;
  std::vector<uint64_t> read;
  std::unordered_map<uint64_t, int64_t> changes;
  bool reading = false;  // reports may predate what was read

  int64_t Count(uint64_t key) const {
    auto [first, last] = std::equal_range(read.begin(), read.end(), key);
    auto change = changes.find(key);
    return (last - first) + (change == changes.end() ? 0 : change->second);
  }
  // Once the changes outweigh what was read, a fresh read is cheaper to
  // keep; it costs no more than the changes did.
  bool Stale() const { return changes.size() > std::max<size_t>(4096, read.size()); }
};

struct Indexes {
  std::mutex mutex;
  pid_t owner = 0;  // the process the notice descriptor belongs to
  int notices = -1;
  std::unordered_map<int, DirectoryIndex> by_watch;
  std::map<std::pair<uint64_t, uint64_t>, int> watch_of;  // device and inode
};

Indexes& State() {
  static Indexes* state = new Indexes;
  return *state;
}

void DropAll(Indexes& s) {
  if (s.notices >= 0) close(s.notices);
  s.notices = -1;
  s.by_watch.clear();
  s.watch_of.clear();
}

void Forget(Indexes& s, std::unordered_map<int, DirectoryIndex>::iterator it) {
  s.watch_of.erase({it->second.device, it->second.inode});
  s.by_watch.erase(it);
}

// Applies every change reported so far.  When the kernel had to drop
// reports, nothing that was indexed can be trusted: everything goes, with
// the descriptor, so that no report of the old watches is read later.
void ApplyReports(Indexes& s) {
  alignas(struct inotify_event) char buffer[16384];
  while (s.notices >= 0) {
    ssize_t got = read(s.notices, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;  // EAGAIN: none left
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const struct inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
      if (e->mask & IN_Q_OVERFLOW) {
        DropAll(s);
        return;
      }
      auto it = s.by_watch.find(e->wd);
      if (it == s.by_watch.end()) continue;
      DirectoryIndex& index = it->second;
      // The directory itself is gone (removed, or its file system
      // unmounted).
      if (e->mask & IN_IGNORED) {
        Forget(s, it);
        continue;
      }
      if (e->len == 0) continue;
      uint64_t key = NameKey(std::string_view(e->name, strnlen(e->name, e->len)));
      if (e->mask & (IN_CREATE | IN_MOVED_TO)) {
        ++index.changes[key];
      } else if ((e->mask & (IN_DELETE | IN_MOVED_FROM)) && !index.reading &&
                 index.Count(key) > 0) {
        --index.changes[key];
      }
      if (index.Stale()) {
        inotify_rm_watch(s.notices, e->wd);
        Forget(s, it);
      }
    }
  }
}

// A new index of the directory, or nullptr when it cannot be kept.  The
// watch comes first, so that no change after the read goes unreported.  A
// change reported while the directory was read may or may not be in what
// was read: a new name is counted (perhaps twice), a removed one is not
// taken off, so that the index errs only towards "maybe".
DirectoryIndex* NewIndex(Indexes& s, const std::string& dir, const FileInfo& info) {
  if (s.by_watch.size() >= kMaxIndexedDirectories || !ReportsEveryChange(dir)) return nullptr;
  if (s.notices < 0) s.notices = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (s.notices < 0) return nullptr;
  int watch = inotify_add_watch(s.notices, dir.c_str(), kWatchedChanges);
  if (watch < 0) return nullptr;
  // (A watch of this directory under another device number: one index.)
  if (auto old = s.by_watch.find(watch); old != s.by_watch.end()) Forget(s, old);
  DirectoryIndex& index = s.by_watch[watch];
  index.device = info.device;
  index.inode = info.inode;
  index.reading = true;
  s.watch_of[{info.device, info.inode}] = watch;
  if (VisitDirectory(dir, [&index](const DirEntry& e) { index.read.push_back(NameKey(e.name)); }) !=
      kDosOk) {
    Forget(s, s.by_watch.find(watch));
    inotify_rm_watch(s.notices, watch);
    return nullptr;
  }
  std::sort(index.read.begin(), index.read.end());
  int notices = s.notices;
  ApplyReports(s);
  if (s.notices != notices) return nullptr;  // all dropped, this watch with them
  auto it = s.by_watch.find(watch);
  if (it == s.by_watch.end()) return nullptr;  // the directory went meanwhile
  it->second.reading = false;
  return &it->second;
}

}  // namespace

bool MayHoldNameInAnyCase(const std::string& dir, std::string_view name) {
  std::string d = dir.empty() ? "." : dir;
  FileInfo info;
  if (StatPath(d, &info) != kDosOk || !info.is_directory) return true;
  Indexes& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // A child of a fork shares the parent's descriptor: reading it would
  // take the parent's reports away.
  if (s.owner != getpid()) {
    DropAll(s);
    s.owner = getpid();
  }
  ApplyReports(s);
  DirectoryIndex* index = nullptr;
  if (auto it = s.watch_of.find({info.device, info.inode}); it != s.watch_of.end())
    index = &s.by_watch[it->second];
  if (index == nullptr) index = NewIndex(s, d, info);
  if (index == nullptr) return true;
  return index->Count(NameKey(name)) > 0;
}

}  // namespace zk::platform
