// The Sites check list shared by the function and newsgroup editors: one
// state per site in the order local system, UUCP host, downlinks 1..N;
// state 1 means selected.
#ifndef ZK_SETUP_SITE_SELECTION_H_
#define ZK_SETUP_SITE_SELECTION_H_

#include <cstdint>
#include <vector>

#include "setup/setup_session.h"

namespace zk {

struct SiteSelection {
  bool local = false;
  bool host = false;
  std::vector<uint8_t> downlinks;  // [0] = downlink 1

  // Downlinks from bits 1..count of `set`.
  void LoadDownlinks(const DownlinkSet& set, int count);
  // Bits 1..100 of `set` := the selected downlinks (other bits kept).
  void StoreDownlinks(DownlinkSet* set) const;
};

void RunSiteSelection(SetupSession& session, SiteSelection* selection);

}  // namespace zk

#endif  // ZK_SETUP_SITE_SELECTION_H_
