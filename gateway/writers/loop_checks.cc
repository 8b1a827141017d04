/*
 * Finds the signs that an article or echomail has been through the gateway, and writes the signs
 * that later checks look for. HeaderValues is the one reader of header text; HeaderValue and
 * IsControlMessage go through it. OwnNetNodes lists the gateway's systems for EchoTrailer, whose
 * PATH entry is what TrailPassedGateway recognises when the message comes back.
 */
#include "gateway/writers/loop_checks.h"

#include <algorithm>
#include <array>

#include "common/text.h"

namespace zk {

namespace {

// True when `line` starts with `wanted` once upper-cased; no copy of the
// line is made (every header line of every article passes here).
bool StartsWithUpper(std::string_view line, std::string_view wanted) {
  if (line.size() < wanted.size()) return false;
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (UpperChar(line[i]) != wanted[i]) return false;
  }
  return true;
}

}  // namespace

std::string HeaderValue(std::string_view header, std::string_view name) {
  std::string value;
  HeaderValues(header, {&name, 1}, {&value, 1});
  return value;
}

// A line that is no continuation closes the open field and is still tried against the other names,
// so one line can end Path: and start Message-ID:. A closed name is not opened again, so the first
// field wins.
void HeaderValues(std::string_view header, std::span<const std::string_view> names,
                  std::span<std::string> values) {
  // Per name: 0 looking for its field, 1 in it, 2 done.
  constexpr size_t kMost = 8;
  std::array<std::string, kMost> wanted;
  std::array<int, kMost> state{};
  // Names past the eighth, or without a place in `values`, are ignored and their values stay
  // untouched.
  const size_t n = std::min({names.size(), values.size(), kMost});
  for (size_t i = 0; i < n; ++i) {
    wanted[i] = UpperCase(names[i]) + ":";
    values[i].clear();
  }
  size_t open = n;  // names not done
  size_t pos = 0;
  while (pos < header.size() && open > 0) {
    size_t end = FindLineEnd(header, pos);
    if (end == std::string_view::npos) end = header.size();
    std::string_view line = header.substr(pos, end - pos);
    pos = end + 1;
    // An empty line does not close a field. With CRLF line ends the LF leaves an empty line
    // behind, and a continuation after it must still count.
    if (line.empty()) continue;
    const bool continuation = line[0] == ' ' || line[0] == '\t';
    for (size_t i = 0; i < n; ++i) {
      if (state[i] == 1) {
        if (continuation) {
          values[i] += " " + Trim(line);
        } else {
          state[i] = 2;
          --open;
        }
      } else if (state[i] == 0 && StartsWithUpper(line, wanted[i])) {
        values[i] = Trim(line.substr(wanted[i].size()));
        state[i] = 1;
      }
    }
  }
  // A field whose first line is empty gets its continuation with a blank in front: "Subject:"
  // followed by " more" gives " more" until this trim.
  for (size_t i = 0; i < n; ++i) values[i] = Trim(values[i]);
}

bool PathHoldsGateway(const GatewayConfig& config, std::string_view path) {
  std::string own = LowerCase(Trim(config.uucp_site_name));
  std::string domain = LowerCase(Trim(config.identity.domains[0]));
  // A name as LowerCase(Trim(name)) would give it, compared in place.
  auto is = [](std::string_view name, std::string_view lower) {
    if (name.size() != lower.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
      char c = name[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      if (c != lower[i]) return false;
    }
    return true;
  };
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find('!', pos);
    if (end == std::string_view::npos) end = path.size();
    std::string_view name = path.substr(pos, end - pos);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    name = name.substr(0, kMaxText);
    // Without the empty test, "host!!far" would match a site name or domain that is not set.
    if (!name.empty() && (is(name, own) || is(name, domain))) return true;
    pos = end + 1;
  }
  return false;
}

bool IsControlMessage(std::string_view header, std::string_view subject) {
  // The subject test minds letter case and needs the blank after "cmsg".
  return subject.starts_with("cmsg ") || !HeaderValue(header, "Control").empty();
}

// Addresses that NetNodeOf cannot read are left out. The gateway's address goes in first because
// EchoTrailer puts the front entry into the PATH.
std::vector<NetNode> OwnNetNodes(const GatewayConfig& config) {
  std::vector<NetNode> own;
  NetNode n = 0;
  if (NetNodeOf(config.gateway_address, &n)) own.push_back(n);
  for (const std::string& site : config.site_addresses) {
    if (NetNodeOf(site, &n)) own.push_back(n);
  }
  return own;
}

bool TrailPassedGateway(const GatewayConfig& config, const EchoTrail& trail) {
  NetNode n = 0;
  return NetNodeOf(config.gateway_address, &n) && TrailHolds(trail.path, n);
}

std::string EchoTrailer(const GatewayConfig& config, const EchoTrail& trail, NetNode dest) {
  std::vector<NetNode> seen = trail.seen_by;
  std::vector<NetNode> own = OwnNetNodes(config);
  seen.insert(seen.end(), own.begin(), own.end());
  seen.insert(seen.end(), trail.targets.begin(), trail.targets.end());
  seen.push_back(dest);
  std::vector<NetNode> path = trail.path;
  // The address is not repeated when the PATH already ends with it.
  if (!own.empty() && (path.empty() || path.back() != own.front())) path.push_back(own.front());
  std::string text = FormatSeenBy(seen) + FormatPath(path);
  text.push_back('\0');
  return text;
}

}  // namespace zk
