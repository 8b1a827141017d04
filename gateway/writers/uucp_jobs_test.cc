/*
 * Checks the job files and message data that the UUCP writer leaves, by creating real files in a
 * temporary spool directory and comparing their names and bytes. One fixture holds the gateway
 * configuration and calls CreateUucpJob directly; a second builds on it with a ready message and
 * goes through SendMailByUucp, alone or inside a batch. The job sequence in the configuration
 * carries over from one call to the next within a test, so the expected file numbers depend on the
 * order of the calls. Failures are provoked with resource limits, special device files and
 * directories placed where a file should go. Where a limit would upset the test process or kill
 * it, the work runs in a forked child and the parent judges its exit status and the files left.
 */
#include "gateway/writers/uucp_jobs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "common/files.h"
#include "common/text.h"
#include "gateway/writers/mime.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::PathExists;
using testing::ReadText;
using testing::RunCommand;
using testing::TempDir;
using testing::WriteText;

// The -A option shows dot files as well, so a stray hidden file would break a comparison. Names
// come sorted, one to a line, which puts .CM$ and .CMD before .DAT and .XQT.
std::string Listing(const std::string& dir) { return RunCommand({"ls", "-A", dir}).output; }

// The root gets its slash just once, whether or not the configuration has one. The dot of the site
// name becomes an underscore in the directory name. An empty site gives an empty path, which
// CreateUucpJob takes as a refusal, not as the spool root itself.
TEST(SiteSpoolDirTest, WholeNameBelowTheSpoolRoot) {
  GatewayConfig config;
  config.spool_dir = "/var/spool/uucp";
  EXPECT_EQ(SiteSpoolDir(config, "uu.host"), "/var/spool/uucp/uu_host/");
  config.spool_dir = "/var/spool/uucp/";
  EXPECT_EQ(SiteSpoolDir(config, "uu.host"), "/var/spool/uucp/uu_host/");
  EXPECT_EQ(SiteSpoolDir(config, ""), "");
}

// The length is min(4, position of the dot counted from 0): "gatewayab.x" has its dot at 9 and
// gives 4 letters, "ab.example.org" has it at 2 and gives 2. A name without a dot is not
// shortened, however long it is.
TEST(JobIdLettersTest, OwnName) {
  EXPECT_EQ(JobIdLetters("gateway"), "gateway");    // no "."
  EXPECT_EQ(JobIdLetters("gatewayab.x"), "gate");   // first "." tenth
  EXPECT_EQ(JobIdLetters("abcdefgh.org"), "abcd");  // first "." ninth
  EXPECT_EQ(JobIdLetters("ab.example.org"), "ab");  // first "." third
  EXPECT_EQ(JobIdLetters("abcd.x"), "abcd");
  EXPECT_EQ(JobIdLetters("abc.x"), "abc");
}

// The sequence starts at 0 unless a test sets it, so the first free name is number 0001. site_dir_
// must match what SiteSpoolDir makes of "uuhost"; it is not created here, because some tests check
// that the code makes it or leaves it unmade.
class UucpJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_.spool_dir = dir_.path();
    config_.uucp_site_name = "gate";
    config_.uucp_host_name = "uuhost";
    site_dir_ = dir_.File("uuhost") + "/";
  }
  // On success the data file must come back open and empty, since the caller writes the message
  // into it. The File objects are local, so tests look at the results by path afterwards.
  bool Create(char grade, std::string* name, int destination = 0,
              std::string_view recipient = "user@example.org") {
    File data, command, execute;
    bool ok = CreateUucpJob(config_, data, command, execute, "uuhost", recipient, grade, name,
                            destination);
    if (ok) {
      EXPECT_TRUE(data.IsOpen() && command.IsOpen() && execute.IsOpen());
      EXPECT_EQ(data.SizeBytes(), 0);
    }
    return ok;
  }
  TempDir dir_;
  GatewayConfig config_;
  std::string site_dir_;
};

TEST_F(UucpJobTest, MailJobFilesByteForByte) {
  // The search begins at the sequence plus one, so 0xA2 gives 0xA3, written as four digits "00A3".
  // The ".0" at the end of the job name is the destination number and is not part of any file
  // name.
  config_.job_sequence = 0xA2;
  std::string name;
  ASSERT_TRUE(Create('M', &name));
  EXPECT_EQ(name, "PM00A3.0");
  EXPECT_EQ(config_.job_sequence, 0xA3);
  // The command file waits under its pending name until the job is whole.
  EXPECT_EQ(Listing(site_dir_), "PM00A3.CM$\nPM00A3.DAT\nPM00A3.XQT\n");
  EXPECT_EQ(ReadText(site_dir_ + "PM00A3.XQT"),
            "# Zelkora\n"
            "U uucp gate\n"
            "F D.gateC00A3\n"
            "I D.gateC00A3\n"
            "Z\n"
            "C rmail user@example.org\n");
  EXPECT_EQ(ReadText(site_dir_ + "PM00A3.CM$"),
            "S PM00A3.Dat D.gateC00A3 uucp - PM00A3.Dat 0666\n"
            "S PM00A3.Xqt X.gateC00A3 uucp - PM00A3.Xqt 0666\n");
}

TEST_F(UucpJobTest, NewsJobFilesByteForByte) {
  // The dot is at position 9, so the remote ids carry the four letters "gate", while the U line
  // keeps the whole site name.
  config_.uucp_site_name = "gatewayab.example";
  config_.job_sequence = 0x1FFFF;  // names use the low 16 bits
  std::string name;
  ASSERT_TRUE(Create('N', &name, 5));
  EXPECT_EQ(name, "PN0000.5");
  // The stored sequence keeps its high bits: 0x1FFFF + 1 is 0x20000, and the mask with 0xFFFF
  // turns that into the file number 0000.
  EXPECT_EQ(config_.job_sequence, 0x20000);
  EXPECT_EQ(Listing(site_dir_), "PN0000.CND\nPN0000.DAT\nPN0000.XQT\n");
  EXPECT_EQ(ReadText(site_dir_ + "PN0000.XQT"),
            "# Zelkora\n"
            "U rnews gatewayab.example\n"
            "F D.gateC0000\n"
            "I D.gateC0000\n"
            "N\n"
            "C rnews\n");
  EXPECT_EQ(ReadText(site_dir_ + "PN0000.CND"),
            "S PN0000.Dat D.gateC0000 uucp - PN0000.Dat 0666\n"
            "S PN0000.Xqt X.gateC0000 uucp - PN0000.Xqt 0666\n");
}

TEST_F(UucpJobTest, ExistingDataFilesAreSkipped) {
  ASSERT_TRUE(MakePath(site_dir_));
  WriteText(site_dir_ + "PM0001.DAT", "old");
  std::string name;
  // The exclusive create of PM0001.DAT reports an existing file, so number 1 is marked as used and
  // the search goes on to 2. The sequence then records the number taken, not the number of jobs
  // made.
  ASSERT_TRUE(Create('M', &name));
  EXPECT_EQ(name, "PM0002.0");
  EXPECT_EQ(config_.job_sequence, 2);
  EXPECT_EQ(ReadText(site_dir_ + "PM0001.DAT"), "old");
}

// A killed run that removed a job's data file but not its other files:
// the next job of that number writes them afresh, nothing of the old left.
TEST_F(UucpJobTest, ExecuteAndCommandFilesLeftWithoutDataAreRewritten) {
  ASSERT_TRUE(MakePath(site_dir_));
  // A number counts as taken through a data file or a .CMD file, so these two leftovers do not
  // block number 1. They are 300 bytes long, more than the new contents, so that a rewrite without
  // truncation would leave a visible tail.
  WriteText(site_dir_ + "PM0001.XQT", std::string(300, 'x'));
  WriteText(site_dir_ + "PM0001.CM$", std::string(300, 'y'));
  std::string name;
  ASSERT_TRUE(Create('M', &name));
  EXPECT_EQ(name, "PM0001.0");
  EXPECT_EQ(ReadText(site_dir_ + "PM0001.XQT"),
            "# Zelkora\n"
            "U uucp gate\n"
            "F D.gateC0001\n"
            "I D.gateC0001\n"
            "Z\n"
            "C rmail user@example.org\n");
  EXPECT_EQ(ReadText(site_dir_ + "PM0001.CM$"),
            "S PM0001.Dat D.gateC0001 uucp - PM0001.Dat 0666\n"
            "S PM0001.Xqt X.gateC0001 uucp - PM0001.Xqt 0666\n");
}

// The site directory is made once per run; one removed meanwhile is made
// again.
TEST_F(UucpJobTest, ASpoolDirectoryRemovedMeanwhileIsMadeAgain) {
  std::string name;
  ASSERT_TRUE(Create('M', &name));
  RemoveTree(site_dir_);
  ASSERT_FALSE(PathExists(site_dir_));
  // The set of ready directories still holds this path, so the directory is not tested first. The
  // data file's create reports the missing directory, the path is forgotten and made again, and
  // the same number is tried once more.
  ASSERT_TRUE(Create('M', &name));
  EXPECT_EQ(name, "PM0002.0");
  EXPECT_TRUE(PathExists(site_dir_ + "PM0002.DAT"));
}

TEST_F(UucpJobTest, JobsLeftByAKilledRunAreSkipped) {
  // A run killed after 250 jobs never saved its sequence number: the next
  // one starts from the old number with every name ahead taken.
  ASSERT_TRUE(MakePath(site_dir_));
  // 250 is more than the 200 tries allowed, so trying name after name would give up. Number 1
  // costs one try and causes the directory scan; 2 to 250 (0xFA) are then passed over without a
  // try, which leads to 0xFB.
  for (int k = 1; k <= 250; ++k) {
    for (const char* ext : {".DAT", ".XQT", ".CMD"}) {
      WriteText(site_dir_ + "PM" + HexText(k, 4) + ext, "old");
    }
  }
  // Its open news batch, and a job whose data file the transport took.
  WriteText(site_dir_ + "PN00FC.DAT", "old");
  WriteText(site_dir_ + "PN00FC.CND", "old");
  // After 0xFB the next number is 0xFC, taken by the news data file although a mail job is being
  // made. The scan that follows also finds 0xFD through this lone command file, so the mail job
  // gets 0xFE and the news job after it 0xFF.
  WriteText(site_dir_ + "PM00FD.CMD", "old");
  std::string name;
  ASSERT_TRUE(Create('M', &name));
  EXPECT_EQ(name, "PM00FB.0");
  EXPECT_EQ(config_.job_sequence, 0xFB);
  // The next names share no number with the old jobs, in either grade:
  // the remote job id ("D.gateC00FC") would be taken too.
  ASSERT_TRUE(Create('M', &name));
  EXPECT_EQ(name, "PM00FE.0");
  ASSERT_TRUE(Create('N', &name, 1));
  EXPECT_EQ(name, "PN00FF.1");
  for (int k : {1, 0xFA, 0xFD})
    EXPECT_EQ(ReadText(site_dir_ + "PM" + HexText(k, 4) + ".CMD"), "old");
}

TEST_F(UucpJobTest, FailureOtherThanATakenNameEndsTheSearch) {
  ASSERT_TRUE(MakePath(site_dir_));
  // The descriptor limit and the replaced sleeper hold for a whole process, so they are set in a
  // child and vanish with it.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // No descriptor left: every open fails with "too many open files",
    // which the file layer retries with pauses.
    int pauses = 0;
    SetRetrySleeper([&pauses](int) { ++pauses; });
    // dup returns the lowest free descriptor, which means all below it are in use. With the limit
    // set to that number, no further descriptor can be opened.
    int lowest = dup(0);
    close(lowest);
    rlimit limit{static_cast<rlim_t>(lowest), static_cast<rlim_t>(lowest)};
    setrlimit(RLIMIT_NOFILE, &limit);
    std::string name;
    // The exit status carries the result and has eight bits: 255 stands for a job that was made
    // after all, and the number of pauses is capped at 254 to stay apart from it. Both values are
    // above the bound the parent checks.
    bool ok = Create('M', &name);
    _exit(ok ? 255 : std::min(pauses, 254));
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  // One name's retries, not two hundred names' worth.
  EXPECT_LE(WEXITSTATUS(status), 26);
}

TEST_F(UucpJobTest, NothingLeftWhenTheExecuteOrCommandFileFails) {
  // The data file is created first and succeeds; then the execute file fails both as a new file
  // and as a rewrite. The data file must be deleted again, and the sequence stays at 0 because it
  // moves on after all three files are open.
  ASSERT_TRUE(MakePath(site_dir_ + "PM0001.XQT"));  // a directory cannot be opened as a file
  std::string name;
  EXPECT_FALSE(Create('M', &name));
  EXPECT_EQ(Listing(site_dir_), "PM0001.XQT\n");
  EXPECT_EQ(config_.job_sequence, 0);
  RemoveTree(site_dir_ + "PM0001.XQT");
  // Now the failure comes one step later, so the data file and the execute file both have to be
  // removed.
  ASSERT_TRUE(MakePath(site_dir_ + "PM0001.CM$"));
  EXPECT_FALSE(Create('M', &name));
  EXPECT_EQ(Listing(site_dir_), "PM0001.CM$\n");
  EXPECT_EQ(config_.job_sequence, 0);
}

TEST_F(UucpJobTest, RecipientCannotAddLinesToTheExecuteFile) {
  std::string name;
  // CreateUucpJob does not refuse such a recipient, it drops the control characters: the LF and
  // the CR go, the blanks stay, and the rest ends up on the one "C rmail" line. The stricter
  // address check belongs to SendMailByUucp.
  ASSERT_TRUE(Create('M', &name, 0, "a@b.c\nC rm -rf x\r"));
  std::string xqt = ReadText(site_dir_ + "PM0001.XQT");
  EXPECT_EQ(xqt.substr(xqt.find("C rmail")), "C rmail a@b.cC rm -rf x\n");
}

TEST_F(UucpJobTest, SitesSharingTheirFirstEightCharactersGetTheirOwnDirectories) {
  File d1, c1, x1, d2, c2, x2;
  std::string n1, n2;
  ASSERT_TRUE(CreateUucpJob(config_, d1, c1, x1, "longsitename1", "a@b", 'M', &n1, 0));
  // The sequence is shared by all sites, so the second job gets number 2 although its own
  // directory is empty.
  ASSERT_TRUE(CreateUucpJob(config_, d2, c2, x2, "longsitename2", "a@b", 'M', &n2, 0));
  EXPECT_TRUE(PathExists(dir_.File("longsitename1/PM0001.DAT")));
  EXPECT_TRUE(PathExists(dir_.File("longsitename2/PM0002.DAT")));
}

// --- Message text -------------------------------------------------------------

void FillMessage(GatewayMessage& m, std::string_view header, std::string_view body) {
  m.Clear();
  m.header_buffer.Assign(header);
  m.body_buffer.Assign(body);
}

TEST(WriteMessageTextTest, LineEndsAndBuffers) {
  TempDir dir;
  GatewayMessage m;
  FillMessage(m, "From: a\rTo: b\n", "one\rtwo\r");
  File f;
  ASSERT_TRUE(OpenFile(f, dir.File("out"), "W", 1, kReadWriteDenyNone));
  EXPECT_TRUE(WriteMessageText(f, m, {}, {}, true));
  // With the body left out, the "--part" line must not be written either. An extra header takes
  // the place of the LF that is otherwise appended, so this call does not make the header buffer
  // grow.
  EXPECT_TRUE(WriteMessageText(f, m, "X-Extra: 1", "--part", false));
  CloseFile(f);
  EXPECT_EQ(ReadText(dir.File("out")),
            "From: a\nTo: b\n\none\ntwo\n\n"
            // The second call sees the LF the first one left in the header.
            "From: a\nTo: b\n\nX-Extra: 1\n");
  EXPECT_EQ(m.header_buffer.view(), "From: a\nTo: b\n\n");
  EXPECT_EQ(m.body_buffer.view(), "one\ntwo\n\n");
  // 14 header bytes and 8 body bytes, as they were before the first call, plus one LF for each: 14
  // + 1 + 8 + 1 = 24.
  EXPECT_EQ(MessageTextBytes(14, 8), 24u);
}

TEST(WriteMessageTextTest, FullBuffersStillGetTheirLineEnds) {
  TempDir dir;
  GatewayMessage m;
  // The header fills the buffer to its limit, so the append of the LF fails and the LF has to be
  // written separately. The short body takes the usual way.
  std::string header(m.header_buffer.limit(), 'h');
  FillMessage(m, header, "b");
  File f;
  ASSERT_TRUE(OpenFile(f, dir.File("out"), "W", 1, kReadWriteDenyNone));
  WriteMessageText(f, m, {}, {}, true);
  CloseFile(f);
  EXPECT_EQ(ReadText(dir.File("out")), header + "\nb\n");
}

TEST(WriteMessageTextTest, FailedWriteIsARuntimeError) {
  GatewayMessage m;
  FillMessage(m, "A: b\r", "c\r");
  File f;
  // On Linux a write to /dev/full fails with "no space left on device", which stands in for a full
  // disk.
  ASSERT_TRUE(OpenFile(f, "/dev/full", "R", 1, kReadWriteDenyNone));
  EXPECT_THROW(WriteMessageText(f, m, {}, {}, true), RuntimeError);
}

class CopyTextRegionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // CR LF pairs everywhere, one of them split by the 1024-byte block
    // boundary (CR at offset 1023 + 10).
    source_ = "skip this:";
    std::string line(1013, 'x');
    source_ += line + "\r\n" + "second\r\nthird\rfourth\n\n";
    WriteText(dir_.File("src"), source_);
    fd_ = open(dir_.File("src").c_str(), O_RDONLY);
    ASSERT_GE(fd_, 0);
    ASSERT_TRUE(OpenFile(out_, dir_.File("out"), "W", 1, kReadWriteDenyNone));
  }
  void TearDown() override { close(fd_); }
  // The target is closed before it is read, so a test calls this after its last copy.
  std::string Output() {
    CloseFile(out_);
    return ReadText(dir_.File("out"));
  }
  TempDir dir_;
  std::string source_;
  int fd_ = -1;
  File out_;
};

TEST_F(CopyTextRegionTest, CrLfBecomesOneLineEnd) {
  uint32_t end = static_cast<uint32_t>(source_.size());
  // Of the 1037 source bytes from offset 10 on, the two LFs that follow a CR are dropped, which
  // leaves 1035. The lone CR after "third" becomes an LF, and the two LFs at the end both stay,
  // since neither follows a CR.
  std::string expected = std::string(1013, 'x') + "\nsecond\nthird\nfourth\n\n";
  EXPECT_EQ(CountTextRegion(fd_, 10, end), expected.size());
  EXPECT_EQ(CopyTextRegion(fd_, out_, 10, end, 3, true), expected.size());
  EXPECT_EQ(Output(), expected);
  EXPECT_EQ(lseek(fd_, 0, SEEK_CUR), 3) << "positioned at resume";
}

TEST_F(CopyTextRegionTest, ToCr) {
  uint32_t end = static_cast<uint32_t>(source_.size());
  // Whether an LF is dropped depends on the source byte before it, not on the converted one. The
  // first of the two last LFs is written as a CR, yet the second is still kept and gives another
  // CR.
  std::string expected = std::string(1013, 'x') + "\rsecond\rthird\rfourth\r\r";
  EXPECT_EQ(CopyTextRegion(fd_, out_, 10, end, -1, false), expected.size());
  EXPECT_EQ(Output(), expected);
  EXPECT_EQ(lseek(fd_, 0, SEEK_CUR), static_cast<off_t>(end)) << "not moved back";
}

TEST_F(CopyTextRegionTest, StopsAtTheEndOfTheFile) {
  EXPECT_EQ(CopyTextRegion(fd_, out_, 0, 5, -1, true), 5u);
  // The region ends far beyond the file: the read after the last two bytes gives nothing and ends
  // the copy, so the result is the count really written. The next call has an empty region and
  // writes nothing.
  EXPECT_EQ(CopyTextRegion(fd_, out_, static_cast<int64_t>(source_.size()) - 2, 100000, -1, true),
            2);
  EXPECT_EQ(CopyTextRegion(fd_, out_, 7, 7, -1, true), 0);
  EXPECT_EQ(Output(), "skip \n\n");
}

// --- SendMailByUucp -------------------------------------------------------------

constexpr std::string_view kHeader =
    "From sender!gate Tue Mar  7 23:05:01 2005 remote from gate\r"
    "Received: by gate.example (Zelkora)\r"
    "From: Sender Name <sender@gate.example>\r"
    "Date: 07 Mar 2005 23:05:01 +0100\r"
    "Subject: files\r"
    "To: user@example.org\r";
constexpr std::string_view kBody = "Here are the files.\rSecond line.\r";

std::string LfText(std::string_view text) {
  std::string s(text);
  for (char& c : s) {
    if (c == '\r') c = '\n';
  }
  return s;
}

// Each test starts with a message that would be sent as it stands, and changes just the fields its
// case is about. The base SetUp has to run as well, for the spool directory and the site names.
class SendMailTest : public UucpJobTest {
 protected:
  void SetUp() override {
    UucpJobTest::SetUp();
    FillMessage(message_, kHeader, kBody);
    message_.to_address = "user@example.org";
    message_.site_text = "uuhost";
  }
  GatewayMessage message_;
};

TEST_F(SendMailTest, PlainMessage) {
  ASSERT_TRUE(SendMailByUucp(config_, message_));
  EXPECT_EQ(ReadText(site_dir_ + "PM0001.DAT"), LfText(kHeader) + "\n" + LfText(kBody) + "\n");
  // The .CMD name shows that, with no batch open, the rename is done before SendMailByUucp
  // returns.
  EXPECT_EQ(Listing(site_dir_), "PM0001.CMD\nPM0001.DAT\nPM0001.XQT\n");
  EXPECT_NE(ReadText(site_dir_ + "PM0001.XQT").find("C rmail user@example.org\n"),
            std::string::npos);
}

TEST_F(SendMailTest, CutMessageIsCopiedFromItsSourceAtTheLastPart) {
  std::string source = "#! rmail user@example.org\nheader lines\n\nline 1\r\nline 2\r\n";
  WriteText(dir_.File("batch"), source);
  int fd = open(dir_.File("batch").c_str(), O_RDONLY);
  message_.oversized = true;
  message_.region_handle = fd;
  // The region covers the body alone. The test stores no header lines as read from the source, so
  // the header comes from the buffer and the text "header lines" does not appear in the output.
  message_.region_start = static_cast<int64_t>(source.find("line 1"));
  message_.region_end = static_cast<int64_t>(source.size());
  message_.region_resume = 7;
  message_.last_part = false;
  ASSERT_TRUE(SendMailByUucp(config_, message_));
  EXPECT_FALSE(PathExists(site_dir_)) << "nothing before the last part";
  message_.last_part = true;
  ASSERT_TRUE(SendMailByUucp(config_, message_));
  EXPECT_EQ(ReadText(site_dir_ + "PM0001.DAT"), LfText(kHeader) + "\nline 1\nline 2\n");
  // The source is put back at region_resume, so that whoever reads the batch can go on from there.
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 7);
  close(fd);
}

TEST_F(SendMailTest, InboundMailLeavesAsItCame) {
  // An rmail data file with header lines far longer than the 250
  // characters the buffer keeps, and a header past its 30000 bytes.
  std::string references = "References: " + std::string(400, 'r');
  // This line alone exceeds the buffer's 30000 bytes, so the stored copy below has no Subject
  // line. The data file must still contain it, which proves that the header bytes come from the
  // source file.
  std::string big = "X-Big: " + std::string(31000, 'b');
  std::string from_line = "From ann Tue Dec 22 10:00:00 2026 remote from uuhost";
  std::string rest = "From: Ann <ann@far.example>\n" + references + "\n" + big + "\nSubject: s\n";
  std::string body = "body line\r\nlast\n";
  // What the inbound reader stored of it.
  std::string stored_rest = "From: Ann <ann@far.example>\r" + references.substr(0, 250) + "\r" +
                            big.substr(0, 250) + "\r";
  std::string router_from = "From gate.example!ann  Tue, 22 Dec 2026 18:30:15 +0100\n";
  std::string received = "Received: by gate.example (ZK 1.02) via UUCP id A0101\n";
  const struct {
    const char* label;
    bool with_from_line;
    std::string buffer;   // the header buffer as the router left it
    std::string written;  // the data file
  } rows[] = {
      // The router replaced the "From " line and put its Received: behind.
      {"From line replaced", true, router_from + received + stored_rest,
       router_from + received + rest + "\n" + "body line\nlast\n"},
      // Without a "From " line the Received: line went to the end.
      {"no From line", false, router_from + stored_rest + received,
       router_from + rest + received + "\n" + "body line\nlast\n"},
      // A header rewritten since: the buffer as it stands.
      {"header rewritten", false, router_from + "From: someone else\r",
       router_from + "From: someone else\n\nbody line\nlast\n"},
  };
  for (const auto& r : rows) {
    std::string header = (r.with_from_line ? from_line + "\n" : "") + rest;
    std::string source = "#! rmail user@example.org\n" + header + "\n" + body;
    WriteText(dir_.File("in.d"), source);
    int fd = open(dir_.File("in.d").c_str(), O_RDONLY);
    message_.Clear();
    message_.to_address = "user@example.org";
    message_.site_text = "uuhost";
    // In the first row the stored text starts with a "From " line that is no longer in the buffer,
    // so the match succeeds on what follows its first CR, and the copy skips the first source line
    // too. In the second row the text is found whole. In the third neither form is found, and the
    // buffer is written.
    message_.header_as_read = (r.with_from_line ? from_line + "\r" : "") + stored_rest;
    message_.header_buffer.Assign(r.buffer);
    message_.body_buffer.Assign("body line\rlast");
    message_.source_region = true;
    message_.region_handle = fd;
    // The header region starts after the "#! rmail" line and stops before the empty line; the body
    // starts one byte later. The writer adds the empty line itself, so including it here would
    // double it.
    message_.region_header = static_cast<int64_t>(source.find('\n') + 1);
    message_.region_header_end = message_.region_header + static_cast<int64_t>(header.size());
    message_.region_start = message_.region_header_end + 1;
    message_.region_end = static_cast<int64_t>(source.size());
    ASSERT_TRUE(SendMailByUucp(config_, message_)) << r.label;
    close(fd);
    // The sequence keeps counting from row to row, so the file is found by pattern. The directory
    // is removed at the end of each row to leave exactly one match.
    std::vector<std::string> jobs = FindFiles(site_dir_ + "PM*.DAT");
    ASSERT_EQ(jobs.size(), 1u) << r.label;
    EXPECT_TRUE(ReadText(jobs[0]) == r.written) << r.label << "\n"
                                                << ReadText(jobs[0]).substr(0, 600);
    RemoveTree(site_dir_);
  }
}

TEST_F(SendMailTest, GeneratedReplyIsNeverCutAndHasNoParts) {
  // This flag outweighs the others: without it, a cut message before its last part would return
  // true with no job written, and the attachment pattern would call for the MIME form.
  message_.generated_reply = true;
  message_.oversized = true;
  message_.last_part = false;
  message_.attachments = dir_.File("*.*");
  ASSERT_TRUE(SendMailByUucp(config_, message_));
  EXPECT_EQ(ReadText(site_dir_ + "PM0001.DAT"), LfText(kHeader) + "\n" + LfText(kBody) + "\n");
}

TEST_F(SendMailTest, FailedWriteLeavesNoJobForTheTransport) {
  // A full disk while the job is written: the transport must not get a
  // job with half a message (the message stays and comes again).
  struct Row {
    const char* label;
    rlim_t file_size_limit;
  };
  // With 8192 bytes the small execute and command files fit and the 20000-byte body does not, so
  // SendMailByUucp has to clean up. With 0 the first write to the execute file fails, and
  // CreateUucpJob removes the files itself.
  const Row rows[] = {{"in the data file", 8192}, {"in the execute file", 0}};
  message_.body_buffer.Assign(std::string(20000, 'x'));
  for (const Row& row : rows) {
    rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit small = old_limit;
    small.rlim_cur = row.file_size_limit;
    // A write beyond the size limit raises SIGXFSZ, which kills the process by default. When it is
    // ignored, the write fails with an error and the code under test can react.
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool threw = false;
    try {
      SendMailByUucp(config_, message_);
    } catch (const RuntimeError&) {
      threw = true;
    }
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_TRUE(threw) << row.label;
    EXPECT_EQ(Listing(site_dir_), "") << row.label;
  }
}

TEST(IsPlainRmailAddressTest, OneArgumentOneAddress) {
  // The bang and percent forms of routing stay allowed. When adding a row with a hex escape, keep
  // a character that is not a hex digit after it, as the "@" is here, because the escape takes in
  // all hex digits that follow.
  const struct {
    const char* address;
    bool plain;
  } cases[] = {
      {"user@example.org", true},
      {"first.last+tag@sub.example.org", true},
      {"host!user", true},
      {"user%relay@example.org", true},
      {"o_brien=x@example.org", true},
      {"", false},
      {"-oQ/tmp/x@evil", false},
      {"/bin/sh@x", false},
      {"a b@evil", false},
      {"a\tb@evil", false},
      {"a@evil,b@victim", false},
      {"a;id@evil", false},
      {"|/bin/sh@x", false},
      {"a|b@x", false},
      {"a&b@x", false},
      {"a`id`@evil", false},
      {"$HOME@evil", false},
      {"a\\b@evil", false},
      {"o'brien@x", false},
      {"\"a\"@evil", false},
      {"<a@evil>", false},
      {"x@evil)(y@victim", false},
      {"a\x1b@evil", false},
      {"a\x7f@evil", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPlainRmailAddress(c.address), c.plain) << c.address;
}

TEST_F(SendMailTest, NoJobForARecipientThatIsNoPlainAddress) {
  message_.to_address = "-oQ/tmp/x@evil.example";
  EXPECT_FALSE(SendMailByUucp(config_, message_));
  // The address is checked before CreateUucpJob is called, so no number is used up and no file is
  // made.
  EXPECT_FALSE(PathExists(site_dir_ + "PM0001.XQT"));
}

TEST_F(SendMailTest, AnAttachedFileThatCannotBeReadLeavesNoJob) {
  // Opens, then fails on the first read: the part would be empty.
  message_.attachments = "/proc/self/mem";
  // This failure comes back as false, not as an exception. By then all three files exist and the
  // text part is written, so they have to be deleted on this path too.
  EXPECT_FALSE(SendMailByUucp(config_, message_));
  EXPECT_EQ(Listing(site_dir_), "");
}

TEST_F(SendMailTest, AJobKilledWhileItsDataIsWrittenIsNoJob) {
  // The run is killed (here by the file size limit, SIGXFSZ) in the middle
  // of the data file: the transport must find no command file.
  message_.body_buffer.Assign(std::string(40000, 'x'));
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The default action is needed here: the child must die inside the write, so that no cleanup
    // code runs.
    signal(SIGXFSZ, SIG_DFL);
    rlimit small{8192, 8192};
    setrlimit(RLIMIT_FSIZE, &small);
    SendMailByUucp(config_, message_);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_EQ(Listing(site_dir_), "PM0001.CM$\nPM0001.DAT\nPM0001.XQT\n");
  EXPECT_LT(ReadText(site_dir_ + "PM0001.DAT").size(), 40000u);
  // The next run takes the next name.
  ASSERT_TRUE(SendMailByUucp(config_, message_));
  // The child's changes to the message and the sequence did not reach the parent, which starts
  // again from 0, finds PM0001.DAT taken and moves on to 2.
  EXPECT_TRUE(PathExists(site_dir_ + "PM0002.CMD"));
  EXPECT_FALSE(PathExists(site_dir_ + "PM0002.CM$"));
}

// Jobs in a batch: nothing the transport takes until the commit, then
// every job whole; a batch that is not committed, or whose files could
// not all be synced, leaves no job at all.
TEST_F(SendMailTest, ABatchOfJobsReachesTheTransportAtItsCommit) {
  struct Case {
    const char* label;
    bool lose_a_file;  // a pending file of the first job vanishes before the commit
    bool commit;
    size_t committed;
    const char* listing;
  };
  const Case cases[] = {
      {"committed", false, true, 2,
       "PM0001.CMD\nPM0001.DAT\nPM0001.XQT\nPM0002.CMD\nPM0002.DAT\nPM0002.XQT\n"},
      {"not committed", false, false, 0, ""},
      {"a file lost", true, true, 0, ""},
  };
  // Writing a message changes its buffers: CRs become LFs and an LF is appended to header and
  // body. Sent again without a refill, the second data file would have extra empty lines.
  auto refill = [&] {
    FillMessage(message_, kHeader, kBody);
    message_.to_address = "user@example.org";
    message_.site_text = "uuhost";
  };
  for (const Case& c : cases) {
    RemoveTree(site_dir_);
    config_.job_sequence = 0;
    {
      UucpJobBatch batch;
      ASSERT_TRUE(SendMailByUucp(config_, message_)) << c.label;
      refill();
      ASSERT_TRUE(SendMailByUucp(config_, message_)) << c.label;
      EXPECT_EQ(batch.jobs(), 2u) << c.label;
      EXPECT_EQ(Listing(site_dir_),
                "PM0001.CM$\nPM0001.DAT\nPM0001.XQT\nPM0002.CM$\nPM0002.DAT\nPM0002.XQT\n")
          << c.label;
      EXPECT_EQ(ReadText(site_dir_ + "PM0002.DAT"), LfText(kHeader) + "\n" + LfText(kBody) + "\n")
          << c.label;
      if (c.lose_a_file) {
        // Commit checks that each file of each job exists before it renames any, so one lost
        // execute file makes the whole batch fail, including the intact second job.
        ASSERT_TRUE(DeleteFile(site_dir_ + "PM0001.XQT"));
      }
      if (c.commit) {
        EXPECT_EQ(batch.Commit(), c.committed) << c.label;
        // Commit takes the jobs out of the batch before it does anything else, so the count is 0
        // after a failure as well.
        EXPECT_EQ(batch.jobs(), 0u) << c.label;
      }
    }
    // The directory is listed after the batch object is gone, because its destructor removes the
    // jobs that were not committed.
    EXPECT_EQ(Listing(site_dir_), c.listing) << c.label;
    refill();
  }
  // Without a batch each job is whole at once again.
  config_.job_sequence = 0;
  ASSERT_TRUE(SendMailByUucp(config_, message_));
  EXPECT_TRUE(PathExists(site_dir_ + "PM0001.CMD"));
}

TEST_F(SendMailTest, NoJobNoMessage) {
  // The recipient is still a plain address, so the refusal comes from the empty site name, for
  // which there is no spool directory.
  message_.site_text = "";
  EXPECT_FALSE(SendMailByUucp(config_, message_));
}

// Reads a MIME message with Python's email package and compares every file
// part with the file it came from.
constexpr std::string_view kMimeChecker = R"PY(
import email, email.policy, os, sys
data = open(sys.argv[1], 'rb').read()
msg = email.message_from_bytes(data, policy=email.policy.default)
out = []
out.append('type %s' % msg.get_content_type())
out.append('defects %d' % len(msg.defects))
parts = list(msg.iter_parts())
text = parts[0]
out.append('text %s %s %r' % (text.get_content_type(), text.get_content_charset(),
                              text.get_content()))
for part, path in zip(parts[1:], sys.argv[2:]):
    payload = part.get_payload(decode=True)
    same = payload == open(path, 'rb').read()
    out.append('file %s %s %d %s defects %d' % (part.get_filename(), part.get_content_type(),
               len(payload), 'same' if same else 'DIFFERENT', len(part.defects)))
out.append('parts %d' % len(parts))
print('\n'.join(out))
)PY";

TEST_F(SendMailTest, MimeMessageReadByPythonsEmailPackage) {
  ASSERT_TRUE(MakePath(dir_.File("att")));
  // Sizes 0 to 3 cover the ways base64 can end: 1 byte needs two padding characters, 2 bytes need
  // one, 3 bytes none. The largest file is 250000 bytes, one more than a multiple of 3.
  const size_t sizes[] = {0, 1, 2, 3, 54, 250000};
  std::vector<std::string> paths;
  std::string expected;
  for (size_t n : sizes) {
    std::string data;
    // Since 131 is odd, 256 bytes in a row take on all 256 values, so the large file contains NUL,
    // CR, LF and bytes above 127. Adding the size makes the files start with different bytes.
    for (size_t i = 0; i < n; ++i) data.push_back(static_cast<char>((i * 131 + n) & 0xFF));
    std::string path = dir_.File("att/F" + std::to_string(n) + ".BIN");
    WriteText(path, data);
    paths.push_back(path);
  }
  // Neither this file nor the directory made next may become a part. The checker pairs parts with
  // paths and would pass over a surplus one, but its final count of 8 (one text and seven files)
  // would then be wrong.
  WriteText(dir_.File("att/.hidden"), "not sent");
  ASSERT_TRUE(MakePath(dir_.File("att/sub.dir")));
  // The list in order; the pattern's files in directory order.
  WriteText(dir_.File("single.txt"), "single\n");
  message_.attachments = dir_.File("single.txt") + " " + dir_.File("att/*.*");
  std::vector<std::string> in_order = {dir_.File("single.txt")};
  // The names are in text order, not by size: F250000 comes before F3 because "2" sorts before
  // "3".
  for (const char* n : {"F0", "F1", "F2", "F250000", "F3", "F54"}) {
    in_order.push_back(dir_.File(std::string("att/") + n + ".BIN"));
  }
  ResetMimeBoundaries();
  // The boundary is drawn once to learn its value; the second reset makes SendMailByUucp draw the
  // same one.
  std::string boundary = MimeText(kMimeNewBoundary, {});
  ResetMimeBoundaries();
  ASSERT_TRUE(SendMailByUucp(config_, message_));
  std::string data = ReadText(site_dir_ + "PM0001.DAT");

  // The layout around the parts, byte for byte.
  std::string head = LfText(kHeader) +
                     "Mime-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"" + boundary +
                     "\"\n\n--" + boundary + "\nContent-Type: text/plain; charset=US-ASCII\n\n" +
                     LfText(kBody) + "\n";
  ASSERT_EQ(data.substr(0, head.size()), head);
  std::string tail = "\n--" + boundary + "--\n";
  ASSERT_EQ(data.substr(data.size() - tail.size()), tail);

  WriteText(dir_.File("check.py"), kMimeChecker);
  std::vector<std::string> argv = {"python3", dir_.File("check.py"), site_dir_ + "PM0001.DAT"};
  argv.insert(argv.end(), in_order.begin(), in_order.end());
  testing::CommandResult r = RunCommand(argv);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // The text part ends with two LFs, the body's own and the one WriteMessageText adds. By the MIME
  // rules the line end just before a boundary belongs to the boundary, so it does not show up
  // here.
  EXPECT_EQ(r.output,
            "type multipart/mixed\n"
            "defects 0\n"
            "text text/plain us-ascii 'Here are the files.\\nSecond line.\\n\\n'\n"
            "file single.txt application/octet-stream 7 same defects 0\n"
            "file F0.BIN application/octet-stream 0 same defects 0\n"
            "file F1.BIN application/octet-stream 1 same defects 0\n"
            "file F2.BIN application/octet-stream 2 same defects 0\n"
            "file F250000.BIN application/octet-stream 250000 same defects 0\n"
            "file F3.BIN application/octet-stream 3 same defects 0\n"
            "file F54.BIN application/octet-stream 54 same defects 0\n"
            "parts 8\n");
}

}  // namespace
}  // namespace zk
