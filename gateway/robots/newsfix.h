// The newsgroup robot: mail to the NewsfixName user at one of the
// gateway's domains, saved by the mail router as WorkDir/*.^NF, lets a
// downlink connect and disconnect newsgroups, list them, pause and resume
// its feed and ask for its traffic.  The request is authorised by the
// downlink's password as its subject; anyone may ask for the
// instructions.  Link and Passive changes are made in memory and written
// by the shutdown (NEWS.ZK when a link changed, DOWNLINK.ZK always).
#ifndef ZK_GATEWAY_ROBOTS_NEWSFIX_H_
#define ZK_GATEWAY_ROBOTS_NEWSFIX_H_

#include <cstddef>
#include <string_view>

#include "common/newsgroups.h"
#include "common/traffic.h"
#include "gateway/routing/mail_context.h"

namespace zk {

inline constexpr std::string_view kNewsfixHelpTemplate = "NFHELP.MSG";
inline constexpr std::string_view kNewsfixRefusedTemplate = "NFERROR.MSG";
inline constexpr std::string_view kNewsfixTrafficTemplate = "NFTRAF.MSG";
// Groups the host can provide, one name a line.
inline constexpr std::string_view kHostGroupsFile = "NEWSLIST.TXT";
// Requests for such groups, for the sysop.
inline constexpr std::string_view kGroupRequestsFile = "NEWSLIST.REQ";
// An answer body above this many bytes is sent and the next one begun.
inline constexpr size_t kMaxNewsfixAnswer = 10000;

struct NewsfixContext {
  MailContext mail;  // tables, log and the way answers leave
  NewsGroupTable* news = nullptr;
  // Set when a link of a group changed: the shutdown writes NEWS.ZK.
  bool* newsgroups_changed = nullptr;
};

// Processes every WorkDir/*.^NF file and deletes it.  A request from an
// automatic sender is deleted unanswered; a downlink without a password
// is never authorised.
void RunNewsfix(NewsfixContext& context);

// True when a line of the file, trimmed and in lower case, equals `text`
// (trimmed, lower case); `missing` when the file cannot be opened.
bool FileHasLine(std::string_view text, std::string_view file_name, bool missing);

// The traffic counters of a link: a downlink's own, the local category
// for kLocalDestination, zeros for any other code.
TrafficBlock LinkTraffic(const GatewayConfig& config, const DownlinkTable& downlinks, int link);

}  // namespace zk

#endif  // ZK_GATEWAY_ROBOTS_NEWSFIX_H_
