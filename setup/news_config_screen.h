// News configuration with its Group names pop-up; its "Edit Newsgroups"
// button opens the newsgroup editor.
#ifndef ZK_SETUP_NEWS_CONFIG_SCREEN_H_
#define ZK_SETUP_NEWS_CONFIG_SCREEN_H_

#include "setup/setup_session.h"

namespace zk {

void NewsConfiguration(SetupSession& session);
void GroupNamesPopup(SetupSession& session);

}  // namespace zk

#endif  // ZK_SETUP_NEWS_CONFIG_SCREEN_H_
