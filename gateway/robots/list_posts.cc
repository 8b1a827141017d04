#include "gateway/robots/list_posts.h"

#include <string>

#include "common/maillists.h"
#include "common/newsgroups.h"
#include "common/text.h"
#include "gateway/message/address_conversion.h"
#include "gateway/message/body_text.h"
#include "gateway/message/domain_route.h"
#include "gateway/robots/robot_requests.h"
#include "gateway/robots/subscribers.h"
#include "gateway/routing/mail_router.h"
#include "gateway/routing/recipient_lists.h"
#include "gateway/routing/reply_templates.h"
#include "gateway/services/status_screen.h"

namespace zk {

namespace {

constexpr char kArrow = '\xAF';

void Post(MailContext& context, std::string_view description, int64_t size,
          std::string_view action) {
  std::string text = LogSafe(description);
  context.post_line(&text, size < 0 ? kNoSize : static_cast<uint32_t>(size), action);
}

// The list's newsgroup gets the post as an article; never the UUCP host.
void MirrorIntoGroup(NewsRouteContext& context, GatewayMessage& message,
                     const MailingListRecord& list, Origin origin) {
  MailContext& mail = context.mail;
  Post(mail, message.from_address.str() + " " + kArrow + " news:" + list.newsgroup, -1, "");
  int group = context.news == nullptr ? 0 : FindNewsGroup(*context.news, list.newsgroup);
  if (group == 0) {
    mail.log('!', "[List] Mailing list newsgroup \"" + list.newsgroup + "\" is not defined.");
    return;
  }
  StripKludges(message.body_buffer);
  std::string organization = StripEchoLines(message.body_buffer);
  // Mail from the Internet side has a mail header, no article header: an
  // rnews batch needs Path:, Newsgroups: and a Message-ID of this site.
  if (origin != Origin::kFtn) message.header_buffer.Clear();
  CrosspostTable crosspost{};
  RouteArticle(context, message, LowerCase(list.newsgroup), group, 1, crosspost,
               mail.config->uucp_host_name, {.needs_header = true, .organization = organization});
}

}  // namespace

bool PostToList(NewsRouteContext& context, GatewayMessage& message, int list_number, Origin origin,
                std::string_view description, int64_t size, bool from_news) {
  MailContext& mail = context.mail;
  if (list_number < 1 || list_number > mail.lists->count) return true;
  const MailingListRecord& list = mail.lists->lists[list_number - 1];

  if (!list.moderator.empty() && LowerCase(message.from_address) != list.moderator) {
    Post(mail, description, size, "restricted list");
    SendTemplateReply(mail, message, kPostToModeratorTemplate,
                      message.to_address.str() + ": access denied",
                      {.keep_body = true, .answered_origin = origin});
    return true;
  }
  Post(mail, description, size, "expand");
  message.reply_to = LowerCase(message.from_address);

  bool finished = true;
  if (list.hosting()) {
    if (!list.reply_to.empty()) message.from_address = list.reply_to;
    std::vector<std::string> others;
    ReadSubscribers(list, &others);
    std::string poster = message.reply_to.str();
    std::erase_if(others,
                  [&](const std::string& s) { return Trim(s).empty() || LowerCase(s) == poster; });
    bool routed = DistributeMail(mail, message, 1, "+" + NumToText(list_number),
                                 RecipientMode::kList, origin);
    // A list of nobody but the poster is no failure; subscribers none of
    // whom could be reached are, and the post waits for the next run.
    if (!routed && !others.empty()) finished = false;
  } else if (from_news) {
    // Usenet's articles are not the list's to have: sent on they would
    // only come back as "no route" answers to their posters.
    std::string user, domain, site;
    InternetToUser(*mail.config, *mail.downlinks, message.from_address, &user, &domain);
    if (RouteOfDomain(*mail.config, *mail.downlinks, domain, &site) == kHostDestination) {
      mail.log('-', "[List] News from the Internet not forwarded to " + LogSafe(list.reply_to));
    } else {
      message.to_address = list.reply_to;
      finished = RouteMail(mail, message, origin, {.keep = true, .list_number = list_number});
    }
  }

  if (finished && !list.newsgroup.empty() && !from_news)
    MirrorIntoGroup(context, message, list, origin);
  return finished;
}

}  // namespace zk
