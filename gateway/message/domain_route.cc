/*
 * Decides where mail for a domain goes by trying rules in a fixed order and returning at the first
 * that settles it. The gateway's own names come first, then exact downlink names, then subdomains
 * of downlinks, and last subdomains of the gateway. The target starts as the UUCP host and is
 * replaced only when a rule names another site, so each refusal leaves mail pointed at the host
 * name.
 */
#include "gateway/message/domain_route.h"

#include <algorithm>
#include <array>

#include "gateway/message/address_conversion.h"

namespace zk {

namespace {

constexpr int kNameCount = 1 + LinkIdentity::kDomainCount;

// The UUCP name followed by the five domains.
std::array<const std::string*, kNameCount> NamesOf(const LinkIdentity& link) {
  std::array<const std::string*, kNameCount> names;
  names[0] = &link.uucp_name;
  for (int k = 0; k < LinkIdentity::kDomainCount; ++k) names[k + 1] = &link.domains[k];
  return names;
}

bool IsNameOf(const LinkIdentity& link, std::string_view domain) {
  for (const std::string* name : NamesOf(link)) {
    if (!name->empty() && *name == domain) return true;
  }
  return false;
}

// True when `domain` is a proper subdomain of `name`: it ends with "." +
// the name.
bool IsSubdomain(std::string_view domain, const std::string& name) {
  // The length test comes before the index, which would otherwise wrap around. For
  // "mail.example.org" and "example.org" the index is 16 - 11 - 1 = 4, the dot; in
  // "evilexample.org" it is 3, a letter.
  return !name.empty() && domain.size() > name.size() && domain.ends_with(name) &&
         domain[domain.size() - name.size() - 1] == '.';
}

bool IsSubdomainOf(const LinkIdentity& link, std::string_view domain) {
  for (const std::string* name : NamesOf(link)) {
    if (IsSubdomain(domain, *name)) return true;
  }
  return false;
}

}  // namespace

int RouteOfDomain(const GatewayConfig& config, const DownlinkTable& downlinks,
                  std::string_view domain_text, std::string* target) {
  // Lower-cased whole (not cut like a text value), so that the end of an
  // overlong domain still decides.
  std::string domain(domain_text);
  // Only the domain is lower-cased; a stored name with capitals therefore never matches.
  for (char& c : domain) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  *target = config.uucp_host_name;
  if (domain.empty() || domain.find(kUnknownSiteMarker) != std::string::npos)
    return kNoRouteDestination;
  if (domain == "?") return kHostDestination;
  if (domain.starts_with("fido%")) {
    *target = domain.substr(5);
    return kFidoDestination;
  }
  if (IsNameOf(config.identity, domain)) {
    *target = config.identity.link_address;
    return kLocalDestination;
  }

  // The count comes from the table and may be damaged; clamping keeps the loops within its
  // entries.
  const int count = std::clamp(downlinks.count, 0, kMaxDownlinks);
  // Stands for "nothing matched yet" in both loops.
  int code = kHostDestination;
  for (int i = 1; i <= count; ++i) {
    if (IsNameOf(downlinks[i].identity, domain)) {
      code = i;
      *target = downlinks[i].identity.link_address;
    }
  }
  if (code != kHostDestination) return code;

  // A separate pass, so an exact name of any downlink beats a subdomain match of any other.
  for (int i = 1; i <= count; ++i) {
    const DownlinkRecord& link = downlinks[i];
    if (!IsSubdomainOf(link.identity, domain)) continue;
    if (link.allow_subdomains()) {
      code = i;
      *target = link.identity.link_address;
    } else {
      code = kNoRouteDestination;
      *target = config.uucp_host_name;
    }
  }
  if (code != kHostDestination) return code;

  if (IsSubdomainOf(config.identity, domain)) return kNoRouteDestination;
  return kHostDestination;
}

}  // namespace zk
