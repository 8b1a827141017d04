// End-to-end runs of the gateway with the local MTA and news server: Debian's
// exim4 with a private configuration (a mailbox for the Internet, a pipe
// to zkuucp for the gateway's domain, SMTP on 127.0.0.1) and INN's rnews
// with a private inn.conf, feeding an NNTP sink on 127.0.0.1.  zkuucp push
// hands the host's jobs to them as ZKUUCP.CFG says.  Needs root (exim's
// delivery users) and Debian's exim4-daemon-light and inn2-inews.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/config.h"
#include "common/files.h"
#include "tests/support/peer_process.h"
#include "tests/support/sample_gateway.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::Command;
using testing::PathExists;
using testing::ReadText;
using testing::RunProcess;
using testing::TempDir;
using testing::WriteText;

// Accepts NNTP connections on 127.0.0.1 (it prints its port) and stores
// every article offered with IHAVE, unstuffed, with LF line ends.
constexpr char kNntpSink[] = R"PY(
import socket, sys, os
out = sys.argv[1]
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(5); s.settimeout(60)
print("port", s.getsockname()[1], flush=True)
n = 0
while True:
    c, _ = s.accept(); c.settimeout(30); f = c.makefile("rwb")
    def say(t): f.write(t.encode() + b"\r\n"); f.flush()
    say("200 sink ready")
    while True:
        line = f.readline()
        if not line: break
        cmd = line.decode("latin-1").split()
        if not cmd: continue
        w = cmd[0].upper()
        if w == "IHAVE":
            say("335 send it")
            lines = []
            while True:
                l = f.readline()
                if l in (b".\r\n", b""): break
                if l.startswith(b".."): l = l[1:]
                lines.append(l.replace(b"\r\n", b"\n"))
            open(os.path.join(out, "article%d" % n), "wb").write(b"".join(lines)); n += 1
            say("235 thanks")
        elif w == "QUIT":
            say("205 bye"); break
        else:
            say("500 what")
    c.close()
)PY";

// Takes port, sender and recipient as arguments and the message on stdin. smtplib raises when the
// only recipient is refused, so a rejected mail shows up as a non-zero exit code.
constexpr char kSmtpSend[] = R"PY(
import smtplib, sys
s = smtplib.SMTP("127.0.0.1", int(sys.argv[1]), timeout=30)
s.sendmail(sys.argv[2], [sys.argv[3]], sys.stdin.buffer.read())
s.quit()
)PY";

// Keeps a whole private installation below one temporary directory: the gateway in gw_, exim's
// spool, log and configuration, the mailbox, and INN's directories. The tests drive it in two
// steps that meet in spool/uuhost: RunZk turns messages into jobs or takes jobs in, and Push hands
// outgoing jobs to exim or rnews.
class MtaNewsTest : public ::testing::Test {
 protected:
  // A skip or a failed ASSERT here returns at once, and gtest then does not run the test body, so
  // the tests may rely on everything below being in place.
  void SetUp() override {
    if (!testing::RunningAsRoot()) GTEST_SKIP() << "needs root: exim delivers as its own users";
    exim_ = testing::FindProgram("exim4");
    // Only the presence of rnews is tested through this path; Push does not pass it on.
    rnews_ = PathExists("/usr/bin/rnews") ? "/usr/bin/rnews" : "";
    if (exim_.empty() || rnews_.empty())
      GTEST_SKIP() << "exim4-daemon-light or inn2-inews is not installed";
    ASSERT_TRUE(testing::WriteSampleGateway(gw_));
    for (const char* p : {"zk", "zkuucp"}) ASSERT_TRUE(testing::InstallProgram(ZK_BIN_DIR, p, gw_));
    // The test articles are a few hundred bytes long. With a minimum size above zero they could
    // stay uncompressed, and the gzip and compress rounds would no longer test those forms.
    EditConfig([](GatewayConfig& c) { c.min_compress_kb = 0; });
    for (const char* d : {"exim/spool", "exim/log", "mail", "wrap", "news/in", "news/got"})
      MakePath(dir_.File(d));
    WriteText(dir_.File("exim.conf"), EximConfig());
    // Push puts this directory first in PATH, so a program looked up as "sendmail" is this wrapper
    // and exim runs with the private configuration. With -odi exim delivers before it returns, so
    // the mailbox can be read right after a push.
    WriteText(dir_.File("wrap/sendmail"),
              "#!/bin/sh\nexec " + exim_ + " -C " + dir_.File("exim.conf") + " -odi \"$@\"\n");
    // The execute bit must be set before the recursive chmod below: its capital X extends
    // execution only to directories and to files that already have an execute bit.
    chmod(dir_.File("wrap/sendmail").c_str(), 0755);
    // Push names this file in INNCONF, which makes rnews use these paths instead of the system's
    // own inn.conf.
    WriteText(dir_.File("news/inn.conf"),
              "domain: zelkora.example.org\npathhost: zelkora\nmta: \"/bin/false\"\n"
              "hismethod: hisv6\novmethod: tradindexed\npathnews: /usr/lib/news\n"
              "pathtmp: " +
                  dir_.File("news") + "\npathincoming: " + dir_.File("news/in") + "\n");
    WriteText(dir_.File("sink.py"), kNntpSink);
    WriteText(dir_.File("smtp.py"), kSmtpSend);
    // exim's own users and INN's news user write here.
    RunProcess(Command({"chown", "-R", "Debian-exim:Debian-exim", dir_.File("exim")}));
    // This opens everything, exim.conf and the top directory included, so the two narrower modes
    // below have to be set after it.
    RunProcess(Command({"chmod", "-R", "a+rwX", dir_.path()}));
    // exim reads only a configuration nobody else may change.
    chmod(dir_.File("exim.conf").c_str(), 0644);
    // Takes back the write access others just got on the top directory, but leaves them the search
    // access that exim's users need to reach the tree.
    chmod(dir_.path().c_str(), 0755);
  }

  // Exim tries routers in order, so mail for the gateway's domain goes to the pipe and whatever is
  // left falls through to the mailbox file; swapping the two would send everything to the mailbox.
  // The trusted root user lets a push run by the test set the envelope sender. The backslashes
  // before LOCAL_PART and DOMAIN keep exim from expanding them, which leaves that to the shell.
  std::string EximConfig() {
    std::string d = dir_.path();
    return "primary_hostname = zelkora.example.org\n"
           "spool_directory = " +
           d +
           "/exim/spool\n"
           "log_file_path = " +
           d +
           "/exim/log/%slog\n"
           "pid_file_path = " +
           d +
           "/exim/exim.pid\n"
           "exim_user = Debian-exim\nexim_group = Debian-exim\n"
           "local_interfaces = 127.0.0.1\n"
           "acl_smtp_rcpt = check_rcpt\n"
           "domainlist gateway_domains = zelkora.example.org\n"
           "trusted_users = root\nhost_lookup =\nrfc1413_hosts =\ntls_advertise_hosts =\n"
           "begin acl\ncheck_rcpt:\n  accept hosts = 127.0.0.1\n  deny\n"
           "begin routers\n"
           "to_gateway:\n  driver = accept\n  domains = +gateway_domains\n"
           "  transport = gateway_pipe\n"
           "internet:\n  driver = accept\n  transport = mailbox\n"
           "begin transports\n"
           // The address reaches zkuucp through the environment exim sets,
           // quoted by the shell: never as command text.
           "gateway_pipe:\n  driver = pipe\n"
           "  command = /bin/sh -c 'exec " +
           gw_ +
           "/zkuucp rmail --site uuhost "
           "\"\\$LOCAL_PART@\\$DOMAIN\"'\n"
           "  user = Debian-exim\n  return_fail_output = true\n"
           "mailbox:\n  driver = appendfile\n  file = " +
           d +
           "/mail/mailbox\n"
           "  user = Debian-exim\n  envelope_to_add = true\n  return_path_add = true\n"
           "begin retry\n*  *  F,1h,1m\n";
  }

  template <typename F>
  void EditConfig(F change) {
    // In a helper, a failed ASSERT leaves only the helper: the test is marked as failed, but its
    // body goes on.
    ASSERT_TRUE(testing::EditGatewayConfig(gw_, change));
  }
  // zk runs as root here, while exim's pipe starts zkuucp as Debian-exim. The modes are therefore
  // opened again after each run, so that files zk has just created do not shut the other users
  // out. The exit code returned is zk's, not chmod's.
  int RunZk() {
    int code = RunProcess(Command({gw_ + "/zk"}, {}, "", "/")).exit_code;
    RunProcess(Command({"chmod", "-R", "a+rwX", gw_}));
    return code;
  }
  testing::CommandResult Push() {
    std::string path = dir_.File("wrap") + ":" + std::string(getenv("PATH"));
    return RunProcess(Command({gw_ + "/zkuucp", "push"},
                              {{"PATH", path}, {"INNCONF", dir_.File("news/inn.conf")}}, "", "/"));
  }
  // Looks only in the host's spool. The tests use PM* for outgoing mail, PN* for outgoing news and
  // 0*.X for jobs that have come in and wait for zk.
  std::vector<std::string> Jobs(const std::string& pattern) {
    return FindFiles(gw_ + "/spool/uuhost/" + pattern, FindKind::kFiles);
  }
  // A missing file reads as empty, so polling loops and failure messages can use a log before its
  // program has created it.
  static std::string Contents(const std::string& path) {
    return PathExists(path) ? ReadText(path) : std::string();
  }
  // Starts a listener script and returns the port it prints.
  int StartListener(std::unique_ptr<testing::BackgroundProcess>* process,
                    std::vector<std::string> argv, const std::string& out) {
    *process = std::make_unique<testing::BackgroundProcess>(Command(std::move(argv)), out);
    int port = 0;
    bool up = testing::WaitUntil(
        [&] {
          std::string text = Contents(out);
          if (text.find("port ") == std::string::npos) return false;
          // "port " is five characters long, and stoi stops at the first character that is not a
          // digit: "port 40123\n" gives 40123.
          port = std::stoi(text.substr(text.find("port ") + 5));
          return true;
        },
        20);
    // A timeout does not end the test here; the port stays 0, so the caller has to check for that.
    EXPECT_TRUE(up) << Contents(out);
    return port;
  }

  TempDir dir_;
  // Initialised from dir_, which therefore has to be declared first.
  std::string gw_ = dir_.File("gateway");
  std::string exim_, rnews_;
};

TEST_F(MtaNewsTest, MailLeavesThroughTheLocalMta) {
  WriteText(gw_ + "/ZKUUCP.CFG", "uuhost mail=sendmail\n");
  ASSERT_TRUE(testing::WriteSampleNetmail(gw_));
  ASSERT_EQ(RunZk(), 0);
  ASSERT_EQ(Jobs("PM*.DAT").size(), 1u);
  // Read before the push, because a delivered job is removed from the spool.
  std::string data = ReadText(Jobs("PM*.DAT")[0]);
  // The message without its UUCP "From " line.
  std::string message = data.substr(data.find('\n') + 1);

  testing::CommandResult push = Push();
  ASSERT_EQ(push.exit_code, 0) << push.output;
  EXPECT_TRUE(Jobs("PM*").empty()) << Contents(gw_ + "/ZELKA.LOG");
  std::string mailbox = Contents(dir_.File("mail/mailbox"));
  // Return-path and Envelope-to are added by the mailbox transport from the SMTP-style envelope,
  // so these checks cover the sender and recipient given to exim, not the message's own header
  // lines.
  EXPECT_NE(mailbox.find("Return-path: <sam.sysop@zelkora.example.org>"), std::string::npos)
      << mailbox << Contents(dir_.File("exim/log/mainlog"));
  EXPECT_NE(mailbox.find("Envelope-to: friend@example.com"), std::string::npos);
  // Searching for the message as one piece proves that header and body arrived unchanged and
  // unbroken; exim's own lines may only stand around it.
  EXPECT_NE(mailbox.find(message), std::string::npos) << mailbox;
}

TEST_F(MtaNewsTest, FailingMtaKeepsTheJob) {
  WriteText(gw_ + "/ZKUUCP.CFG", "uuhost mail=sendmail\n");
  ASSERT_TRUE(testing::WriteSampleNetmail(gw_));
  ASSERT_EQ(RunZk(), 0);
  // exim refuses to run with a configuration it cannot read.
  WriteText(dir_.File("wrap/sendmail"),
            "#!/bin/sh\nexec " + exim_ + " -C " + dir_.File("missing.conf") + " -odi \"$@\"\n");
  testing::CommandResult push = Push();
  // A refused message is no failure of the push itself: it exits with 0, and both halves of the
  // job, command and data, stay in the spool.
  EXPECT_EQ(push.exit_code, 0);
  EXPECT_EQ(Jobs("PM*.CMD").size(), 1u);
  EXPECT_EQ(Jobs("PM*.DAT").size(), 1u);
  EXPECT_NE(Contents(gw_ + "/ZELKA.LOG").find("kept for the next push"), std::string::npos);
}

TEST_F(MtaNewsTest, MailArrivesBySmtpThroughThePipe) {
  std::unique_ptr<testing::BackgroundProcess> exim;
  // exim is told its port on the command line and does not report one as the news sink does, so a
  // free port is picked beforehand.
  int port = testing::FreeLoopbackPort();
  // With -bdf the daemon stays in the foreground, so the process started here is the daemon itself
  // and Stop reaches it.
  exim = std::make_unique<testing::BackgroundProcess>(
      Command({exim_, "-C", dir_.File("exim.conf"), "-bdf", "-oX", std::to_string(port)}),
      dir_.File("exim.out"));
  ASSERT_TRUE(testing::WaitUntil(
      [&] {
        // Sending before the daemon listens would be refused, so the log line serves as the ready
        // signal.
        return Contents(dir_.File("exim/log/mainlog")).find("daemon started") != std::string::npos;
      },
      20))
      << Contents(dir_.File("exim.out"));
  std::string mail =
      "From: A Friend <friend@example.com>\nTo: sam.sysop@zelkora.example.org\n"
      "Subject: Over SMTP\nDate: Sat, 26 Dec 2026 05:10:00 +0000\n"
      "Message-ID: <smtp1@example.com>\n\nCarried by exim.\n";
  testing::CommandResult sent =
      RunProcess(Command({"python3", dir_.File("smtp.py"), std::to_string(port),
                          "friend@example.com", "sam.sysop@zelkora.example.org"},
                         {}, mail));
  ASSERT_EQ(sent.exit_code, 0) << sent.output;
  // exim answers the SMTP client once it has accepted the mail and runs the pipe afterwards, so
  // the job may appear only after the sender has exited.
  ASSERT_TRUE(testing::WaitUntil([&] { return !Jobs("0*.X").empty(); }, 30))
      << Contents(dir_.File("exim/log/mainlog"));
  exim->Stop();
  std::string x = Jobs("0*.X")[0];
  EXPECT_NE(ReadText(x).find("C rmail sam.sysop@zelkora.example.org\n"), std::string::npos);
  // The data file has the name of the job file with the final X replaced by D.
  EXPECT_NE(ReadText(x.substr(0, x.size() - 1) + "D").find(mail), std::string::npos);

  ASSERT_EQ(RunZk(), 0);
  EXPECT_TRUE(Jobs("0*.X").empty()) << Contents(gw_ + "/ZELKA.LOG");
  bool netmail = false;
  for (const std::string& m : FindFiles(gw_ + "/netmail/*.msg", FindKind::kFiles)) {
    if (ReadText(m).find("Over SMTP") != std::string::npos) netmail = true;
  }
  EXPECT_TRUE(netmail);
}

TEST_F(MtaNewsTest, NewsLeavesThroughInnRnewsInEachForm) {
  std::unique_ptr<testing::BackgroundProcess> sink;
  int port = StartListener(&sink, {"python3", dir_.File("sink.py"), dir_.File("news/got")},
                           dir_.File("sink.out"));
  // Port 0 means the sink did not come up in time.
  ASSERT_GT(port, 0);
  WriteText(gw_ + "/ZKUUCP.CFG",
            "uuhost news=rnews server=127.0.0.1 port=" + std::to_string(port) + "\n");
  const uint8_t forms[] = {kCompressNone, kCompressGzip, kCompressCompress};
  // The sink numbers its files from 0 across all connections. One article is pushed per round, so
  // round i must produce article0, article1 or article2 in step with the loop.
  for (size_t i = 0; i < std::size(forms); ++i) {
    uint8_t form = forms[i];
    // Has to precede RunZk, which builds the batch in the configured form; the push only hands it
    // over.
    EditConfig([&](GatewayConfig& c) { c.host_news_compression = form; });
    // The form's number makes subject, Message-ID and text differ between rounds, so an article
    // from an earlier round cannot satisfy the checks.
    std::string subject = "form" + std::to_string(form);
    std::string article =
        "Path: uusite!not-for-mail\nFrom: Una <una@uusite.example.com>\n"
        "Newsgroups: zelkora.general\nSubject: " +
        subject + "\nDate: Sat, 26 Dec 2026 05:00:00 +0000\nMessage-ID: <" + subject +
        "@uusite.example.com>\n\nText of " + subject + ".\n";
    MakePath(gw_ + "/spool/uusite");
    WriteText(gw_ + "/spool/uusite/C0001.X", "U news uusite\nF D.uusiteC0001\nC rnews\n");
    // The number on the "#! rnews" line is the article's length in bytes, by which a batch reader
    // finds its end.
    WriteText(gw_ + "/spool/uusite/0C0001.D",
              "#! rnews " + std::to_string(article.size()) + "\n" + article);
    ASSERT_EQ(RunZk(), 0);
    std::vector<std::string> news = Jobs("PN*.DAT");
    ASSERT_EQ(news.size(), 1u);
    std::string batch = ReadText(news[0]);
    testing::CommandResult push = Push();
    ASSERT_EQ(push.exit_code, 0) << push.output;
    EXPECT_TRUE(Jobs("PN*").empty()) << subject << Contents(gw_ + "/ZELKA.LOG");
    ASSERT_TRUE(testing::WaitUntil(
        [&] { return PathExists(dir_.File("news/got/article" + std::to_string(i))); }, 10))
        << Contents(gw_ + "/ZELKA.LOG") << Contents(dir_.File("sink.out"));
    std::string got = Contents(dir_.File("news/got/article" + std::to_string(i)));
    EXPECT_NE(got.find("Message-ID: <" + subject + "@uusite.example.com>"), std::string::npos)
        << subject << got;
    EXPECT_NE(got.find("\n\nText of " + subject + ".\n"), std::string::npos) << got;
    // Only the uncompressed batch can be compared as text: without its "#! rnews" line it must
    // equal the article byte for byte.
    if (form == kCompressNone) {
      // The plain batch holds exactly what the server got.
      EXPECT_EQ(batch.substr(batch.find('\n') + 1), got);
    }
  }
}

TEST_F(MtaNewsTest, NewsServerFeedReachesTheJamBase) {
  std::string article =
      "Path: uuhost!not-for-mail\nFrom: A Friend <friend@example.com>\n"
      "Newsgroups: zelkora.general\nSubject: From the feed\n"
      "Date: Sat, 26 Dec 2026 05:10:00 +0000\nMessage-ID: <feed1@example.com>\n\n"
      "An article from the news server's program feed.\n";
  // The batch goes in on stdin, as a news server's program feed would supply it, and zkuucp only
  // queues it; the article reaches the base in the zk run that follows.
  testing::CommandResult fed =
      RunProcess(Command({gw_ + "/zkuucp", "rnews", "--site", "uuhost"}, {},
                         "#! rnews " + std::to_string(article.size()) + "\n" + article));
  ASSERT_EQ(fed.exit_code, 0) << fed.output;
  ASSERT_EQ(RunZk(), 0);
  EXPECT_TRUE(Jobs("0*.X").empty());
  bool posted = false;
  for (const std::string& j : FindFiles(gw_ + "/jam/*.jdt", FindKind::kFiles)) {
    // A .jdt file holds the message texts of a JAM base. The phrase comes from the article's last
    // line, so a text cut short would not match.
    if (ReadText(j).find("program feed.") != std::string::npos) posted = true;
  }
  EXPECT_TRUE(posted);
}

}  // namespace
}  // namespace zk
