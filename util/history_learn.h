// /LEARN: puts the messages already in the local JAM bases of the
// newsgroups into the gateway's history (HISTORY.ZK), so that a new
// installation, or one whose history was lost, does not gate again the
// articles and echomail it holds when they arrive once more.
//
// Each message that is not deleted is learnt by what the gateway will
// know it by when it comes again: its MSGID (with the group's name) and
// the Message-ID of its header lines (a kludge subfield or a line of its
// text before the first empty one), whichever it has.  A message with
// neither is not learnt.
#ifndef ZK_UTIL_HISTORY_LEARN_H_
#define ZK_UTIL_HISTORY_LEARN_H_

#include <cstdint>
#include <string>

namespace zk {

struct LearnResult {
  bool ok = false;
  int64_t messages = 0;  // read in all bases
  int64_t learnt = 0;    // keys new to the history
  int bases = 0;
};

// Reads NEWS.ZK and NEWSLIST.ZK of the current directory and every base
// of a group stored locally; the history and HISTORY.CFG lie in the
// current directory too.  `now` is the arrival time given to the keys.
// Prints a line per base and one for the total.  Not ok when the
// newsgroup files or the history cannot be used; a base that cannot be
// opened is reported and skipped.
LearnResult LearnJamHistory(int32_t now);

}  // namespace zk

#endif  // ZK_UTIL_HISTORY_LEARN_H_
