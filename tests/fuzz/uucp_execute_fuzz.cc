// UUCP execute files (X.*) as a remote site sends them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "gateway/sources/uucp_toss.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zk;
  std::string_view text = fuzz::AsText(data, size);
  ExecuteFile x = ParseExecuteFile(text);
  if (x.recipients_begin > x.recipients_end || x.recipients_end > text.size()) abort();
  return 0;
}
