// The function list (FUNCTION.ZK) with Ins, Del and Enter, and the form of
// one function.
#ifndef ZK_SETUP_FUNCTION_EDITOR_H_
#define ZK_SETUP_FUNCTION_EDITOR_H_

#include <string>

#include "setup/setup_session.h"

namespace zk {

void EditModifier(SetupSession& session);
std::string FunctionLine(const FunctionRecord& f);
// The form for function `index` (0-based); true when it has a trigger.
bool EditFunction(SetupSession& session, int index);

}  // namespace zk

#endif  // ZK_SETUP_FUNCTION_EDITOR_H_
