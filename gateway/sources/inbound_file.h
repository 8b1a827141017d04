// The reader of one inbound Internet file from the UUCP spool: an rmail
// data file holds one RFC 822 message for the recipients of its job; a
// news data file one article or an rnews batch, perhaps compressed; a bag
// file a batch of mail entries.  The header lines the gateway needs are
// parsed, a body too long for FTN is cut into parts of at most 60000
// bytes, and every part goes to the recipient-list delivery (mail) or to
// the news router once per known group (news).  A cut message keeps its
// place in the source file, so the UUCP writers can forward it whole from
// there.
#ifndef ZK_GATEWAY_SOURCES_INBOUND_FILE_H_
#define ZK_GATEWAY_SOURCES_INBOUND_FILE_H_

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/config.h"
#include "common/downlinks.h"
#include "common/newsgroups.h"
#include "gateway/message/gateway_message.h"
#include "gateway/routing/mail_router.h"
#include "gateway/routing/news_router.h"
#include "gateway/routing/recipient_lists.h"
#include "gateway/services/external_programs.h"
#include "gateway/sources/source_hooks.h"

namespace zk {

// Header lines are kept while the header is shorter than this.
inline constexpr size_t kMaxInboundHeader = 30000;
// A header line is cut to this many characters.
inline constexpr size_t kMaxInboundHeaderLine = 250;
// A part is closed once its body has reached this size.
inline constexpr size_t kMaxInboundPart = 60000;

enum class InboundMode { kMail, kNews };

// What the reader needs of the run.  InboundContextOf (run_contexts.h) fills it
// from the GatewayRun; tests give their own.
struct InboundContext : SourceHooks {
  const GatewayConfig* config = nullptr;
  const DownlinkTable* downlinks = nullptr;
  GatewayMessage* message = nullptr;  // the message in flight
  // DistributeMail in the blank-separated mode: the message, its part
  // number, the recipient text and the origin; the recipients it could
  // not finish go to the vector.
  std::function<bool(GatewayMessage&, int part, std::string_view recipients, Origin origin,
                     std::vector<std::string>* undelivered)>
      distribute;

  // News.
  const NewsGroupTable* news = nullptr;
  // RouteArticle: the article in one of its groups (name, number in the
  // table, position in the article's list from 1), the article's crosspost
  // table and the site it came from; its header lines are in the message.
  std::function<bool(GatewayMessage&, std::string_view group, int group_number, int position,
                     CrosspostTable& crosspost, std::string_view site, ArticleDestinations* done)>
      route_article;
  // One inbound news item for the site (AddTraffic), with the sizes.
  std::function<void(std::string_view site, int32_t header_length, int32_t body_length)> count_news;
  // RunArchiver with the entry's options and the limits, the run's screen
  // and log.
  std::function<int(const std::string& command_line, const ArchiverEntry& entry,
                    const ArchiverLimits& limits)>
      run_archiver;
  // Where the delivery records of news bundles and bags are kept ("" the
  // current directory): what each message of a kept file already reached.
  std::string record_dir;
};

// Reads the file at `path`, received from UUCP system `site`, and delivers
// what it holds.  Mail mode: one message for `recipients`; lines are read
// as they come (CR, LF or CR LF), so a body line "#! r..." is text like any
// other.  News mode (news bundles and bag files, "*.BAG"): a bundle
// compressed by gzip or compress is unpacked first, in place of the data
// file (news_unpack.h); a file starting with "#!" is a batch of entries,
// each begun by a line "#! rnews N" (an article) or "#! rmail RECIPIENT"
// (mail for that recipient, delivered without error notices when it comes
// in a bag).  An entry whose count N fits (the byte at N is the next "#! "
// line or the end of the file) is exactly those N bytes, whatever lines
// they hold; any other entry ends at the next line that starts with
// "#! r".  Each part of an article goes to route_article once per group
// that NEWSLIST.ZK knows by the name the article gives.  Every message
// keeps its place in the file (the region fields), so that what goes on
// to UUCP systems is copied from there as it came.
//
// News mode keeps a delivery record of the file (delivery_record.h): each
// part of each entry is a unit, finished once it reached every destination
// (mail: once the router finished it).  A file with a unit not finished
// is kept, and the next run serves only what is still missing; a run
// killed half-way posts nothing twice either.  Once the file is removed,
// RemoveInboundRecord removes its record.
//
// True when the file has been dealt with and may be removed, apart from
// the recipients added to `undelivered` (when given, mail mode only),
// which the router could not finish for some part: those still need the
// file.  False, and the file is as it came, when it is not a plain file
// (a symbolic link, say), cannot be opened or read, names no recipient
// (mail mode), or could not be unpacked or is of a kind the gateway
// cannot read (another compression, binary data); and in news mode when
// NEWSLIST.ZK cannot be read while there are groups.  Each of these but
// a missing file gets a line at "!" naming the file.
bool TossInboundFile(InboundContext& context, std::string_view path, std::string_view site,
                     InboundMode mode, std::string_view recipients,
                     std::vector<std::string>* undelivered);

// The record of a news file TossInboundFile finished, to be removed once
// the file is gone: call before removing the file (its name on disk is
// looked up), remove the file, then delete the returned path.
std::string InboundRecordPath(const InboundContext& context, std::string_view path);

}  // namespace zk

#endif  // ZK_GATEWAY_SOURCES_INBOUND_FILE_H_
