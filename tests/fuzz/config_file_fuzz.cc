// CONFIG.ZK as the gateway finds it in its directory, and the routines
// that take their patterns and names from it.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/config.h"
#include "gateway/message/address_conversion.h"
#include "gateway/message/header_rules.h"
#include "gateway/message/text_buffer.h"
#include "tests/fuzz/fuzz_support.h"

// Each input is written to the gateway directory, loaded into a configuration and then used by
// checksum, address and header routines with fixed arguments. Their results are ignored, so an
// input counts as bad only when something crashes, hangs or trips a sanitizer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zk;
  static fuzz::FuzzDir* dir = new fuzz::FuzzDir;
  static DownlinkTable* downlinks = fuzz::FuzzDownlinks().release();
  dir->Write(kConfigFileName, data, size);
  // A new object for each input keeps the settings of the last one out.
  auto config = std::make_unique<GatewayConfig>();
  LoadConfig(config.get(), false);
  ConfigCrc(*config);
  IsSiteAddress(*config, "2:250/1");
  DomainOfFtnAddress(*config, *downlinks, "2:250/1", true);
  NormalizeAddress(*config, *downlinks, "user@mysite", true);
  AddressFromHeader(*config, *downlinks, "Ann <ann@uuhost>");
  TextBuffer header(kHeaderBufferSize);
  header.Assign("From: ann@example.org\rX-Mailer: x\rReceived: from a\rSubject: hi\r");
  ApplyHeaderRules(header, false, *config);
  return 0;
}
