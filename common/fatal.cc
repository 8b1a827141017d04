/*
 * Copies the message into an exception that carries the exit code.
 */
#include "common/fatal.h"

namespace zk {

void FatalError(std::string_view message, int exit_code) {
  throw FatalErrorException(std::string(message), exit_code);
}

}  // namespace zk
