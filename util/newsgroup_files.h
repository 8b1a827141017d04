// The newsgroup files as zkutil maintains them: NEWS.ZK and NEWSLIST.ZK
// loaded and checked against each other, replaced as a pair, and the names
// exported to EXPORT.TXT.
#ifndef ZK_UTIL_NEWSGROUP_FILES_H_
#define ZK_UTIL_NEWSGROUP_FILES_H_

#include <string>
#include <string_view>
#include <vector>

#include "common/files.h"
#include "common/newsgroups.h"

namespace zk {

// NEWSLIST.ZK and NEWS.ZK are first written under these names, then put in
// place together.
inline constexpr std::string_view kNewsListTempName = "NEWSLIST.$T$";
inline constexpr std::string_view kNewsTableTempName = "NEWS.$T$";
inline constexpr std::string_view kExportFileName = "EXPORT.TXT";

// Both newsgroup files as loaded.  Group i of `table` is record i of
// `areas`.  While the object lives NEWSLIST.ZK stays open exclusively, so
// that the setup program cannot change the list under the maintenance.
struct NewsFiles {
  NewsGroupTable table;
  std::vector<NewsAreaRecord> areas;
  File list_guard;  // NEWSLIST.ZK, not open when the file was missing
};

// Loads NEWS.ZK and NEWSLIST.ZK (a missing NEWSLIST.ZK is an empty list).
// False, with the reason in *error, when NEWS.ZK is corrupted, NEWSLIST.ZK
// cannot be opened or read, or the two files hold different numbers of
// groups: working on them would give one group another's links.
bool LoadNewsFiles(NewsFiles* files, std::string* error);

// Writes `areas` to NEWSLIST.$T$ and `table` to NEWS.$T$, then renames both
// over NEWSLIST.ZK and NEWS.ZK.  When any step fails, both files are as
// `files` loaded them, the temporary files are gone, and *failed names the
// file that could not be written.
// REQUIRES: areas.size() == table.groups.size().
bool ReplaceNewsFiles(NewsFiles& files, const NewsGroupTable& table,
                      const std::vector<NewsAreaRecord>& areas, std::string* failed);

// Writes EXPORT.TXT (created anew): one line per record of NEWSLIST.ZK, the
// name followed by " -1".  A missing NEWSLIST.ZK gives an empty export.
// False, with the message for the screen in *error, when NEWSLIST.ZK
// cannot be read or EXPORT.TXT cannot be written.
bool ExportNewsgroups(std::string* error);

}  // namespace zk

#endif  // ZK_UTIL_NEWSGROUP_FILES_H_
