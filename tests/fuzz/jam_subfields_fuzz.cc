// The subfields of a JAM message header as a BBS wrote them, walked the
// way the readers walk them, and the fixed and message headers decoded
// from the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/jam_base.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zk;
  static fuzz::FuzzDir* dir = new fuzz::FuzzDir;
  if (size >= JamFixedHeader::kSize) JamFixedHeader::Decode(ConstBytes(data, size));
  if (size >= JamMessageHeader::kSize) JamMessageHeader::Decode(ConstBytes(data, size));

  // The buffer is a copy the size of the input, as a reader's own buffer.
  std::vector<uint8_t> buffer(data, data + size);
  JamBase base(dir->File("none"), Bytes(buffer.data(), buffer.size()));
  uint32_t limit = static_cast<uint32_t>(size);
  for (uint16_t id : {kJamSenderName, kJamReceiverName, kJamSubject, kJamMsgId, kJamPid,
                      kJamEnclosedFile, kJamEnclosedFileWildcard, kJamOriginAddress}) {
    std::string text = base.SubfieldText(id, limit);
    if (text.size() > kJamMaxSubfieldText) abort();
  }
  uint32_t position = 1;
  while (base.FindSubfield(kJamFtsKludge, position, limit)) {
    const JamSubfield& f = base.found_subfield();
    const uint8_t* begin = buffer.data();
    if (f.data.data() < begin || f.data.data() + f.data.size() > begin + size) abort();
    uint32_t next = static_cast<uint32_t>(f.data.data() - begin) + f.length + 1;
    if (next <= position) abort();  // the walk must move on
    position = next;
  }
  return 0;
}
