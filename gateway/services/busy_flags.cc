/*
 * Marks a netmail link as busy by a flag file whose name and place depend on the mailer type.
 * SetBusyFlag creates the file and ClearBusyFlag deletes it. Both work out the path anew, so the
 * configuration and the link's address must not change between the two calls.
 */
#include "gateway/services/busy_flags.h"

#include <unistd.h>

#include <array>

#include "common/coding.h"
#include "common/crc32.h"
#include "common/files.h"
#include "common/text.h"
#include "gateway/message/ftn_address.h"
#include "gateway/services/binkley_outbound.h"

namespace zk {

namespace {

std::string FlagPath(const GatewayConfig& config, const std::string& name) {
  // binkd's flags lie in the outbound itself.
  if (config.mailer_type == kMailerBinkley) return name;
  // With a blank semaphore_path the flag name is relative to the current directory.
  return Trim(config.semaphore_path).empty() ? name : AddBackslash(config.semaphore_path) + name;
}

}  // namespace

std::string BusyFlagName(const GatewayConfig& config, const DownlinkTable& downlinks, int j) {
  const LinkIdentity& link = downlinks[j].identity;
  if (link.link_format != kFormatNetmail) return {};
  if (config.mailer_type == kMailerFrontDoor) {
    return HexText(Crc32(link.link_address), 8) + ".`FF";
  }
  if (config.mailer_type == kMailerInterMail) {
    FtnAddress a;
    ParseFtnAddress(link.link_address, &a);
    // Here the checksum covers four 16-bit numbers, low byte first, and not the address text as
    // for FrontDoor.
    std::array<uint8_t, 8> bytes{};
    PutU16LE(bytes, 0, a.zone);
    PutU16LE(bytes, 2, a.net);
    PutU16LE(bytes, 4, a.node);
    PutU16LE(bytes, 6, a.point);
    std::string hex = HexText(Crc32(bytes.data(), bytes.size(), kCrcStart), 8);
    // The eight digits are split seven and one: 1A2B3C4D gives X1A2B3C4.DFF.
    return "X" + hex.substr(0, 7) + "." + hex.substr(7, 1) + "FF";
  }
  if (config.mailer_type == kMailerBinkley) return BinkleyBusyFlag(config, link.link_address);
  return {};
}

bool SetBusyFlag(const GatewayConfig& config, const DownlinkTable& downlinks, int j) {
  std::string name = BusyFlagName(config, downlinks, j);
  // A link without a flag name counts as success, although nothing was created.
  if (name.empty()) return true;
  std::string path = FlagPath(config, name);
  // The directory of another zone or of a point may not exist yet.
  if (config.mailer_type == kMailerBinkley) MakePath(DirPart(path));
  File file;
  if (!OpenFile(file, path, "N", 1, kReadWriteExclusive)) return false;
  if (config.mailer_type == kMailerBinkley) {
    std::string pid = std::to_string(getpid()) + "\n";
    // A flag without its process id still holds the link.
    static_cast<void>(file.WriteBytes(pid.data(), pid.size()));
  }
  return CloseFile(file);
}

bool ClearBusyFlag(const GatewayConfig& config, const DownlinkTable& downlinks, int j) {
  std::string name = BusyFlagName(config, downlinks, j);
  // Unlike in SetBusyFlag, a link without a flag name gives false here.
  if (name.empty()) return false;
  // The flag is deleted whoever created it, so call this only after SetBusyFlag has succeeded.
  return DeleteFile(FlagPath(config, name));
}

}  // namespace zk
