// zk: the gateway.  One pass over every message source, then shutdown.
#include <string>
#include <vector>

#include "gateway/run/run_driver.h"

int main(int argc, char** argv) {
  return zk::RunGateway(std::vector<std::string>(argv + 1, argv + argc));
}
