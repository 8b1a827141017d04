// The configuration screens without pop-ups: Path configuration,
// Archivers, Other preferences and Headers.
#ifndef ZK_SETUP_CONFIG_SCREENS_H_
#define ZK_SETUP_CONFIG_SCREENS_H_

#include "setup/setup_session.h"

namespace zk {

// The action of directory fields: when the directory does not exist, offer
// to create it (with its missing parents).  The edit is always accepted.
FieldAction PathCheck(SetupSession& session);

void PathSetup(SetupSession& session);
void Archivers(SetupSession& session);
void Preferences(SetupSession& session);
void Headers(SetupSession& session);

}  // namespace zk

#endif  // ZK_SETUP_CONFIG_SCREENS_H_
