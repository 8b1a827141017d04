/*
 * Drives the end of a gateway run against real files: open destination outputs are closed,
 * finished ".ZK$" packets in the work directory are matched to downlinks, and they then leave as
 * ".PKT" files or zip bundles in the outbound. A test sets up a run in its own directory, writes
 * packets by hand, calls CloseDestinationOutputs, CollectFinishedPackets or BundleFinishedPackets,
 * and then checks what is on disk and in the log. The state shared between steps is mainly file
 * names, since a packet's extension tells how far it got. Failing cases therefore check that a
 * packet is back under its ".ZK$" name, where a later run finds it. The bundle tests need the zip
 * and unzip programs on the host.
 */
#include "gateway/run/packet_shutdown.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/coding.h"
#include "common/files.h"
#include "common/text.h"
#include "gateway/run/ftn_run_test_setup.h"
#include "gateway/services/archives.h"
#include "gateway/services/busy_flags.h"
#include "gateway/writers/ftn_writer.h"
#include "gateway/writers/news_batch.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::ByteFixture;
using testing::FtnRunSetup;
using testing::PathExists;
using testing::ReadBytes;
using testing::ReadText;
using testing::RunCommand;
using testing::WriteBytes;
using testing::WriteText;

// A finished packet addressed to zone:net/node.point: the destination
// fields of the 58-byte header and the end (no messages).
void WritePacket(const std::string &path, uint16_t zone, uint16_t net, uint16_t node,
                 uint16_t point = 0) {
  // 58 header bytes plus 2 zero bytes for the end give the 60 bytes; a file of just this size is a
  // complete packet without messages.
  ByteFixture f(60);
  f.U16(2, node).U16(18, 2).U16(22, net).U16(48, zone).U16(52, point);
  WriteBytes(path, f.bytes());
}

// Splits the log at CR LF. A final CR LF yields no empty last line, because start then equals the
// text size and the loop stops; a last line without one is still returned.
std::vector<std::string> LogLines(const FtnRunSetup &gw) {
  std::string text = ReadText(gw.dir.File("ZELKA.LOG"));
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Compares whole lines, so an expected text must match a log line from its level character to its
// end.
bool HasLine(const FtnRunSetup &gw, const std::string &line) {
  std::vector<std::string> lines = LogLines(gw);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The names inside a zip bundle, sorted.
std::vector<std::string> BundleNames(const std::string &bundle) {
  // "unzip -Z1" prints one member name per line. Sorting does not remove duplicates, so a packet
  // stored twice would show up twice and fail the comparison.
  testing::CommandResult r = RunCommand({"unzip", "-Z1", bundle});
  std::vector<std::string> names;
  size_t start = 0;
  while (start < r.output.size()) {
    size_t end = r.output.find('\n', start);
    if (end == std::string::npos) end = r.output.size();
    if (end > start) names.push_back(r.output.substr(start, end - start));
    start = end + 1;
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The subject of a stored message (offset 72, 72 bytes).
std::string SubjectOf(const std::string &path) {
  // 190 bytes is the size of the fixed message header; a shorter file gives an empty string
  // instead of a read past the end.
  std::vector<uint8_t> b = ReadBytes(path);
  return b.size() >= 190 ? GetFixedText(b, 72, 72) : "";
}
// The addressee occupies bytes 36 to 71, directly before the subject at 72, and has the same
// length guard as SubjectOf.
std::string ToNameOf(const std::string &path) {
  std::vector<uint8_t> b = ReadBytes(path);
  return b.size() >= 190 ? GetFixedText(b, 36, 36) : "";
}

// The framework constructs a new fixture for each test, so directories, log and run state do not
// carry over from one test to the next. The log is opened on the same path that LogLines reads.
class PacketShutdownTest : public ::testing::Test {
 protected:
  PacketShutdownTest() { gw_.run.log.Open(gw_.dir.File("ZELKA.LOG")); }
  // Filters the outbound by name, so loose ".PKT" files and flow files there do not count as
  // bundles.
  std::vector<std::string> Bundles() {
    std::vector<std::string> bundles;
    for (const std::string &n : gw_.Names("outbound")) {
      if (IsBundleName(n, false)) bundles.push_back(n);
    }
    return bundles;
  }
  FtnRunSetup gw_;
};

// Slots 0 and 2 hold open packets, slot 1 holds a state outside the known ones, and slot -1 was
// not opened by the test. All four must end as closed, and the bad one must not stop the loop
// before slot 2.
TEST_F(PacketShutdownTest, EveryOpenSlotIsClosed) {
  GatewayRun &run = gw_.run;
  for (int slot : {0, 2}) {
    DestinationOutput &out = run.output(slot);
    ASSERT_TRUE(
        OpenFile(out.file, gw_.Work(std::to_string(slot) + ".ZK$"), "N", 1, kReadWriteDenyNone));
    ASSERT_TRUE(out.file.WriteBytes("pk", 2));
    out.state = kOutputPacket;
  }
  // 7 is no valid state; it must be reported in the log with its value and then reset like the
  // others.
  run.output(1).state = static_cast<OutputState>(7);
  CloseDestinationOutputs(run);
  for (int slot = -1; slot <= 2; ++slot) EXPECT_EQ(run.output(slot).state, kOutputClosed) << slot;
  for (int slot : {0, 2}) {
    // Closing appends the two zero bytes that end a packet: "pk" becomes 'p', 'k', 0, 0.
    EXPECT_EQ(ReadBytes(gw_.Work(std::to_string(slot) + ".ZK$")),
              (std::vector<uint8_t>{'p', 'k', 0, 0}))
        << slot;
  }
  std::vector<std::string> lines = LogLines(gw_);
  // Guards the iterator arithmetic below: end() - 3 is valid only with three or more lines.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
            (std::vector<std::string>{"& [Shut] Closed packet for global news",
                                      "! [Shut] PLEASE REPORT St=Bad Val=7",
                                      "& [Shut] Closed packet for 2:250/20.5"}));
}

// Slot -1 belongs to the uucp host. A real batch is built through AddArticleToNewsBatch, so the
// close has actual spool files to release.
TEST_F(PacketShutdownTest, NewsBatchesAreClosedAndReleased) {
  GatewayRun &run = gw_.run;
  run.config->spool_dir = gw_.dir.File("spool");
  MakePath(run.config->spool_dir);
  NewsBatchContext context;
  context.config = run.config.get();
  context.downlinks = run.downlinks.get();
  // The batch writer must work on the run's own slots; with separate outputs
  // CloseDestinationOutputs would find nothing open.
  context.output = [&run](int slot) -> DestinationOutput & { return run.output(slot); };
  context.log = [](char, std::string_view) {};
  context.show_progress = [](std::string_view) {};
  context.run_archiver = [](const std::string &, const ArchiverEntry &) { return 1; };
  GatewayMessage &m = *run.message;
  m.Clear();
  m.header_buffer.Assign("Newsgroups: comp.lang.c\nSubject: x\n");
  m.body_buffer.Assign("text\n");
  ASSERT_TRUE(AddArticleToNewsBatch(context, m, 0));
  ASSERT_EQ(run.output(-1).state, kOutputNewsBatch);
  // Copied before the close, for use in the failure messages below.
  std::string job = run.output(-1).name;

  CloseDestinationOutputs(run);
  EXPECT_EQ(run.output(-1).state, kOutputClosed);
  EXPECT_TRUE(HasLine(gw_, "& [Shut] Closed uucp batch for host"));
  // Released to the transport: the command file has its final extension.
  std::vector<std::string> spool;
  for (const std::string &p : FindFiles(run.config->spool_dir + "/uuhost/*", FindKind::kFiles)) {
    spool.push_back(p.substr(p.rfind('.')));
  }
  EXPECT_NE(std::find(spool.begin(), spool.end(), ".CMD"), spool.end()) << job;
  EXPECT_EQ(std::find(spool.begin(), spool.end(), ".CND"), spool.end()) << job;
}

// Three of six files qualify. The address in the header decides, not the file name, and the
// extension matches in either case. A missing point (D), an unknown node (E) and a file too short
// for a header (F) each keep a file out. The name gives the number in hex, so "0000000A" is 10,
// and the results come in that order.
TEST_F(PacketShutdownTest, PacketsAreCollectedByTheirHeaderDestination) {
  WritePacket(gw_.Work("0000000A.ZK$"), 2, 250, 10);  // downlink 1
  WritePacket(gw_.Work("0000000B.ZK$"), 2, 250, 1);   // the gateway's own site
  WritePacket(gw_.Work("0000000C.zk$"), 2, 250, 20,
              5);                                     // downlink 2, with its point
  WritePacket(gw_.Work("0000000D.ZK$"), 2, 250, 20);  // not 2:250/20.5
  WritePacket(gw_.Work("0000000E.ZK$"), 2, 250, 99);  // nobody's
  WriteText(gw_.Work("0000000F.ZK$"), "short");
  // Entry 0 has to carry the gateway's own address before packets are collected, or packet B could
  // not be matched to downlink 0. Tests that call CollectFinishedPackets directly do this
  // themselves.
  FillOwnSiteEntry(gw_.run);
  std::vector<PendingPacket> pending = CollectFinishedPackets(gw_.run);
  ASSERT_EQ(pending.size(), 3u);
  EXPECT_EQ(pending[0].number, 0xAu);
  EXPECT_EQ(pending[0].downlink, 1);
  EXPECT_EQ(pending[1].number, 0xBu);
  EXPECT_EQ(pending[1].downlink, 0);
  EXPECT_EQ(pending[2].number, 0xCu);
  EXPECT_EQ(pending[2].downlink, 2);
}

// The file is 58 + 34 + 8 = 100 bytes: packet header, fixed message header, then three terminated
// strings and a text with no terminator. The incomplete message is cut off and the end written
// after the packet header, which leaves 58 + 2 = 60 bytes, and the packet is still collected.
TEST_F(PacketShutdownTest, UnfinishedPacketOfAKilledRunIsEnded) {
  ByteFixture f(58 + 34 + 8);
  f.U16(2, 10).U16(18, 2).U16(22, 250).U16(48, 2);           // for 2:250/10
  f.U16(58, 2).Raw(58 + 34, std::string("a\0b\0c\0te", 8));  // a message cut in its text
  WriteBytes(gw_.Work("0000000A.ZK$"), f.bytes());
  FillOwnSiteEntry(gw_.run);
  ASSERT_EQ(CollectFinishedPackets(gw_.run).size(), 1u);
  EXPECT_EQ(ReadBytes(gw_.Work("0000000A.ZK$")).size(),
            60u);  // the header and the end
  EXPECT_TRUE(HasLine(gw_, "! [Shut] Ended unfinished packet " + gw_.Work("0000000A.ZK$")));
}

// Numbers 1 to 2501 are written, one more than the limit. The last one taken is 2500 (hex 9C4),
// which shows that the lowest numbers go first and 2501 is the one left out.
TEST_F(PacketShutdownTest, AtMost2500PacketsARun) {
  for (int i = 1; i <= 2501; ++i) WritePacket(gw_.Work(HexText(i, 8) + ".ZK$"), 2, 250, 1);
  FillOwnSiteEntry(gw_.run);
  std::vector<PendingPacket> pending = CollectFinishedPackets(gw_.run);
  ASSERT_EQ(pending.size(), 2500u);
  EXPECT_EQ(pending.back().number, 2500u);
}

// An occupied name in the outbound is not overwritten: 00000100 is taken, so the packet becomes
// 00000101.PKT, and the attach message must name that final path. The log lines still give the
// name from the work directory.
TEST_F(PacketShutdownTest, UncompressedLinksGetPktFilesAndAttachMessages) {
  WritePacket(gw_.Work("00000100.ZK$"), 2, 250, 20, 5);  // downlink 2
  WritePacket(gw_.Work("00000200.ZK$"), 2, 250, 1);      // own site
  // A packet of the same number already waits in the outbound.
  WriteText(gw_.Outbound("00000100.PKT"), "older");
  BundleFinishedPackets(gw_.run);

  EXPECT_EQ(gw_.Names("work", "*.ZK$"), std::vector<std::string>{});
  EXPECT_EQ(ReadText(gw_.Outbound("00000100.PKT")), "older");
  EXPECT_TRUE(PathExists(gw_.Outbound("00000101.PKT")));
  EXPECT_TRUE(PathExists(gw_.Outbound("00000200.PKT")));
  // One attach message, for downlink 2's packet; none for the own site.
  ASSERT_EQ(gw_.Names("netmail"), std::vector<std::string>{"1.msg"});
  EXPECT_EQ(SubjectOf(gw_.Netmail("1.msg")), gw_.Outbound("00000101.PKT"));
  EXPECT_EQ(ToNameOf(gw_.Netmail("1.msg")), "Otto Point");
  EXPECT_TRUE(HasLine(gw_, "& [Shut] Pkt 00000100.ZK$ for 2:250/20.5"));
  EXPECT_TRUE(HasLine(gw_, "& [Shut] Pkt 00000200.ZK$ for 2:250/1"));
}

// A packet in the outbound that no message announces would not be sent, so it must go back to its
// ".ZK$" name when the message cannot be written.
TEST_F(PacketShutdownTest, PacketWithoutAttachMessageWaitsInTheWorkDirectory) {
  WritePacket(gw_.Work("00000100.ZK$"), 2, 250, 20, 5);  // downlink 2
  // This directory is not created, which is what makes writing the attach message fail.
  gw_.run.config->netmail_dir = gw_.dir.File("missing/");
  BundleFinishedPackets(gw_.run);
  EXPECT_EQ(gw_.Names("work", "*.ZK$"), std::vector<std::string>{"00000100.ZK$"});
  EXPECT_EQ(gw_.Names("outbound"), std::vector<std::string>{});
  EXPECT_TRUE(HasLine(gw_, "! [Shut] No attach message for " + gw_.Outbound("00000100.PKT") +
                               ", packet kept for the next run"));
}

// The flag holds back only its own system: downlink 2's packet stays in the work directory, while
// the own site's packet in the same run still moves out.
TEST_F(PacketShutdownTest, BusySystemKeepsItsPackets) {
  gw_.run.config->mailer_type = kMailerFrontDoor;
  std::string flag =
      gw_.run.config->semaphore_path + BusyFlagName(*gw_.run.config, *gw_.run.downlinks, 2);
  WriteText(flag, "");
  WritePacket(gw_.Work("00000100.ZK$"), 2, 250, 20, 5);
  WritePacket(gw_.Work("00000200.ZK$"), 2, 250, 1);
  BundleFinishedPackets(gw_.run);
  EXPECT_TRUE(PathExists(gw_.Work("00000100.ZK$")));
  EXPECT_TRUE(PathExists(gw_.Outbound("00000200.PKT")));
  EXPECT_TRUE(PathExists(flag));  // the mailer's flag stays
  EXPECT_TRUE(HasLine(gw_, "- [Shut] Skipping mail for busy system 2:250/20.5"));
  EXPECT_EQ(gw_.Names("netmail"), std::vector<std::string>{});
}

// Two packets for one link share one bundle and one attach message, whose subject is the bundle's
// full path. Inside the bundle they carry the ".PKT" extension.
TEST_F(PacketShutdownTest, CompressedLinkGetsABundleWithOneAttachMessage) {
  WritePacket(gw_.Work("00000100.ZK$"), 2, 250, 10);
  WritePacket(gw_.Work("00000101.ZK$"), 2, 250, 10);
  BundleFinishedPackets(gw_.run);
  std::vector<std::string> bundles = Bundles();
  ASSERT_EQ(bundles.size(), 1u);
  std::string bundle = gw_.Outbound(bundles[0]);
  EXPECT_EQ(BundleNames(bundle), (std::vector<std::string>{"00000100.PKT", "00000101.PKT"}));
  EXPECT_EQ(gw_.Names("work", "*.*"), std::vector<std::string>{});
  ASSERT_EQ(gw_.Names("netmail"), std::vector<std::string>{"1.msg"});
  EXPECT_EQ(SubjectOf(gw_.Netmail("1.msg")), bundle);
  EXPECT_EQ(ToNameOf(gw_.Netmail("1.msg")), "Nina Node");
  EXPECT_TRUE(HasLine(gw_, "& [Shut] Pkt 00000100.ZK$ for 2:250/10 (comp)"));
  EXPECT_TRUE(HasLine(gw_, "^ [Shut] Bundle name is " + bundle));

  // The next run knows the bundle from its pending attach message: the
  // packet joins it and no second attach message is made.
  gw_.run.output(1).name = bundles[0];
  WritePacket(gw_.Work("00000102.ZK$"), 2, 250, 10);
  BundleFinishedPackets(gw_.run);
  EXPECT_EQ(Bundles(), bundles);
  EXPECT_EQ(BundleNames(bundle),
            (std::vector<std::string>{"00000100.PKT", "00000101.PKT", "00000102.PKT"}));
  EXPECT_EQ(gw_.Names("netmail"), std::vector<std::string>{"1.msg"});
  EXPECT_TRUE(HasLine(gw_, "^ [Shut] Compression required (cached=" + bundles[0] + ")"));
}

// Flow file names are the net and node in hex, four digits each: 250/10 gives 00fa000a. A point
// gets its own file in a directory named after its node, so 250/20.5 gives
// 00fa0014.pnt/00000005.dlo.
TEST_F(PacketShutdownTest, BinkleyOutboundListsFilesInFlowFiles) {
  GatewayConfig &config = *gw_.run.config;
  config.mailer_type = kMailerBinkley;
  WritePacket(gw_.Work("00000100.ZK$"), 2, 250, 10);     // downlink 1, ZIP
  WritePacket(gw_.Work("00000200.ZK$"), 2, 250, 20, 5);  // downlink 2, a point
  BundleFinishedPackets(gw_.run);
  std::vector<std::string> bundles = Bundles();
  ASSERT_EQ(bundles.size(), 1u);
  std::string bundle = gw_.Outbound(bundles[0]);
  std::string root = gw_.Outbound("");
  // Drops the trailing separator, because the paths below add their own "/".
  root.pop_back();
  // Direct, truncate after sending: the attach notice's flags.
  EXPECT_EQ(ReadText(root + "/00fa000a.dlo"), "#" + bundle + "\n");
  EXPECT_EQ(ReadText(root + "/00fa0014.pnt/00000005.dlo"),
            "#" + gw_.Outbound("00000200.PKT") + "\n");
  EXPECT_EQ(gw_.Names("netmail"), std::vector<std::string>{}) << "no attach messages";
  // The run must not leave a busy flag behind, or the mailer would keep away from this system.
  EXPECT_FALSE(PathExists(root + "/00fa000a.bsy"));

  // More mail for the bundle, which binkd has not sent yet: it joins the
  // bundle, which stays listed once.
  WritePacket(gw_.Work("00000101.ZK$"), 2, 250, 10);
  BundleFinishedPackets(gw_.run);
  EXPECT_EQ(Bundles(), bundles);
  EXPECT_EQ(BundleNames(bundle), (std::vector<std::string>{"00000100.PKT", "00000101.PKT"}));
  EXPECT_EQ(ReadText(root + "/00fa000a.dlo"), "#" + bundle + "\n");

  // While binkd holds the system's flag, its bundle is left alone.
  WriteText(root + "/00fa000a.bsy", "4711\n");
  WritePacket(gw_.Work("00000102.ZK$"), 2, 250, 10);
  BundleFinishedPackets(gw_.run);
  EXPECT_TRUE(PathExists(gw_.Work("00000102.ZK$")));
  EXPECT_EQ(BundleNames(bundle), (std::vector<std::string>{"00000100.PKT", "00000101.PKT"}));
  // The flag's content is compared too: a flag held by someone else must be neither removed nor
  // rewritten.
  EXPECT_EQ(ReadText(root + "/00fa000a.bsy"), "4711\n");
  EXPECT_TRUE(HasLine(gw_, "- [Shut] Skipping mail for busy system 2:250/10"));
}

// The exit status alone is not enough: "true" succeeds without writing a bundle, and the packets
// must survive that as well. After each failure they are back as ".ZK$", no ".PKT" remains in the
// work directory and no message announces a bundle.
TEST_F(PacketShutdownTest, ArchiverFailureKeepsEveryPacket) {
  struct Row {
    const char *label;
    const char *command;
  };
  const Row rows[] = {
      {"archiver fails", "false"},
      {"archiver claims success but makes no bundle", "true"},
      {"archiver missing", "no-such-archiver-here"},
  };
  for (const Row &row : rows) {
    // Each row gets its own setup in place of gw_, so leftovers of one failure cannot influence
    // the next.
    FtnRunSetup gw;
    gw.run.config->archiver(kCompressZip).pack_command = row.command;
    WritePacket(gw.Work("00000100.ZK$"), 2, 250, 10);
    WritePacket(gw.Work("00000101.ZK$"), 2, 250, 10);
    BundleFinishedPackets(gw.run);
    EXPECT_EQ(gw.Names("work", "*.ZK$"), (std::vector<std::string>{"00000100.ZK$", "00000101.ZK$"}))
        << row.label;
    EXPECT_EQ(gw.Names("work", "*.PKT"), std::vector<std::string>{}) << row.label;
    EXPECT_EQ(gw.Names("netmail"), std::vector<std::string>{}) << row.label;
  }
}

// A run killed while its archiver works leaves ".PKT" files in WorkDir;
// the next run renames them back and bundles every one of them.
TEST_F(PacketShutdownTest, RunKilledWhileBundlingLosesNothing) {
  struct Row {
    const char *label;
    const char *script;  // the archiver; $PPID is the gateway run
  };
  // Sleeping after the kill keeps the script running, so the gateway run dies while waiting and
  // cannot act on an exit status. The second row leaves a complete bundle behind, the first one
  // none.
  const Row rows[] = {
      {"killed before the archiver wrote", "#!/bin/sh\nkill -9 $PPID\nsleep 1\nexit 1\n"},
      {"killed after the archiver wrote", "#!/bin/sh\nzip -j \"$@\"\nkill -9 $PPID\nsleep 1\n"},
  };
  for (const Row &row : rows) {
    FtnRunSetup gw;
    std::string script = gw.dir.File("killer.sh");
    WriteText(script, row.script);
    // The script is run by its path as the pack command, so it needs the execute bit.
    chmod(script.c_str(), 0755);
    std::vector<std::string> packets = {"00000100", "00000101", "00000102"};
    for (const std::string &p : packets) WritePacket(gw.Work(p + ".ZK$"), 2, 250, 10);

    gw.run.config->archiver(kCompressZip).pack_command = script;
    // The kill has to hit a separate process, not the test program itself.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      BundleFinishedPackets(gw.run);
      // Reached only if the kill did not happen. _exit skips destructors and exit handlers, which
      // would otherwise run a second time in this copy of the test program.
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A normal exit fails here, which shows that the script really reached the gateway run as its
    // parent.
    ASSERT_TRUE(WIFSIGNALED(status)) << row.label;
    EXPECT_EQ(WTERMSIG(status), SIGKILL) << row.label;
    // Renaming to ".PKT" happens before the archiver starts, so all three packets are found under
    // that name.
    EXPECT_EQ(gw.Names("work", "*.PKT").size(), packets.size()) << row.label;

    // The next run, with a working archiver.
    gw.run.config->archiver(kCompressZip).pack_command = "zip -j";
    // fork gave the child its own copy of the run, so what this call knows of the killed run comes
    // from the files alone.
    BundleFinishedPackets(gw.run);
    EXPECT_EQ(gw.Names("work", "*.*"), std::vector<std::string>{}) << row.label;
    std::vector<std::string> bundles;
    for (const std::string &n : gw.Names("outbound")) {
      if (IsBundleName(n, false)) bundles.push_back(n);
    }
    ASSERT_EQ(bundles.size(), 1u) << row.label;
    // Each packet exactly once: the archiver replaced what it had taken.
    EXPECT_EQ(BundleNames(gw.Outbound(bundles[0])),
              (std::vector<std::string>{"00000100.PKT", "00000101.PKT", "00000102.PKT"}))
        << row.label;
    // Asks only that the bundle is announced, not for a number of messages.
    EXPECT_FALSE(gw.Names("netmail").empty()) << row.label;
  }
}

// Without a loaded configuration even the repair step is off: the loose ".PKT" keeps its name
// instead of being turned back into ".ZK$".
TEST_F(PacketShutdownTest, NothingMovesWithoutAConfiguration) {
  WriteText(gw_.Work("00000100.PKT"), "loose");
  WritePacket(gw_.Work("00000200.ZK$"), 2, 250, 1);
  gw_.run.config_loaded_marker = kNotLoaded;
  BundleFinishedPackets(gw_.run);
  EXPECT_EQ(gw_.Names("work"), (std::vector<std::string>{"00000100.PKT", "00000200.ZK$"}));
  EXPECT_EQ(gw_.Names("outbound"), std::vector<std::string>{});
}

// The percentage is hits over all lookups: 3 of 3 + 1 is 75, and 0 of 0 + 2 is 0. The first call
// has a total of zero, which leaves nothing to divide by. The comparison takes the last two lines,
// those of the second and third call.
TEST_F(PacketShutdownTest, JamCacheLine) {
  LogJamCacheStatus(gw_.run, {0, 0});
  LogJamCacheStatus(gw_.run, {3, 1});
  LogJamCacheStatus(gw_.run, {0, 2});
  std::vector<std::string> lines = LogLines(gw_);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(
      std::vector<std::string>(lines.end() - 2, lines.end()),
      (std::vector<std::string>{"^ [Shut] JamCache Status; Hits=3, Misses=1 (75% successful)",
                                "^ [Shut] JamCache Status; Hits=0, Misses=2 (0% successful)"}));
}

}  // namespace
}  // namespace zk
