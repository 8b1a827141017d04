#include "setup/function_editor.h"

namespace zk {

void EditModifier(SetupSession&) {}

}  // namespace zk
