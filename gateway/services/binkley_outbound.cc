/*
 * Turns an FTN address into the path of its flow file or busy flag, and appends entries to flow
 * files. BinkleyPlace works out directory and base name for both, so flag and list lie side by
 * side. AddToFlowFile reads the old list before it appends, which is why the caller has to hold
 * the flag meanwhile.
 */
#include "gateway/services/binkley_outbound.h"

#include "common/files.h"
#include "common/text.h"
#include "gateway/message/ftn_address.h"
#include "gateway/message/kludges.h"

namespace zk {

namespace {

constexpr uint32_t kAttrCrash = 0x0002;
constexpr uint32_t kAttrHold = 0x0200;
constexpr size_t kMaxFlowFile = 1 << 20;

// binkd names its files in lower-case hex.
std::string Hex(uint32_t value, int digits) {
  std::string s = HexText(value, digits);
  // The cast matters because tolower is undefined for negative char values.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The zone of the outbound without extension: that of the gateway's own
// address.
uint16_t DefaultZone(const GatewayConfig& config) {
  FtnAddress own;
  // An own address without a zone is passed over for the first site address. A result of 0 means
  // the zone is unknown.
  if (ParseFtnAddress(config.gateway_address, &own) && own.zone != 0) return own.zone;
  if (ParseFtnAddress(config.site_addresses[0], &own)) return own.zone;
  return 0;
}

}  // namespace

bool BinkleyPlace(const GatewayConfig& config, std::string_view address, std::string* dir,
                  std::string* base) {
  FtnAddress a;
  if (!ParseFtnAddress(address, &a)) return false;
  // Trailing slashes go first because the zone is appended to the directory name: outb/ has to
  // become outb.001, not outb/.001. A lone "/" is kept.
  std::string root = Trim(config.arcmail_outbound);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (root.empty()) return false;
  uint16_t zone = DefaultZone(config);
  // The plain directory is also used when either zone is 0. Zone 21 seen from zone 2 adds ".015".
  if (a.zone != 0 && zone != 0 && a.zone != zone) root += "." + Hex(a.zone, 3);
  std::string node = Hex(a.net, 4) + Hex(a.node, 4);
  if (a.point != 0) {
    *dir = root + "/" + node + ".pnt/";
    *base = "0000" + Hex(a.point, 4);
  } else {
    *dir = root + "/";
    *base = node;
  }
  return true;
}

std::string FlowExtension(uint32_t attributes) {
  // The order decides when several bits are set: crash before hold, hold before direct.
  if (attributes & kAttrCrash) return "clo";
  if (attributes & kAttrHold) return "hlo";
  if (attributes & kFlagDir) return "dlo";
  return "flo";
}

std::string FlowPrefix(uint32_t attributes) {
  // Truncating wins when both flags are set.
  if (attributes & kFlagTfs) return "#";
  if (attributes & kFlagKfs) return "^";
  return "";
}

std::string BinkleyBusyFlag(const GatewayConfig& config, std::string_view address) {
  std::string dir, base;
  if (!BinkleyPlace(config, address, &dir, &base)) return {};
  return dir + base + ".bsy";
}

bool AddToFlowFile(const GatewayConfig& config, std::string_view address, uint32_t attributes,
                   std::string_view file) {
  std::string dir, base;
  if (!BinkleyPlace(config, address, &dir, &base)) return false;
  // The result is not checked because an existing directory gives false as well; if the directory
  // is really missing, the open below fails.
  MakePath(dir);
  std::string path = dir + base + "." + FlowExtension(attributes);
  std::string line = FlowPrefix(attributes) + std::string(file);
  File flow;
  if (!OpenFile(flow, path, "X", 1, kReadWriteExclusive)) return false;
  // A bundle that gets more mail is announced once.
  std::string text(kMaxFlowFile, '\0');
  if (!flow.Seek(0)) return false;
  text.resize(flow.ReadBytes(text.data(), text.size()));
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    // The prefix takes part in the comparison, so the same file under "^" instead of "#" is a new
    // entry. CR LF merely yields an extra empty line.
    if (text.compare(pos, end - pos, line) == 0) return flow.Close();
    pos = end + 1;
  }
  bool ok = flow.Seek(flow.Size());
  // Without this, the new entry would run on from an unfinished last line.
  if (ok && !text.empty() && text.back() != '\n') ok = flow.WriteBytes("\n", 1);
  std::string out = line + "\n";
  ok = ok && flow.WriteBytes(out.data(), out.size());
  // Close is called first so that it also runs after a failed write.
  return flow.Close() && ok;
}

}  // namespace zk
