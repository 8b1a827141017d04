/*
 * Takes rnews batches through their life in a temporary spool directory, mostly with the real gzip
 * and compress tools: articles are added to a job, the job is closed or picked up as an orphan,
 * and the data file is split again by a reader that shares no code with the writer. The fixture
 * supplies the run's services as lambdas that record log lines, progress texts and commands. A
 * slot's data file has to be closed before its batch is read or released. Directory listings show
 * the state of a job: .CND is held back, .CMD is released.
 */
#include "gateway/writers/news_batch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "common/files.h"
#include "gateway/writers/uucp_jobs.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::PathExists;
using testing::ReadText;
using testing::RunCommand;
using testing::TempDir;
using testing::WriteText;

// Comparing the full listing also proves that no joined, compressed or stale file stayed behind.
std::string Listing(const std::string& dir) { return RunCommand({"ls", "-A", dir}).output; }

// Splits a command line at blanks and runs it in the current directory, as
// the archiver runner of the run would (without its screen and log).
int RunInCurrentDir(const std::string& line) {
  // Quotes mean nothing here, so a script used as a pack command must have a path without blanks.
  std::vector<std::string> argv;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    // Blanks at the end of the line leave an empty word, which is not passed on.
    if (i > start) argv.push_back(line.substr(start, i - start));
  }
  // CloseNewsBatch takes any result but 0 as a failed compression, so a command that cannot be
  // found has to give a nonzero code as well.
  return RunCommand(argv).exit_code;
}

// The articles of an rnews batch, read apart from the writer: a compressed
// batch is decompressed by the real tool after its unbatch line, then the
// batch is split by its count lines.  Anything that does not fit the form
// fails the test.
std::vector<std::string> Unbatch(const std::string& path, const TempDir& scratch) {
  std::string data = ReadText(path);
  // The input goes into the scratch directory, so the spool listing that a test checks is not
  // disturbed.
  auto decompress = [&](const std::string& compressed, const std::string& name,
                        std::vector<std::string> tool) {
    WriteText(scratch.File(name), compressed);
    tool.push_back(scratch.File(name));
    testing::CommandResult r = RunCommand(tool);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    // Both tools replace their input by a file without the extension: batch.gz and batch.Z become
    // batch.
    std::string out = scratch.File(name.substr(0, name.rfind('.')));
    std::string text = ReadText(out);
    // A test may unbatch several times with one scratch directory, and gzip does not overwrite an
    // existing output unasked.
    std::remove(out.c_str());
    return text;
  };
  // The unbatch line is 12 bytes long with its LF, and the compressed data starts right after it.
  // A batch without such a line goes on to the split as it is.
  if (data.rfind("#! gunbatch\n", 0) == 0) {
    data = decompress(data.substr(12), "batch.gz", {"gzip", "-d"});
  } else if (data.rfind("#! cunbatch\n", 0) == 0) {
    data = decompress(data.substr(12), "batch.Z", {"uncompress"});
  }
  std::vector<std::string> articles;
  size_t pos = 0;
  while (pos < data.size()) {
    size_t eol = data.find('\n', pos);
    // Without an LF the rest of the data is taken as the line, so that the failure message can
    // show it.
    std::string line = data.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
    if (line.rfind("#! rnews ", 0) != 0 || eol == std::string::npos) {
      ADD_FAILURE() << "no count line at byte " << pos << ": " << line.substr(0, 40);
      break;
    }
    // The number starts at byte 9, after "#! rnews ".
    size_t count = std::stoul(line.substr(9));
    pos = eol + 1;
    // Checked before the cut, because substr would quietly return a shorter article.
    if (pos + count > data.size()) {
      ADD_FAILURE() << "count " << count << " passes the end of the batch";
      break;
    }
    articles.push_back(data.substr(pos, count));
    // The jump goes by the count alone, so text inside an article that looks like a count line
    // does not split it. With a count line of 12 bytes and a count of 76, the next count line has
    // to start at byte 88.
    pos += count;
  }
  return articles;
}

// Holds one host and two downlinks with their output slots. Tests that go through several cases
// call SetUp again, which restores the configuration it sets but leaves the slots, the job number
// and the recorded lines for the test to reset.
class NewsBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_.spool_dir = dir_.File("spool");
    config_.uucp_site_name = "gate";
    config_.uucp_host_name = "uu.host";
    // A limit of 0 lets a batch of any size be compressed; the tests of the limit set their own.
    config_.min_compress_kb = 0;
    // CloseNewsBatch skips the compression when an archiver has no pack command, so the defaults
    // are needed here.
    for (const ArchiverDefault& d : kDefaultArchivers) {
      config_.archiver(d.code).pack_command = std::string(d.pack_command);
      config_.archiver(d.code).unpack_command = std::string(d.unpack_command);
    }
    downlinks_[1].identity.link_format = kFormatNetmail;
    downlinks_[1].identity.link_address = "2:250/10";
    downlinks_[2].identity.link_format = kFormatUucp;
    downlinks_[2].identity.link_address = "downsite";
    downlinks_.count = 2;
    context_.config = &config_;
    context_.downlinks = &downlinks_;
    // The host has slot -1, so the index is moved up by one: the host is at 0, downlink 1 at 2 and
    // downlink 2 at 3.
    context_.output = [this](int slot) -> DestinationOutput& { return outputs_[slot + 1]; };
    context_.log = [this](char level, std::string_view text) {
      log_.push_back(std::string(1, level) + " " + std::string(text));
    };
    context_.show_progress = [this](std::string_view text) { progress_.emplace_back(text); };
    // The command runs wherever CloseNewsBatch has changed to, which is why the bare name of the
    // data file is enough.
    context_.run_archiver = [this](const std::string& line, const ArchiverEntry&) {
      commands_.push_back(line);
      return RunInCurrentDir(line);
    };
    // The dot of the host name becomes "_" in the directory name. The slash at the end lets tests
    // append file names directly.
    host_dir_ = dir_.File("spool/uu_host/");
  }

  // An article as the news router hands it over: CR line ends.
  void SetArticle(const std::string& subject, const std::string& body) {
    // This also drops the cut and source settings of an earlier article; otherwise the next one
    // would again be copied from a region instead of written from its buffers.
    message_.Clear();
    message_.header_buffer.Assign(
        "Path: gate!not-for-mail\rFrom: a@b.c\rNewsgroups: zk.test\r"
        "Subject: " +
        subject + "\r");
    message_.body_buffer.Assign(body);
    message_.to_address = "zk.test";
    message_.site_text = "uu.host";
  }
  static std::string Expected(const std::string& subject, const std::string& body) {
    // The writer ends the body with an LF of its own even when the body already ends its last
    // line, so "body\r" comes out as "body\n\n".
    std::string text =
        "Path: gate!not-for-mail\nFrom: a@b.c\nNewsgroups: zk.test\nSubject: " + subject + "\n\n" +
        body + "\n";
    for (char& c : text) {
      if (c == '\r') c = '\n';
    }
    return text;
  }
  // Adds `n` articles to destination d and closes the batch as the
  // shutdown does.  Returns the expected articles.
  std::vector<std::string> FillBatch(int d, int n, size_t body_size = 40) {
    std::vector<std::string> expected;
    for (int i = 0; i < n; ++i) {
      std::string subject = "article " + std::to_string(i);
      std::string body;
      // Whole lines are added until the size is reached, so the body may be a little longer: for
      // 40 it is six lines of 7 bytes, 42 in all.
      for (size_t k = 0; body.size() < body_size; ++k) body += "line " + std::to_string(k) + "\r";
      SetArticle(subject, body);
      EXPECT_TRUE(AddArticleToNewsBatch(context_, message_, d));
      expected.push_back(Expected(subject, body));
    }
    DestinationOutput& slot = outputs_[(d == 0 ? -1 : d) + 1];
    // Only the data file is closed here. The job keeps its .CND until the test passes the slot's
    // name to CloseNewsBatch.
    CloseFile(slot.file);
    return expected;
  }
  DestinationOutput& HostSlot() { return outputs_[0]; }

  TempDir dir_, scratch_;
  GatewayConfig config_;
  DownlinkTable downlinks_;
  // Room for slot -1, slot 0 and the downlinks from 1 to kMaxDownlinks; no destination maps to
  // slot 0.
  std::array<DestinationOutput, kMaxDownlinks + 2> outputs_;
  NewsBatchContext context_;
  GatewayMessage message_;
  std::vector<std::string> log_, progress_, commands_;
  std::string host_dir_;
};

TEST_F(NewsBatchTest, BatchOfTheHostByteForByte) {
  SetArticle("one", "body\r");
  ASSERT_TRUE(AddArticleToNewsBatch(context_, message_, 0));
  EXPECT_EQ(HostSlot().state, kOutputNewsBatch);
  // The name is the base of the job's files, a dot and the destination; CloseNewsBatch finds the
  // spool directory from that number.
  EXPECT_EQ(HostSlot().name, "PN0001.0");
  SetArticle("two", "more\rtext\r");
  ASSERT_TRUE(AddArticleToNewsBatch(context_, message_, 0));
  CloseFile(HostSlot().file);
  std::string a1 = Expected("one", "body\r");
  std::string a2 = Expected("two", "more\rtext\r");
  EXPECT_EQ(ReadText(host_dir_ + "PN0001.DAT"), "#! rnews " + std::to_string(a1.size()) + "\n" +
                                                    a1 + "#! rnews " + std::to_string(a2.size()) +
                                                    "\n" + a2);
  // The count by lines: path, from, newsgroups, subject, empty line, body line and the added LF,
  // 76 bytes together.
  EXPECT_EQ(a1.size(), 24u + 12u + 20u + 13u + 1u + 5u + 1u);
  // One job for the run; the transport does not see it yet.
  EXPECT_EQ(Listing(host_dir_), "PN0001.CND\nPN0001.DAT\nPN0001.XQT\n");
  // The second article found the slot open and took no new job number.
  EXPECT_EQ(config_.job_sequence, 1);
}

TEST_F(NewsBatchTest, FailedWriteLeavesOnlyWholeArticlesInTheBatch) {
  // The disk fills up in the middle of the second article: the batch the
  // shutdown releases must still unbatch, so the article is taken out
  // again instead of leaving a count line that promises more than follows.
  SetArticle("one", "body\r");
  ASSERT_TRUE(AddArticleToNewsBatch(context_, message_, 0));
  // The first article takes 88 bytes with its count line and fits below the limit of 8192; this
  // one cannot.
  SetArticle("two", std::string(20000, 'x') + "\r");
  rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  // Only the soft limit is lowered, so it can be raised again without privileges.
  small.rlim_cur = 8192;
  // By default SIGXFSZ ends the process; ignored, it lets the write fail with an error that the
  // writer can turn into an exception.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool threw = false;
  try {
    AddArticleToNewsBatch(context_, message_, 0);
  } catch (const RuntimeError&) {
    threw = true;
  }
  // Restored before the checks, because the limit holds for every file this process writes.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_TRUE(threw);
  CloseFile(HostSlot().file);
  // The failed article began at byte 88, and the batch was cut back to there, its count line
  // included.
  EXPECT_EQ(Unbatch(host_dir_ + "PN0001.DAT", scratch_),
            std::vector<std::string>{Expected("one", "body\r")});
}

TEST_F(NewsBatchTest, CountLineInTheHeaderIsReplaced) {
  SetArticle("one", "body\r");
  std::string header(message_.header_buffer.view());
  // The old line ends in CR, as header lines in the buffer do. Left in place, it would become the
  // first line of the article and be counted with it.
  message_.header_buffer.Assign("#! rnews 9999\r" + header);
  ASSERT_TRUE(AddArticleToNewsBatch(context_, message_, 0));
  CloseFile(HostSlot().file);
  EXPECT_EQ(Unbatch(host_dir_ + "PN0001.DAT", scratch_),
            std::vector<std::string>{Expected("one", "body\r")});
}

TEST_F(NewsBatchTest, DownlinkBatchesAndUnknownDestinations) {
  SetArticle("one", "body\r");
  ASSERT_TRUE(AddArticleToNewsBatch(context_, message_, 2));
  // Destination 2 uses slot 2, which is index 3 of the array.
  EXPECT_EQ(outputs_[3].name, "PN0001.2");
  EXPECT_TRUE(PathExists(dir_.File("spool/downsite/PN0001.DAT"))) << "the downlink's own spool";
  EXPECT_FALSE(AddArticleToNewsBatch(context_, message_, 3));
  // The host is destination 0; -1 is only the number of its slot and is refused as a destination.
  EXPECT_FALSE(AddArticleToNewsBatch(context_, message_, -1));
  outputs_[2].state = kOutputPacket;
  EXPECT_FALSE(AddArticleToNewsBatch(context_, message_, 1)) << "the slot holds a packet";
  // An empty name shows that the packet's slot was refused before a job was made.
  EXPECT_EQ(outputs_[2].name, "");
  CloseFile(outputs_[3].file);
}

TEST_F(NewsBatchTest, CutArticleFromCrLfSourceHasTheCountOfWhatFollows) {
  // Part 1 of a cut article writes nothing; the last part copies all of it.
  std::string article = "Path: x\r\nSubject: big\r\n\r\n";
  for (int i = 0; i < 300; ++i) article += "line " + std::to_string(i) + " of the article\r\n";
  // The count 12345 is wrong on purpose: the writer has to count the region itself. The short
  // article behind the region must not be copied.
  std::string source = "#! rnews 12345\r\n" + article + "#! rnews 3\r\nabc";
  WriteText(dir_.File("in.batch"), source);
  int fd = open(dir_.File("in.batch").c_str(), O_RDONLY);
  SetArticle("big", "");
  message_.oversized = true;
  message_.region_handle = fd;
  // The count line is 14 characters and CR LF, so the article starts at byte 16.
  message_.region_start = 16;
  message_.region_end = static_cast<int64_t>(16 + article.size());
  // The place where the reader of the source goes on; the copy must leave the handle there, as
  // checked below.
  message_.region_resume = 4;
  message_.last_part = false;
  ASSERT_TRUE(AddArticleToNewsBatch(context_, message_, 0));
  // An earlier part succeeds without opening a job, so a run that never reached the last part
  // would leave no empty batch.
  EXPECT_EQ(HostSlot().state, kOutputClosed);
  message_.last_part = true;
  ASSERT_TRUE(AddArticleToNewsBatch(context_, message_, 0));
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 4);
  close(fd);
  // The next article shows that the count was right: one byte too many or too few and its count
  // line would not be found.
  SetArticle("after", "x\r");
  ASSERT_TRUE(AddArticleToNewsBatch(context_, message_, 0));
  CloseFile(HostSlot().file);
  std::string lf_article;
  for (size_t i = 0; i < article.size(); ++i) {
    // Only a CR directly before an LF is dropped, as in the copy.
    if (article[i] == '\r' && i + 1 < article.size() && article[i + 1] == '\n') continue;
    lf_article.push_back(article[i]);
  }
  EXPECT_EQ(Unbatch(host_dir_ + "PN0001.DAT", scratch_),
            (std::vector<std::string>{lf_article, Expected("after", "x\r")}));
}

TEST_F(NewsBatchTest, AnArticleFromASourceGoesOnByteForByte) {
  // Read from a batch, its long References: line cut in the buffer.
  std::string references = "References: " + std::string(400, 'r');
  std::string header = "Path: x\nNewsgroups: zk.test\n" + references + "\nSubject: s\n";
  std::string article = header + "\n#! rnews 99\nquoted batch syntax\n";
  // The buffer keeps 250 bytes of the References line, while the source has all 412. Which of the
  // two lengths is written tells the two paths apart.
  std::string stored =
      "Path: x\rNewsgroups: zk.test\r" + references.substr(0, 250) + "\rSubject: s\r";
  const struct {
    const char* label;
    std::string source;  // the article in its source
    bool header_as_read;
    std::string written;  // what follows the count line
  } rows[] = {
      {"as it came", article, true, article},
      {"without its final LF", article.substr(0, article.size() - 1), true, article},
      // A header changed since it was read: the buffers, as always.
      {"header changed", article, false,
       "Path: x\nNewsgroups: zk.test\n" + references.substr(0, 250) + "\nSubject: s\n" +
           "X-Added: 1\n\nbody\n"},
  };
  for (const auto& r : rows) {
    std::string source = "#! rnews " + std::to_string(r.source.size()) + "\n" + r.source;
    WriteText(dir_.File("in.batch"), source);
    int fd = open(dir_.File("in.batch").c_str(), O_RDONLY);
    message_.Clear();
    message_.header_buffer.Assign(stored + (r.header_as_read ? "" : "X-Added: 1\r"));
    // This differs from the body in the source, so a copy and a text made from the buffers cannot
    // be confused.
    message_.body_buffer.Assign("body");
    // Equal to the header buffer in the first two rows, which selects the copy; the added line in
    // the third makes them differ.
    message_.header_as_read = stored;
    message_.to_address = "zk.test";
    message_.source_region = true;
    message_.region_handle = fd;
    message_.region_start = message_.region_header = static_cast<int64_t>(source.find('\n') + 1);
    message_.region_header_end = message_.region_start + static_cast<int64_t>(header.size());
    message_.region_end = static_cast<int64_t>(source.size());
    ASSERT_TRUE(AddArticleToNewsBatch(context_, message_, 0)) << r.label;
    close(fd);
    CloseFile(HostSlot().file);
    // Compared as raw bytes, so that the count line is checked too. For the row without its final
    // LF it must include the LF that is added.
    EXPECT_EQ(ReadText(host_dir_ + "PN0001.DAT"),
              "#! rnews " + std::to_string(r.written.size()) + "\n" + r.written)
        << r.label;
    // With the directory, the slot and the job number reset, the next row makes PN0001 again.
    RemoveTree(host_dir_);
    HostSlot() = DestinationOutput();
    config_.job_sequence = 0;
  }
}

TEST_F(NewsBatchTest, UncompressedBatchIsReleased) {
  std::vector<std::string> articles = FillBatch(0, 3);
  CloseNewsBatch(context_, HostSlot().name, kCompressNone);
  EXPECT_EQ(Listing(host_dir_), "PN0001.CMD\nPN0001.DAT\nPN0001.XQT\n");
  // The release only renames the command file; its text is the one written when the job was made.
  EXPECT_EQ(ReadText(host_dir_ + "PN0001.CMD"),
            "S PN0001.Dat D.gateC0001 uucp - PN0001.Dat 0666\n"
            "S PN0001.Xqt X.gateC0001 uucp - PN0001.Xqt 0666\n");
  EXPECT_TRUE(Unbatch(host_dir_ + "PN0001.DAT", scratch_) == articles);
  // No archiver ran although the limit is 0, since kCompressNone is not an archiver code.
  EXPECT_TRUE(commands_.empty());
}

TEST_F(NewsBatchTest, BatchOfADeadRunIsReleasedWithItsWholeArticles) {
  // A run killed in the middle of its third article: the batch is still
  // held back (.CND) and ends in a torn article.
  std::vector<std::string> articles = FillBatch(0, 2);
  std::string data = ReadText(host_dir_ + "PN0001.DAT");
  // The count promises 500 bytes but only 19 follow, so the scan for whole articles stops at the
  // end of the old data and the file is cut there.
  WriteText(host_dir_ + "PN0001.DAT", data + "#! rnews 500\nPath: gate!not-for-");
  // And one that died before its first article was whole.
  WriteText(host_dir_ + "PN0002.CND", "S PN0002.Dat\n");
  // A job is looked at only when its .DAT and .XQT exist besides the .CND, so all three are made.
  WriteText(host_dir_ + "PN0002.XQT", "C rnews\n");
  // No whole article precedes the torn one, so nothing is worth sending and the three files are
  // removed.
  WriteText(host_dir_ + "PN0002.DAT", "#! rnews 90\nPath:");
  ReleaseOrphanedNewsBatches(context_);
  EXPECT_EQ(Listing(host_dir_), "PN0001.CMD\nPN0001.DAT\nPN0001.XQT\n");
  EXPECT_EQ(ReadText(host_dir_ + "PN0001.DAT"), data);
  EXPECT_TRUE(Unbatch(host_dir_ + "PN0001.DAT", scratch_) == articles);
  // A released batch is left alone the next time.
  ReleaseOrphanedNewsBatches(context_);
  EXPECT_EQ(Listing(host_dir_), "PN0001.CMD\nPN0001.DAT\nPN0001.XQT\n");
}

struct CompressCase {
  const char* label;
  int code;
  const char* pack_command;  // empty: the default
  const char* unbatch;       // the first line of the data file
};

TEST_F(NewsBatchTest, CompressedBatchesUnbatchToTheArticles) {
  const CompressCase cases[] = {
      {"gzip default", kCompressGzip, "", "#! gunbatch\n"},
      {"gzip -9", kCompressGzip, "gzip -9", "#! gunbatch\n"},
      {"compress -f", kCompressCompress, "compress -f", "#! cunbatch\n"},
  };
  for (const CompressCase& c : cases) {
    // Brings back the default pack command, which an earlier row may have replaced.
    SetUp();
    config_.job_sequence = 0;
    if (*c.pack_command) config_.archiver(c.code).pack_command = c.pack_command;
    for (DestinationOutput& o : outputs_) o = DestinationOutput();
    RemoveTree(dir_.File("spool"));
    // Repetitive text of this size shrinks well; compress would refuse a batch that does not get
    // smaller.
    std::vector<std::string> articles = FillBatch(0, 50, 400);
    CloseNewsBatch(context_, HostSlot().name, c.code);
    EXPECT_EQ(Listing(host_dir_), "PN0001.CMD\nPN0001.DAT\nPN0001.XQT\n") << c.label;
    EXPECT_EQ(ReadText(host_dir_ + "PN0001.DAT").substr(0, 12), c.unbatch) << c.label;
    EXPECT_TRUE(Unbatch(host_dir_ + "PN0001.DAT", scratch_) == articles) << c.label;
    EXPECT_EQ(progress_, std::vector<std::string>{"Compressing rnews bundle"}) << c.label;
    EXPECT_EQ(commands_.back(), config_.archiver(c.code).pack_command + " PN0001.DAT");
    progress_.clear();
    EXPECT_TRUE(log_.empty()) << c.label;
  }
}

TEST_F(NewsBatchTest, DosStyleCompressorOutput) {
  // A compressor that writes NAME.DAZ next to its input, as the DOS ones do.
  std::string script = dir_.File("dazpack");
  // The script leaves its input in place, unlike gzip run directly, so the old .DAT has to be
  // deleted before the joined file can take its name.
  WriteText(script, "#!/bin/sh\ngzip -c \"$1\" > \"${1%.DAT}.DAZ\"\n");
  chmod(script.c_str(), 0755);
  config_.archiver(kCompressGzip).pack_command = script;
  std::vector<std::string> articles = FillBatch(0, 5);
  CloseNewsBatch(context_, HostSlot().name, kCompressGzip);
  EXPECT_EQ(Listing(host_dir_), "PN0001.CMD\nPN0001.DAT\nPN0001.XQT\n");
  EXPECT_TRUE(Unbatch(host_dir_ + "PN0001.DAT", scratch_) == articles);
}

TEST_F(NewsBatchTest, ModifiedCompressTakesTheOutputAlone) {
  config_.modified_compress = true;
  std::vector<std::string> articles = FillBatch(0, 5);
  // Read before the close, which replaces the plain data by the compressed form.
  std::string plain = ReadText(host_dir_ + "PN0001.DAT");
  CloseNewsBatch(context_, HostSlot().name, kCompressGzip);
  EXPECT_EQ(Listing(host_dir_), "PN0001.CMD\nPN0001.DAT\nPN0001.XQT\n");
  std::string data = ReadText(host_dir_ + "PN0001.DAT");
  ASSERT_GE(data.size(), 2u);
  EXPECT_EQ(data.substr(0, 2), "\x1F\x8B") << "gzip data from the first byte";
  // There is no unbatch line for Unbatch to recognise, so gzip is run on the whole file.
  WriteText(scratch_.File("m.gz"), data);
  ASSERT_EQ(RunCommand({"gzip", "-d", scratch_.File("m.gz")}).exit_code, 0);
  EXPECT_EQ(ReadText(scratch_.File("m")), plain);
}

TEST_F(NewsBatchTest, SmallBatchStaysUncompressed) {
  config_.min_compress_kb = 1;
  std::vector<std::string> articles = FillBatch(0, 2);
  // Two articles of 119 bytes, each with a count line of 13, make 264 bytes, below the limit of 1
  // KB.
  ASSERT_LT(SizeOfFile(host_dir_ + "PN0001.DAT"), 1024);
  CloseNewsBatch(context_, HostSlot().name, kCompressGzip);
  EXPECT_TRUE(commands_.empty());
  EXPECT_TRUE(Unbatch(host_dir_ + "PN0001.DAT", scratch_) == articles);
  EXPECT_TRUE(PathExists(host_dir_ + "PN0001.CMD"));
}

TEST_F(NewsBatchTest, BatchAtTheLimitIsCompressed) {
  config_.min_compress_kb = 1;
  // The body alone has at least 2000 bytes, which takes the file past 1024.
  FillBatch(0, 1, 2000);
  ASSERT_GE(SizeOfFile(host_dir_ + "PN0001.DAT"), 1024);
  CloseNewsBatch(context_, HostSlot().name, kCompressGzip);
  EXPECT_EQ(commands_.size(), 1u);
  EXPECT_EQ(ReadText(host_dir_ + "PN0001.DAT").substr(0, 12), "#! gunbatch\n");
}

TEST_F(NewsBatchTest, FailingCompressorReleasesTheBatchUncompressed) {
  struct Case {
    const char* label;
    const char* command;
  } cases[] = {
      {"exits with 1", "false"},
      {"not found", "no-such-compressor-zk5"},
      // compress refuses a file that does not shrink (exit 2).
      {"default compress on a tiny batch", "compress"},
  };
  for (const Case& c : cases) {
    SetUp();
    config_.job_sequence = 0;
    for (DestinationOutput& o : outputs_) o = DestinationOutput();
    RemoveTree(dir_.File("spool"));
    // SetUp does not empty the log, and the check below expects exactly one line for each case.
    log_.clear();
    config_.archiver(kCompressCompress).pack_command = c.command;
    // The batch is 103 bytes long, too little for compress to save anything.
    std::vector<std::string> articles = FillBatch(0, 1, 10);
    CloseNewsBatch(context_, HostSlot().name, kCompressCompress);
    EXPECT_EQ(Listing(host_dir_), "PN0001.CMD\nPN0001.DAT\nPN0001.XQT\n") << c.label;
    EXPECT_TRUE(Unbatch(host_dir_ + "PN0001.DAT", scratch_) == articles) << c.label;
    EXPECT_EQ(log_,
              std::vector<std::string>{
                  "! [Shut] Compression failed; rnews batch PN0001 is sent uncompressed"})
        << c.label;
  }
}

TEST_F(NewsBatchTest, ThrowingArchiverLeavesTheDirectoryAsItWas) {
  std::string home = CurrentDir();
  context_.run_archiver = [](const std::string&, const ArchiverEntry&) -> int {
    throw RuntimeError(kDiskWriteError, "WriteLog");
  };
  FillBatch(0, 1);
  // The exception passes through CloseNewsBatch after it has changed to the spool directory; a
  // guard object changes back while the stack unwinds.
  EXPECT_THROW(CloseNewsBatch(context_, HostSlot().name, kCompressGzip), RuntimeError);
  EXPECT_EQ(CurrentDir(), home);
}

TEST_F(NewsBatchTest, CompressorWithoutOutputLeavesTheBatchUncompressed) {
  // "true" reports success but writes nothing. That is no failure to CloseNewsBatch: the plain
  // batch is released, and no log line is written.
  config_.archiver(kCompressGzip).pack_command = "true";
  std::vector<std::string> articles = FillBatch(0, 2);
  CloseNewsBatch(context_, HostSlot().name, kCompressGzip);
  EXPECT_EQ(Listing(host_dir_), "PN0001.CMD\nPN0001.DAT\nPN0001.XQT\n");
  EXPECT_TRUE(Unbatch(host_dir_ + "PN0001.DAT", scratch_) == articles);
  EXPECT_TRUE(log_.empty());
}

TEST_F(NewsBatchTest, CompressorThatLosesTheDataRemovesTheBatch) {
  std::string script = dir_.File("eater");
  // Neither the data nor a compressed form is left, so there is nothing to fall back to.
  WriteText(script, "#!/bin/sh\nrm -f \"$1\"\nexit 1\n");
  chmod(script.c_str(), 0755);
  config_.archiver(kCompressGzip).pack_command = script;
  FillBatch(0, 2);
  CloseNewsBatch(context_, HostSlot().name, kCompressGzip);
  // The command and execute files go too; released, they would name a data file that does not
  // exist.
  EXPECT_EQ(Listing(host_dir_), "");
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0], "! [Shut] rnews batch PN0001 lost: its data file is gone");
}

TEST_F(NewsBatchTest, StaleCompressedFilesAreNotTakenForTheBatch) {
  // The command makes no output of its own, so a compressed file found afterwards could only be
  // one of the stale ones.
  config_.archiver(kCompressGzip).pack_command = "true";
  std::vector<std::string> articles = FillBatch(0, 2);
  WriteText(host_dir_ + "PN0001.DAZ", "stale");
  WriteText(host_dir_ + "PN0001.DAT.gz", "stale");
  CloseNewsBatch(context_, HostSlot().name, kCompressGzip);
  EXPECT_EQ(Listing(host_dir_), "PN0001.CMD\nPN0001.DAT\nPN0001.XQT\n");
  EXPECT_TRUE(Unbatch(host_dir_ + "PN0001.DAT", scratch_) == articles);
}

TEST_F(NewsBatchTest, DestinationBeyondTheDownlinksIsNeverReleased) {
  FillBatch(2, 1);
  std::string dir = dir_.File("spool/downsite/");
  // The job name still ends in 2, which is now past the last downlink, so CloseNewsBatch returns
  // before it touches a file.
  downlinks_.count = 1;
  CloseNewsBatch(context_, outputs_[3].name, kCompressNone);
  EXPECT_EQ(Listing(dir), "PN0001.CND\nPN0001.DAT\nPN0001.XQT\n");
  downlinks_.count = 2;
  // An old command file of the same name must not block the release; it is deleted before the .CND
  // is renamed.
  WriteText(dir + "PN0001.CMD", "old");
  CloseNewsBatch(context_, outputs_[3].name, kCompressNone);
  EXPECT_EQ(Listing(dir), "PN0001.CMD\nPN0001.DAT\nPN0001.XQT\n");
  EXPECT_NE(ReadText(dir + "PN0001.CMD"), "old");
  // Names that are not job names do nothing.
  for (const char* name : {"", "PN0001", ".0", "PN0001.x", "../PN0001.0"}) {
    // The first two have no dot, ".0" has no base and "PN0001.x" no number. "../PN0001.0" has its
    // first dot at position 0 and is turned away like ".0".
    CloseNewsBatch(context_, name, kCompressNone);
  }
}

}  // namespace
}  // namespace zk
