/*
 * Drops the inactive newsgroups and the directory entries no remaining local group uses, then
 * rewrites both newsgroup files. PackNewsTables works purely in memory, and PackNewsgroups loads,
 * packs and replaces around it. The loaded tables stay unchanged, because ReplaceNewsFiles
 * restores from them when a rename fails.
 */
#include "util/newsgroup_pack.h"

#include "common/bits.h"
#include "common/text.h"
#include "util/newsgroup_files.h"

namespace zk {

// The outputs must be other objects than the inputs, as they are cleared first. Both inputs are
// read at the same index and need equal counts, which LoadNewsFiles ensures.
int PackNewsTables(const NewsGroupTable& table, const std::vector<NewsAreaRecord>& areas,
                   NewsGroupTable* packed_table, std::vector<NewsAreaRecord>* packed_areas) {
  *packed_table = table;
  packed_table->groups.clear();
  packed_areas->clear();
  int deleted = 0;
  for (size_t i = 0; i < areas.size(); ++i) {
    if (areas[i].area_flags & kAreaInactive) {
      ++deleted;
      continue;
    }
    packed_areas->push_back(areas[i]);
    packed_table->groups.push_back(table.groups[i]);
  }

  // new_number[k]: the new number of directory entry k (1-based), 0 when
  // no locally stored group uses it.
  const size_t p = table.directories.size();
  std::vector<uint8_t> new_number(p + 1, 0);
  for (const NewsGroup& g : packed_table->groups) {
    size_t k = g.record.path_index;
    if (TestBit(kLinkLocalBit, g.links) && k >= 1 && k <= p) new_number[k] = 1;
  }
  packed_table->directories.clear();
  // The marks become numbers in the old order: with entries 1 and 3 of three in use, new_number
  // ends as 0, 1, 0, 2.
  for (size_t k = 1; k <= p; ++k) {
    if (!new_number[k]) continue;
    packed_table->directories.push_back(table.directories[k - 1]);
    new_number[k] = static_cast<uint8_t>(packed_table->directories.size());
  }
  for (NewsGroup& g : packed_table->groups) {
    size_t k = g.record.path_index;
    // An index out of range, or of a dropped entry, becomes 0.
    g.record.path_index = k >= 1 && k <= p ? new_number[k] : 0;
  }
  return deleted;
}

bool PackNewsgroups(std::string* error) {
  NewsFiles files;
  if (!LoadNewsFiles(&files, error)) return false;
  NewsGroupTable table;
  std::vector<NewsAreaRecord> areas;
  int deleted = PackNewsTables(files.table, files.areas, &table, &areas);
  std::string failed;
  if (!ReplaceNewsFiles(files, table, areas, &failed)) {
    PrintLine("Deleting inactive newsgroups");
    *error = "Cannot write " + failed;
    return false;
  }
  PrintLine("Deleting inactive newsgroups (" + std::to_string(deleted) + " deleted)");
  PrintLine("Packing directory index table");
  return true;
}

}  // namespace zk
