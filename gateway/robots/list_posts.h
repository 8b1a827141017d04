// Mail and news that reach a mailing list: the moderator's check, the
// expansion to the subscribers of a hosted list, the forwarding of news
// to the real address of a captured list, and the mirroring of list mail
// into the list's newsgroup.
#ifndef ZK_GATEWAY_ROBOTS_LIST_POSTS_H_
#define ZK_GATEWAY_ROBOTS_LIST_POSTS_H_

#include <cstdint>
#include <string_view>

#include "gateway/message/gateway_message.h"
#include "gateway/routing/news_router.h"

namespace zk {

// The template sent to a poster who is not the moderator.
inline constexpr std::string_view kPostToModeratorTemplate = "POST2MOD.MSG";

// Handles `message` for list `list` (1..M of context.mail.lists), routed
// with `origin`; `description` and `size` are the router's log
// description and size, `from_news` says that the list's newsgroup sent
// it.
//
// A moderated list takes posts only from its moderator: anyone else is
// sent POST2MOD.MSG ("restricted list").  A hosted list distributes the
// post to its subscribers but the poster (the sender address in lower
// case, kept in reply_to), with its header address as sender when it has
// one.  News for a captured list goes to the list's real address
// (ReplyTo).  Mail for a list with a newsgroup that did not come from
// that group is posted into it (not to the UUCP host), its header built
// anew from the message fields.  True when the message is finished; false
// only when a hosted list had subscribers to send to and none could be
// reached (the source then keeps the post).
bool PostToList(NewsRouteContext& context, GatewayMessage& message, int list, Origin origin,
                std::string_view description, int64_t size, bool from_news);

}  // namespace zk

#endif  // ZK_GATEWAY_ROBOTS_LIST_POSTS_H_
