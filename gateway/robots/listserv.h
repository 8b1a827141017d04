// The listserv robot: mail to the ListservName user at one of the
// gateway's domains, saved by the mail router as WorkDir/*.^LS, asks for
// subscriptions, unsubscriptions and the index of the lists.  The subject
// and every body line are read as commands, and each command is answered
// at once; the list's owner is told of the changes the list asks to hear
// of.
//
// A subscription that came from the Internet side names an address whose
// owner may know nothing of it: the address is added only once it has
// answered a token sent to it ("CONFIRM" + token, in the subject of a
// reply or as a line).  Requests from the FTN side, whose senders the
// scans checked, are carried out at once.
#ifndef ZK_GATEWAY_ROBOTS_LISTSERV_H_
#define ZK_GATEWAY_ROBOTS_LISTSERV_H_

#include <string_view>

#include "gateway/routing/mail_context.h"

namespace zk {

// Result templates; without one the fixed line of the result is sent.
inline constexpr std::string_view kListUnknownTemplate = "LSUNKNOW.MSG";
inline constexpr std::string_view kListBadPasswordTemplate = "LSBADPAS.MSG";
inline constexpr std::string_view kListAlreadyTemplate = "LSNOJOIN.MSG";
inline constexpr std::string_view kListNotActiveTemplate = "LSNODROP.MSG";
inline constexpr std::string_view kListIndexTemplate = "LSLIST.MSG";
inline constexpr std::string_view kListNoCommandTemplate = "LSERROR.MSG";
inline constexpr std::string_view kListNotifyTemplate = "LSNTFY.MSG";
// A change that could not be stored.
inline constexpr std::string_view kListNotStoredTemplate = "LSNOSAVE.MSG";
// The token sent to an address before it is subscribed.
inline constexpr std::string_view kListConfirmTemplate = "LSCONFRM.MSG";
// A confirmation whose token is unknown, used or expired.
inline constexpr std::string_view kListBadTokenTemplate = "LSNOCONF.MSG";

// Processes every WorkDir/*.^LS file and deletes it.  A request from an
// automatic sender (a daemon's address) is deleted unanswered.
void RunListserv(MailContext& context);

}  // namespace zk

#endif  // ZK_GATEWAY_ROBOTS_LISTSERV_H_
