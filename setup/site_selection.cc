/*
 * Turns a set of downlink bits into a list of states, lets the user edit that list together with
 * the local system and the host, and turns it back into bits. Load, run and store are meant to
 * follow in that order, with the selection carrying the states between them.
 */
#include "setup/site_selection.h"

#include <algorithm>

#include "common/bits.h"
#include "setup/pick_list.h"

namespace zk {

void SiteSelection::LoadDownlinks(const DownlinkSet& set, int count) {
  downlinks.assign(count, 0);
  for (int n = 1; n <= count; ++n) downlinks[n - 1] = TestBit(n, set) ? 1 : 0;
}

void SiteSelection::StoreDownlinks(DownlinkSet* set) const {
  for (int n = 1; n <= kMaxDownlinks; ++n) {
    // Downlinks past the end of the vector count as not selected: with 3 entries, bits 4 and up
    // are cleared.
    bool on = n <= static_cast<int>(downlinks.size()) && downlinks[n - 1] != 0;
    SetBit(n, *set, on);
  }
}

void RunSiteSelection(SetupSession& session, SiteSelection* selection) {
  const DownlinkTable& d = *session.downlinks;
  std::vector<std::string> names = {session.config->identity.uucp_name,
                                    session.config->uucp_host_name};
  for (int n = 1; n <= d.count; ++n) names.push_back(d[n].name());
  size_t longest = 5;
  for (const std::string& n : names) longest = std::max(longest, n.size());
  // A longest name of 8 gives 12; the result stays within 9 to 19.
  const int width = std::min(static_cast<int>(4 + longest), 19);
  std::vector<uint8_t> states = {selection->local, selection->host};
  states.resize(2 + d.count, 0);
  // Downlink n sits at index 1 + n, behind the two fixed sites.
  for (int n = 1; n <= d.count && n <= static_cast<int>(selection->downlinks.size()); ++n)
    states[1 + n] = selection->downlinks[n - 1];

  CheckList check(session.screen, static_cast<int>(names.size()), width + 2);
  check.SetMarks(kCheckMarks);
  check.SetLabelWidth(width);
  check.LoadStates(states.data(), static_cast<int>(states.size()));
  for (const std::string& n : names) check.AddCheckItem("  " + n);
  const int y2 = std::min(d.count + 13, 20);
  PickListOptions& o = check.list().options();
  o.search = SearchMode::kAppend;
  o.search_length = 10;
  o.search_box_x = 58;
  o.search_box_y = y2;
  check.RunCheckList(66 - width, 8, 71, y2, 3, 14, " Sites ");
  check.StoreStates(states.data());
  selection->local = states[0] != 0;
  selection->host = states[1] != 0;
  selection->downlinks.assign(states.begin() + 2, states.end());
}

}  // namespace zk
