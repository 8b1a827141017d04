// zk-sample: writes the sample gateway directory with the shipped reply
// templates, one netmail message for the Internet, one rmail job for a
// local user and one rnews job for a local newsgroup (`zk-sample create
// DIR`)
// or describes the data files of a gateway directory (`zk-sample show
// DIR`).  Used by `make demo`.
#include <cstdio>
#include <string>

#include "common/config.h"
#include "common/downlinks.h"
#include "common/files.h"
#include "common/functions.h"
#include "common/maillists.h"
#include "common/newsgroups.h"
#include "tests/support/sample_gateway.h"

namespace {

// Loads the data files one after another and prints a short summary of each. The loaders take no
// path, so it changes into the directory first and stays there, as the program ends afterwards.
// Returns 1 when the directory cannot be entered or the configuration cannot be loaded.
int Show(const std::string& dir) {
  using namespace zk;
  if (!ChangeDir(dir)) return 1;
  GatewayConfig c;
  if (!LoadConfig(&c, false)) {
    std::printf("no CONFIG.ZK in %s\n", dir.c_str());
    return 1;
  }
  std::printf("CONFIG.ZK    %d bytes: gateway %s, UUCP site %s fed by host %s,\n",
              static_cast<int>(SizeOfFile("CONFIG.ZK")), c.gateway_address.c_str(),
              c.uucp_site_name.c_str(), c.uucp_host_name.c_str());
  std::printf("             domain %s, job sequence %d, serial %d, log %s\n",
              c.identity.domains[0].c_str(), c.job_sequence, c.serial_number,
              c.log_file_name.c_str());
  std::printf("             host traffic: mail %d in / %d out\n", c.traffic(2).mail.count_in,
              c.traffic(2).mail.count_out);
  DownlinkTable d;
  LoadDownlinks(&d);
  std::printf("DOWNLINK.ZK  %d bytes, %d downlinks:\n", static_cast<int>(SizeOfFile("DOWNLINK.ZK")),
              d.count);
  // Downlinks count from 1, unlike the function and mailing list arrays below, which count from 0.
  for (int i = 1; i <= d.count; ++i) {
    // Any format other than netmail and uucp is shown as "jam".
    const char* format = d[i].identity.link_format == kFormatNetmail ? "netmail"
                         : d[i].identity.link_format == kFormatUucp  ? "uucp"
                                                                     : "jam";
    std::printf("             %d. %-8s %-8s %-10s %s (compression %d)\n", i, d[i].name().c_str(),
                format, d[i].identity.link_address.c_str(), d[i].identity.domains[0].c_str(),
                d[i].compression);
  }
  FunctionTable f;
  LoadFunctions(&f);
  std::printf("FUNCTION.ZK  %d functions", f.count);
  // The first entry is preceded by a colon and later ones by a comma, as in "2 functions: a (type
  // 1), b (type 2)"; an empty table prints just "0 functions".
  for (int i = 0; i < f.count; ++i)
    std::printf("%s %s (type %d)", i ? "," : ":", f.records[i].trigger.c_str(),
                f.records[i].function_type);
  std::printf("\n");
  MailingListTable l;
  LoadMailingLists(&l);
  // Fills the descriptions in the same table, so that lists[i] and descriptions[i] can be printed
  // together.
  LoadListDescriptions(&l);
  std::printf("MAILLIST.ZK  %d lists", l.count);
  for (int i = 0; i < l.count; ++i)
    std::printf("%s %s \"%s\"", i ? "," : ":", l.lists[i].trigger.c_str(),
                l.descriptions[i].text.c_str());
  std::printf("\n");
  NewsGroupTable n;
  LoadNewsTable(&n);
  std::vector<NewsAreaRecord> areas;
  LoadNewsList(&areas);
  std::printf("NEWS.ZK      %d groups in %d storage directories:",
              static_cast<int>(n.groups.size()), static_cast<int>(n.directories.size()));
  // The names come from the separate area list, while the group count above comes from the news
  // table.
  for (const NewsAreaRecord& a : areas) std::printf(" %s", a.name.c_str());
  std::printf("\n");
  return 0;
}

}  // namespace

// Exits with 0 on success, 1 when a step fails and 2 on wrong usage.
int main(int argc, char** argv) {
  // The count is tested before argv[1] is read, as that may be null. The steps run in order and
  // stop at the first failure, leaving what was already written; the gateway comes first because
  // it makes the directories. DIR is passed on unchanged, so the user must give it as SampleConfig
  // needs it: absolute and without a trailing slash.
  if (argc == 3 && std::string(argv[1]) == "create")
    return zk::testing::WriteSampleGateway(argv[2]) &&
                   zk::testing::WriteSampleTemplates(argv[2], ZK_TEMPLATE_DIR) &&
                   zk::testing::WriteSampleNetmail(argv[2]) &&
                   zk::testing::WriteSampleRmailJob(argv[2]) &&
                   zk::testing::WriteSampleNewsJob(argv[2])
               ? 0
               : 1;
  if (argc == 3 && std::string(argv[1]) == "show") return Show(argv[2]);
  std::fprintf(stderr, "usage: zk-sample create|show DIR\n");
  return 2;
}
