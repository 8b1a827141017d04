#include "util/area_import.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "common/bits.h"
#include "common/files.h"
#include "common/text.h"
#include "util/newsgroup_files.h"

namespace zk {

namespace {

constexpr size_t kNameCapacity = 60;  // string[60] of NEWSLIST.ZK
constexpr char kClearFlag = '\xFA';   // middle dot
constexpr std::string_view kTableFull = "Import; error adding area, run ZKUTIL /PACK";

// The newsgroup list's line of a record: two blanks, the name in 61
// characters, "I" and, with news on, "P", "F", "U" (a middle dot for a
// clear flag; three blanks with news off).  The list is sorted by it.
std::string ListLine(const NewsAreaRecord& a, bool news_on) {
  auto flag = [&](uint8_t bit, char letter) { return (a.area_flags & bit) ? letter : kClearFlag; };
  std::string line = "  " + PadText(a.name, 61) + flag(kAreaInactive, 'I');
  if (news_on) {
    line += flag(kAreaNoLocal, 'P');
    line += flag(kAreaLinked, 'F');
    line += flag(kAreaHost, 'U');
  } else {
    line += "   ";
  }
  return line;
}

// Where an area's JAM base goes in the directory table: the entry number,
// appended when missing; 0 when the table is full.
int DirectoryNumber(NewsGroupTable& table, const std::string& dir) {
  for (size_t i = 0; i < table.directories.size(); ++i)
    if (table.directories[i].path == dir) return static_cast<int>(i + 1);
  if (table.directories.size() >= kMaxNewsDirectories) return 0;
  NewsDirectory entry;
  entry.path = dir;
  table.directories.push_back(entry);
  return static_cast<int>(table.directories.size());
}

}  // namespace

int ImportGroupLetter(std::string_view param) {
  if (param == "IMPORT") return 1;
  if (param.size() < 8 || param.substr(0, 7) != "IMPORT:") return 0;
  unsigned char c = static_cast<unsigned char>(param[7]);
  if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
  if (c > 'Z') return 26;
  return 0;
}

uint8_t ListedAreaFlags(uint8_t area_flags, const DownlinkSet& links, int downlink_count,
                        bool news_on) {
  uint8_t flags = area_flags & kAreaInactive;
  if (!news_on) return flags;
  if (!TestBit(kLinkLocalBit, links)) flags |= kAreaNoLocal;
  if (TestBit(kLinkHostBit, links)) flags |= kAreaHost;
  for (int n = 1; n <= downlink_count; ++n) {
    if (TestBit(n, links)) {
      flags |= kAreaLinked;
      break;
    }
  }
  return flags;
}

bool ImportAreas(const GatewayConfig& config, int downlink_count, std::string_view file_name,
                 int letter, std::string* error) {
  NewsFiles files;
  if (!LoadNewsFiles(&files, error)) {
    *error = "Import; " + *error;
    return false;
  }
  const bool news_on = config.no_direct_news == 0;
  // A copy: the loaded table is what a failed replacement puts back.
  NewsGroupTable table = files.table;
  std::vector<NewsAreaRecord> areas = files.areas;
  for (size_t i = 0; i < areas.size(); ++i)
    areas[i].area_flags =
        ListedAreaFlags(areas[i].area_flags, table.groups[i].links, downlink_count, news_on);

  std::string file_part(file_name.substr(file_name.rfind('/') + 1));
  if (UpperCase(file_part) != kAreasFileName) {
    *error = "Import; unknown file type: " + UpperCase(file_part);
    return false;
  }
  TextFile in;
  if (!OpenText(in, file_name, 'R', kReadDenyNone)) {
    *error = "Import; could not open " + std::string(file_name);
    return false;
  }
  int added = 0;
  std::string line;
  while (in.ReadLine(&line)) {
    line.resize(std::min(line.size(), kAreasLineLength));
    std::replace(line.begin(), line.end(), '\t', ' ');
    std::string path, tag, rest;
    SplitFirstWord(line, &path, &rest);
    SplitFirstWord(rest, &tag, &rest);
    if (tag.empty() || (path != "P" && path[0] != '!')) continue;
    std::string name = LowerCase(tag).substr(0, kNameCapacity);
    if (FindNewsGroup(table, name) != 0) continue;
    if (table.groups.size() >= kMaxNewsGroups) {
      PrintLine(kTableFull);
      break;
    }
    NewsGroup group;
    group.name_crc = NameCrc(name);
    SetBit(kLinkHostBit, group.links);
    group.record.letter = static_cast<uint8_t>(letter);
    if (path[0] == '!') {
      std::string base = path.substr(1);
      std::string dir = DirPart(base);
      std::string base_name = base.substr(dir.size());
      // A cut name or directory would name another base; a path without a
      // name names none.
      if (base_name.empty() || base_name.size() > GroupRecord::kFileNameSize ||
          dir.size() > NewsDirectory::kCapacity) {
        PrintLine("Import; bad base path, area skipped: " + tag);
        continue;
      }
      int number = DirectoryNumber(table, dir);
      if (number == 0) {
        PrintLine(kTableFull);
        break;
      }
      group.record.path_index = static_cast<uint8_t>(number);
      group.record.file_name = base_name;
      SetBit(kLinkLocalBit, group.links);
    }
    NewsAreaRecord area;
    area.name = name;
    area.area_flags = ListedAreaFlags(0, group.links, downlink_count, news_on);
    table.groups.push_back(group);
    areas.push_back(area);
    ++added;
  }
  CloseText(in);

  // Sorted by list line; equal lines keep their order, as the setup
  // program's neighbour exchanges do.
  std::vector<std::string> lines;
  for (const NewsAreaRecord& a : areas) lines.push_back(ListLine(a, news_on));
  std::vector<size_t> order(areas.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return lines[a] < lines[b]; });
  NewsGroupTable sorted_table = table;
  std::vector<NewsAreaRecord> sorted_areas;
  for (size_t k = 0; k < order.size(); ++k) {
    NewsAreaRecord a = areas[order[k]];
    // Each record as read back from its line.
    a.name = Trim(PadText(a.name, kNameCapacity));
    NewsGroup& g = sorted_table.groups[k];
    g = table.groups[order[k]];
    g.name_crc = (a.area_flags & kAreaInactive) ? kInactiveNameCrc : NameCrc(a.name);
    sorted_areas.push_back(a);
  }
  std::string failed;
  if (!ReplaceNewsFiles(files, sorted_table, sorted_areas, &failed)) {
    *error = "Cannot write " + failed;
    return false;
  }
  PrintLine("Import; " + std::to_string(added) + " area(s) added.");
  return true;
}

}  // namespace zk
