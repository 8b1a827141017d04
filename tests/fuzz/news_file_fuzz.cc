// NEWS.ZK and NEWSLIST.ZK as the gateway finds them, and the group
// lookups over the loaded table.  The input is NEWS.ZK and NEWSLIST.ZK
// both.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/newsgroups.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zk;
  static fuzz::FuzzDir* dir = new fuzz::FuzzDir;
  dir->Write(kNewsTableFileName, data, size);
  dir->Write(kNewsListFileName, data, size);
  auto table = std::make_unique<NewsGroupTable>();
  LoadNewsTable(table.get());
  if (table->groups.size() > kMaxNewsGroups) abort();
  for (int g = 1; g <= static_cast<int>(table->groups.size()); ++g) GroupStoragePath(*table, g);
  FindNewsGroup(*table, "alt.test");
  std::vector<NewsAreaRecord> areas;
  LoadNewsList(&areas);
  for (const NewsAreaRecord& a : areas) FindNewsGroup(*table, a.name);
  return 0;
}
