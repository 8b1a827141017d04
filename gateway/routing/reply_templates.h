// Replies the gateway makes itself: bounces and answers of the functions,
// the router's error replies and the function programs' answers.  A reply
// is built from a template file in the current directory, in the record
// of the message it answers, and routed as new mail from the FTN side.
// Replies to automatic senders are trashed, which is what stops mail
// loops between the gateway and other robots.
#ifndef ZK_GATEWAY_ROUTING_REPLY_TEMPLATES_H_
#define ZK_GATEWAY_ROUTING_REPLY_TEMPLATES_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common/config.h"
#include "gateway/message/gateway_message.h"
#include "gateway/routing/mail_context.h"
#include "gateway/routing/mail_router.h"

namespace zk {

// Error templates of the router.
inline constexpr std::string_view kNoAccessTemplate = "NOACCESS.MSG";
inline constexpr std::string_view kNoHeaderTemplate = "NOHEADER.MSG";
inline constexpr std::string_view kNoRouteTemplate = "NOROUTE.MSG";
inline constexpr std::string_view kNoAddressTemplate = "NOADDR.MSG";
inline constexpr std::string_view kNoSiteTemplate = "NOSITE.MSG";
// The template of a bounce without a template name.
inline constexpr std::string_view kBlockedTemplate = "BLOCKED.MSG";
// Subdirectory of SpoolDir that collects the replies refused as circular.
inline constexpr std::string_view kTrashDirName = "MSGTRASH";

// Bytes of a template that are read.
inline constexpr size_t kMaxTemplateBytes = 30000;

// The template file `name` (at most `max_bytes` of it) with CR line ends,
// whichever ends it was written with; nothing when it cannot be opened.
std::optional<std::string> ReadTemplate(std::string_view name,
                                        size_t max_bytes = kMaxTemplateBytes);
// Template text and received body together.
inline constexpr size_t kMaxReplyBody = 60000;
// Replacements per variable.
inline constexpr int kMaxReplacements = 31;
// Replies routed while routing a reply, deeper than this, are trashed: a
// function that answers its own trigger address would otherwise answer
// itself for ever.
inline constexpr int kMaxReplyDepth = 8;
// Bytes of the received body an answer to mail from the Internet side
// quotes: a forged sender must not be able to have big messages sent back
// to the address it names.
inline constexpr size_t kMaxQuotedInternetBody = 4096;
// The header line every reply carries (RFC 3834), so that other robots
// and gateways do not answer it.
inline constexpr std::string_view kAutoSubmittedLine = "Auto-Submitted: auto-replied";

// The one line a reply carries in place of its template when the template
// file is missing, so that a bounce says why the mail came back even
// where no templates were installed: for the router's error templates,
// BLOCKED.MSG, NONEWS.MSG, POST2MOD.MSG and NFERROR.MSG (any letter
// case), ended by CR; empty for any other name (a function's own
// template).  It holds variables for ExpandTemplate.
std::string_view BuiltInTemplateText(std::string_view template_name);

// "mailer-daemon@" + the primary domain.
std::string MailerDaemonAddress(const GatewayConfig& config);

// True when `address` is that of a robot that must not get automatic
// answers: its upper-case form (first 64 characters) contains
// "MAIL-DAEMON@", "MAILER-DAEMON@", "MAIL-SERVER@", "DAEMON@", "SERVER@"
// or the upper-case NewsfixName + "@" (only when NewsfixName is set).
bool IsAutomaticSender(const GatewayConfig& config, std::string_view address);

// True when the header lines (ended by CR or LF) mark the message as one
// that is never answered: "Auto-Submitted:" with a value other than "no",
// "Precedence:" bulk, junk or list, or a "List-Id:" line (field names and
// values in any letter case).
bool IsAutomaticMail(std::string_view header);

// The template text with its variables replaced from the message:
// %DOMAIN%, %TO%, %FROM%, %DATE%, %SUBJECT%, %ADDRESSTO%, %ADDRESSFROM%,
// %SITETO% and %SITEFROM% (found in any letter case), each at most 31
// times.  One pass over the template: replaced values are never searched
// again, so a subject that spells a variable stays as written.
std::string ExpandTemplate(const GatewayConfig& config, const GatewayMessage& message,
                           std::string_view text);

// Who a template reply comes from and what it carries.
struct ReplyOptions {
  bool from_recipient = false;  // else from mailer-daemon
  bool keep_body = false;       // the received body behind the template
  // The origin the answered message was routed with.
  Origin answered_origin = Origin::kFtn;
};

// Turns the message into a reply and routes it from the FTN side
// (RouteMail from Origin::kFtn, no keep, no list check).  The reply goes to
// the errors-to address when there is one, else to the sender; it comes
// from the message's recipient when options.from_recipient, else from
// mailer-daemon.  Its body is the template (`template_name`; empty means
// BLOCKED.MSG; a missing file gives no text), expanded and wrapped, with
// the received body behind it when options.keep_body (60000 bytes in all).  The
// reply keeps no header line of the answered message (the router gives it
// its own, with kAutoSubmittedLine) and leaves by UUCP without MIME parts;
// its date is now.
//
// Mail from the Internet side (Origin::kInternet, Origin::kQuiet) gets one
// answer at most, however many of its recipients and parts fail (counted
// in message.answers), and quotes at most kMaxQuotedInternetBody bytes of
// its body: its sender may be forged.
//
// A reply that would go to an automatic sender, one that answers a reply
// of the gateway, or one nested deeper than kMaxReplyDepth is not sent:
// it is saved with a status line into SpoolDir/MSGTRASH and "[Misc]
// Circular message sent to trash bin" is logged.  Automatic, bulk and
// list mail (IsAutomaticMail) and mail without a sender ("?@?" or empty)
// are not answered at all, logged at "-".  Returns the router's result for
// the reply, true when no reply was sent.
bool SendTemplateReply(MailContext& context, GatewayMessage& message,
                       std::string_view template_name, std::string_view subject,
                       ReplyOptions options = {});

}  // namespace zk

#endif  // ZK_GATEWAY_ROUTING_REPLY_TEMPLATES_H_
