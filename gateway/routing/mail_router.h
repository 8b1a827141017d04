// The mail router: what happens to one mail message for one recipient.
// It applies the first matching function, refuses senders without access,
// answers mail without sender, route or address, hands robot mail to the
// robots, completes the RFC 822 header and delivers through the writer of
// the destination's message format: a UUCP job, a stored netmail message,
// a packet, or a message posted into the JAM base of a link whose format
// is JAM (jam_writer.h).  Every mail source calls it once per recipient (several
// recipients go through DistributeMail, recipient_lists.h); the result
// tells the source whether it may remove its copy.
#ifndef ZK_GATEWAY_ROUTING_MAIL_ROUTER_H_
#define ZK_GATEWAY_ROUTING_MAIL_ROUTER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/config.h"
#include "common/downlinks.h"
#include "gateway/message/gateway_message.h"
#include "gateway/routing/mail_context.h"

namespace zk {

// How a message leaves.  The values of netmail, UUCP and JAM are the link
// formats of the configuration (kFormatNetmail...), which pick the kind.
enum class Delivery : int {
  kNone = 0,  // no way out: an unknown destination or link format
  kNetmail = 1,
  kUucp = 2,
  kJam = 4,
  kPacket = 5,  // a netmail link whose mail is packed
};

// The sender shown by the UUCP side for a message without From: line.
inline constexpr std::string_view kNoSenderAddress = "?@?";
// Longest log description of a message.
inline constexpr size_t kMaxDescription = 200;

// How RouteMail treats one message; the defaults are a plain route.
struct RouteMailOptions {
  // The message is restored afterwards exactly as it came (one message,
  // many recipients).
  bool keep = false;
  // Mail to the trigger of a routed mailing list is for the list.
  bool check_lists = false;
  // 1..M while a post of list M is distributed (adds its
  // Sender/Errors-To/Reply-To lines); 0 otherwise.
  int list_number = 0;
};

// Routes `message` for its recipient (to_address), as `options` say.
//
// On entry `site_text` names the UUCP system an inbound message came from
// (empty for FTN sources): a message without sender from a downlink is
// answered to postmaster there.  Mail from the Internet side (kInternet or
// kQuiet) leaves for the host only when it came from a downlink or the
// gateway's own UUCP link, or a remap or forward function or a mailing
// list sends it there; otherwise it is dropped unanswered with action
// "no relay", whatever its From: line says.  A recipient that is not one
// plain address for the receiving rmail (IsPlainRmailAddress, uucp_jobs.h)
// never gets a job: "[Post] Recipient refused, not a plain address: " is
// logged at "!", and only a sender from the FTN side gets the NOADDR.MSG
// answer (action "bad address").  Every answer goes through
// SendTemplateReply with this origin, which limits mail from the Internet
// side to one short answer per message.
//
// Returns true when the message is finished (delivered, answered,
// dropped on purpose); false when it must stay with its source for a
// later run: a Delay run function fired, a writer or a Save failed, a
// function program could not be run or returned a code other than 0, or
// a mailing list could not serve the message (context.post_to_list; none
// set: logged at "!").  Mail for a robot is saved for it in WorkDir
// (SaveRobotRequest), unless it is automatic mail or comes from a
// daemon's address: that is dropped with action "automatic".  One "[Post]" line is
// logged per message; a failed delivery logs "[Post] Delivery failed,
// message kept: " + the description at "!" instead.  Replies to the
// sender go through SendTemplateReply (reply_templates.h); the header the
// router builds for one carries "Auto-Submitted: auto-replied".  When a
// writer put the attached files into an output, message.attachments_sent
// is set.
bool RouteMail(MailContext& context, GatewayMessage& message, Origin origin,
               RouteMailOptions options = {});

// The destination code of a UUCP or link name from an inbound source:
// UucpHostName -> kHostDestination; the gateway's LinkAddress or one of
// its site addresses -> kLocalDestination; a downlink's LinkAddress ->
// that downlink (the first); otherwise kNoRouteDestination.  Empty names
// match nothing.
int SiteCodeForName(const GatewayConfig& config, const DownlinkTable& downlinks,
                    std::string_view name);

// Total size of the regular files matched by the blank-separated file
// patterns of an attachment list (wildcards allowed in the name).
int32_t AttachmentBytes(std::string_view attachments);

// The "Date: " text for an FTN date.  A text of fewer than 8 characters is
// the current date and time when it has no ":", else a time that gets the
// current day, month and year in front.  The words are joined with single
// blanks and, when the last word is a time, the configured TimeZone
// follows.  `now` is the local clock in seconds.
std::string RfcDateFromFtn(std::string_view date, std::string_view time_zone, int32_t now);

}  // namespace zk

#endif  // ZK_GATEWAY_ROUTING_MAIL_ROUTER_H_
