#include "setup/maillist_editor.h"

namespace zk {

void ListMailingLists(SetupSession&) {}

}  // namespace zk
