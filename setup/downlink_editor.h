// The downlink manager: the list of DOWNLINK.ZK with Ins, Del and Enter,
// the downlink form, and the Groups and Newsgroups check lists of a
// downlink.
#ifndef ZK_SETUP_DOWNLINK_EDITOR_H_
#define ZK_SETUP_DOWNLINK_EDITOR_H_

#include <string>

#include "setup/setup_session.h"

namespace zk {

void ListDownlink(SetupSession& session);
// The list line of downlink n (`linked`: it has newsgroup links).
std::string DownlinkLine(const SetupSession& session, int n, bool linked);
// The form for downlink n; true when the record has a UucpName.
bool EditDownlink(SetupSession& session, int n);
void RunGroupsCheckList(SetupSession& session, DownlinkRecord* downlink);
void RunNewsgroupCheckList(SetupSession& session, int n);

}  // namespace zk

#endif  // ZK_SETUP_DOWNLINK_EDITOR_H_
