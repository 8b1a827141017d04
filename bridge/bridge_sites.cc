/*
 * Gathers the UUCP names of the configuration and the downlink table into one list and looks names
 * up in it. FindBridgeSite builds the list anew on each call, so it follows changes in either
 * source.
 */
#include "bridge/bridge_sites.h"

#include <algorithm>

#include "common/text.h"

namespace zk {

namespace {

constexpr size_t kMaxUucpName = 64;

bool SameName(std::string_view a, std::string_view b) { return UpperCase(a) == UpperCase(b); }

}  // namespace

bool IsUucpName(std::string_view name) {
  if (name.empty() || name.size() > kMaxUucpName) return false;
  if (name[0] == '-' || name[0] == '.') return false;
  // The ranges are spelled out so that the result does not depend on the locale, as isalnum would.
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
  });
}

std::vector<std::string> BridgeSites(const GatewayConfig& config, const DownlinkTable& downlinks) {
  std::vector<std::string> sites;
  auto add = [&sites](std::string_view raw) {
    std::string name = Trim(raw);
    if (!IsUucpName(name)) return;
    for (const std::string& s : sites) {
      // The first spelling stays: with host "gate" and a downlink "GATE" only "gate" is listed.
      if (SameName(s, name)) return;
    }
    sites.push_back(name);
  };
  add(config.uucp_host_name);
  if (config.identity.link_format == kFormatUucp) add(config.identity.link_address);
  // Downlinks are numbered from 1 to count, inclusive.
  for (int j = 1; j <= downlinks.count; ++j) {
    if (downlinks[j].identity.link_format == kFormatUucp) add(downlinks[j].identity.link_address);
  }
  return sites;
}

std::string FindBridgeSite(const GatewayConfig& config, const DownlinkTable& downlinks,
                           std::string_view name) {
  if (!IsUucpName(name)) return {};
  for (const std::string& s : BridgeSites(config, downlinks)) {
    if (SameName(s, name)) return s;
  }
  return {};
}

}  // namespace zk
