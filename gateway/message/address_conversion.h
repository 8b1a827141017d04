// Conversion between FTN user names at FTN systems and Internet addresses,
// the normalisation of the address forms that arrive from the UUCP side,
// and the address inside a From:/To: header value.  Lookups read the
// gateway's own entries of the configuration and the downlink table; names
// are compared as stored.
#ifndef ZK_GATEWAY_MESSAGE_ADDRESS_CONVERSION_H_
#define ZK_GATEWAY_MESSAGE_ADDRESS_CONVERSION_H_

#include <string>
#include <string_view>

#include "common/config.h"
#include "common/downlinks.h"

namespace zk {

// Ends the pseudo-domain of an FTN system that is neither a site address
// nor a downlink: ".", "<", code page 437 character 225, ">".  An address
// carrying it is never routable and is removed from texts shown to people.
inline constexpr std::string_view kUnknownSiteMarker = ".<\xE1>";
// Longest pseudo-domain DomainOfFtnAddress gives.
inline constexpr size_t kMaxFidoDomain = 64;

// The text with every unknown-site marker removed, for log lines and
// replies meant for people.
std::string WithoutUnknownSiteMarker(std::string_view text);

// True when `address` equals one of the ten SiteAddresses exactly.  An
// empty text is never a site address (unused entries are empty).
bool IsSiteAddress(const GatewayConfig& config, std::string_view address);

// The Internet domain (want_domain) or UUCP name of the system at an FTN
// address: the gateway's own for a site address; else that of the
// downlink whose LinkAddress equals the text (the last such downlink in
// table order); when that gives nothing, "fido%" + the address + the
// unknown-site marker, cut to 64 characters.
std::string DomainOfFtnAddress(const GatewayConfig& config, const DownlinkTable& downlinks,
                               std::string_view address, bool want_domain);

// FTN user name -> local part: "." becomes "_", then blank becomes ".",
// A-Z lower-cased; "@" + domain follows when the domain is not empty.
// John Q. Public, example.org -> john.q_.public@example.org.
std::string UserToLocalPart(std::string_view user, std::string_view domain);

// Internet address -> FTN user name and domain: the address is normalised
// (no default domain) and split at its last "@" (none: all of it is the
// local part, the domain is empty); in the local part "." becomes a blank,
// then "_" becomes ".".  Letter case is not restored.
void InternetToUser(const GatewayConfig& config, const DownlinkTable& downlinks,
                    std::string_view address, std::string* user, std::string* domain);

// The address forms of the UUCP side made into user@domain, in this order:
// a spool path ("/var/...") loses everything up to its last "/"; bang
// paths become user@last-host (a!b!user -> user@b, host!user@relay ->
// user@host, user@host!more -> user@host); a domain that is the gateway's
// UUCP name (compared in lower case) becomes the primary domain, one that
// is a downlink's UUCP name that downlink's first domain (last match
// wins); an address without "@" gets "@" + the primary domain when
// add_default_domain is set.  Everything else comes back unchanged, letter
// case included.  Empty names in the tables match nothing.
std::string NormalizeAddress(const GatewayConfig& config, const DownlinkTable& downlinks,
                             std::string_view address, bool add_default_domain);

// The address in the value of a From:, To:, Reply-To: or similar header.
// Words that begin with a double quote, "(" or "[" or end with one of
// them (display names, comments) are dropped; of the remaining words the
// first one that holds "@" after normalisation is the address, unless a
// later word in angle brackets also holds one, which then wins.  A
// trailing ",", ";" or ">", a leading "<" and anything from a "(" after
// the first character are removed.  When nothing is found the whole value
// is the result.  Any length and any bytes are accepted; the value is
// read up to 255 characters.
std::string AddressFromHeader(const GatewayConfig& config, const DownlinkTable& downlinks,
                              std::string_view value);

// Directory name of a site's spool: "." becomes "_", then blank becomes
// ".", and a path separator becomes "_", so the name never leaves the
// spool root.  The whole name is kept: two sites that share their first 8
// characters must not share a directory.
std::string SpoolName(std::string_view site);

}  // namespace zk

#endif  // ZK_GATEWAY_MESSAGE_ADDRESS_CONVERSION_H_
