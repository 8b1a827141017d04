// /IMPORT: the JAM and pass-through areas of an AREAS.BBS become new
// newsgroups, and both newsgroup files are rewritten sorted by name.
//
// AREAS.BBS lines: the area path, then the area tag, separated by blanks.
// Used are only the lines whose path is "P" (a pass-through area, not
// stored locally) or "!" followed by a JAM base path (stored locally);
// every other line (a plain message directory, the first line with the
// system's name, comments) is passed over.
#ifndef ZK_UTIL_AREA_IMPORT_H_
#define ZK_UTIL_AREA_IMPORT_H_

#include <string>
#include <string_view>

#include "common/config.h"
#include "common/newsgroups.h"

namespace zk {

inline constexpr std::string_view kAreasFileName = "AREAS.BBS";
// An AREAS.BBS line is read up to this many characters.
inline constexpr size_t kAreasLineLength = 128;

// The group letter number of an import parameter, given in upper case
// without its "/" or "-": "IMPORT" gives 1 (A); "IMPORT:" followed by a
// character gives A = 1 up to Z = 26, and 26 for any character that sorts
// after Z.  0 for every other parameter, "IMPORT:" with a digit or another
// character before A among them: such a group letter would be no letter at
// all, so nothing is imported under it.
int ImportGroupLetter(std::string_view param);

// The AreaFlags of a NEWSLIST.ZK record as the list shows them: Inactive
// kept; with direct news processing on, P, F and U recomputed from the
// group's links (F for the downlinks 1 to downlink_count only); with it
// off, P, F and U shown blank and so lost.
uint8_t ListedAreaFlags(uint8_t area_flags, const DownlinkSet& links, int downlink_count,
                        bool news_on);

// Imports `file_name` (its file part must be AREAS.BBS) in the current
// directory with group letter `letter`, printing what it does.  False,
// with the message for the screen in *error, when the newsgroup files or
// the area file could not be used; the newsgroup files are then
// unchanged.
bool ImportAreas(const GatewayConfig& config, int downlink_count, std::string_view file_name,
                 int letter, std::string* error);

}  // namespace zk

#endif  // ZK_UTIL_AREA_IMPORT_H_
