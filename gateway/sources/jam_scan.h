// The JAM scans: local users write news articles and e-mail into JAM
// message bases of the BBS.  The news scan walks every newsgroup stored
// locally and posts the new local articles of its base through the news
// router; the e-mail scan reads the base of every Jam link and routes the
// new local messages as mail.  Each base remembers how far the gateway got
// in a ".jlr" record under the CRC of the area's domain (the high-water
// mark), and every message taken is marked sent.
#ifndef ZK_GATEWAY_SOURCES_JAM_SCAN_H_
#define ZK_GATEWAY_SOURCES_JAM_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/config.h"
#include "common/downlinks.h"
#include "common/newsgroups.h"
#include "common/traffic.h"
#include "gateway/message/gateway_message.h"
#include "gateway/routing/mail_router.h"
#include "gateway/routing/news_router.h"
#include "gateway/routing/recipient_lists.h"
#include "gateway/sources/source_hooks.h"

namespace zk {

// Subfield bytes read per header; the rest of a longer block is skipped.
inline constexpr size_t kJamScanSubfieldBuffer = 2998;
// Text bytes read per message.
inline constexpr size_t kMaxJamScanBody = 60000;

// What the scans need of the run.  JamScanContextOf (run_contexts.h) fills it
// from the GatewayRun; tests give their own.
struct JamScanContext : SourceHooks, FtnMailHooks {
  GatewayConfig* config = nullptr;
  const DownlinkTable* downlinks = nullptr;
  const NewsGroupTable* news = nullptr;  // null: no group is stored locally
  GatewayMessage* message = nullptr;     // the message in flight
  bool force = false;                    // /FORCE: high-water marks ignored
  bool debug = false;                    // /DEBUG: pointer values logged
  // RouteArticle for a local article: the group (name, number in the
  // table, position 1), the crosspost table, the base path as the sending
  // site and the organization (the origin line's text); the Internet
  // header lines are built and the mailing-list gateway is checked.
  std::function<bool(GatewayMessage&, std::string_view group, int group_number, int position,
                     CrosspostTable& crosspost, std::string_view site,
                     std::string_view organization, ArticleDestinations* done)>
      route_article;
  // One inbound news item for the local destination (AddTraffic) with the
  // header and body lengths.
  std::function<void(int32_t header_length, int32_t body_length)> count_news;
  // Where the delivery records of the bases are kept ("" the current
  // directory): what an article that missed a destination already reached.
  std::string record_dir;
};

// Scans the base of every newsgroup stored locally (NEWSLIST.ZK in the
// current directory, with the paths of the newsgroup table) under the
// primary domain.  Nothing with NoDirectNews.
void ScanJamNewsAreas(JamScanContext& context);

// Scans one base for new local messages and returns how many it took.  A
// non-empty group_name selects news mode (articles of that group, number
// group_index); otherwise they are mail.  A mail the router refused, and
// a message whose text cannot be read whole (a BBS still writing it, a
// read error), is left unmarked and the high-water mark stays below it,
// so the next run offers it again.  A damaged header (no "JAM" signature,
// subfields past the end of ".jhr") is skipped with a "!" line and the
// scan goes on at the next header the index knows of; a message whose
// subfields overrun their block is skipped the same way.  Enclosed files
// named by a mail are kept only when they lie inside the netmail, inbound
// or attach directory.
int32_t ScanJamArea(JamScanContext& context, std::string_view base_path, std::string_view domain,
                    std::string_view group_name, int group_index);

}  // namespace zk

#endif  // ZK_GATEWAY_SOURCES_JAM_SCAN_H_
