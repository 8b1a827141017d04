/*
 * Edits the downlink table and keeps the bit sets of functions and newsgroups in step, so that a
 * bit goes on meaning the same downlink. Downlink numbers run from 1 to count. Removal and
 * exchange change the records first and then visit every set through ForEachSet; sorting is made
 * of such exchanges.
 */
#include "setup/downlink_bits.h"

#include <utility>

#include "common/bits.h"

namespace zk {

namespace {

void SwapBits(DownlinkSet& set, int a, int b) {
  // Both bits are read before either is written, or the first write would spoil the value meant
  // for the other.
  bool bit_a = TestBit(a, set), bit_b = TestBit(b, set);
  SetBit(a, set, bit_b);
  SetBit(b, set, bit_a);
}

template <typename Fn>
void ForEachSet(DownlinkSets sets, Fn fn) {
  for (int i = 0; i < sets.functions->count; ++i) fn(sets.functions->records[i].downlinks);
  for (NewsGroup& g : sets.news->groups) fn(g.links);
}

}  // namespace

int AppendDownlink(DownlinkSets sets) {
  DownlinkTable& t = *sets.downlinks;
  if (t.count >= kMaxDownlinks) return 0;
  const int n = ++t.count;
  t[n] = DownlinkRecord();
  t[n].identity.sysop_name = "Sysop";
  for (int i = 0; i < sets.functions->count; ++i) {
    FunctionRecord& f = sets.functions->records[i];
    SetBit(n, f.downlinks, (f.qualification & kQualifyDefault) != 0);
  }
  for (NewsGroup& g : sets.news->groups) SetBit(n, g.links, false);
  return n;
}

void RemoveDownlink(DownlinkSets sets, int n) {
  DownlinkTable& t = *sets.downlinks;
  if (n < 1 || n > t.count) return;
  const int last = t.count;
  for (int i = n; i < last; ++i) t[i] = t[i + 1];
  t[last] = DownlinkRecord();
  t.count = last - 1;
  ForEachSet(sets, [n, last](DownlinkSet& set) {
    // Ascending order matters, since each step reads a bit that the next one overwrites. Removing
    // 2 of 4 moves bit 3 to 2 and bit 4 to 3, then clears 4.
    for (int i = n; i < last; ++i) SetBit(i, set, TestBit(i + 1, set));
    SetBit(last, set, false);
  });
}

void SwapDownlinks(DownlinkSets sets, int a, int b) {
  std::swap(sets.downlinks->records[a], sets.downlinks->records[b]);
  ForEachSet(sets, [a, b](DownlinkSet& set) { SwapBits(set, a, b); });
}

int SortDownlinks(DownlinkSets sets, int track) {
  DownlinkTable& t = *sets.downlinks;
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (int i = 1; i < t.count; ++i) {
      // Equal names are not exchanged, which keeps their order and lets the loop end.
      if (t[i + 1].identity.uucp_name < t[i].identity.uucp_name) {
        SwapDownlinks(sets, i, i + 1);
        if (track == i) {
          track = i + 1;
        } else if (track == i + 1) {
          track = i;
        }
        swapped = true;
      }
    }
  }
  return track;
}

int LinkedGroupCount(const NewsGroupTable& news, int n) {
  int count = 0;
  for (const NewsGroup& g : news.groups) count += TestBit(n, g.links) ? 1 : 0;
  return count;
}

}  // namespace zk
