#ifndef ZK_SETUP_NEWSGROUP_EDITOR_H_
#define ZK_SETUP_NEWSGROUP_EDITOR_H_

#include "setup/setup_session.h"

namespace zk {

void EditNewsgroups(SetupSession& session);

}  // namespace zk

#endif  // ZK_SETUP_NEWSGROUP_EDITOR_H_
