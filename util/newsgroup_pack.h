// /PACK: inactive newsgroups leave both newsgroup files, and the directory
// table keeps only the directories of locally stored groups.
#ifndef ZK_UTIL_NEWSGROUP_PACK_H_
#define ZK_UTIL_NEWSGROUP_PACK_H_

#include <string>
#include <vector>

#include "common/newsgroups.h"

namespace zk {

// The packed files: every group whose record has the Inactive flag is
// dropped with its checksum, links and group record, the others move down
// in their order; the directory table keeps the entries that a locally
// stored group (links bit 103) uses, renumbered from 1 in their old order,
// and every group record gets its entry's new number (0 when the entry is
// gone).  Returns the number of groups dropped.
// REQUIRES: areas.size() == table.groups.size().
int PackNewsTables(const NewsGroupTable& table, const std::vector<NewsAreaRecord>& areas,
                   NewsGroupTable* packed_table, std::vector<NewsAreaRecord>* packed_areas);

// Packs NEWSLIST.ZK and NEWS.ZK in the current directory, printing its
// progress.  Both files are replaced together or not at all; false, with
// the message for the screen in *error, when nothing was changed.
bool PackNewsgroups(std::string* error);

}  // namespace zk

#endif  // ZK_UTIL_NEWSGROUP_PACK_H_
