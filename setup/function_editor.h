#ifndef ZK_SETUP_FUNCTION_EDITOR_H_
#define ZK_SETUP_FUNCTION_EDITOR_H_

#include "setup/setup_session.h"

namespace zk {

void EditModifier(SetupSession& session);

}  // namespace zk

#endif  // ZK_SETUP_FUNCTION_EDITOR_H_
