// ARCmail bundles in the outbound directory: their names, the archiver an
// inbound archive was made with, and the clean-up of sent bundles.
//
// A bundle name is eight upper-case hexadecimal digits, ".", the two
// letters of a weekday ("SU", "MO", "TU", "WE", "TH", "FR", "SA") and a
// sequence character (0-9, then A-Z): 1A2B3C4D.MO0.  A mailer empties a
// bundle it has sent (size 0); the gateway then starts the next name.
#ifndef ZK_GATEWAY_SERVICES_ARCHIVES_H_
#define ZK_GATEWAY_SERVICES_ARCHIVES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/config.h"
#include "common/downlinks.h"
#include "gateway/services/log.h"

namespace zk {

// A bundle this size or smaller gets more mail; a larger one a new name.
inline constexpr int32_t kMaxBundleBytes = 2000000;

// The archiver an inbound archive was made with, from its first 10 bytes
// (opened read-only, deny none), tested in this order:
//   60 EA                              3 ARJ
//   "PK" 03 04                         7 ZIP
//   "-l" at bytes 3-4, "-" at byte 7   4 LZH
//   "Rar!"                             6 RAR
//   1A followed by 01..09              2 ARC (the methods of ARC itself)
//   1A followed by another byte        5 PAK
// Anything else, and a file that cannot be read, gives the default: 8 EXT
// when the EXT entry has an UnpackCommand, else 7 ZIP.
int DetectArchiver(const GatewayConfig& config, std::string_view path);

// True when the unpacker of archiver `code` reported success: exit code 0,
// or for ZIP also 1, unzip's "warnings, files extracted" (an odd extra
// field, a stripped path) -- taken for a failure, the bundle would be kept
// and unpacked again for ever.
bool IsUnpackSuccess(int code, int result);

// True when the first 8 characters of the file name (the part after the
// last "/") are hexadecimal digits (any case), characters 10 to 12 exist,
// and characters 10-11 (upper-cased) are a weekday code, or "PK" when
// `accept_pk` is set.  Character 9 is not checked.
bool IsBundleName(std::string_view name, bool accept_pk);

// The two letters of a weekday, 0 = Sunday.
std::string WeekdayCode(int weekday);

// The first name from `name` (upper-cased) on that does not exist in
// `outbound`; with `skip_first` the name itself is passed over.  The last
// character counts 0..9, A..Z; when it passes Z it restarts at 0 and the
// character before it moves on: a weekday letter (any letter but Z)
// becomes 0, then 1, and 8 becomes 9, 9 becomes A.  Any other character
// there (Z, 1..7) ends the search, so from MO0 the names run MO0..MOZ,
// M00..M0Z, M10..M1Z (108 names).  When every name up to the end exists,
// the last name is returned although it exists: new mail is then added to
// that bundle (archivers add to an existing archive) rather than lost or
// looped over.
std::string NextFreeBundleName(std::string_view outbound, std::string_view name, bool skip_first);

// The bundle to put new mail for downlink j into (ArcmailOutbound + name).
// The base is the CRC-32 of GatewayAddress + "%" + the downlink's
// LinkAddress.  Empty bundles of that base are deleted; the newest file of
// the base decides: one emptied today with today's weekday code -> the
// next free name after it; one of up to 2,000,000 bytes -> that bundle;
// a larger one -> the next free name after it; otherwise the first free
// name from today's code + "0".  `now` is the local clock in seconds.
// REQUIRES: 0 <= j <= kMaxDownlinks.
std::string NewBundleName(const GatewayConfig& config, const DownlinkTable& downlinks, int j,
                          int32_t now);

// Deletes every empty file in ArcmailOutbound dated before today (day
// numbers of `now`) whose name is a bundle name (PK accepted), each logged
// at "&" as "[Misc] Deleted old zerobyte attach " + name.
void DeleteOldZeroByteAttaches(const GatewayConfig& config, GatewayLog& log, int32_t now);

}  // namespace zk

#endif  // ZK_GATEWAY_SERVICES_ARCHIVES_H_
