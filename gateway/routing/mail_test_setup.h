// The gateway's tables over a temporary directory for the tests of the
// mail router, the functions, the replies, the recipient lists and the
// netmail scan, with a MailContext that writes into the members below
// (test code only).  The current directory is the gateway directory, as
// in a run.
#ifndef ZK_GATEWAY_ROUTING_MAIL_TEST_SETUP_H_
#define ZK_GATEWAY_ROUTING_MAIL_TEST_SETUP_H_

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/dates.h"
#include "common/downlinks.h"
#include "common/files.h"
#include "common/functions.h"
#include "common/jam_base.h"
#include "common/maillists.h"
#include "common/text.h"
#include "gateway/message/gateway_message.h"
#include "gateway/routing/mail_context.h"
#include "gateway/services/status_screen.h"
#include "gateway/writers/run_services_fake.h"
#include "tests/support/test_support.h"

namespace zk::testing {

// The gateway 2:250/1, domain gateway.example, UUCP name gatesite fed by
// uuhost, organization "Gate BBS", time zone +0100, serial 0x100, robots
// newsfix and listserv.  Downlinks:
//  1 nina: FTN 2:250/10, nina.example, netmail;
//  2 uusite: UUCP, uusite.example;
//  3 packer: FTN 2:250/20, pack.example, ZIP (gets packets).
// No functions, no lists.  The clock stands at 22 Dec 2026 18:30:15.
// The run's services are a FakeRunServices (run_services_fake.h): log
// lines are kept as "L text", "[Post]" lines as the status screen logs
// them; programs run as child processes in the gateway directory; attach
// directories are attach/ZK_1, ZK_2, ...
class MailTestSetup {
 public:
  MailTestSetup() : cd_(dir.path()) {
    now = DateToSeconds(2026, 12, 22, 18, 30, 15);
    int32_t fixed = now;
    SetClockForTesting([fixed] { return fixed; });
    for (const char* d : {"spool", "netmail", "work", "outbound", "attach", "inbound"})
      MakePath(dir.File(d));
    config_ = std::make_unique<GatewayConfig>();
    GatewayConfig& c = *config_;
    c.identity.sysop_name = "Gate Keeper";
    c.identity.organization = "Gate BBS";
    c.identity.link_format = kFormatNetmail;
    c.identity.link_address = "2:250/1";
    c.identity.domains = {"gateway.example", "", "", "", ""};
    c.identity.uucp_name = "gatesite";
    c.uucp_site_name = "gatesite";
    c.uucp_host_name = "uuhost";
    c.gateway_address = "2:250/1";
    c.site_addresses[0] = "2:250/1";
    c.site_addresses[1] = "2:250/2";
    c.spool_dir = dir.File("spool") + "/";
    c.netmail_dir = dir.File("netmail") + "/";
    c.work_dir = dir.File("work") + "/";
    c.arcmail_outbound = dir.File("outbound") + "/";
    c.arcmail_inbound = dir.File("inbound") + "/";
    c.attach_dir = dir.File("attach") + "/";
    c.time_zone = "+0100";
    c.serial_number = 0x100;
    c.newsfix_name = "newsfix";
    c.listserv_name = "listserv";
    c.own_seen_by = BuildOwnSeenBy(c);

    downlinks = std::make_unique<DownlinkTable>();
    DownlinkTable& t = *downlinks;
    auto set = [&](int n, const char* sysop, uint8_t format, const char* address, const char* uucp,
                   const char* domain, uint8_t compression) {
      DownlinkRecord& r = t[n];
      r.identity.sysop_name = sysop;
      r.identity.organization = std::string(uucp) + " org";
      r.identity.link_format = format;
      r.identity.link_address = address;
      r.identity.uucp_name = uucp;
      r.identity.domains[0] = domain;
      r.compression = compression;
    };
    set(1, "Nina Node", kFormatNetmail, "2:250/10", "nina", "nina.example", kCompressNone);
    set(2, "Uli Uucp", kFormatUucp, "uusite", "uusite", "uusite.example", kCompressNone);
    set(3, "Pat Packer", kFormatNetmail, "2:250/20", "packer", "pack.example", kCompressZip);
    t.count = 3;

    functions = std::make_unique<FunctionTable>();
    lists = std::make_unique<MailingListTable>();
    message_ = std::make_unique<GatewayMessage>();

    context.config = config_.get();
    context.downlinks = downlinks.get();
    context.functions = functions.get();
    context.lists = lists.get();
    context.totals = &totals;
    context.program_dir = dir.path() + "/";
    ConnectRunServices(services, &context);
    context.ftn.config = config_.get();
    context.ftn.downlinks = downlinks.get();
    context.ftn.mailer_rescan_needed = &rescan;
    context.ftn.jam_pool = &jam_pool;
  }
  ~MailTestSetup() { SetClockForTesting(nullptr); }

  GatewayConfig& config() { return *config_; }
  GatewayMessage& message() { return *message_; }
  DestinationOutput& output(int slot) { return services.Output(slot); }

  // Adds a function (returns it for further settings).
  FunctionRecord& AddFunction(const std::string& trigger, uint8_t type,
                              const std::string& argument = "", uint8_t options = 0) {
    FunctionRecord& f = functions->records[functions->count++];
    f.trigger = trigger;
    f.function_type = type;
    f.argument = argument;
    f.options = options;
    f.qualification = kQualifyAll;
    return f;
  }

  // A message from the FTN side, as the netmail scan hands it over.
  void FtnMessage(const std::string& from, const std::string& to, const std::string& subject,
                  const std::string& body) {
    GatewayMessage& m = message();
    m.Clear();
    m.from_name = "John Doe";
    m.from_address = from;
    m.to_address = to;
    m.subject = subject;
    m.date = "22 Dec 26  18:00:00";
    m.body_buffer.Assign(body);
  }

  // Every log line, each ended by CR LF as in the log file.
  std::string Log() const {
    std::string text;
    for (const std::string& line : log_lines) text += line + "\r\n";
    return text;
  }
  // Files in a directory below the gateway directory.
  std::vector<std::string> Files(const std::string& pattern) const {
    return FindFiles(dir.File(pattern));
  }
  // The data files of the mail jobs in the spool of `site`.
  std::vector<std::string> Jobs(const std::string& site) const {
    return FindFiles(dir.File("spool/" + site + "/PM*.DAT"));
  }

  TempDir dir;
  int32_t now = 0;
  FakeRunServices services{dir.path(), dir.File("attach")};

 private:
  std::unique_ptr<GatewayConfig> config_;
  std::unique_ptr<GatewayMessage> message_;

 public:
  std::unique_ptr<DownlinkTable> downlinks;
  std::unique_ptr<FunctionTable> functions;
  std::unique_ptr<MailingListTable> lists;
  RunTotals totals;
  std::array<DestinationOutput, kMaxDownlinks + 2>& outputs = services.outputs;
  std::vector<std::string>& log_lines = services.log_lines;
  std::vector<std::string>& info_lines = services.info_lines;
  int& counter_updates = services.counter_updates;
  int& attach_dirs = services.attach_dirs;
  bool rescan = false;
  JamBasePool jam_pool;
  MailContext context;

 private:
  ScopedChdir cd_;
};

}  // namespace zk::testing

#endif  // ZK_GATEWAY_ROUTING_MAIL_TEST_SETUP_H_
