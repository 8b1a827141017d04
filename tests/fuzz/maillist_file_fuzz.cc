// MAILLIST.ZK with MAILIDX.ZK and a list's subscriber file as the gateway
// finds them.  The input is MAILLIST.ZK; its last 61 bytes double as
// MAILIDX.ZK and the subscriber file of every list holds the input too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/maillists.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zk;
  static fuzz::FuzzDir* dir = new fuzz::FuzzDir;
  dir->Clear();
  dir->Write(kMailListFileName, data, size);
  size_t index = std::min<size_t>(size, 61);
  dir->Write(kMailIndexFileName, data + size - index, index);
  auto table = std::make_unique<MailingListTable>();
  LoadMailingLists(table.get());
  LoadListDescriptions(table.get());
  for (int k = 0; k < table->count; ++k) {
    const MailingListRecord& list = table->lists[k];
    std::string name = SubscriberFileName(list);
    // Only names a file of ours can have: the sysop's setup makes them.
    if (name.size() > 64 ||
        name.find_first_not_of(
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-.") !=
            std::string::npos)
      continue;
    dir->Write(name, data, size);
    CountSubscribers(list);
    SubscribeTextName(list);
    UnsubscribeTextName(list);
  }
  for (size_t at = 0; at + kSubscriberSize <= size; at += kSubscriberSize)
    DecodeSubscriber(ConstBytes(data + at, kSubscriberSize));
  return 0;
}
