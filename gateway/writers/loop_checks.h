// What keeps traffic from going round in circles through the gateway:
// an article that has passed the gateway already (its Path: names it), a
// control message (never gated), and echomail whose trail shows that a
// system has it already.
#ifndef ZK_GATEWAY_WRITERS_LOOP_CHECKS_H_
#define ZK_GATEWAY_WRITERS_LOOP_CHECKS_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/config.h"
#include "gateway/message/echo_trail.h"

namespace zk {

// The value of the first header line named `name` (without its colon,
// any letter case) with its continuation lines, trimmed; empty when there
// is none.  Lines end with CR or LF.
std::string HeaderValue(std::string_view header, std::string_view name);
// HeaderValue of each of the names (at most 8) into the value of the same
// place, the header read once.
void HeaderValues(std::string_view header, std::span<const std::string_view> names,
                  std::span<std::string> values);

// True when one of the "!"-separated names of a Path: value is the
// gateway's UUCP name or its primary domain (what its own Path: lines
// name), in any letter case.
bool PathHoldsGateway(const GatewayConfig& config, std::string_view path);

// A control message: a Control: header, or a subject that starts with
// "cmsg ".
bool IsControlMessage(std::string_view header, std::string_view subject);

// The gateway's own systems as net/node (GatewayAddress and the site
// addresses).
std::vector<NetNode> OwnNetNodes(const GatewayConfig& config);

// True when the trail's PATH already names GatewayAddress, which the
// gateway puts into the PATH of what it sends: the message has been
// through the gateway.  (The site addresses may be the BBS's own tosser's,
// whose echomail is no loop.)
bool TrailPassedGateway(const GatewayConfig& config, const EchoTrail& trail);

// The end of an echomail message for the downlink `dest`: SEEN-BY lines
// with what the trail held, the gateway's systems, the destination and
// the trail's other targets, then the PATH with the gateway's address
// added; ended by a zero byte.
std::string EchoTrailer(const GatewayConfig& config, const EchoTrail& trail, NetNode dest);

}  // namespace zk

#endif  // ZK_GATEWAY_WRITERS_LOOP_CHECKS_H_
