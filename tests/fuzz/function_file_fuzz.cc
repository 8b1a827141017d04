// FUNCTION.ZK as the gateway finds it, and the trigger patterns and
// address maps it holds applied to an address.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/functions.h"
#include "gateway/routing/function_actions.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zk;
  static fuzz::FuzzDir* dir = new fuzz::FuzzDir;
  dir->Write(kFunctionFileName, data, size);
  auto table = std::make_unique<FunctionTable>();
  LoadFunctions(table.get());
  if (table->count < 0 || table->count > kMaxFunctions) abort();
  FunctionsCrc(*table);
  for (int k = 0; k < table->count; ++k) {
    const FunctionRecord& f = table->records[k];
    TriggerMatches("john.doe@example.org", f.trigger);
    TriggerMatches(f.argument, f.trigger);
    RemapAddress("john.doe@example.org", f.argument);
  }
  return 0;
}
