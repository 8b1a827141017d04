// zkutil: traffic reports and maintenance.
#include <string>
#include <vector>

#include "util/utility.h"

int main(int argc, char** argv) {
  return zk::RunUtility(std::vector<std::string>(argv + 1, argv + argc));
}
