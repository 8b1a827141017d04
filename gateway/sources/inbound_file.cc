#include "gateway/sources/inbound_file.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <system_error>

#include "common/files.h"
#include "common/jam_base.h"
#include "common/text.h"
#include "gateway/message/address_conversion.h"
#include "gateway/message/text_buffer.h"
#include "gateway/sources/buffered_file.h"

namespace zk {

namespace {

constexpr int32_t kSourceBuffer = 2048;
// The first bytes of a news file, which tell compression and batching.
constexpr int32_t kSampleSize = 128;
constexpr int32_t kCopyBlock = 1024;
// Known groups of one article that are served, and the kept length of a
// group's name.
constexpr size_t kMaxArticleGroups = 10;
constexpr size_t kMaxGroupName = 80;
// A body line that starts a batch entry ("#! rnews 1234", "#! rmail ann").
constexpr std::string_view kEntryPrefix = "#! r";

struct ArticleGroup {
  int number;  // in the newsgroup table
  std::string name;
};

// The header fields of one message, read line by line.  With a newsgroup
// table, the known groups of "Newsgroups:" lines go to *groups.
class HeaderReader {
 public:
  // `names`: the records of NEWSLIST.ZK, when it could be read; a group is
  // then known only under its own name.
  HeaderReader(const GatewayConfig& config, const DownlinkTable& downlinks, GatewayMessage& message,
               const NewsGroupTable* news = nullptr, std::vector<ArticleGroup>* groups = nullptr,
               const std::vector<NewsAreaRecord>* names = nullptr)
      : config_(config),
        downlinks_(downlinks),
        message_(message),
        news_(news),
        groups_(groups),
        names_(names) {}

  // Stores the line and takes what the gateway needs from it: the words
  // before the first blank are the keyword, the rest is the value.
  void Line(const std::string& raw) {
    std::string line = raw.substr(0, kMaxInboundHeaderLine);
    message_.header_buffer.Append(line + "\r");
    size_t blank = line.find_first_of(" \t");
    std::string keyword = UpperCase(line.substr(0, blank));
    std::string value = blank == std::string::npos ? std::string() : Trim(line.substr(blank));
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      // "From: Name" with the address on the next, indented line.
      if (in_from_) {
        from_text_ += " " + keyword + " " + value;
        SetSender();
      }
      return;
    }
    in_from_ = false;
    if (keyword == "FROM:") {
      in_from_ = true;
      from_text_ = value;
      SetSender();
    } else if (keyword == "SUBJECT:") {
      message_.subject = value;
    } else if (keyword == "DATE:") {
      message_.date = value;
    } else if (keyword == "ERRORS-TO:") {
      message_.errors_to = AddressFromHeader(config_, downlinks_, value);
    } else if (keyword == "REPLY-TO:") {
      message_.reply_to = AddressFromHeader(config_, downlinks_, value);
    } else if (keyword == "NEWSGROUPS:" && news_ != nullptr && groups_ != nullptr) {
      AddGroups(value);
    }
  }

 private:
  void SetSender() {
    std::string address = AddressFromHeader(config_, downlinks_, from_text_);
    message_.from_address =
        address.find('@') == std::string::npos ? std::string(kNoSenderAddress) : address;
  }

  // Unknown groups are skipped.  A group named twice is served once: a
  // second call would post the article into its base a second time.
  void AddGroups(std::string value) {
    for (char& c : value) {
      if (c == ',' || c == '\t') c = ' ';
    }
    std::string rest = Trim(value);
    while (!rest.empty() && groups_->size() < kMaxArticleGroups) {
      std::string word, tail;
      SplitFirstWord(rest, &word, &tail);
      rest = tail;
      int number = FindNewsGroup(*news_, word);
      if (number == 0) continue;
      // A name from outside that only shares its checksum with a group
      // would carry its own bytes into the AREA: lines of the downlinks.
      std::string name = LowerCase(word);
      if (names_ != nullptr && number <= static_cast<int>(names_->size()) &&
          (*names_)[number - 1].name != name)
        continue;
      if (names_ == nullptr && std::any_of(name.begin(), name.end(), [](char c) {
            return static_cast<unsigned char>(c) <= ' ' || c == 0x7F;
          }))
        continue;
      bool held = std::any_of(groups_->begin(), groups_->end(),
                              [number](const ArticleGroup& g) { return g.number == number; });
      if (!held) groups_->push_back({number, name.substr(0, kMaxGroupName)});
    }
  }

  const GatewayConfig& config_;
  const DownlinkTable& downlinks_;
  GatewayMessage& message_;
  const NewsGroupTable* news_;
  std::vector<ArticleGroup>* groups_;
  const std::vector<NewsAreaRecord>* names_;
  bool in_from_ = false;
  std::string from_text_;
};

// Delivers one part; folds what the router could not finish into
// *undelivered.  False when the part reached nobody and nobody is left
// to try again (no recipient at all).
bool DeliverPart(InboundContext& context, GatewayMessage& message, int part,
                 std::string_view recipients, std::vector<std::string>* undelivered) {
  std::vector<std::string> failed;
  bool routed = context.distribute(message, part, recipients, kOriginInternet, &failed);
  for (const std::string& r : failed) {
    if (std::find(undelivered->begin(), undelivered->end(), r) == undelivered->end())
      undelivered->push_back(r);
  }
  return routed || !failed.empty();
}

// True when a character other than a line end or blank follows the
// position; the position stays.
bool TextFollows(BufferedFile& source) {
  int32_t here = source.position();
  char c = 0;
  bool found = false;
  while (!found && source.ReadRecord(&c)) {
    found = c != '\r' && c != '\n' && c != '\0' && c != ' ' && c != '\t';
  }
  source.SetPosition(here, 0);
  return found;
}

bool TossMail(InboundContext& context, BufferedFile& source, std::string_view site,
              std::string_view recipients, std::vector<std::string>* undelivered) {
  const GatewayConfig& config = *context.config;
  GatewayMessage& message = *context.message;
  message.Clear();
  message.from_address = std::string(kNoSenderAddress);
  message.from_host = site == config.uucp_host_name;
  message.site_text = site;
  HeaderReader header(config, *context.downlinks, message);

  bool in_body = false;
  bool at_end = false;
  bool ok = true;
  uint32_t body_start = 0;
  int part = 0;
  std::string line;
  while (!at_end) {
    message.body_buffer.Clear();
    bool split = false;
    while (!split) {
      // Body lines are read whole, a long one in pieces that fill the part:
      // the text must arrive as it was sent.
      bool read = in_body ? source.ReadLine(&line, kMaxInboundPart - message.body_length(), true)
                          : source.ReadLine(&line);
      if (!read) {
        at_end = true;
        break;
      }
      if (!in_body) {
        if (line.empty()) {
          in_body = true;
          body_start = static_cast<uint32_t>(source.position());
        } else if (message.header_length() < kMaxInboundHeader) {
          header.Line(line);
        }
        continue;
      }
      message.body_buffer.Append(line + "\r");
      if (message.body_length() >= kMaxInboundPart) {
        message.oversized = true;
        message.last_part = false;
        // The part ends here, unless only empty lines follow: they would
        // make a part of nothing but its part line.
        if (TextFollows(source)) {
          split = true;
        } else {
          source.SetPosition(0, 2);
          at_end = true;
          break;
        }
      }
    }
    // A failed read is not the end of the message: nothing of it may pass
    // for the whole.
    if (source.read_error()) return false;
    if (message.oversized && at_end) {
      message.last_part = true;
      message.region_handle = source.handle();
      message.region_start = body_start;
      message.region_end = static_cast<uint32_t>(source.position());
      message.region_resume = -1;
    }
    ++part;
    if (part >= 2) {
      InsertText(message.body_buffer, 1,
                 "[Part " + std::to_string(part) + ", continued from the previous message]\r\r");
    }
    TrimBuffer(message.body_buffer);
    if (!DeliverPart(context, message, part, recipients, undelivered)) ok = false;
  }
  return ok;
}

// News mode -----------------------------------------------------------

void ShowProgress(InboundContext& context, std::string_view text) {
  if (context.show_progress) context.show_progress(text);
}

void ShowProgressBar(InboundContext& context, int percent) {
  if (context.show_progress_bar) context.show_progress_bar(percent);
}

std::string ReadSample(BufferedFile& source) {
  std::string sample(kSampleSize, '\0');
  int32_t count = 0;
  source.SetPosition(0, 0);
  source.ReadBlock(sample.data(), kSampleSize, &count);
  sample.resize(count);
  source.SetPosition(0, 0);
  return sample;
}

// What the sample says about compression.
struct Compression {
  bool compressed = false;
  int compressor = kCompressGzip;  // archiver 9, or 10 COMPRESS
  bool strip_marker = false;       // the first line ("#! cunbatch") is not data
  int32_t data_start = 0;          // where the compressed data begins
};

// A byte of 128 or more before the last byte marks compressed data;
// 1F 9D (compress's magic) before it selects COMPRESS.  Compressed data
// must also begin with 1F (the first byte of both magics) at its start,
// right after a "#!" marker line when there is one: otherwise an article
// with 8-bit characters in its first lines would be taken for compressed,
// fail to decompress and never be read.
Compression ExamineSample(std::string_view sample, bool modified_decompress) {
  Compression c;
  for (size_t i = 0; i + 1 < sample.size(); ++i) {
    auto byte = static_cast<uint8_t>(sample[i]);
    if (byte >= 0x80) {
      c.compressed = true;
      break;
    }
    if (byte == 0x1F && static_cast<uint8_t>(sample[i + 1]) == 0x9D)
      c.compressor = kCompressCompress;
  }
  bool marked = sample.starts_with("#!");
  if (marked) {
    size_t lf = sample.find('\n');
    c.data_start = lf == std::string_view::npos ? static_cast<int32_t>(sample.size())
                                                : static_cast<int32_t>(lf + 1);
  }
  if (static_cast<size_t>(c.data_start) >= sample.size() ||
      static_cast<uint8_t>(sample[c.data_start]) != 0x1F) {
    c.compressed = false;
  }
  // A modified decompressor reads the marker line itself.
  c.strip_marker = marked && !modified_decompress;
  return c;
}

// Decompression keeps the data file whole until its plain text is
// complete, so no failure or interruption can lose a bundle.  The
// compressed data is copied to path + "$.gz" (GZIP) or path + "$.Z"
// (COMPRESS): on Linux, "gzip -d" and "compress -d" take only names with
// their own suffix, and write their output under the name without it,
// path + "$".  The decompressor runs in the file's directory on the bare
// work name; its output then replaces the data file.  On any failure the
// work files go and the data file stays as it came.  Work files found at
// the start are what an interrupted run left; the data file beside them
// is still whole, so they are removed.
struct WorkNames {
  std::string input, output;
};

WorkNames WorkNamesOf(const std::string& path, int compressor) {
  std::string output = path + "$";
  return {output + (compressor == kCompressCompress ? ".Z" : ".gz"), output};
}

bool RemoveWorkFiles(const std::string& path) {
  for (const std::string& name : {path + "$", path + "$.gz", path + "$.Z"}) {
    while (FileExists(name)) {
      if (!DeleteFile(name)) return false;
    }
  }
  return true;
}

// The source from byte `from` to its end into a new file `target`
// (exclusive), in blocks of 1024 bytes.  False, with nothing left of the
// target, when the copy is not complete.
bool CopySource(BufferedFile& source, int32_t from, const std::string& target) {
  File out;
  if (!OpenFile(out, target, "W", 1, kReadWriteExclusive)) return false;
  source.SetPosition(from, 0);
  std::array<char, kCopyBlock> block;
  int32_t count = 0;
  bool ok = true;
  while (ok && source.ReadBlock(block.data(), kCopyBlock, &count)) {
    ok = out.WriteBytes(block.data(), static_cast<size_t>(count));
  }
  ok = ok && !source.read_error();
  ok = CloseFile(out) && ok;
  if (!ok) DeleteFile(target);
  return ok;
}

// Decompresses the open source at `path` (its real name) and opens the
// plain text in its place.  False, logged, when that failed: the data
// file is then unchanged.
bool Decompress(InboundContext& context, BufferedFile& source, const std::string& path,
                const Compression& compression) {
  const ArchiverEntry& entry = context.config->archiver(compression.compressor);
  WorkNames work = WorkNamesOf(path, compression.compressor);
  if (!RemoveWorkFiles(path)) {
    context.log('!', "[News] Cannot remove old work files of " + path);
    return false;
  }
  if (compression.strip_marker) {
    ShowProgress(context, "Preparing news bundle");
    if (!CopySource(source, compression.data_start, work.input)) {
      context.log('!', "[News] Cannot copy .d -> .dz");
      return false;
    }
  } else if (!CopySource(source, 0, work.input)) {
    context.log('!', "[News] Cannot rename .d -> .dz");
    return false;
  }
  source.Close();

  // An empty command would run the command processor on the news file.
  std::string command = Trim(entry.unpack_command);
  bool ran = false;
  if (!command.empty() && context.run_archiver) {
    ShowProgress(context, "Unpacking news bundle");
    std::string home = CurrentDir();
    std::string dir = DirPart(path);
    bool moved = !dir.empty() && ChangeDir(dir);
    std::string input = moved ? work.input.substr(dir.size()) : work.input;
    ran = context.run_archiver(command + " " + input, entry) == 0;
    if (moved) ChangeDir(home);
  }
  std::error_code ec;
  bool replaced = ran && FileExists(work.output);
  if (replaced) std::filesystem::rename(ResolveName(work.output), path, ec);
  replaced = replaced && !ec;
  // Also what a decompressor that keeps its input leaves.
  RemoveWorkFiles(path);
  if (!replaced) {
    context.log('!', "[News] Cannot unpack " + path + ", kept for the next run");
    return false;
  }
  return source.Open(path);
}

// True when a line with text follows before the next entry line or the end
// of the file; the position stays.
bool BodyTextFollows(BufferedFile& source) {
  int32_t here = source.position();
  std::string line;
  bool found = false;
  while (source.ReadLine(&line)) {
    if (line.starts_with(kEntryPrefix)) break;
    if (line.find_first_not_of(" \t") != std::string::npos) {
      found = true;
      break;
    }
  }
  source.SetPosition(here, 0);
  return found;
}

// The messages of one news bundle or bag file.
class NewsReader {
 public:
  NewsReader(InboundContext& context, BufferedFile& source, std::string_view site, bool bag,
             bool batched)
      : context_(context),
        message_(*context.message),
        source_(source),
        site_(site),
        bag_(bag),
        batched_(batched) {}

  // False when a read failed: what was read is not the whole file.
  bool Run();
  int32_t postings() const { return postings_; }

 private:
  void StartEntry(const std::string& line);
  void StartMessage();
  // Reads one part, counting its lines (entry lines aside); false when a
  // read failed.
  bool ReadPart(int* lines);
  void Deliver();

  InboundContext& context_;
  GatewayMessage& message_;
  BufferedFile& source_;
  std::string site_;
  bool bag_, batched_;

  std::vector<ArticleGroup> groups_;
  std::vector<NewsAreaRecord> names_;
  bool names_loaded_ = false;
  std::unique_ptr<HeaderReader> header_;
  CrosspostTable crosspost_{};
  bool mail_ = false;  // the current entry is an rmail one
  std::string recipient_;
  bool at_end_ = false;
  bool pending_ = false;  // entry_line_ starts the next entry
  std::string entry_line_;
  bool continuing_ = false;  // the message goes on in the next part
  bool in_body_ = false;
  int part_ = 0;
  uint32_t article_start_ = 0, body_start_ = 0;
  int32_t entry_start_ = 0;  // where the line that ended the message starts
  int32_t postings_ = 0;
  int32_t articles_ = 0;  // article parts routed, for the progress bar
  int64_t processed_ = 0;
  int64_t file_size_ = 0;
};

bool NewsReader::Run() {
  file_size_ = source_.FileSize();
  names_loaded_ = LoadNewsList(&names_);
  while (!at_end_) {
    if (!continuing_) {
      if (batched_) {
        if (!pending_ && !source_.ReadLine(&entry_line_)) break;
        pending_ = false;
        StartEntry(entry_line_);
      }
      StartMessage();
    }
    int lines = 0;
    if (!ReadPart(&lines)) return false;
    // An entry of no lines, or nothing after the line that ended the last
    // message, is no message.
    if (lines > 0 || part_ > 1) Deliver();
  }
  return !source_.read_error();
}

// "#! rmail ann@far.example": a mail entry for that recipient; any other
// command ("#! rnews 1234") an article.  The byte count is not used: an
// entry ends at the next entry line.
void NewsReader::StartEntry(const std::string& line) {
  std::string marker, rest, command, tail;
  SplitFirstWord(line, &marker, &rest);
  SplitFirstWord(rest, &command, &tail);
  mail_ = command == "rmail";
  recipient_.clear();
  if (mail_) SplitFirstWord(tail, &recipient_, &rest);
}

void NewsReader::StartMessage() {
  const GatewayConfig& config = *context_.config;
  message_.Clear();
  if (mail_) {
    message_.to_address = recipient_;
    message_.to_name = recipient_;
  }
  message_.from_address = std::string(kNoSenderAddress);
  message_.from_host = site_ == config.uucp_host_name;
  message_.site_text = site_;
  groups_.clear();
  header_ = std::make_unique<HeaderReader>(config, *context_.downlinks, message_, context_.news,
                                           &groups_, names_loaded_ ? &names_ : nullptr);
  // Every message counts its own parts, and its place in the file starts
  // where it does (after its entry line, or after the line that ended the
  // previous message of an unbatched file).
  part_ = 0;
  article_start_ = static_cast<uint32_t>(source_.position());
  in_body_ = false;
}

bool NewsReader::ReadPart(int* lines) {
  *lines = 0;
  message_.body_buffer.Clear();
  bool split = false;
  bool ended = false;  // by an entry line
  bool drain = false;  // the part is full and only empty lines follow
  std::string line;
  while (!split && !ended) {
    int32_t line_start = source_.position();
    bool body = in_body_ && !drain;
    // A body line is read whole when it fits a line of text, so an entry
    // line near the end of a part is seen whole as what it is.
    bool starts_line = !source_.line_cut();
    size_t room = std::max(kMaxInboundPart - message_.body_length(), BufferedFile::kMaxLineLength);
    bool read = body ? source_.ReadLine(&line, room, true) : source_.ReadLine(&line);
    if (!read) {
      at_end_ = true;
      break;
    }
    // Also in the header: no header line starts so, and a message without
    // a body must not swallow the next entry.
    if (starts_line && line.starts_with(kEntryPrefix)) {
      // In an unbatched file the line only separates two messages.
      entry_start_ = line_start;
      if (batched_) {
        pending_ = true;
        entry_line_ = line;
      }
      ended = true;
      break;
    }
    ++*lines;
    if (!in_body_) {
      if (line.empty()) {
        in_body_ = true;
        body_start_ = static_cast<uint32_t>(source_.position());
      } else if (message_.header_length() < kMaxInboundHeader) {
        header_->Line(line);
      }
      continue;
    }
    if (drain) continue;
    message_.body_buffer.Append(line + "\r");
    if (message_.body_length() >= kMaxInboundPart) {
      message_.oversized = true;
      message_.last_part = false;
      // A part of nothing but its part line is not worth sending.
      split = BodyTextFollows(source_);
      drain = !split;
    }
  }
  if (source_.read_error()) return false;
  continuing_ = split;
  if (message_.oversized && !split) {
    message_.last_part = true;
    message_.region_handle = source_.handle();
    message_.region_start = mail_ ? body_start_ : article_start_;
    if (ended) {
      message_.region_end = static_cast<uint32_t>(entry_start_);
      message_.region_resume = source_.position();
    } else {
      message_.region_end = static_cast<uint32_t>(source_.position());
      message_.region_resume = -1;
    }
  }
  ++part_;
  if (part_ >= 2) {
    InsertText(message_.body_buffer, 1,
               "[Part " + std::to_string(part_) + ", continued from the previous message]\r\r");
  }
  processed_ += message_.header_length() + message_.body_length() + 1;
  TrimBuffer(message_.body_buffer);
  return true;
}

void NewsReader::Deliver() {
  if (mail_) {
    // What the router could not finish is not asked for: the bundle holds
    // news too, which must not be posted twice.
    std::vector<std::string> ignored;
    std::string recipient = message_.to_address.str();
    context_.distribute(message_, part_, recipient, bag_ ? kOriginQuiet : kOriginInternet,
                        &ignored);
    return;
  }
  // Control messages are not carried out here.
  if (message_.subject.str().starts_with("cmsg ") || groups_.empty()) return;
  if (batched_ && articles_++ % 4 == 0 && file_size_ > 0) {
    ShowProgressBar(context_, static_cast<int>(processed_ * 100 / file_size_));
  }
  if (context_.count_news) {
    context_.count_news(site_, message_.header_length(), message_.body_length());
  }
  crosspost_.fill(0);
  for (size_t i = 0; i < groups_.size(); ++i) {
    ++postings_;
    context_.route_article(message_, groups_[i].name, groups_[i].number, static_cast<int>(i + 1),
                           crosspost_, site_, nullptr);
  }
}

bool TossNews(InboundContext& context, std::string_view given_path, std::string_view site) {
  bool bag =
      UpperCase(given_path.substr(DirPart(given_path).size())).find(".BAG") != std::string::npos;
  context.log('-', (bag ? "[Scan] Bag file " : "[Scan] News bundle ") + std::string(given_path));
  // Without them every entry would pass for delivered.
  if (context.news == nullptr || !context.route_article || !context.distribute) {
    context.log('!', "[News] No news routing in this run, kept: " + std::string(given_path));
    return false;
  }
  // Work files are named after the file as it is on disk.
  std::string path = ResolveName(given_path);
  BufferedFile source;
  source.SetCapacity(kSourceBuffer);
  bool ok = source.Open(path);
  std::string sample = ok ? ReadSample(source) : std::string();
  if (ok && !bag) {
    Compression compression = ExamineSample(sample, context.config->modified_decompress);
    if (compression.compressed) {
      context.log('^', "[Scan] News is compressed");
      ok = Decompress(context, source, path, compression);
      if (ok) sample = ReadSample(source);
    }
  }
  bool batched = ok && sample.starts_with("#!");
  if (ok) {
    if (batched) context.log('^', "[Scan] News is batched");
    NewsReader reader(context, source, site, bag, batched);
    if (!reader.Run()) {
      context.log('!', "[News] Cannot read " + path + ", kept for the next run");
      ok = false;
    }
    if (batched) ShowProgressBar(context, 100);
    ShowProgress(context, "");
    std::string count = std::to_string(reader.postings());
    context.log('*', "[News] " + count + " articles processed");
    if (context.show_info) context.show_info("news \xAF " + count + " articles processed");
  }
  source.Close();
  if (batched) ShowProgressBar(context, -1);
  // The BBS may want the bases the articles went into.
  ReleaseCachedBase();
  return ok;
}

}  // namespace

bool TossInboundFile(InboundContext& context, std::string_view path, std::string_view site,
                     InboundMode mode, std::string_view recipients,
                     std::vector<std::string>* undelivered) {
  std::vector<std::string> ignored;
  if (undelivered == nullptr) undelivered = &ignored;
  if (mode == InboundMode::kNews) return TossNews(context, path, site);
  BufferedFile source;
  source.SetCapacity(kSourceBuffer);
  if (!source.Open(path)) return false;
  bool ok = TossMail(context, source, site, Trim(recipients), undelivered);
  source.Close();
  // The BBS may want the base the mail went into.
  ReleaseCachedBase();
  return ok;
}

}  // namespace zk
