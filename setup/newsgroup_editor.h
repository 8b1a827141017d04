// The newsgroup editor: NEWS.ZK and NEWSLIST.ZK kept together, one list
// line per group, groups added, renamed, re-linked and marked inactive,
// always sorted by name.  It writes both files itself when it changed
// them; the save step's N answer takes them back from the backups.
#ifndef ZK_SETUP_NEWSGROUP_EDITOR_H_
#define ZK_SETUP_NEWSGROUP_EDITOR_H_

#include <string>

#include "common/newsgroups.h"
#include "setup/setup_session.h"

namespace zk {

// The list line of a group: two blanks, the name in 61 columns, then I
// (inactive) and, with news processing on, P, F and U (or middle dots);
// three blanks with news processing off.
std::string NewsAreaLine(const NewsAreaRecord& area, bool news_on);
// The record read back from a line (name and AreaFlags).
void ReadNewsAreaLine(const std::string& line, NewsAreaRecord* area);

void EditNewsgroups(SetupSession& session);
// The form of group g (1-based) with its list record; true when the group
// keeps a name.
bool EditNewsgroup(SetupSession& session, int g, NewsAreaRecord* area);

}  // namespace zk

#endif  // ZK_SETUP_NEWSGROUP_EDITOR_H_
