// FUNCTION.ZK: the functions the mail router applies to trigger addresses,
// a sequence of at most 100 little-endian records of 147 bytes, in the
// order in which the router tries them.
#ifndef ZK_COMMON_FUNCTIONS_H_
#define ZK_COMMON_FUNCTIONS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/coding.h"
#include "common/downlinks.h"

namespace zk {

inline constexpr std::string_view kFunctionFileName = "FUNCTION.ZK";
inline constexpr int kMaxFunctions = 100;

// FunctionType.
inline constexpr uint8_t kFunctionDisable = 0;
inline constexpr uint8_t kFunctionBounce = 1;
inline constexpr uint8_t kFunctionReply = 2;
inline constexpr uint8_t kFunctionRemap = 3;
inline constexpr uint8_t kFunctionForward = 4;
inline constexpr uint8_t kFunctionRun = 5;
inline constexpr uint8_t kFunctionDelayRun = 6;
inline constexpr uint8_t kFunctionKill = 7;
inline constexpr uint8_t kFunctionSave = 8;
// A Delay run function that fired during the run (memory only); read back
// as kFunctionDelayRun.
inline constexpr uint8_t kFunctionDelayFired = 255;

// Options bits.
inline constexpr uint8_t kOptionQuoteOrShortHeaders = 1;  // Bounce/Reply: quote; Run: short headers
inline constexpr uint8_t kOptionMailerDaemon = 2;         // Reply/Run: reply as "mailer-daemon"
inline constexpr uint8_t kOptionEmptySubject = 4;         // Reply: empty subject

// Qualification bits.
inline constexpr uint8_t kQualifyAll = 1;
inline constexpr uint8_t kQualifyDefault = 2;  // new downlinks are selected
inline constexpr uint8_t kQualifyLocal = 4;    // local system, directly addressed FTN systems
inline constexpr uint8_t kQualifyHost = 8;     // the UUCP host

struct FunctionRecord {
  static constexpr size_t kTriggerOffset = 0;          // string[64]
  static constexpr size_t kArgumentOffset = 65;        // string[64]
  static constexpr size_t kFunctionTypeOffset = 130;   // byte
  static constexpr size_t kOptionsOffset = 131;        // byte (bits)
  static constexpr size_t kQualificationOffset = 132;  // byte (bits)
  static constexpr size_t kReservedOffset = 133;       // 1 byte
  static constexpr size_t kDownlinksOffset = 134;      // downlink set, 13 bytes
  static constexpr size_t kSize = 147;

  std::string trigger;
  std::string argument;  // file name, address, program or directory by type
  uint8_t function_type = kFunctionDisable;
  uint8_t options = 0;
  uint8_t qualification = 0;
  DownlinkSet downlinks{};

  std::array<uint8_t, kSize> raw{};  // the image as read

  // REQUIRES: image.size() >= kSize.
  static FunctionRecord Decode(ConstBytes image);
  std::array<uint8_t, kSize> Encode() const;
};
static_assert(FunctionRecord::kFunctionTypeOffset == FunctionRecord::kArgumentOffset + 65);
static_assert(FunctionRecord::kSize == FunctionRecord::kDownlinksOffset + kDownlinkSetSize);

struct FunctionTable {
  static constexpr size_t kImageSize = kMaxFunctions * FunctionRecord::kSize;  // 14700

  std::array<FunctionRecord, kMaxFunctions> records;  // [0] = function 1
  int count = 0;
  uint32_t loaded_crc = 0;  // CRC-32 of the image as loaded
};

// CRC-32 (from 0xFFFFFFFF) of the 14700-byte image of the array (entries
// beyond count count as zero bytes).
uint32_t FunctionsCrc(const FunctionTable& table);

// Empties the table and loads at most 100 records of FUNCTION.ZK from the
// current directory; a type of 255 is read as 6 (Delay run).  A missing
// file gives no functions.  Sets loaded_crc (after the type mapping).
void LoadFunctions(FunctionTable* table);

// Writes the count records to FUNCTION.ZK (created or truncated).  A file
// that cannot be created or written: FatalError("Cannot write FUNCTION.ZK").
void SaveFunctions(const FunctionTable& table);

}  // namespace zk

#endif  // ZK_COMMON_FUNCTIONS_H_
