// The news router: one article in one newsgroup goes to every destination
// the newsgroup table links to that group: its local JAM base, the UUCP
// host's rnews batch, and each linked downlink (by packet for FTN links,
// by rnews batch for UUCP links).  Never back to the system it came from,
// and a cross-posted article only once into each rnews batch.
#ifndef ZK_GATEWAY_ROUTING_NEWS_ROUTER_H_
#define ZK_GATEWAY_ROUTING_NEWS_ROUTER_H_

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_set>

#include "common/downlinks.h"
#include "common/newsgroups.h"
#include "gateway/message/gateway_message.h"
#include "gateway/routing/mail_context.h"
#include "gateway/writers/jam_writer.h"
#include "gateway/writers/news_batch.h"

namespace zk {

// One byte per destination slot 0..100 (0 the host, i downlink i): set once
// the article went into that destination's rnews batch.  The caller keeps
// it across the groups of one article.
using CrosspostTable = std::array<uint8_t, kMaxDownlinks + 1>;

// The destinations of one article in one group, by number: 0 the host's
// rnews batch, i downlink i, kArticleOwnSite the global news packet (the
// gateway's own FTN site), kArticleLocalBase the group's local JAM base.
inline constexpr int kArticleHost = 0;
inline constexpr int kArticleOwnSite = kMaxDownlinks + 1;
inline constexpr int kArticleLocalBase = kMaxDownlinks + 2;
using ArticleDestinations = std::bitset<128>;

// The destinations whose writer failed in this run: not tried again for
// later articles of the run (a locked base would cost seconds for each).
// Local bases are told apart by their path.
struct ArticleFailures {
  ArticleDestinations links;
  std::unordered_set<std::string> local_bases;
};

// What the router needs of the run.  NewsRouteContextOf (run_contexts.h) fills it
// from the GatewayRun; tests give their own.
struct NewsRouteContext {
  MailContext mail;  // tables, log, counters and the FTN writer
  const NewsGroupTable* news = nullptr;
  NewsBatchContext batches;
  // The status line.
  std::function<void(std::string_view text)> show_progress;
  // PostToJam as news; false when the base cannot be used.
  std::function<bool(GatewayMessage&)> post_to_jam;
  // Shared by every router view of the run; none: nothing is remembered.
  std::shared_ptr<ArticleFailures> failures;
};

// How RouteArticle treats one article; see there.
struct ArticleOptions {
  bool needs_header = false;
  std::string_view organization = {};
  bool check_list_gateway = false;
  ArticleDestinations* done = nullptr;
};

// Routes the article in `group` (its number in the table, its position in
// the article's group list from 1), as `options` say.  With `needs_header` (an article from
// the FTN side) the Usenet header lines are built first, with
// `organization` when it is not empty.  With NoDirectNews set, news only
// passes between the host and the gateway's own FTN site (the global news
// packet).  The message is restored after every destination and at the
// end.  A destination whose writer fails is logged and not served; the
// others still are, and it is not tried again in this run.
//
// `done` (may be null) holds the destinations an earlier run served with
// this article in this group: they are skipped (not counted again; an
// rnews one still marks the crosspost table).  The destinations served
// now are added to it.  True when every destination the article is due
// to has it; false when a destination failed, now or earlier in the run,
// so that the caller keeps its input for the next run.
//
// With `check_list_gateway`, a group stored locally that a mailing list
// mirrors (its Newsgroup) hands the article to that list as mail from the
// FTN side without its header (mail_context.h post_to_list), after the
// destinations above; the list's result does not change the one here.
bool RouteArticle(NewsRouteContext& context, GatewayMessage& message, std::string_view group,
                  int group_number, int position, CrosspostTable& crosspost,
                  std::string_view source_site, ArticleOptions options = {});

}  // namespace zk

#endif  // ZK_GATEWAY_ROUTING_NEWS_ROUTER_H_
