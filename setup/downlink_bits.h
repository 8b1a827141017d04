// Downlinks are known everywhere by their position in DOWNLINK.ZK: bit n of
// every function's Downlinks set and of every newsgroup's Links set is
// downlink n.  Every change of the downlink order moves those bits with the
// records.
#ifndef ZK_SETUP_DOWNLINK_BITS_H_
#define ZK_SETUP_DOWNLINK_BITS_H_

#include "common/downlinks.h"
#include "common/functions.h"
#include "common/newsgroups.h"

namespace zk {

struct DownlinkSets {
  DownlinkTable* downlinks;
  FunctionTable* functions;
  NewsGroupTable* news;
};

// Appends a zeroed downlink with SysopName "Sysop": selected in exactly
// the functions whose Default flag is set, in no newsgroup.  Returns its
// number, 0 when the table is full.
int AppendDownlink(DownlinkSets sets);
// Removes downlink n; the later downlinks move up one place, their bits
// with them, and the bit of the old last place is cleared.
void RemoveDownlink(DownlinkSets sets, int n);
// Exchanges downlinks a and b with their bits.
void SwapDownlinks(DownlinkSets sets, int a, int b);
// Sorts the downlinks by UucpName in ascending character order (exchange
// sort of neighbours), the bits following.  Returns the new position of
// the downlink that was at `track` (0: none).
int SortDownlinks(DownlinkSets sets, int track = 0);
// The number of newsgroups that link downlink n.
int LinkedGroupCount(const NewsGroupTable& news, int n);

}  // namespace zk

#endif  // ZK_SETUP_DOWNLINK_BITS_H_
