/*
 * Translates the 147-byte records of FUNCTION.ZK to and from FunctionRecord, and loads, saves and
 * checksums the whole table. Decode keeps the full image in raw and Encode lays the fields over
 * it, so bytes that no field stands for survive a load and save. LoadFunctions ends by stamping
 * the table: a later FunctionsCrc that differs from loaded_crc means the image has changed.
 */
#include "common/functions.h"

#include <algorithm>
#include <vector>

#include "common/crc32.h"
#include "common/fatal.h"
#include "common/files.h"
#include "common/record_file.h"

namespace zk {

using record::PutText;

namespace {
// A length byte precedes each text, so a string takes 65 bytes: 0 to 64 for the trigger, 65 to 129
// for the argument.
constexpr size_t kTextCapacity = 64;
}  // namespace

FunctionRecord FunctionRecord::Decode(ConstBytes b) {
  FunctionRecord f;
  std::copy_n(b.begin(), kSize, f.raw.begin());
  f.trigger = GetPString(b, kTriggerOffset, kTextCapacity);
  f.argument = GetPString(b, kArgumentOffset, kTextCapacity);
  f.function_type = GetU8(b, kFunctionTypeOffset);
  f.options = GetU8(b, kOptionsOffset);
  f.qualification = GetU8(b, kQualificationOffset);
  std::copy_n(b.begin() + kDownlinksOffset, kDownlinkSetSize, f.downlinks.begin());
  return f;
}

std::array<uint8_t, FunctionRecord::kSize> FunctionRecord::Encode() const {
  std::array<uint8_t, kSize> image = raw;
  Bytes b(image);
  PutText(b, kTriggerOffset, kTextCapacity, trigger);
  PutText(b, kArgumentOffset, kTextCapacity, argument);
  PutU8(b, kFunctionTypeOffset, function_type);
  PutU8(b, kOptionsOffset, options);
  PutU8(b, kQualificationOffset, qualification);
  std::copy(downlinks.begin(), downlinks.end(), image.begin() + kDownlinksOffset);
  return image;
}

uint32_t FunctionsCrc(const FunctionTable& table) {
  std::array<uint8_t, FunctionRecord::kSize> zero{};
  uint32_t crc = kCrcStart;
  for (int i = 0; i < kMaxFunctions; ++i) {
    // Either branch feeds 147 bytes, so the CRC spans 14700 whatever count is, and stale records
    // past count have no effect.
    if (i < table.count) {
      std::array<uint8_t, FunctionRecord::kSize> image = table.records[i].Encode();
      crc = Crc32(image.data(), image.size(), crc);
    } else {
      crc = Crc32(zero.data(), zero.size(), crc);
    }
  }
  return crc;
}

void LoadFunctions(FunctionTable* table) {
  table->records.fill(FunctionRecord());
  table->count = 0;
  bool read_error = false;
  size_t n = ReadRecordFile<FunctionRecord>(kFunctionFileName, kMaxFunctions,
                                            table->records.begin(), &read_error);
  if (read_error) FatalError("Cannot read FUNCTION.ZK");
  for (size_t i = 0; i < n; ++i) {
    FunctionRecord& f = table->records[i];
    // A Delay run that fired in a run of the gateway, should one ever be
    // written back.
    if (f.function_type == kFunctionDelayFired) f.function_type = kFunctionDelayRun;
  }
  table->count = static_cast<int>(n);
  // Taken after the mapping above, or a mapped 255 would look like a change made since loading.
  table->loaded_crc = FunctionsCrc(*table);
}

void SaveFunctions(const FunctionTable& table) {
  // A count of -1 writes no records and 150 writes 100, which keeps first + count inside the
  // array.
  int count = std::clamp(table.count, 0, kMaxFunctions);
  auto first = table.records.begin();
  if (!WriteRecordFile(kFunctionFileName, first, first + count))
    FatalError("Cannot write FUNCTION.ZK");
}

}  // namespace zk
