/*
 * Reads and writes the newsgroup table and the newsgroup list, and answers lookups on a loaded
 * table. LoadNewsTable takes the file block by block and gathers its parallel per-group blocks
 * into one NewsGroup each; SaveNewsTable splits them up again. The record types keep the bytes
 * they were decoded from in raw, and Encode lays the fields over that image, so bytes that no
 * field covers survive a load and save. FindNewsGroup yields the number, counted from 1, that
 * GroupStoragePath takes; its 0 for no match must not be passed on.
 */
#include "common/newsgroups.h"

#include <algorithm>

#include "common/bits.h"
#include "common/config.h"
#include "common/crc32.h"
#include "common/file_replace.h"
#include "common/files.h"
#include "common/text.h"

namespace zk {

using record::PutText;

namespace {

constexpr size_t kHeaderSize = 5;  // version word, G word, P byte
constexpr size_t kNameCrcSize = 4;
constexpr size_t kAreaNameCapacity = 60;

// Reads exactly `size` bytes into `out`; false when the file ends first.
bool ReadBlock(File& file, std::vector<uint8_t>* out, size_t size) {
  // A size of 0, as for the directory table when P is 0, succeeds without touching the file. After
  // a short read the vector still has `size` bytes, so callers must go by the result and not by
  // the length.
  out->assign(size, 0);
  return size == 0 || file.ReadBytes(out->data(), size) == size;
}

}  // namespace

GroupRecord GroupRecord::Decode(ConstBytes b) {
  GroupRecord g;
  std::copy_n(b.begin(), kSize, g.raw.begin());
  g.file_name = GetFixedText(b, kFileNameOffset, kFileNameSize);
  g.path_index = GetU8(b, kPathIndexOffset);
  g.letter = GetU8(b, kLetterOffset) & 0x7F;
  return g;
}

std::array<uint8_t, GroupRecord::kSize> GroupRecord::Encode() const {
  std::array<uint8_t, kSize> image = raw;
  Bytes b(image);
  // Filler after an unchanged name's terminator stays as read.
  if (GetFixedText(b, kFileNameOffset, kFileNameSize) != file_name)
    PutFixedText(b, kFileNameOffset, kFileNameSize, file_name);
  PutU8(b, kPathIndexOffset, path_index);
  // The high bit comes from the stored byte and the low seven from the field: 0x81 with letter set
  // to 3 is written as 0x83.
  PutU8(b, kLetterOffset, static_cast<uint8_t>((image[kLetterOffset] & 0x80) | (letter & 0x7F)));
  return image;
}

NewsDirectory NewsDirectory::Decode(ConstBytes b) {
  NewsDirectory d;
  std::copy_n(b.begin(), kSize, d.raw.begin());
  d.path = GetPString(b, 0, kCapacity);
  return d;
}

std::array<uint8_t, NewsDirectory::kSize> NewsDirectory::Encode() const {
  std::array<uint8_t, kSize> image = raw;
  PutText(Bytes(image), 0, kCapacity, path);
  return image;
}

NewsTableStatus LoadNewsTable(NewsGroupTable* table) {
  *table = NewsGroupTable();
  File file;
  if (!OpenFile(file, kNewsTableFileName, "R", 1, kReadDenyNone)) return NewsTableStatus::kMissing;

  std::vector<uint8_t> block;
  // The common exit when a block falls short. Only the groups are dropped; the version and the
  // directories decoded so far stay in the table.
  auto corrupted = [&]() {
    table->groups.clear();
    CloseFile(file);
    return NewsTableStatus::kCorrupted;
  };
  if (!ReadBlock(file, &block, kHeaderSize)) return corrupted();
  table->version = GetU16LE(block, 0);
  // Clamped before a block size is computed from it, so a stored 65535 asks for the blocks of 2000
  // groups.
  int g = std::min<int>(GetU16LE(block, 2), kMaxNewsGroups);
  int p = std::min<int>(GetU8(block, 4), kMaxNewsDirectories);

  bool whole = ReadBlock(file, &block, p * NewsDirectory::kSize);
  if (!whole) block.resize(0);  // keep no half-read entries
  for (int i = 0; i < p && whole; ++i)
    table->directories.push_back(
        NewsDirectory::Decode(ConstBytes(block).subspan(i * NewsDirectory::kSize)));
  if (!whole) return corrupted();
  // A table without groups ends after the directories. Reading on for the reserved block would
  // report such a file as corrupted.
  if (g == 0) {
    CloseFile(file);
    return NewsTableStatus::kLoaded;
  }

  if (!ReadBlock(file, &block, kNewsReservedSize)) return corrupted();
  std::copy(block.begin(), block.end(), table->reserved.begin());
  std::vector<uint8_t> crcs, links, records;
  // Three parallel arrays of 4, 13 and 10 bytes per group, so 8, 26 and 20 bytes for two groups.
  // They must be read in this order, and the first short one ends the chain.
  if (!ReadBlock(file, &crcs, g * kNameCrcSize) || !ReadBlock(file, &links, g * kDownlinkSetSize) ||
      !ReadBlock(file, &records, g * GroupRecord::kSize))
    return corrupted();
  CloseFile(file);

  // Filled only once all three blocks are in memory; entry i of each belongs to group number i +
  // 1.
  table->groups.resize(g);
  for (int i = 0; i < g; ++i) {
    NewsGroup& group = table->groups[i];
    group.name_crc = GetU32LE(crcs, i * kNameCrcSize);
    std::copy_n(links.begin() + i * kDownlinkSetSize, kDownlinkSetSize, group.links.begin());
    group.record = GroupRecord::Decode(ConstBytes(records).subspan(i * GroupRecord::kSize));
  }
  return NewsTableStatus::kLoaded;
}

bool SaveNewsTable(const NewsGroupTable& table, std::string_view file_name) {
  // Entries beyond the limits are left out of both the counts and the blocks, so the header agrees
  // with what follows it, and P fits its single byte.
  size_t g = std::min<size_t>(table.groups.size(), kMaxNewsGroups);
  size_t p = std::min<size_t>(table.directories.size(), kMaxNewsDirectories);
  std::vector<uint8_t> image(kHeaderSize);
  PutU16LE(image, 0, kNewsTableVersion);
  PutU16LE(image, 2, static_cast<uint16_t>(g));
  PutU8(image, 4, static_cast<uint8_t>(p));
  for (size_t i = 0; i < p; ++i) {
    std::array<uint8_t, NewsDirectory::kSize> d = table.directories[i].Encode();
    image.insert(image.end(), d.begin(), d.end());
  }
  // With G = 2 and P = 1 the image comes to 5 + 41 + 200 + 2 * 27 = 300 bytes.
  if (g > 0) {
    image.insert(image.end(), table.reserved.begin(), table.reserved.end());
    // One loop per block, because the file holds all the checksums, then all the link sets, then
    // all the records, and not one group after another.
    for (size_t i = 0; i < g; ++i) {
      uint8_t crc[kNameCrcSize];
      PutU32LE(crc, 0, table.groups[i].name_crc);
      image.insert(image.end(), crc, crc + kNameCrcSize);
    }
    for (size_t i = 0; i < g; ++i)
      image.insert(image.end(), table.groups[i].links.begin(), table.groups[i].links.end());
    for (size_t i = 0; i < g; ++i) {
      std::array<uint8_t, GroupRecord::kSize> r = table.groups[i].record.Encode();
      image.insert(image.end(), r.begin(), r.end());
    }
  }
  // A new file that takes the old one's name: a full disk or a crash
  // leaves the old table whole.
  std::string temp = file_name == kNewsTableFileName ? std::string(kNewsTableNewName)
                                                     : std::string(file_name) + ".new";
  return ReplaceFileContents(
      file_name, temp, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
}

uint32_t NameCrc(std::string_view name) {
  std::string lower(name);
  // Independent of the locale, and bytes above 0x7F pass unchanged. A different mapping would no
  // longer match the checksums already stored in the table.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return Crc32(lower.data(), lower.size(), kCrcStart);
}

int FindNewsGroup(const NewsGroupTable& table, std::string_view name) {
  uint32_t crc = NameCrc(name);
  // The checksum of an empty name is the inactive marker itself; inactive
  // groups must stay out of every lookup.
  if (crc == kInactiveNameCrc) return 0;
  // Counts down so that a name present twice yields its highest number. Here i is the group number
  // and i - 1 its place in the vector.
  for (size_t i = table.groups.size(); i > 0; --i)
    if (table.groups[i - 1].name_crc == crc) return static_cast<int>(i);
  return 0;
}

std::string GroupStoragePath(const NewsGroupTable& table, int number) {
  const NewsGroup& g = table.group(number);
  if (!TestBit(kLinkLocalBit, g.links)) return "";
  size_t index = g.record.path_index;
  // Index 0 has to be refused as well as those past the end, since index - 1 would wrap around.
  if (index < 1 || index > table.directories.size()) return "";
  // The directory may be stored with or without its trailing '/'.
  const std::string& dir = table.directories[index - 1].path;
  // The test for empty must come before back(), which needs at least one character. An empty
  // directory gives the bare file name.
  if (dir.empty() || dir.back() == '/') return dir + g.record.file_name;
  return dir + "/" + g.record.file_name;
}

NewsAreaRecord NewsAreaRecord::Decode(ConstBytes b) {
  NewsAreaRecord a;
  std::copy_n(b.begin(), kSize, a.raw.begin());
  a.name = GetPString(b, kNameOffset, kAreaNameCapacity);
  a.area_flags = GetU8(b, kAreaFlagsOffset);
  return a;
}

std::array<uint8_t, NewsAreaRecord::kSize> NewsAreaRecord::Encode() const {
  std::array<uint8_t, kSize> image = raw;
  Bytes b(image);
  PutText(b, kNameOffset, kAreaNameCapacity, name);
  PutU8(b, kAreaFlagsOffset, area_flags);
  return image;
}

uint8_t DerivedAreaFlags(uint8_t area_flags, const DownlinkSet& links) {
  // Starting from the inactive bit alone drops stale values of the others: 0xFF with an empty link
  // set gives 4 | 1 = 5.
  uint8_t flags = area_flags & kAreaInactive;
  if (!TestBit(kLinkLocalBit, links)) flags |= kAreaNoLocal;
  if (TestBit(kLinkHostBit, links)) flags |= kAreaHost;
  // The host and local bits lie above this range and do not count as downlinks. One hit settles
  // the flag.
  for (int n = 1; n <= kMaxDownlinks; ++n) {
    if (TestBit(n, links)) {
      flags |= kAreaLinked;
      break;
    }
  }
  return flags;
}

bool LoadNewsList(std::vector<NewsAreaRecord>* areas, int* open_error) {
  areas->clear();
  File file;
  OpenResult opened = OpenFile(file, kNewsListFileName, "R", NewsAreaRecord::kSize, kReadDenyNone);
  // Set before the result is tested, so that the caller also gets the code of a failed open.
  if (open_error != nullptr) *open_error = opened.code();
  if (!opened) return false;
  std::vector<uint8_t> buffer(20 * NewsAreaRecord::kSize);
  // In blocks of 20 records; a partial record at the end is not counted.
  for (;;) {
    // Counts whole records: a list of 25 arrives as 20 and 5, one of 40 as 20, 20 and 0.
    size_t n = file.Read(buffer.data(), 20);
    for (size_t i = 0; i < n; ++i)
      areas->push_back(
          NewsAreaRecord::Decode(ConstBytes(buffer).subspan(i * NewsAreaRecord::kSize)));
    if (n < 20) break;
  }
  CloseFile(file);
  return true;
}

bool SaveNewsList(const std::vector<NewsAreaRecord>& areas, std::string_view file_name) {
  std::vector<uint8_t> image;
  image.reserve(areas.size() * NewsAreaRecord::kSize);
  for (const NewsAreaRecord& a : areas) {
    std::array<uint8_t, NewsAreaRecord::kSize> r = a.Encode();
    image.insert(image.end(), r.begin(), r.end());
  }
  File file;
  if (!OpenFile(file, file_name, "W", NewsAreaRecord::kSize, kReadWriteExclusive)) return false;
  bool ok = file.WriteBytes(image.data(), image.size());
  // CloseFile stands first so that the file is closed even after a failed write; a failure of
  // either gives false.
  return CloseFile(file) && ok;
}

}  // namespace zk
