#include "gateway/sources/inbound_file.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>

#include "common/dates.h"
#include "common/dupe_history.h"
#include "common/files.h"
#include "common/jam_base.h"
#include "common/text.h"
#include "gateway/message/address_conversion.h"
#include "gateway/message/charset_settings.h"
#include "gateway/message/text_buffer.h"
#include "gateway/sources/buffered_file.h"
#include "gateway/sources/delivery_record.h"
#include "gateway/sources/inbound_mime.h"
#include "gateway/sources/news_unpack.h"
#include "gateway/writers/loop_checks.h"
#include "platform/file_system.h"

namespace zk {

namespace {

// Lines are searched for in the buffer: one read of the file per 64 KiB.
constexpr int32_t kSourceBuffer = 64 * 1024;
// Known groups of one article that are served, and the kept length of a
// group's name.
constexpr size_t kMaxArticleGroups = 10;
constexpr size_t kMaxGroupName = 80;
// A line that starts a batch entry ("#! rnews 1234", "#! rmail ann").
constexpr std::string_view kEntryPrefix = "#! r";
// What stands at the end of a counted entry: the next entry line.
constexpr std::string_view kEntryMark = "#! ";

struct ArticleGroup {
  int number;  // in the newsgroup table
  std::string name;
};

// The header fields of one message, read line by line.  With a newsgroup
// table, the known groups of "Newsgroups:" lines go to *groups.
class HeaderReader {
 public:
  // `names`: the records of NEWSLIST.ZK; without them no group is known.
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
  // before the first blank are the keyword, the rest is the value.  Only
  // the lines the gateway reads are copied (every header line of every
  // article passes here).
  void Line(std::string_view raw) {
    std::string_view line = raw.substr(0, kMaxInboundHeaderLine);
    message_.header_buffer.Append(line);
    message_.header_buffer.Append("\r");
    size_t blank = 0;
    while (blank < line.size() && line[blank] != ' ' && line[blank] != '\t') ++blank;
    std::string_view keyword = line.substr(0, blank);
    auto value = [&] { return blank == line.size() ? std::string() : Trim(line.substr(blank)); };
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      // "From: Name" with the address on the next, indented line.
      if (in_from_) {
        from_text_ += " " + UpperCase(keyword) + " " + value();
        SetSender();
      }
      return;
    }
    in_from_ = false;
    if (KeywordIs(keyword, "FROM:")) {
      in_from_ = true;
      from_text_ = value();
      SetSender();
    } else if (KeywordIs(keyword, "SUBJECT:")) {
      message_.subject = value();
    } else if (KeywordIs(keyword, "DATE:")) {
      message_.date = value();
    } else if (KeywordIs(keyword, "ERRORS-TO:")) {
      message_.errors_to = AddressFromHeader(config_, downlinks_, value());
    } else if (KeywordIs(keyword, "REPLY-TO:")) {
      message_.reply_to = AddressFromHeader(config_, downlinks_, value());
    } else if (KeywordIs(keyword, "NEWSGROUPS:") && news_ != nullptr && groups_ != nullptr) {
      AddGroups(value());
    }
  }

 private:
  // Whether the keyword upper-cased is `upper`, without a copy.
  static bool KeywordIs(std::string_view keyword, std::string_view upper) {
    if (keyword.size() != upper.size()) return false;
    for (size_t i = 0; i < upper.size(); ++i) {
      if (UpperChar(keyword[i]) != upper[i]) return false;
    }
    return true;
  }

  void SetSender() {
    std::string address = AddressFromHeader(config_, downlinks_, from_text_);
    message_.from_address =
        address.find('@') == std::string::npos ? std::string(kNoSenderAddress) : address;
  }

  // A group is known only by its own name in NEWSLIST.ZK: a name from
  // outside that merely shares its checksum with a group would carry its
  // own bytes into the AREA: lines of the downlinks.  Unknown groups are
  // skipped.  A group named twice is served once: a second call would
  // post the article into its base a second time.
  void AddGroups(std::string value) {
    for (char& c : value) {
      if (c == ',' || c == '\t') c = ' ';
    }
    std::string rest = Trim(value);
    while (!rest.empty() && groups_->size() < kMaxArticleGroups) {
      std::string word, tail;
      SplitFirstWord(rest, &word, &tail);
      rest = tail;
      std::string name = LowerCase(word);
      int number = GroupNamed(name);
      if (number == 0) continue;
      bool held = std::any_of(groups_->begin(), groups_->end(),
                              [number](const ArticleGroup& g) { return g.number == number; });
      if (!held) groups_->push_back({number, name.substr(0, kMaxGroupName)});
    }
  }

  // The highest group whose checksum matches and whose record holds the
  // name; 0 when there is none (also for a group beyond the records).
  int GroupNamed(const std::string& name) const {
    if (names_ == nullptr) return 0;
    uint32_t crc = NameCrc(name);
    if (crc == kInactiveNameCrc) return 0;
    const std::vector<NewsGroup>& groups = news_->groups;
    for (size_t i = std::min(groups.size(), names_->size()); i > 0; --i) {
      if (groups[i - 1].name_crc == crc && (*names_)[i - 1].name == name)
        return static_cast<int>(i);
    }
    return 0;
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
  bool routed = context.distribute(message, part, recipients, Origin::kInternet, &failed);
  for (const std::string& r : failed) {
    if (std::find(undelivered->begin(), undelivered->end(), r) == undelivered->end())
      undelivered->push_back(r);
  }
  return routed || !failed.empty();
}

// Whether text (a character other than a blank or a line end) follows the
// position before the message ends, asked when a part is full: a part of
// nothing but its part line is not worth sending.  The scan remembers
// where it found text, so that a line far longer than a part, cut into
// many parts, is read once and not again for every part.
class TextAhead {
 public:
  // `mid_line`: the position is inside a line.  With `entry_lines` a line
  // that starts with "#! r" ends the message.  The position stays.
  bool Follows(BufferedFile& source, bool mid_line, bool entry_lines) {
    const int64_t here = source.position();
    if (text_at_ >= here) return true;
    bool line_start = !mid_line;
    bool found = false;
    char c = 0;
    while (!found && source.ReadRecord(&c)) {
      if (c == '\r' || c == '\n' || c == '\0') {
        line_start = true;
        continue;
      }
      int64_t at = source.position() - 1;
      if (line_start && entry_lines && c == kEntryPrefix[0]) {
        std::string start(1, c);
        while (start.size() < kEntryPrefix.size() && source.ReadRecord(&c)) start.push_back(c);
        if (start == kEntryPrefix) break;
        found = true;  // "#" is text
      } else {
        found = c != ' ' && c != '\t';
      }
      line_start = false;
      if (found) text_at_ = at;
    }
    source.SetPosition(here, SeekOrigin::kStart);
    return found;
  }

 private:
  int64_t text_at_ = -1;  // a text character stands here
};

// Where the message lies in its source file, for the UUCP writers.
void SetRegion(GatewayMessage& message, const BufferedFile& source, int64_t header,
               int64_t header_end, int64_t start, int64_t end, int64_t resume) {
  message.source_region = true;
  message.region_handle = source.handle();
  message.region_header = header;
  message.region_header_end = header_end;
  message.region_start = start;
  message.region_end = end;
  message.region_resume = resume;
}

// The rest of the file from `start`, read apart from the reader's own
// position; false when it is too large to decode or cannot be read.
bool ReadRest(const BufferedFile& source, int64_t start, std::string* rest) {
  platform::FileInfo info;
  if (platform::StatFd(source.handle(), &info) != platform::kDosOk || info.size < start ||
      info.size - start > static_cast<int64_t>(kMaxDecodedMessage))
    return false;
  rest->resize(static_cast<size_t>(info.size - start));
  size_t done = 0;
  while (done < rest->size()) {
    ssize_t got = pread(source.handle(), rest->data() + done, rest->size() - done,
                        static_cast<off_t>(start) + static_cast<off_t>(done));
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

// The parts of a decoded text: each at most kMaxInboundPart bytes, cut
// after a line end where there is one, never inside a character.
std::vector<std::string_view> TextParts(std::string_view text) {
  std::vector<std::string_view> parts;
  while (text.size() > kMaxInboundPart) {
    size_t cut = text.rfind('\r', kMaxInboundPart - 1);
    if (cut == std::string_view::npos || cut < kMaxInboundPart / 2) {
      cut = kMaxInboundPart;
      while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    } else {
      ++cut;
    }
    parts.push_back(text.substr(0, cut));
    text.remove_prefix(cut);
  }
  parts.push_back(text);
  return parts;
}

// Mail with MIME content or 8-bit text: decoded for the FTN side and
// delivered in parts here; the region keeps the message as it came for
// UUCP systems.  False when there was nothing to decode (the reader goes
// on as usual).
bool TossDecodedMail(InboundContext& context, BufferedFile& source, std::string_view site,
                     std::string_view recipients, std::vector<std::string>* undelivered,
                     int64_t header_end, int64_t body_start, bool* ok) {
  std::string rest;
  if (!ReadRest(source, body_start, &rest)) return false;
  GatewayMessage& message = *context.message;
  std::string fallback = CurrentCharsetSettings().FallbackFor(site);
  DecodedInbound decoded =
      DecodeInbound(*context.config, message, rest, fallback, true, context.log);
  if (!decoded.decoded) return false;
  std::vector<std::string_view> parts = TextParts(decoded.body);
  const int64_t end = body_start + static_cast<int64_t>(rest.size());
  message.oversized = parts.size() > 1;
  const std::string attachments = message.attachments.str();
  *ok = true;
  for (size_t i = 0; i < parts.size(); ++i) {
    int part = static_cast<int>(i + 1);
    message.last_part = message.oversized && i + 1 == parts.size();
    // The files go with the first part only.
    message.attachments = i == 0 ? attachments : std::string();
    message.attachments_decoded = i == 0 && !attachments.empty();
    message.body_buffer.Assign(parts[i]);
    if (part >= 2) {
      InsertText(message.body_buffer, 1,
                 "[Part " + std::to_string(part) + ", continued from the previous message]\r\r");
    }
    TrimBuffer(message.body_buffer);
    SetRegion(message, source, 0, header_end, body_start, end, -1);
    message.header_as_read.assign(message.header_buffer.view());
    if (!DeliverPart(context, message, part, recipients, undelivered)) *ok = false;
  }
  // Every destination took its own copy of the files.
  if (!decoded.attach_dir.empty()) RemoveTree(decoded.attach_dir);
  return true;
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
  TextAhead ahead;

  bool in_body = false;
  bool at_end = false;
  bool mid_line = false;
  bool ok = true;
  int64_t header_end = 0, body_start = 0;
  int part = 0;
  std::string line;
  while (!at_end) {
    message.body_buffer.Clear();
    bool split = false;
    while (!split) {
      int64_t line_start = source.position();
      // Body lines are read whole, a long one in pieces that fill the part:
      // the text must arrive as it was sent.
      bool read = in_body ? source.ReadLine(&line, kMaxInboundPart - message.body_length(), true)
                          : source.ReadLine(&line);
      mid_line = in_body && source.line_cut();
      if (!read) {
        at_end = true;
        break;
      }
      if (!in_body) {
        if (line.empty()) {
          in_body = true;
          header_end = line_start;
          body_start = source.position();
          bool decoded_ok = true;
          if (TossDecodedMail(context, source, site, recipients, undelivered, header_end,
                              body_start, &decoded_ok))
            return decoded_ok;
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
        if (ahead.Follows(source, mid_line, false)) {
          split = true;
        } else {
          source.SetPosition(0, SeekOrigin::kEnd);
          at_end = true;
          break;
        }
      }
    }
    // A failed read is not the end of the message: nothing of it may pass
    // for the whole.
    if (source.read_error()) return false;
    if (at_end) {
      int64_t end = source.position();
      if (!in_body) header_end = body_start = end;
      SetRegion(message, source, 0, header_end, body_start, end, -1);
      if (message.oversized) message.last_part = true;
    }
    ++part;
    if (part >= 2) {
      InsertText(message.body_buffer, 1,
                 "[Part " + std::to_string(part) + ", continued from the previous message]\r\r");
    }
    TrimBuffer(message.body_buffer);
    message.header_as_read.assign(message.header_buffer.view());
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

// The messages of one news bundle or bag file.
class NewsReader {
 public:
  NewsReader(InboundContext& context, BufferedFile& source, std::string_view site, bool bag,
             bool batched, const std::vector<NewsAreaRecord>* names, DeliveryRecord& record)
      : context_(context),
        message_(*context.message),
        source_(source),
        site_(site),
        bag_(bag),
        batched_(batched),
        names_(names),
        record_(record) {}

  // False when a read failed: what was read is not the whole file.
  bool Run();
  int32_t postings() const { return postings_; }
  // Messages (parts) that did not reach every destination.
  int32_t unfinished() const { return unfinished_; }
  // Articles not gated: gated before, or back from a loop.
  int32_t refused() const { return refused_; }

 private:
  // False (logged and counted at its first part) when the article has
  // been gated before or has passed the gateway already.
  bool Fresh(uint32_t unit);
  void StartEntry(const std::string& line);
  void StartMessage();
  // Reads one part, counting its lines (entry lines aside); false when a
  // read failed.
  bool ReadPart(int* lines);
  // True when the article is read only to be dropped: no group takes it.
  bool GoesNowhere() const;
  // Whether the header in hand makes a control message: -1 not asked yet.
  mutable int control_ = -1;
  void Deliver();

  InboundContext& context_;
  GatewayMessage& message_;
  BufferedFile& source_;
  std::string site_;
  bool bag_, batched_;
  const std::vector<NewsAreaRecord>* names_;
  DeliveryRecord& record_;
  // Each delivered part is a unit of the record, known by its place.
  uint32_t unit_ = 0;
  int32_t unfinished_ = 0;
  int32_t refused_ = 0;
  // The history's view of the current article.
  HistoryKey key_;
  bool has_key_ = false;
  bool refused_article_ = false;
  bool article_complete_ = true;

  std::vector<ArticleGroup> groups_;
  std::unique_ptr<HeaderReader> header_;
  TextAhead ahead_;
  CrosspostTable crosspost_{};
  bool mail_ = false;  // the current entry is an rmail one
  std::string recipient_;
  // The current entry is exactly the bytes its count gives, up to
  // entry_end_; other entries end at the next entry line.
  bool counted_ = false;
  int64_t entry_end_ = 0;
  bool at_end_ = false;
  bool pending_ = false;  // entry_line_ starts the next entry
  std::string entry_line_;
  std::string line_;         // the line in hand, its room kept for the next
  bool continuing_ = false;  // the message goes on in the next part
  bool in_body_ = false;
  // The last read stopped inside a line: what follows is no line start,
  // whatever it holds.
  bool mid_line_ = false;
  int part_ = 0;
  int64_t article_start_ = 0, header_end_ = 0, body_start_ = 0;
  int64_t entry_start_ = 0;  // where the line that ended the message starts
  int32_t postings_ = 0;
  int32_t articles_ = 0;  // article parts routed, for the progress bar
  int64_t processed_ = 0;
  int64_t file_size_ = 0;
};

bool NewsReader::Run() {
  file_size_ = source_.FileSize();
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
    if (counted_ && !continuing_) {
      // The next entry line stands right at the end of this entry.
      source_.ClearLimit();
      source_.SetPosition(entry_end_, SeekOrigin::kStart);
      counted_ = false;
    }
  }
  return !source_.read_error();
}

// "#! rmail ann@far.example": a mail entry for that recipient; any other
// command ("#! rnews 1234") an article.  A count fits when the entry's
// last byte is followed by the next entry line or the end of the file;
// then the entry is exactly that long, and a line in it that looks like
// an entry line (an article quoting a batch) is text.
void NewsReader::StartEntry(const std::string& line) {
  std::string marker, rest, command, tail;
  SplitFirstWord(line, &marker, &rest);
  SplitFirstWord(rest, &command, &tail);
  mail_ = command == "rmail";
  recipient_.clear();
  if (mail_) SplitFirstWord(tail, &recipient_, &rest);
  counted_ = false;
  int64_t count = EntryCount(line);
  if (count < 0) return;
  const int64_t start = source_.position();
  const int64_t end = start + count;
  bool fits = end == file_size_;
  if (!fits && end < file_size_) {
    std::string mark;
    char c = 0;
    source_.SetPosition(end, SeekOrigin::kStart);
    while (mark.size() < kEntryMark.size() && source_.ReadRecord(&c)) mark.push_back(c);
    source_.SetPosition(start, SeekOrigin::kStart);
    fits = mark == kEntryMark;
  }
  if (!fits) return;
  counted_ = true;
  entry_end_ = end;
  source_.SetLimit(end);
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
  control_ = -1;
  header_ = std::make_unique<HeaderReader>(config, *context_.downlinks, message_, context_.news,
                                           &groups_, names_);
  ahead_ = TextAhead();
  // Every message counts its own parts, and its place in the file starts
  // where it does (after its entry line, or after the line that ended the
  // previous message of an unbatched file).
  part_ = 0;
  has_key_ = refused_article_ = false;
  article_complete_ = true;
  article_start_ = source_.position();
  in_body_ = false;
  mid_line_ = false;
}

bool NewsReader::GoesNowhere() const {
  if (mail_) return false;
  if (groups_.empty()) return true;
  if (control_ < 0)
    control_ = IsControlMessage(message_.header_buffer.view(), message_.subject) ? 1 : 0;
  return control_ == 1;
}

bool NewsReader::ReadPart(int* lines) {
  *lines = 0;
  message_.body_buffer.Clear();
  bool split = false;
  bool ended = false;  // by an entry line
  bool drain = false;  // the part is full and only empty lines follow
  std::string& line = line_;
  while (!split && !ended) {
    int64_t line_start = source_.position();
    bool starts_line = !mid_line_;
    bool body = in_body_ && !drain;
    // A body line is read whole when it fits a line of text, so an entry
    // line near the end of a part is seen whole as what it is.
    size_t room = std::max(kMaxInboundPart - message_.body_length(), BufferedFile::kMaxLineLength);
    bool read = body ? source_.ReadLine(&line, room, true) : source_.ReadLine(&line);
    mid_line_ = body && source_.line_cut();
    if (!read) {
      // The end of a counted entry is not the end of the file.
      if (!counted_) at_end_ = true;
      break;
    }
    // Also in the header: no header line starts so, and a message without
    // a body must not swallow the next entry.  Inside a counted entry
    // such a line is text.
    if (!counted_ && starts_line && line.starts_with(kEntryPrefix)) {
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
        header_end_ = line_start;
        body_start_ = source_.position();
        // Nothing of an article nobody takes is needed: its count tells
        // where the next entry starts.
        if (counted_ && GoesNowhere()) source_.SetPosition(entry_end_, SeekOrigin::kStart);
      } else if (message_.header_length() < kMaxInboundHeader) {
        header_->Line(line);
      }
      continue;
    }
    if (drain) continue;
    message_.body_buffer.Append(line);
    message_.body_buffer.Append("\r");
    if (message_.body_length() >= kMaxInboundPart) {
      message_.oversized = true;
      message_.last_part = false;
      // A part of nothing but its part line is not worth sending.
      split = ahead_.Follows(source_, mid_line_, !counted_);
      drain = !split;
      // Only empty lines up to the entry's end.
      if (drain && counted_) source_.SetPosition(entry_end_, SeekOrigin::kStart);
    }
  }
  if (source_.read_error()) return false;
  continuing_ = split;
  if (!split) {
    int64_t end = counted_ ? entry_end_ : ended ? entry_start_ : source_.position();
    if (!in_body_) header_end_ = body_start_ = end;
    SetRegion(message_, source_, article_start_, header_end_, mail_ ? body_start_ : article_start_,
              end, ended ? source_.position() : -1);
    if (message_.oversized) message_.last_part = true;
  }
  ++part_;
  if (part_ >= 2) {
    InsertText(message_.body_buffer, 1,
               "[Part " + std::to_string(part_) + ", continued from the previous message]\r\r");
  }
  processed_ += message_.header_length() + message_.body_length() + 1;
  // An article or mail entry in one part is decoded for the FTN side;
  // its files would have no place in an echo area, so one with files
  // stays as it came.
  if (part_ == 1 && !split) {
    std::string key = groups_.empty() ? site_ : groups_[0].name;
    std::string fallback = CurrentCharsetSettings().FallbackFor(key, site_);
    // The decoder reads the body in place: it changes the header only.
    DecodedInbound decoded = DecodeInbound(*context_.config, message_, message_.body_buffer.view(),
                                           fallback, false, context_.log);
    if (decoded.decoded) {
      message_.body_buffer.Assign(decoded.body);
      control_ = -1;  // the header and subject as decoded
    }
  }
  TrimBuffer(message_.body_buffer);
  message_.header_as_read.assign(message_.header_buffer.view());
  return true;
}

void NewsReader::Deliver() {
  uint32_t unit = unit_++;
  // Done in an earlier run that did not finish the file.
  if (record_.Finished(unit)) return;
  if (mail_) {
    // Mail that did not get through keeps the file; the record keeps its
    // articles from being posted twice meanwhile.
    std::vector<std::string> undelivered;
    std::string recipient = message_.to_address.str();
    bool routed = context_.distribute(message_, part_, recipient,
                                      bag_ ? Origin::kQuiet : Origin::kInternet, &undelivered);
    if (routed && undelivered.empty()) {
      record_.MarkFinished(unit);
    } else {
      ++unfinished_;
      context_.log('!', "[News] Mail entry for " + recipient + " not delivered, kept");
    }
    return;
  }
  // Control messages are not carried out here.
  if (GoesNowhere()) return;
  if (!Fresh(unit)) return;
  if (batched_ && articles_++ % 4 == 0 && file_size_ > 0) {
    ShowProgressBar(context_, static_cast<int>(processed_ * 100 / file_size_));
  }
  // Counted once, in the run that first took it.
  if (context_.count_news && !record_.Touched(unit)) {
    context_.count_news(site_, message_.header_length(), message_.body_length());
  }
  crosspost_.fill(0);
  bool complete = true;
  for (size_t i = 0; i < groups_.size(); ++i) {
    ++postings_;
    uint16_t position = static_cast<uint16_t>(i + 1);
    ArticleDestinations done = record_.Delivered(unit, position);
    complete = record_.Routed(unit, position, done, [&] {
      return context_.route_article(message_, groups_[i].name, groups_[i].number, position,
                                    crosspost_, site_, &done);
    }) && complete;
    // The last group of a finished article: one write for both entries.
    if (complete && i + 1 == groups_.size())
      record_.MarkDeliveredAndFinished(unit, position, done);
    else
      record_.MarkDelivered(unit, position, done);
  }
  if (complete)
    record_.MarkFinished(unit);
  else
    ++unfinished_;
  // Remembered once every part reached everything: a kept file is read
  // again and must not find it a duplicate of itself.
  article_complete_ = article_complete_ && complete;
  DupeHistory* history = HistoryOf(context_);
  if (!continuing_ && article_complete_ && has_key_ && history != nullptr)
    history->Add(key_, NowSeconds());
}

bool NewsReader::Fresh(uint32_t unit) {
  // Both fields in one reading of the header.
  static constexpr std::string_view kFields[] = {"Message-ID", "Path"};
  std::array<std::string, 2> values;
  HeaderValues(message_.header_buffer.view(), kFields, values);
  const std::string& id = values[0];
  has_key_ = MessageIdKey(id, &key_);
  if (part_ != 1) return !refused_article_;
  // Part of it went out in an earlier run: the rest is due.
  if (record_.Touched(unit)) return true;
  std::string what =
      "[News] Article " + (id.empty() ? std::string("without Message-ID") : id) + " from " + site_;
  DupeHistory* history = HistoryOf(context_);
  if (PathHoldsGateway(*context_.config, values[1])) {
    context_.log('^', what + " has been through the gateway (Path), not gated");
    refused_article_ = true;
  } else if (has_key_ && history != nullptr && history->Contains(key_)) {
    context_.log('^', what + " gated before, not gated again");
    refused_article_ = true;
  }
  if (refused_article_) ++refused_;
  return !refused_article_;
}

// Opens an inbound file: only a plain file (a symbolic link would hand the
// file it points to to the sender's recipients), tried again only while
// another program holds it.  False, logged, when that fails; a missing
// file is left to the caller to tell.
bool OpenInbound(InboundContext& context, BufferedFile& source, const std::string& path) {
  platform::FileInfo named;
  if (platform::StatLink(path, &named) == platform::kDosOk && !named.is_regular) {
    context.log('!', "[Scan] " + path + " is not a plain file, not read");
    return false;
  }
  OpenResult open_result = source.Open(path, "RS");
  if (!open_result) {
    if (!open_result.not_found() && !open_result.dir_missing()) {
      context.log('!', "[Scan] Cannot open " + path + ": " + OpenErrorText(open_result.code()));
    }
    return false;
  }
  // A name swapped for a link between the look and the open.
  platform::FileInfo opened;
  if (platform::StatFd(source.handle(), &opened) != platform::kDosOk ||
      opened.device != named.device || opened.inode != named.inode) {
    source.Close();
    context.log('!', "[Scan] " + path + " changed while it was opened, not read");
    return false;
  }
  return true;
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
  // Groups are known by their names only: without the names every article
  // would be dropped.
  std::vector<NewsAreaRecord> names;
  if (!LoadNewsList(&names) && !context.news->groups.empty()) {
    context.log('!', "[News] Cannot read " + std::string(kNewsListFileName) +
                         ", news kept for the next run: " + std::string(given_path));
    return false;
  }
  // Work files lie beside the file as it is on disk.
  std::string path = ResolveName(given_path);
  BufferedFile source;
  source.SetCapacity(kSourceBuffer);
  bool ok = OpenInbound(context, source, path);
  std::string sample = ok ? ReadNewsSample(source) : std::string();
  NewsCompression compression;
  if (ok && !bag) {
    compression = ExamineNewsSample(sample, context.config->modified_decompress);
    if (compression.kind == NewsCompression::kUnknown) {
      // Read as text it would become articles of nonsense, and be gone.
      context.log('!', "[News] " + path + " holds " + compression.what +
                           " the gateway cannot unpack, kept for the next run");
      ok = false;
    }
  }
  DeliveryRecord record;
  bool unpacked = false;
  if (ok) {
    // The record is the data file's as it came: a packed one stays the
    // input until it is finished, its plain text only a scratch copy.
    platform::FileInfo info;
    platform::StatFd(source.handle(), &info);
    record.Open(context.record_dir, path, InputIdentity::Of(info));
    if (record.complete()) {
      context.log('-', "[News] " + path + " was finished before, removed");
      source.Close();
      return true;
    }
    if (compression.kind != NewsCompression::kPlain) {
      context.log('^', "[Scan] News is compressed");
      unpacked = UnpackNews(context, source, path, compression);
      if (unpacked) sample = ReadNewsSample(source);
      ok = unpacked;
    }
  }
  bool batched = ok && sample.starts_with("#!");
  if (ok) {
    if (batched) context.log('^', "[Scan] News is batched");
    if (record.resumed()) context.log('-', "[News] " + path + " continued where it was left");
    NewsReader reader(context, source, site, bag, batched, &names, record);
    bool read = reader.Run();
    // The scratch copy goes before the record says finished, so that no
    // run leaves it behind: one killed in between unpacks again and finds
    // every entry done.
    if (unpacked) {
      source.Close();
      if (!RemoveUnpacked(path))
        context.log('!', "[News] Cannot remove the work files in " + DirPart(path));
    }
    if (!read) {
      context.log('!', "[News] Cannot read " + path + ", kept for the next run");
      ok = false;
    } else if (reader.unfinished() > 0) {
      context.log('!', "[News] " + path + " kept: " + std::to_string(reader.unfinished()) +
                           " messages not delivered everywhere");
      ok = false;
    } else {
      record.MarkComplete();
    }
    if (record.write_failed())
      context.log('!', "[News] Cannot write the delivery record " + record.path());
    if (batched) ShowProgressBar(context, 100);
    ShowProgress(context, "");
    std::string count = std::to_string(reader.postings());
    context.log('*', "[News] " + count + " articles processed");
    if (reader.refused() > 0)
      context.log('-', "[News] " + std::to_string(reader.refused()) +
                           " duplicate or looped articles not gated");
    if (context.show_info) context.show_info("news \xAF " + count + " articles processed");
  }
  source.Close();
  if (batched) ShowProgressBar(context, -1);
  // The BBS may want the bases the articles went into.
  ReleaseJamPool(context);
  return ok;
}

}  // namespace

std::string InboundRecordPath(const InboundContext& context, std::string_view path) {
  return DeliveryRecord::PathFor(context.record_dir, ResolveName(path));
}

bool TossInboundFile(InboundContext& context, std::string_view path, std::string_view site,
                     InboundMode mode, std::string_view recipients,
                     std::vector<std::string>* undelivered) {
  std::vector<std::string> ignored;
  if (undelivered == nullptr) undelivered = &ignored;
  if (mode == InboundMode::kNews) return TossNews(context, path, site);
  BufferedFile source;
  source.SetCapacity(kSourceBuffer);
  if (!OpenInbound(context, source, ResolveName(path))) return false;
  // Not Trim: it would cut a long list at 255 characters.
  std::string list = RecipientText(BlankSeparatedWords(recipients));
  bool ok = TossMail(context, source, site, list, undelivered);
  source.Close();
  // The BBS may want the base the mail went into.
  ReleaseJamPool(context);
  return ok;
}

}  // namespace zk
