#include "setup/downlink_editor.h"

namespace zk {

void ListDownlink(SetupSession&) {}

}  // namespace zk
