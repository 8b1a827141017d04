#include "setup/newsgroup_editor.h"

namespace zk {

void EditNewsgroups(SetupSession&) {}

}  // namespace zk
