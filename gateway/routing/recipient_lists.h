// One message, several recipients: the addresses of an rmail job, the
// "CC:" lines of an FTN message, the subscribers of a hosted mailing list.
// The message goes through the mail router once per recipient, kept
// unchanged between them.
#ifndef ZK_GATEWAY_ROUTING_RECIPIENT_LISTS_H_
#define ZK_GATEWAY_ROUTING_RECIPIENT_LISTS_H_

#include <string>
#include <string_view>
#include <vector>

#include "gateway/message/gateway_message.h"
#include "gateway/routing/mail_context.h"

namespace zk {

// How DistributeMail reads its recipients.
enum class RecipientMode : int {
  kWords = 0,  // blank-separated addresses
  kList = 1,   // "+" + the number of a mailing list
  kCc = 2,     // to_address, then the cc_recipients table
};

// The subject of part `part` (2 and up) of a cut message: "NN: " in front,
// replacing such a prefix (NN above 0) that is already there.  The first part
// keeps the subject.
std::string PartSubject(std::string_view subject, int part);

// Routes the message to every recipient of `recipients` in `mode`
// (RouteMail with keep; the list check for kWords and kCc, the list
// headers of list n for kList).  For each recipient the address is
// normalised (a bare user name gets the primary domain), the sender FTN
// name becomes the sender address, and from part 2 on the subject carries
// the part number.  kList reads the subscribers from the list's ".ML"
// file and leaves out the poster (the message's reply_to); a file that
// cannot be opened sends the post to postmaster with an error subject.
// True when at least one recipient was routed (RouteMail returned true).
// With `undelivered`, the normalised address of every recipient the router
// could not finish is added to it, so that a caller that removes its input
// can keep a copy for just those.
bool DistributeMail(MailContext& context, GatewayMessage& message, int part,
                    std::string_view recipients, RecipientMode mode, Origin origin,
                    std::vector<std::string>* undelivered = nullptr);

// Recipients as one blank-separated text, the form of the word mode.
std::string RecipientText(const std::vector<std::string>& recipients);

}  // namespace zk

#endif  // ZK_GATEWAY_ROUTING_RECIPIENT_LISTS_H_
