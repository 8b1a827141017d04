// The real mail and news routers over the tables of a MailTestSetup, for
// the targets whose input becomes mail or articles: the jobs, packets,
// batches, JAM bases and replies they write land in the setup's
// directory, which is emptied between inputs (test code only).
//
// Groups: 1 alt.test, 2 comp.a, 3 comp.b, 4 zelkora.general, each linked
// to downlinks 1 to 3, the host and the local JAM base jam/ZK<n>.
#ifndef ZK_TESTS_FUZZ_FUZZ_ROUTER_H_
#define ZK_TESTS_FUZZ_FUZZ_ROUTER_H_

#include <string>
#include <string_view>
#include <vector>

#include "common/bits.h"
#include "common/files.h"
#include "common/jam_base.h"
#include "common/newsgroups.h"
#include "gateway/routing/mail_router.h"
#include "gateway/routing/mail_test_setup.h"
#include "gateway/routing/news_router.h"
#include "gateway/routing/recipient_lists.h"
#include "gateway/routing/reply_templates.h"
#include "gateway/writers/jam_writer.h"
#include "tests/fuzz/fuzz_support.h"

namespace zk::fuzz {

class FuzzRouters {
 public:
  FuzzRouters() {
    MakePath(s.dir.File("jam"));
    news.directories.resize(1);
    news.directories[0].path = s.dir.File("jam") + "/";
    for (const char* name : {"alt.test", "comp.a", "comp.b", "zelkora.general"}) {
      NewsGroup g;
      g.name_crc = NameCrc(name);
      g.record.file_name = "ZK" + std::to_string(news.groups.size() + 1);
      g.record.path_index = 1;
      for (int bit : {1, 2, 3, kLinkHostBit, kLinkLocalBit}) SetBit(bit, g.links, true);
      news.groups.push_back(g);
      NewsAreaRecord area;
      area.name = name;
      areas.push_back(area);
    }
    n.mail = s.context;
    n.news = &news;
    n.batches.config = &s.config();
    n.batches.downlinks = s.downlinks.get();
    n.batches.output = [this](int slot) -> DestinationOutput& { return s.output(slot); };
    n.batches.log = s.context.log;
    n.post_to_jam = [this](GatewayMessage& m) { return PostToJam(s.context.ftn, m, true); };
  }

  // Forgets what the last input left: its files, log lines and outputs.
  void Reset() {
    s.jam_pool.Release();
    // Nothing an input names may land beside the gateway directory.
    if (!sandbox_.HoldsOnly(s.dir.path())) abort();
    for (DestinationOutput& o : s.outputs) {
      o.file.Close();
      o.name.clear();
      o.value = 0;
      o.state = kOutputClosed;
    }
    ClearFiles(s.dir.path());
    s.log_lines.clear();
    s.info_lines.clear();
    n.failures.reset();
    // The news reader knows groups by these names.
    if (!SaveNewsList(areas)) abort();
  }

  bool Route(GatewayMessage& m) {
    return RouteMail(s.context, m, Origin::kFtn, {.check_lists = true});
  }
  bool Distribute(GatewayMessage& m, int part, std::string_view recipients, RecipientMode mode,
                  Origin origin, std::vector<std::string>* undelivered) {
    return DistributeMail(s.context, m, part, recipients, mode, origin, undelivered);
  }
  bool Notice(GatewayMessage& m, std::string_view name, std::string_view subject) {
    return SendTemplateReply(s.context, m, name, subject, {.keep_body = true});
  }

  bool Article(GatewayMessage& m, std::string_view group, int number, int position,
               CrosspostTable& crosspost, std::string_view site, bool needs_header,
               std::string_view organization, ArticleDestinations* done) {
    return RouteArticle(n, m, group, number, position, crosspost, site,
                        {.needs_header = needs_header,
                         .organization = organization,
                         .check_list_gateway = true,
                         .done = done});
  }

 private:
  // Made first, so that the setup's directory lies in it.
  Sandbox sandbox_;

 public:
  zk::testing::MailTestSetup s;
  NewsGroupTable news;
  std::vector<NewsAreaRecord> areas;
  NewsRouteContext n;
};

}  // namespace zk::fuzz

#endif  // ZK_TESTS_FUZZ_FUZZ_ROUTER_H_
