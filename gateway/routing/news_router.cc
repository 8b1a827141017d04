#include "gateway/routing/news_router.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/bits.h"
#include "common/dates.h"
#include "common/fatal.h"
#include "common/jam_base.h"
#include "common/maillists.h"
#include "common/text.h"
#include "common/traffic.h"
#include "gateway/message/address_conversion.h"
#include "gateway/message/charset_conversion.h"
#include "gateway/routing/mail_router.h"
#include "gateway/writers/ftn_writer.h"
#include "gateway/writers/loop_checks.h"

namespace zk {

namespace {

constexpr std::string_view kEchoPrefix = "fido%news!";
constexpr int kLinkNetmail = 1;
constexpr int kLinkUucp = 2;
// The traffic link of a delivery that is not counted.
constexpr int kNotCounted = INT32_MIN;

void AppendHeader(NewsRouteContext& context, GatewayMessage& message, const std::string& group,
                  std::string_view organization) {
  const GatewayConfig& config = *context.mail.config;
  std::string user, domain;
  InternetToUser(config, *context.mail.downlinks, message.from_address, &user, &domain);
  const std::string& primary = config.identity.domains[0];
  TextBuffer& h = message.header_buffer;
  h.Append("Path: " + primary + "\n");
  h.Append("From: " + message.from_address.str() + " (" + ProperCase(user) + ")\n");
  h.Append("Date: " + RfcDateFromFtn(message.date, config.time_zone, NowSeconds()) + "\n");
  h.Append("Subject: " + message.subject.str() + "\n");
  // The same message gated elsewhere gets the same id; one without a
  // MSGID gets one of this gateway's.
  InternetIds ids = InternetIdsOf(message.ftn_ids, IdMapOf(context.mail.ftn));
  if (ids.message_id.empty())
    ids.message_id = "<" + NumToText(NowSeconds(), 10) +
                     LowerCase(HexText(static_cast<uint32_t>(config.serial_number), 8)) + "@" +
                     primary + ">";
  h.Append("Message-ID: " + ids.message_id + "\n");
  if (!ids.parent_id.empty()) h.Append("References: " + ids.parent_id + "\n");
  h.Append("Newsgroups: " + group + "\n");
  if (!organization.empty()) h.Append("Organization: " + std::string(organization) + "\n");
}

bool ToPacket(NewsRouteContext& context, GatewayMessage& message, const std::string& group,
              const std::string& address, int slot, const std::vector<NetNode>& targets = {}) {
  message.echo_trail.targets = targets;
  message.site_text = group;
  message.from_name = message.from_address;
  message.to_name = std::string(kEchoPrefix) + group;
  message.to_address = address;
  message.from_address = context.mail.config->gateway_address;
  return WriteFtnMessage(context.mail.ftn, message, slot, 0, false);
}

// `from_ftn`: the article's text is in an FTN charset, which Usenet
// readers get as UTF-8 with its labels (the source link's charset when
// the article names none).
bool ToBatch(NewsRouteContext& context, GatewayMessage& message, const std::string& group,
             const std::string& site, int destination, bool from_ftn = false,
             std::string_view source = {}) {
  if (from_ftn) LabelForInternet(message, CurrentCharsetSettings(), source, false);
  message.to_address = group;
  message.site_text = site;
  return AddArticleToNewsBatch(context.batches, message, destination);
}

// The copy of the message one RouteArticle keeps, taken from a store
// that keeps its storage from article to article: a copy for each call
// in progress, so a call within a call has one of its own.
class SavedCopy {
 public:
  SavedCopy() : depth_(Depth()++) {
    auto& store = Store();
    if (store.size() <= depth_) store.push_back(std::make_unique<SavedMessage>());
  }
  ~SavedCopy() { --Depth(); }
  SavedCopy(const SavedCopy&) = delete;
  SavedCopy& operator=(const SavedCopy&) = delete;
  SavedMessage& get() const { return *Store()[depth_]; }

 private:
  static size_t& Depth() {
    thread_local size_t depth = 0;
    return depth;
  }
  static std::vector<std::unique_ptr<SavedMessage>>& Store() {
    thread_local std::vector<std::unique_ptr<SavedMessage>> store;
    return store;
  }
  size_t depth_;
};

}  // namespace

bool RouteArticle(NewsRouteContext& context, GatewayMessage& message, std::string_view group_name,
                  int group_number, int position, CrosspostTable& crosspost,
                  std::string_view source_site, ArticleOptions options) {
  (void)position;
  const bool needs_header = options.needs_header;
  const std::string_view organization = options.organization;
  const bool check_list_gateway = options.check_list_gateway;
  ArticleDestinations* const done = options.done;
  // JAM bases the writer holds locked are let go now and then, whatever
  // the articles are for.
  if (context.mail.ftn.jam_pool != nullptr) context.mail.ftn.jam_pool->LetLocksGoWhenDue();
  GatewayConfig& config = *context.mail.config;
  DownlinkTable& downlinks = *context.mail.downlinks;
  std::string group = LowerCase(group_name);
  AdvanceSerial(config);
  if (context.show_progress) context.show_progress("Posting " + group);
  if (needs_header) AppendHeader(context, message, group, organization);

  ArticleDestinations none;
  ArticleDestinations& served = done != nullptr ? *done : none;
  ArticleFailures* failures = context.failures.get();
  bool complete = true;

  SavedCopy copy;
  SavedMessage& saved = copy.get();
  saved.Save(message);
  // Whether destination `number` (at `where`) is to be written now: not
  // when an earlier run served it, nor when its writer already failed in
  // this run.
  auto due = [&](int number, const std::string& where) {
    if (served.test(number)) return false;
    bool failed_before = failures != nullptr &&
                         (number == kArticleLocalBase ? failures->local_bases.count(where) != 0
                                                      : failures->links.test(number));
    if (failed_before) {
      complete = false;
      context.mail.log('^', "[News] " + group + " not tried for " + where + " (failed before)");
      return false;
    }
    return true;
  };
  const int32_t header_length = message.header_length();
  const int32_t body_length = message.body_length();
  // The writer's result for destination `number`, counted under `link`
  // once it is served: a destination that failed is served, and counted,
  // in a later run.
  auto result = [&](int number, int link, const std::string& where, bool ok) {
    if (ok) {
      served.set(number);
      if (link != kNotCounted)
        AddTraffic(&config, &downlinks, context.mail.totals, kTrafficOut, kTrafficNews, link, 1,
                   header_length, body_length);
    } else {
      complete = false;
      context.mail.log('!', "[News] " + group + " not delivered to " + where);
      if (failures != nullptr) {
        if (number == kArticleLocalBase)
          failures->local_bases.insert(where);
        else
          failures->links.set(number);
      }
    }
    saved.Restore(message);
  };

  if (config.no_direct_news) {
    if (source_site != config.uucp_host_name) {
      if (crosspost[0] == 0) {
        crosspost[0] = 1;
        if (due(kArticleHost, config.uucp_host_name))
          result(kArticleHost, kNotCounted, config.uucp_host_name,
                 ToBatch(context, message, group, config.uucp_host_name, 0, needs_header,
                         source_site));
      }
    } else if (due(kArticleOwnSite, config.site_addresses[0])) {
      result(kArticleOwnSite, kNotCounted, config.site_addresses[0],
             ToPacket(context, message, group, config.site_addresses[0], 0));
    }
    saved.Restore(message);
    return complete;
  }

  bool known = group_number >= 1 && group_number <= static_cast<int>(context.news->groups.size());
  const DownlinkSet links = known ? context.news->group(group_number).links : DownlinkSet{};

  // The group's local JAM base.
  if (TestBit(kLinkLocalBit, links)) {
    std::string path = GroupStoragePath(*context.news, group_number);
    if (!path.empty() && path != source_site && due(kArticleLocalBase, path)) {
      message.to_address = group;
      message.from_name = message.from_address;
      message.to_name = "All";
      message.site_text = path;
      result(kArticleLocalBase, kLocalDestination, path, context.post_to_jam(message));
    }
  }
  // An rnews batch takes a cut article whole at its last part: the parts
  // before it are neither written nor counted there.
  bool whole = !message.oversized || message.last_part;
  // The host.
  if (whole && TestBit(kLinkHostBit, links) && config.uucp_host_name != source_site &&
      crosspost[0] == 0) {
    crosspost[0] = 1;
    if (due(kArticleHost, config.uucp_host_name)) {
      result(kArticleHost, kHostDestination, config.uucp_host_name,
             ToBatch(context, message, group, config.uucp_host_name, 0, needs_header, source_site));
    }
  }
  // The FTN downlinks that get the article by packet: each copy names
  // them all in its SEEN-BY, so that none of them passes it to another.
  // A downlink that the trail shows to have it already gets nothing.
  std::vector<NetNode> targets;
  auto has_it = [&](const DownlinkRecord& d) {
    NetNode n = 0;
    return message.echo_trail.present && NetNodeOf(d.identity.link_address, &n) &&
           (TrailHolds(message.echo_trail.seen_by, n) || TrailHolds(message.echo_trail.path, n));
  };
  for (int i = 1; i <= downlinks.count; ++i) {
    const DownlinkRecord& d = downlinks[i];
    NetNode n = 0;
    if (TestBit(i, links) && !d.passive() && d.identity.link_format == kLinkNetmail &&
        d.compression != 0 && d.identity.link_address != source_site && !has_it(d) &&
        NetNodeOf(d.identity.link_address, &n))
      targets.push_back(n);
  }
  // The downlinks, in table order.
  for (int i = 1; i <= downlinks.count; ++i) {
    const DownlinkRecord& d = downlinks[i];
    int format = d.identity.link_format;
    if (!TestBit(i, links) || d.passive() || (format != kLinkNetmail && format != kLinkUucp))
      continue;
    const std::string& address = d.identity.link_address;
    if (address == source_site) continue;
    if (format == kLinkNetmail) {
      // An uncompressed netmail link takes no news.
      if (d.compression == 0) continue;
      if (has_it(d)) {
        context.mail.log('^',
                         "[News] " + group + " not sent to " + address + ": its SEEN-BY has it");
        continue;
      }
      if (!due(i, address)) continue;
      result(i, i, address, ToPacket(context, message, group, address, i, targets));
    } else {
      if (!whole || crosspost[i] != 0) continue;
      crosspost[i] = 1;
      if (!due(i, address)) continue;
      result(i, i, address,
             ToBatch(context, message, group, address, i, needs_header, source_site));
    }
  }
  // A mailing list that mirrors the group gets the article as list mail
  // (the last such list in MAILLIST.ZK order).
  const MailingListTable* lists = context.mail.lists;
  if (check_list_gateway && TestBit(kLinkLocalBit, links) && !group.empty() && lists != nullptr &&
      context.mail.post_to_list) {
    int list_number = 0;
    for (int i = 0; i < lists->count; ++i) {
      if (LowerCase(lists->lists[i].newsgroup) == group) list_number = i + 1;
    }
    if (list_number > 0) {
      message.header_buffer.Clear();
      std::string description = "news:" + group + " \xAF " + lists->lists[list_number - 1].trigger;
      context.mail.post_to_list(message, list_number, Origin::kFtn, description,
                                message.body_length(), true);
      saved.Restore(message);
    }
  }
  if (context.mail.show_counters) context.mail.show_counters();
  return complete;
}

}  // namespace zk
