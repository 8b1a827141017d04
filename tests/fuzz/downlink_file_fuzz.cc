// DOWNLINK.ZK as the gateway finds it, and the address routines that
// search the table.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/downlinks.h"
#include "gateway/message/address_conversion.h"
#include "gateway/message/domain_route.h"
#include "gateway/message/test_tables.h"
#include "tests/fuzz/fuzz_support.h"

// Loads each input as the downlink table and runs fixed addresses through the lookups against a
// constant test configuration. The directory and configuration live for the whole process, while
// the table is new each time.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zk;
  static fuzz::FuzzDir* dir = new fuzz::FuzzDir;
  static GatewayConfig* config = zk::testing::MakeTestConfig().release();
  dir->Write(kDownlinkFileName, data, size);
  auto downlinks = std::make_unique<DownlinkTable>();
  LoadDownlinks(downlinks.get());
  // The count comes from the input, so its range is checked before the table is passed on.
  if (downlinks->count < 0 || downlinks->count > kMaxDownlinks) abort();
  DownlinksCrc(*downlinks);
  for (const char* a : {"2:250/10", "user@example.org", "a!b!user", "x@sub.sub.net"}) {
    DomainOfFtnAddress(*config, *downlinks, a, true);
    NormalizeAddress(*config, *downlinks, a, true);
    std::string target;
    RouteOfDomain(*config, *downlinks, a, &target);
  }
  return 0;
}
