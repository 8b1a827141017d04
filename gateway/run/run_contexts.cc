/*
 * Fills the contexts that writers, routers, sources and robots work with from one GatewayRun,
 * mostly as pointers to its tables and callbacks that capture it by reference. The contexts nest:
 * the FTN writer's view is part of the mail view, which is part of the news view, and the source
 * contexts reach routing through callbacks. Contexts are cheap and short-lived; whatever must
 * last, such as the history, the id map, the totals and the article failures, stays in the run.
 * The functions at the end build a context and pass it to the lower layer's function of the same
 * name. The run must therefore outlive each context and each callback taken from it.
 */
#include "gateway/run/run_contexts.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/dates.h"
#include "common/dupe_history.h"
#include "common/files.h"
#include "common/id_map.h"
#include "common/text.h"
#include "common/traffic.h"
#include "gateway/robots/list_posts.h"
#include "gateway/robots/listserv.h"
#include "gateway/routing/function_actions.h"
#include "gateway/routing/mail_router.h"
#include "gateway/routing/recipient_lists.h"
#include "gateway/routing/reply_templates.h"
#include "gateway/run/news_batch_context.h"
#include "gateway/services/attach_files.h"
#include "gateway/services/external_programs.h"
#include "gateway/writers/jam_writer.h"

namespace zk {
namespace {

// The mail context is built anew for each message and dropped on return; effects last because it
// points into the run.
bool RouteRunMail(GatewayRun& run, GatewayMessage& message, Origin origin,
                  RouteMailOptions options) {
  MailContext context = MailContextOf(run);
  return RouteMail(context, message, origin, options);
}

// The caller chooses the part, the recipients and how they are read: the FTN sources pass fixed
// values for these, inbound files pass their own.
bool DistributeRunMail(GatewayRun& run, GatewayMessage& message, int part,
                       std::string_view recipients, RecipientMode mode, Origin origin,
                       std::vector<std::string>* undelivered) {
  MailContext context = MailContextOf(run);
  return DistributeMail(context, message, part, recipients, mode, origin, undelivered);
}

bool SendRunTemplateReply(GatewayRun& run, GatewayMessage& message, std::string_view template_name,
                          std::string_view subject, ReplyOptions options) {
  MailContext context = MailContextOf(run);
  return SendTemplateReply(context, message, template_name, subject, options);
}

// Fills the part that the inbound, JAM, netmail and packet contexts have in common; each builder
// passes its own context here before setting its other fields.
void SourceHooksOf(GatewayRun& run, SourceHooks* hooks) {
  ConnectRunServices(run, hooks);
  // A callback and not a pointer, so building a context does not yet open the history; the first
  // source that asks for it does.
  hooks->history = [&run] { return RunDupeHistory(run); };
  // Looks at the run's pointer directly: going through RunDupeHistory would open the history
  // merely to flush it.
  hooks->flush_history = [&run] {
    if (run.dupe_history) run.dupe_history->Flush();
  };
  hooks->jam_pool = &run.jam_pool;
}

// Adds the two mail callbacks for sources on the FTN side. Both mark the message's origin as FTN,
// and route also asks for the mailing lists to be checked.
void FtnMailHooksOf(GatewayRun& run, FtnMailHooks* hooks) {
  hooks->route = [&run](GatewayMessage& m) {
    return RouteRunMail(run, m, Origin::kFtn, {.check_lists = true});
  };
  hooks->distribute = [&run](GatewayMessage& m, std::vector<std::string>* undelivered) {
    // The part and the recipients are fixed here, so the caller supplies nothing but the message
    // and the list that receives undelivered names.
    return DistributeRunMail(run, m, 1, "", RecipientMode::kCc, Origin::kFtn, undelivered);
  };
}

// RouteArticle for articles from the FTN side (packets, local JAM bases):
// the Internet header lines are built with the organization given, and the
// mailing-list gateway is checked.  One router view serves every article.
std::function<bool(GatewayMessage&, std::string_view group, int group_number, int position,
                   CrosspostTable& crosspost, std::string_view site, std::string_view organization,
                   ArticleDestinations* done)>
FtnArticleRouterOf(GatewayRun& run) {
  // Held by a shared pointer because a std::function may be copied: the copies then use the same
  // router view, which lives until the last of them is gone.
  auto news = std::make_shared<NewsRouteContext>(NewsRouteContextOf(run));
  return [news](GatewayMessage& m, std::string_view group, int number, int position,
                CrosspostTable& crosspost, std::string_view site, std::string_view organization,
                ArticleDestinations* done) {
    return RouteArticle(*news, m, group, number, position, crosspost, site,
                        {.needs_header = true,
                         .organization = organization,
                         .check_list_gateway = true,
                         .done = done});
  };
}

// Counts one inbound news item for the site it came from (AddTraffic),
// with its header and body sizes.
std::function<void(std::string_view site, int32_t header_length, int32_t body_length)>
InboundNewsCounterOf(GatewayRun& run) {
  // The site name is turned into its code at each call, so a single callback serves articles from
  // different sites.
  return [&run](std::string_view site, int32_t header_length, int32_t body_length) {
    AddTraffic(run.config.get(), run.downlinks.get(), &run.totals, kTrafficIn, kTrafficNews,
               SiteCodeForName(*run.config, *run.downlinks, site), 1, header_length, body_length);
  };
}

}  // namespace

// The innermost view. The rescan flag is passed by address, so a request made by the writer is
// still there after the context is gone.
FtnWriterContext FtnWriterContextOf(GatewayRun& run) {
  FtnWriterContext c;
  c.config = run.config.get();
  c.downlinks = run.downlinks.get();
  ConnectRunServices(run, &c);
  c.mailer_rescan_needed = &run.mailer_rescan_needed;
  // Deferred like the history: the id map file is opened only when a writer first needs it.
  c.id_map = [&run] { return RunIdMap(run); };
  c.jam_pool = &run.jam_pool;
  return c;
}

// Embeds a complete FTN writer view, so mail routed to an FTN address can be written without going
// back to the run.
MailContext MailContextOf(GatewayRun& run) {
  MailContext c;
  c.config = run.config.get();
  c.downlinks = run.downlinks.get();
  c.functions = run.functions.get();
  c.lists = run.lists.get();
  c.totals = &run.totals;
  c.program_dir = run.program_dir;
  c.ftn = FtnWriterContextOf(run);
  ConnectRunServices(run, &c);
  c.post_to_list = [&run](GatewayMessage& message, int list, Origin origin,
                          std::string_view description, int64_t size, bool from_news) {
    // The news view must be built inside the callback. NewsRouteContextOf itself calls
    // MailContextOf, so building it while this context is being filled would recurse without end.
    NewsRouteContext context = NewsRouteContextOf(run);
    return PostToList(context, message, list, origin, description, size, from_news);
  };
  return c;
}

// Holds a whole mail view next to the news tables and batches, so an article can also end up as
// mail or in a mailing list.
NewsRouteContext NewsRouteContextOf(GatewayRun& run) {
  NewsRouteContext c;
  c.mail = MailContextOf(run);
  c.news = run.news.get();
  c.batches = MakeNewsBatchContext(run, run.program_screen());
  c.show_progress = [&run](std::string_view text) { run.ShowProgressLine(text); };
  // Builds a writer view for each posting; the JAM pool it points to belongs to the run and is
  // shared between postings.
  c.post_to_jam = [&run](GatewayMessage& m) {
    FtnWriterContext ftn = FtnWriterContextOf(run);
    return PostToJam(ftn, m, true);
  };
  // Created by the first news view and then shared, so failures noted through one view are known
  // to those built later in the run.
  if (!run.article_failures) run.article_failures = std::make_shared<ArticleFailures>();
  c.failures = run.article_failures;
  return c;
}

// For files from the Internet side. Unlike FtnArticleRouterOf, the article router here does not
// ask for header lines to be built and passes no organization.
InboundContext InboundContextOf(GatewayRun& run) {
  InboundContext c;
  SourceHooksOf(run, &c);
  c.config = run.config.get();
  c.downlinks = run.downlinks.get();
  c.message = run.message.get();
  c.distribute = [&run](GatewayMessage& m, int part, std::string_view recipients, Origin origin,
                        std::vector<std::string>* undelivered) {
    // Recipients come from the caller and are read as words, where the FTN callbacks use the Cc
    // mode with an empty list.
    return DistributeRunMail(run, m, part, recipients, RecipientMode::kWords, origin, undelivered);
  };
  c.news = run.news.get();
  // One router view for all the articles of the call.
  auto news = std::make_shared<NewsRouteContext>(NewsRouteContextOf(run));
  c.route_article = [news](GatewayMessage& m, std::string_view group, int number, int position,
                           CrosspostTable& crosspost, std::string_view site,
                           ArticleDestinations* done) {
    return RouteArticle(*news, m, group, number, position, crosspost, site,
                        {.check_list_gateway = true, .done = done});
  };
  c.count_news = InboundNewsCounterOf(run);
  // Hands the caller's limits on to the archiver; the packet scan's version passes default ones.
  c.run_archiver = [&run](const std::string& line, const ArchiverEntry& entry,
                          const ArchiverLimits& limits) {
    return run.RunArchiver(line, entry, limits);
  };
  c.record_dir = run.program_dir;
  return c;
}

// The force and debug switches are taken over when the context is built.
JamScanContext JamScanContextOf(GatewayRun& run) {
  JamScanContext c;
  SourceHooksOf(run, &c);
  FtnMailHooksOf(run, &c);
  c.config = run.config.get();
  c.downlinks = run.downlinks.get();
  c.news = run.news.get();
  c.message = run.message.get();
  c.force = run.switches.force;
  c.debug = run.switches.debug;
  c.route_article = FtnArticleRouterOf(run);
  // Local message bases have no sending site, so the traffic is booked on the local destination
  // instead of looking up a name.
  c.count_news = [&run](int32_t header_length, int32_t body_length) {
    AddTraffic(run.config.get(), run.downlinks.get(), &run.totals, kTrafficIn, kTrafficNews,
               kLocalDestination, 1, header_length, body_length);
  };
  c.record_dir = run.program_dir;
  return c;
}

// Needs no article router or news counter, since it handles mail; in their place it gets callbacks
// for attached files and pending bundles.
NetmailScanContext NetmailScanContextOf(GatewayRun& run) {
  NetmailScanContext c;
  SourceHooksOf(run, &c);
  FtnMailHooksOf(run, &c);
  c.config = run.config.get();
  c.downlinks = run.downlinks.get();
  c.message = run.message.get();
  c.netmail_switch = run.switches.netmail;
  // Records the bundle that a waiting attach message already announces in the downlink's output
  // slot. The shutdown reads this name and adds new packets to that bundle, so the netmail scan
  // has to come before the bundling. The name is copied because a string_view does not own its
  // text.
  c.set_pending_bundle = [&run](int downlink, std::string_view name) {
    run.output(downlink).name = std::string(name);
  };
  c.mailer_rescan_needed = &run.mailer_rescan_needed;
  c.release_attach_files = [&run](std::string_view list) { ReleaseAttachFiles(*run.config, list); };
  return c;
}

// Combines the FTN mail callbacks, the FTN article router and the per-site news counter, as a
// packet can hold both mail and news from a known sender.
PacketScanContext PacketScanContextOf(GatewayRun& run) {
  PacketScanContext c;
  SourceHooksOf(run, &c);
  FtnMailHooksOf(run, &c);
  c.config = run.config.get();
  c.downlinks = run.downlinks.get();
  c.news = run.news.get();
  c.message = run.message.get();
  c.run_archiver = [&run](const std::string& line, const ArchiverEntry& entry) {
    return run.RunArchiver(line, entry, {});
  };
  c.route_article = FtnArticleRouterOf(run);
  c.count_news = InboundNewsCounterOf(run);
  // Keeps the message's body in the reply, so the notice includes the text it is about.
  c.send_notice = [&run](GatewayMessage& m, std::string_view template_name,
                         std::string_view subject) {
    return SendRunTemplateReply(run, m, template_name, subject, {.keep_body = true});
  };
  c.mailer_rescan_needed = &run.mailer_rescan_needed;
  c.record_dir = run.program_dir;
  // With an empty program directory the result is the directory name alone, with no separator in
  // front of it; otherwise the name follows the program directory.
  c.split_dir = (run.program_dir.empty() ? std::string() : AddBackslash(run.program_dir)) +
                std::string(kSplitDirName);
  return c;
}

// Wraps a full inbound context, so all files tossed through it share one article router.
UucpTossContext UucpTossContextOf(GatewayRun& run) {
  UucpTossContext c;
  c.config = run.config.get();
  c.news_switch = run.switches.news;
  c.log = [&run](char level, std::string_view text) { run.Log(level, text); };
  c.check_abort = [&run] { return run.CheckAbort(); };
  c.inbound = InboundContextOf(run);
  return c;
}

// The flag is passed by address: the robot's context is dropped afterwards, but the run still
// learns that the newsgroups changed.
NewsfixContext NewsfixContextOf(GatewayRun& run) {
  NewsfixContext c;
  c.mail = MailContextOf(run);
  c.news = run.news.get();
  c.newsgroups_changed = &run.newsgroups_changed;
  return c;
}

// The object is stored in the run before it is opened, so a failed open is logged once and not
// tried again. The result is never null: after a failure the history still catches duplicates, but
// only those seen within this run.
DupeHistory* RunDupeHistory(GatewayRun& run) {
  if (!run.dupe_history) {
    run.dupe_history = std::make_shared<DupeHistory>();
    // Set before loading, so a usable age exists even when the settings cannot be read; the log
    // line then names the age in effect.
    int32_t days = kDefaultExpireDays;
    std::string problem;
    if (!LoadHistorySettings(run.program_dir, &days, &problem)) {
      run.log.Write('!', "[Prep] " + std::string(kHistorySettingsName) + " " + problem +
                             "; messages are remembered " + std::to_string(days) + " days");
    }
    DupeHistory& h = *run.dupe_history;
    // The age is passed in seconds: 30 days would be 30 * 86400 = 2592000.
    if (!h.Open(run.program_dir, NowSeconds(), days * 86400)) {
      run.log.Write('!', "[Prep] Cannot use the history " + h.path() +
                             ", duplicates are known only within this run");
    } else {
      if (h.torn()) run.log.Write('-', "[Prep] History " + h.path() + ": torn last entry ignored");
      if (h.dropped() > 0)
        run.log.Write('^',
                      "[Prep] History: " + std::to_string(h.dropped()) + " old entries dropped");
    }
  }
  return run.dupe_history.get();
}

// Works like RunDupeHistory, with one object for the whole run and no second attempt after a
// failed open. It uses the same expiry age, so both files forget a message after the same time.
IdMap* RunIdMap(GatewayRun& run) {
  if (!run.id_map) {
    run.id_map = std::make_shared<IdMap>();
    int32_t days = kDefaultExpireDays;
    // Passes no place for the problem text and ignores the result; RunDupeHistory is where
    // unreadable settings are logged.
    LoadHistorySettings(run.program_dir, &days, nullptr);
    if (!run.id_map->Open(run.program_dir, NowSeconds(), days * 86400))
      run.log.Write('!', "[Prep] Cannot use the id map " + run.id_map->path() +
                             ", replies to long Message-IDs are threaded only within this run");
    else if (run.id_map->torn())
      run.log.Write('-', "[Prep] Id map " + run.id_map->path() + ": torn last entry ignored");
  }
  return run.id_map.get();
}

// The call inside takes a context as its first argument and so selects the writer's overload, not
// this function again. The other functions below work the same way.
bool WriteFtnMessage(GatewayRun& run, GatewayMessage& message, int slot, uint32_t attributes,
                     bool attachments_done) {
  FtnWriterContext context = FtnWriterContextOf(run);
  return WriteFtnMessage(context, message, slot, attributes, attachments_done);
}

bool SendFileAttachNotice(GatewayRun& run, int downlink, std::string_view path) {
  FtnWriterContext context = FtnWriterContextOf(run);
  return SendFileAttachNotice(context, downlink, path);
}

// Results reach the run through the context's pointers and callbacks, such as the rescan flag and
// the pending bundle names, so nothing is copied back afterwards.
void ScanNetmail(GatewayRun& run) {
  NetmailScanContext context = NetmailScanContextOf(run);
  ScanNetmail(context);
}

bool ScanPackets(GatewayRun& run) {
  PacketScanContext context = PacketScanContextOf(run);
  return ScanPackets(context);
}

// One context covers the whole call, so the articles of a site's spool go through a single router
// view.
void TossUucpSpool(GatewayRun& run, std::string_view site) {
  UucpTossContext context = UucpTossContextOf(run);
  TossUucpSpool(context, site);
}

void ScanJamNewsAreas(GatewayRun& run) {
  JamScanContext context = JamScanContextOf(run);
  ScanJamNewsAreas(context);
}

// Each call builds its own context and router view; the JAM pool, the history and the article
// failures live in the run and carry over from area to area.
int32_t ScanJamArea(GatewayRun& run, std::string_view base_path, std::string_view domain,
                    std::string_view group_name, int group_index) {
  JamScanContext context = JamScanContextOf(run);
  return ScanJamArea(context, base_path, domain, group_name, group_index);
}

void RunNewsfix(GatewayRun& run) {
  NewsfixContext context = NewsfixContextOf(run);
  RunNewsfix(context);
}

// A mail context is enough here: its post_to_list callback builds the news view when a posting
// needs one.
void RunListserv(GatewayRun& run) {
  MailContext context = MailContextOf(run);
  RunListserv(context);
}

int RunDelayApplications(GatewayRun& run) {
  MailContext context = MailContextOf(run);
  return RunDelayApplications(context);
}

}  // namespace zk
