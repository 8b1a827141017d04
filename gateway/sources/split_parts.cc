/*
 * Recognises messages that were split into numbered parts and keeps those parts on disk until they
 * can be joined or given up on. The control line in a message's text yields an id that its sibling
 * parts share; hashed with origin, sender and area, it names the set. The store directory is the
 * only state: a set's parts, its release marker and its temporary file differ just in extension,
 * so each pass must filter by extension. Sets that wait too long go back to the inbound directory
 * as ordinary packets, with the marker left behind.
 */
#include "gateway/sources/split_parts.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "common/file_replace.h"
#include "common/files.h"
#include "common/text.h"

namespace zk {

namespace {

constexpr std::string_view kReleasedExt = ".REL";
constexpr size_t kSetNameSize = 16;

// FNV-1a that starts from the hash passed in, so calls chain over several fields and their order
// matters.
uint64_t Fnv(std::string_view text, uint64_t hash) {
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001B3ull;
  }
  // The field's end, so "ab"+"c" and "a"+"bc" differ.
  hash ^= 0xFF;
  hash *= 0x100000001B3ull;
  return hash;
}

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < text.size()) {
    size_t start = text.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    size_t end = text.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = text.size();
    words.emplace_back(text.substr(start, end - start));
    at = end;
  }
  return words;
}

// Takes one to three digits and nothing else, so the value stays within 0 to 999 and cannot
// overflow. On false, *value is untouched.
bool Number(std::string_view text, int* value) {
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *value = TextToNum(text);
  return true;
}

int64_t ModifiedAt(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return -1;
  return static_cast<int64_t>(info.st_mtime);
}

std::string NameOf(const std::string& path) { return path.substr(DirPart(path).size()); }

}  // namespace

// The first SPLIT line decides: if it is malformed the result is false and later lines are not
// tried. *mark is written only on success.
bool ReadSplitMark(std::string_view text, SplitMark* mark) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of(std::string_view("\r\n\0", 3), pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    // Seven characters are the \x01 plus "SPLIT:", so the substr(7) below stays in range.
    if (line.size() < 7 || line[0] != '\x01' || UpperCase(line.substr(1, 6)) != "SPLIT:") continue;
    // date time @net/node serial part/total +++
    std::vector<std::string> w = Words(line.substr(7));
    size_t at = 0;
    while (at < w.size() && w[at][0] != '@') ++at;
    // At least one word must precede the @ word and two must follow it. In "22 Dec 26 18:00:00
    // @250/10 77 2/5 +++" at is 4, so w[6], "2/5", gives part 2 of 5.
    if (at == 0 || at + 2 >= w.size()) return false;
    std::string parts = w[at + 2];
    size_t slash = parts.find('/');
    SplitMark m;
    if (slash == std::string::npos || !Number(parts.substr(0, slash), &m.part) ||
        !Number(parts.substr(slash + 1), &m.total) || m.part < 1 || m.part > m.total ||
        m.total > kMaxSplitParts)
      return false;
    // The id runs through the serial and omits the part number, so it is equal for all parts;
    // joining with single blanks evens out spacing.
    for (size_t i = 0; i <= at + 1; ++i) m.id += (i == 0 ? "" : " ") + w[i];
    *mark = m;
    return true;
  }
  return false;
}

std::string SplitStore::SetName(std::string_view origin, std::string_view from,
                                std::string_view area, std::string_view id) {
  uint64_t h = 0xCBF29CE484222325ull;
  h = Fnv(origin, h);
  h = Fnv(from, h);
  h = Fnv(UpperCase(area), h);
  h = Fnv(id, h);
  return HexText(static_cast<uint32_t>(h >> 32), 8) + HexText(static_cast<uint32_t>(h), 8);
}

std::string SplitStore::PartPath(const std::string& set, int part) const {
  return AddBackslash(dir_) + set + "." + NumToText(part, 3);
}

bool SplitStore::Released(const std::string& set) const {
  return FileExists(AddBackslash(dir_) + set + std::string(kReleasedExt));
}

// A part that arrives again replaces the stored one under the same name.
bool SplitStore::Keep(const std::string& set, int part, std::string_view bytes) {
  if (!DirExists(dir_)) MakePath(dir_);
  return ReplaceFileContents(PartPath(set, part), AddBackslash(dir_) + set + ".$$$", bytes);
}

// Paths come in part order, ready for joining. On false, the vector holds just the parts before
// the first gap.
bool SplitStore::Parts(const std::string& set, int total, std::vector<std::string>* paths) const {
  paths->clear();
  for (int p = 1; p <= total; ++p) {
    std::string path = PartPath(set, p);
    if (!FileExists(path)) return false;
    paths->push_back(path);
  }
  return true;
}

void SplitStore::Remove(const std::string& set, int total) {
  for (int p = 1; p <= total; ++p) {
    std::string path = PartPath(set, p);
    if (FileExists(path)) DeleteFile(path);
  }
}

// Can be repeated after a partial failure: an existing marker is kept and the parts still in the
// store are tried again.
bool SplitStore::Release(const std::string& set, const std::string& inbound) {
  std::string marker = AddBackslash(dir_) + set + std::string(kReleasedExt);
  // The marker first: a part moved before it would be kept again.
  if (!FileExists(marker) && !ReplaceFileContents(marker, AddBackslash(dir_) + set + ".$$$", set))
    return false;
  bool all = true;
  for (const std::string& path : FindFiles(AddBackslash(dir_) + set + ".*")) {
    std::string ext = path.substr(path.rfind('.') + 1);
    int part = 0;
    // Passes over the marker and the temporary file, which match the same pattern.
    if (!Number(ext, &part) || ext.size() != 3) continue;
    bool moved = false;
    // Packet names of 8 characters: the set's first 5 digits, then the
    // part; another letter first where that name is taken.
    for (char lead : std::string_view("SRQPONMLKJ")) {
      // Set 0123456789ABCDEF, part 7, becomes S0123007.PKT, or R0123007.PKT if that exists. With
      // all ten letters taken, the part stays in the store and the result is false.
      std::string name =
          AddBackslash(inbound) + lead + set.substr(0, 4) + NumToText(part, 3) + ".PKT";
      if (FileExists(name)) continue;
      moved = RenameFile(path, name);
      break;
    }
    all = all && moved;
  }
  return all;
}

// Times are in seconds, on the clock of the files' modification times. The count returned includes
// sets whose parts could not all be moved.
int SplitStore::ReleaseExpired(const std::string& inbound, int32_t now, int32_t wait,
                               int32_t marker_age,
                               const std::function<void(char, std::string_view)>& log) {
  if (!DirExists(dir_)) return 0;
  std::map<std::string, int64_t> oldest;
  for (const std::string& path : FindFiles(AddBackslash(dir_) + "*.*")) {
    std::string name = NameOf(path);
    if (name.size() < kSetNameSize + 2 || name[kSetNameSize] != '.') continue;
    std::string set = name.substr(0, kSetNameSize);
    std::string ext = name.substr(kSetNameSize);
    int64_t at = ModifiedAt(path);
    if (ext == kReleasedExt) {
      // Once its marker is gone, Released() no longer reports the set. The 64-bit cast keeps the
      // subtraction from overflowing.
      if (at >= 0 && at < static_cast<int64_t>(now) - marker_age) DeleteFile(path);
      continue;
    }
    int part = 0;
    if (ext.size() != 4 || !Number(ext.substr(1), &part) || at < 0) continue;
    auto [it, added] = oldest.emplace(set, at);
    // The oldest part sets the age, so a late arrival does not prolong the wait.
    if (!added) it->second = std::min(it->second, at);
  }
  int released = 0;
  for (const auto& [set, at] : oldest) {
    if (at >= static_cast<int64_t>(now) - wait) continue;
    bool ok = Release(set, inbound);
    ++released;
    if (log)
      log(ok ? '-' : '!', "[Scan] Split message " + set + " still incomplete after " +
                              std::to_string(wait / 86400) + " days, its parts are gated alone" +
                              (ok ? "" : "; some could not be moved yet"));
  }
  return released;
}

}  // namespace zk
