// The packet scan: the FTN traffic connected FTN systems send to the
// gateway in type 2 packets.  ARCmail bundles in ArcmailInbound are
// unpacked first; then every *.PKT there whose header is addressed to the
// gateway is read message by message.  Netmail goes to the mail router as
// in the netmail scan, echomail ("AREA:" first line) to the news router for
// the newsgroup of that name; systems the gateway does not know get a
// notice instead.
//
//   packet         := header[58] { packed message } 00 00
//   packed message := fixed[34] to-name NUL from-name NUL subject NUL
//                     text NUL
#ifndef ZK_GATEWAY_SOURCES_PACKET_SCAN_H_
#define ZK_GATEWAY_SOURCES_PACKET_SCAN_H_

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
#include "gateway/message/gateway_message.h"
#include "gateway/routing/mail_router.h"
#include "gateway/routing/news_router.h"
#include "gateway/routing/recipient_lists.h"
#include "gateway/routing/reply_templates.h"
#include "gateway/services/external_programs.h"
#include "gateway/sources/source_hooks.h"
#include "gateway/sources/split_parts.h"

namespace zk {

// Message text is read in blocks of this size, and appended to the body
// while the body is shorter than kMaxPacketBody (so a kept text is at most
// kMaxPacketBody + kPacketTextBlock - 1 bytes); the rest is skipped.
inline constexpr size_t kPacketTextBlock = 1024;
inline constexpr size_t kMaxPacketBody = 60000;
// Characters kept of a name, the subject and the area tag line.
inline constexpr size_t kMaxPackedField = 80;
// Characters kept of the date text.
inline constexpr size_t kMaxPackedDate = 20;

// Notices for messages from systems the gateway does not know.
inline constexpr std::string_view kNoNewsTemplate = "NONEWS.MSG";

// What the scan needs of the run.  PacketScanContextOf (run_contexts.h) fills it
// from the GatewayRun; tests give their own.
struct PacketScanContext : SourceHooks, FtnMailHooks {
  const GatewayConfig* config = nullptr;
  const DownlinkTable* downlinks = nullptr;
  const NewsGroupTable* news = nullptr;  // null: every group is unknown
  GatewayMessage* message = nullptr;     // the message in flight
  // RunArchiver with the entry's options; the current directory is
  // ArcmailInbound while it runs.
  std::function<int(const std::string& command_line, const ArchiverEntry& entry)> run_archiver;
  // RouteArticle for an article from the FTN side: the group (lower-case
  // name, number in the table, position 1), the crosspost table, the
  // sending site (its FTN address text) and the organization (the origin
  // line's text); the Internet header lines are built and the
  // mailing-list gateway is checked.
  std::function<bool(GatewayMessage&, std::string_view group, int group_number, int position,
                     CrosspostTable& crosspost, std::string_view site,
                     std::string_view organization, ArticleDestinations* done)>
      route_article;
  // One inbound news item for the site (AddTraffic), with the sizes.
  std::function<void(std::string_view site, int32_t header_length, int32_t body_length)> count_news;
  // SendTemplateReply from mailer-daemon with the received body: the
  // notice template and the subject.
  std::function<bool(GatewayMessage&, std::string_view template_name, std::string_view subject)>
      send_notice;
  // Set when an undelivered netmail was written into NetmailDir.
  bool* mailer_rescan_needed = nullptr;
  // Where the delivery records of packets are kept ("" the current
  // directory): what each message of a kept packet already reached.
  std::string record_dir;
  // Where the parts of split echomail wait for the rest of their set
  // (split_parts.h); empty: parts are gated as they come.
  std::string split_dir;
};

// Unpacks the ARCmail bundles of ArcmailInbound (not with NoDirectNews),
// then reads its packets.  Always true.
//
//  - Bundles: see UnpackArcmailBundles (arcmail_unpack.h).
//  - Packets: only regular files directly in ArcmailInbound (no symbolic
//    links) of at most 2 GiB whose header is addressed to GatewayAddress.
//    A packet from a downlink with a Password must carry it
//    (case-insensitive); one that does not, and one whose messages are
//    damaged, is renamed to ".bad" (never replacing a file) and logged at
//    "!".
//  - A message speaks for a known system only when its origin is the
//    packet's origin or a point of it: the password vouches for the packet
//    header alone.  Any other message is logged and answered as from an
//    unknown site, the notice going to the packet's origin.
//  - A netmail the router did not finish, or the recipients a carbon-copy
//    distribution left, is written into NetmailDir as a stored message
//    (N.msg) with the text as it came, so the netmail scan of the next run
//    routes it.  A packet is deleted after its last message unless such a
//    message could not be written, an echomail did not reach every
//    destination of its group, or the packet could not be read whole:
//    then it stays, and its delivery record (see delivery_record.h) lets
//    the next run serve only what is still missing, so no message is
//    handed on twice.
bool ScanPackets(PacketScanContext& context);

}  // namespace zk

#endif  // ZK_GATEWAY_SOURCES_PACKET_SCAN_H_
