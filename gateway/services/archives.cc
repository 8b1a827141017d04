/*
 * Picks the bundle file that new mail for a downlink goes into, recognises bundle names, tells
 * from an archive's first bytes which archiver made it, and clears out emptied bundles.
 * NewBundleName finds a link's files by their common CRC base and lets the newest one decide;
 * NextFreeBundleName then steps the name on with AdvanceBundleName until one is unused or the
 * counting ends. The directory itself is the only state: names, sizes and modification times say
 * what was sent, and nothing is remembered here between calls.
 */
#include "gateway/services/archives.h"

#include <array>

#include "common/crc32.h"
#include "common/dates.h"
#include "common/files.h"
#include "common/text.h"

namespace zk {

namespace {

constexpr std::string_view kWeekdayCodes = "SUMOTUWETHFRSA";
constexpr int32_t kSecondsPerDay = 86400;
// More than the longest sequence the counting rule allows (about 180
// names), so a damaged name can never keep the search going.
constexpr int kMaxBundleSteps = 400;

// The directory as a prefix for file names: "" stays "" (the current
// directory) instead of becoming the root.
std::string DirPrefix(std::string_view dir) {
  return Trim(dir).empty() ? std::string() : AddBackslash(dir);
}

std::string BaseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool IsHexDigit(char c) {
  char u = UpperChar(c);
  return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F');
}

bool IsWeekdayCode(std::string_view code) {
  // Steps over whole pairs, so letters that straddle two codes, such as UM, do not match.
  for (size_t i = 0; i + 1 < kWeekdayCodes.size(); i += 2) {
    if (kWeekdayCodes.substr(i, 2) == code) return true;
  }
  return false;
}

// Moves the name on by one; false when the counting rule ends here.
bool AdvanceBundleName(std::string* name) {
  if (name->empty()) return false;
  char& last = name->back();
  if ((last >= '0' && last <= '8') || (last >= 'A' && last <= 'Y')) {
    ++last;
    return true;
  }
  // In ASCII a colon follows 9, so the step from 9 to A is made by hand.
  if (last == '9') {
    last = 'A';
    return true;
  }
  if (name->size() < 2) return false;
  char& before = (*name)[name->size() - 2];
  char next;
  if (before >= 'A' && before < 'Z') {
    next = '0';
  } else if (before == '0') {
    next = '1';
  } else if (before == '8') {
    next = '9';
  } else if (before == '9') {
    next = 'A';
  } else {
    // The name has not been touched on this path, so NextFreeBundleName still holds the last valid
    // name and can return it.
    return false;
  }
  before = next;
  last = '0';
  return true;
}

}  // namespace

int DetectArchiver(const GatewayConfig& config, std::string_view path) {
  int fallback = config.archiver(kCompressExt).unpack_command.empty() ? kCompressZip : kCompressExt;
  std::array<uint8_t, 10> b{};
  File file;
  if (!OpenFile(file, path, "R", 1, kReadDenyNone)) return fallback;
  size_t n = file.ReadBytes(b.data(), b.size());
  CloseFile(file);
  if (n >= 2 && b[0] == 0x60 && b[1] == 0xEA) return kCompressArj;
  if (n >= 4 && b[0] == 'P' && b[1] == 'K' && b[2] == 0x03 && b[3] == 0x04) return kCompressZip;
  if (n >= 7 && b[2] == '-' && b[3] == 'l' && b[6] == '-') return kCompressLzh;
  if (n >= 4 && b[0] == 'R' && b[1] == 'a' && b[2] == 'r' && b[3] == '!') return kCompressRar;
  // ARC's own methods are 1 to 9 (2 stored, 8 crunched, 9 squashed); PAK
  // adds 10 and 11.  Reading only 8 as ARC would send every archive whose
  // first member is stored to the PAK entry.
  if (n >= 2 && b[0] == 0x1A && b[1] >= 0x01 && b[1] <= 0x09) return kCompressArc;
  // The length check matters because the buffer starts zeroed: a file of the single byte 1A would
  // otherwise read as 1A 00 and pass for PAK.
  if (n >= 2 && b[0] == 0x1A) return kCompressPak;
  return fallback;
}

bool IsUnpackSuccess(int code, int result) {
  constexpr int kZipWarnings = 1;
  return result == 0 || (code == kCompressZip && result == kZipWarnings);
}

bool IsBundleName(std::string_view name, bool accept_pk) {
  std::string n = BaseName(name);
  if (n.size() < 12) return false;
  for (int i = 0; i < 8; ++i) {
    if (!IsHexDigit(n[i])) return false;
  }
  std::string code = UpperCase(n.substr(9, 2));
  return IsWeekdayCode(code) || (accept_pk && code == "PK");
}

std::string WeekdayCode(int weekday) {
  // Weekday 7 would give an empty code, and 8 or a negative number would make substr throw.
  if (weekday < 0 || weekday > 6) return "SU";
  return std::string(kWeekdayCodes.substr(2 * weekday, 2));
}

std::string NextFreeBundleName(std::string_view outbound, std::string_view name, bool skip_first) {
  std::string prefix = DirPrefix(outbound);
  std::string current = UpperCase(name);
  for (int step = 0; step < kMaxBundleSteps; ++step) {
    if (!skip_first && !FileExists(prefix + current)) return current;
    skip_first = false;
    if (!AdvanceBundleName(&current)) break;
  }
  return current;
}

std::string NewBundleName(const GatewayConfig& config, const DownlinkTable& downlinks, int j,
                          int32_t now) {
  std::string prefix = DirPrefix(config.arcmail_outbound);
  std::string base =
      HexText(Crc32(config.gateway_address + "%" + downlinks[j].identity.link_address), 8);

  std::string newest;  // real name of the newest file of the base
  int32_t newest_time = 0;
  int32_t newest_size = 0;
  for (const std::string& path : FindFiles(prefix + base + ".*", FindKind::kFiles)) {
    int32_t size = SizeOfFile(path);
    int32_t time = FileTimeSeconds(path);
    // Size and time were read first, so an emptied bundle can still decide below after its file is
    // gone.
    if (size == 0) DeleteFile(path);
    // On equal times the file found later wins.
    if (newest.empty() || time >= newest_time) {
      newest = BaseName(path);
      newest_time = time;
      newest_size = size;
    }
  }

  std::string today = WeekdayCode(SecondsToDate(now).weekday);
  std::string name;
  if (!newest.empty() && newest_size == 0) {
    // Day numbers are compared, not 24-hour spans: times 172799 and 172800 lie a second apart but
    // fall on days 1 and 2.
    bool dated_today = newest_time / kSecondsPerDay == now / kSecondsPerDay;
    if (dated_today && newest.size() >= 11 && UpperCase(newest.substr(9, 2)) == today) {
      name = NextFreeBundleName(config.arcmail_outbound, newest, true);
    }
  } else if (!newest.empty()) {
    // The existing name is kept in its own letter case, so the path names the file already on
    // disk.
    name = newest_size > kMaxBundleBytes ? NextFreeBundleName(config.arcmail_outbound, newest, true)
                                         : newest;
  }
  // Still empty when the base has no files, or when the newest one was emptied on another day or
  // carries another day's code.
  if (name.empty())
    name = NextFreeBundleName(config.arcmail_outbound, base + "." + today + "0", false);
  return prefix + name;
}

void DeleteOldZeroByteAttaches(const GatewayConfig& config, GatewayLog& log, int32_t now) {
  int32_t today = now / kSecondsPerDay;
  for (const std::string& path :
       FindFiles(DirPrefix(config.arcmail_outbound) + "*.*", FindKind::kFiles)) {
    std::string name = BaseName(path);
    // Today's empty bundles stay, because NewBundleName reads from them which name was used last
    // today.
    if (SizeOfFile(path) != 0 || FileTimeSeconds(path) / kSecondsPerDay >= today ||
        !IsBundleName(name, true)) {
      continue;
    }
    log.Write('&', "[Misc] Deleted old zerobyte attach " + name);
    DeleteFile(path);
  }
}

}  // namespace zk
