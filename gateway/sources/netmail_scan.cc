#include "gateway/sources/netmail_scan.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <system_error>
#include <vector>

#include "common/background_deleter.h"
#include "common/coding.h"
#include "common/fatal.h"
#include "common/file_replace.h"
#include "common/files.h"
#include "common/text.h"
#include "common/version.h"
#include "gateway/message/address_conversion.h"
#include "gateway/message/body_text.h"
#include "gateway/message/charsets.h"
#include "gateway/message/kludges.h"
#include "gateway/sources/split_parts.h"
#include "gateway/writers/uucp_jobs.h"
#include "platform/file_system.h"

namespace zk {

namespace {

namespace fs = std::filesystem;

using Layout = StoredHeaderLayout;
constexpr size_t kHeaderSize = Layout::kSize;
// Widths of the text fields: from-name and to-name 36 bytes, subject 72.
constexpr size_t kNameField = Layout::kToNameOffset - Layout::kFromNameOffset;
constexpr size_t kSubjectField = Layout::kDateOffset - Layout::kSubjectOffset;
static_assert(kNameField == 36 && kSubjectField == 72);

constexpr size_t kNameMax = kFtnNameMax;
constexpr size_t kSubjectMax = kFtnSubjectMax;
constexpr size_t kDateMax = kFtnDateSize - 1;
constexpr size_t kMaxCcLine = 250;
constexpr size_t kBundleNameMax = 12;
// Read and write, other writers denied.
constexpr uint8_t kReadWriteDenyWrite = 0x22;
constexpr std::string_view kArcmailName = "ARCmail";
// The control line every message written by the gateway carries.
constexpr std::string_view kOwnPid = "\x01PID: ZK " ZK_VERSION;

std::string HeaderText(const std::array<uint8_t, kHeaderSize>& header, size_t offset, size_t size,
                       size_t max) {
  std::string text =
      Trim(FromZeroTerminated(reinterpret_cast<const char*>(header.data()) + offset, size));
  if (text.size() > max) text.resize(max);
  return text;
}

// The value of the leading digits of a file name; 0 when there are none.
int64_t NameNumber(std::string_view path) {
  std::string_view name = path.substr(path.rfind('/') + 1);
  int64_t value = 0;
  for (char c : name) {
    if (c < '0' || c > '9') break;
    value = std::min<int64_t>(value * 10 + (c - '0'), INT32_MAX);
  }
  return value;
}

struct Candidate {
  int64_t number;
  std::string path;
};

bool Earlier(const Candidate& a, const Candidate& b) {
  return a.number != b.number ? a.number < b.number : a.path < b.path;
}

// The numbered messages one run takes: the lowest numbers (the oldest, the
// order the messages were written in), at most kMaxNetmailNumbers, lowest
// first; the same number under several names in the order of the names.
// The directory is read entry by entry and only the messages taken so far
// are held (the latest of them on top of a heap, out as soon as a lower one
// comes), so that any number waiting costs the memory of one run's share.
std::vector<Candidate> NumberedMessages(const GatewayConfig& config) {
  std::vector<Candidate> heap;
  VisitFiles(AddBackslash(config.netmail_dir) + "*.MSG", FindKind::kFiles,
             [&heap](const std::string& path) {
               int64_t number = NameNumber(path);
               if (number == 0) return;
               Candidate entry{number, path};
               if (static_cast<int>(heap.size()) >= kMaxNetmailNumbers) {
                 if (!Earlier(entry, heap.front())) return;
                 std::pop_heap(heap.begin(), heap.end(), Earlier);
                 heap.pop_back();
               }
               heap.push_back(std::move(entry));
               std::push_heap(heap.begin(), heap.end(), Earlier);
             });
  std::sort_heap(heap.begin(), heap.end(), Earlier);
  return heap;
}

// Canonical forms of the directories attached files may come from; a
// directory that is not configured or does not exist stays empty.
struct AttachRoots {
  fs::path netmail, inbound, attach;
};

fs::path CanonicalDir(const std::string& dir) {
  std::string d = Trim(dir);
  if (d.empty()) return {};
  std::error_code ec;
  fs::path root = fs::canonical(d, ec);
  return ec ? fs::path() : root;
}

AttachRoots AttachRootsOf(const GatewayConfig& config) {
  return {CanonicalDir(config.netmail_dir), CanonicalDir(config.arcmail_inbound),
          CanonicalDir(config.attach_dir)};
}

// True when `path` lies below `root` (at any depth).
bool IsBelow(const fs::path& path, const fs::path& root) {
  if (root.empty()) return false;
  std::string p = path.string();
  std::string r = root.string();
  if (r == "/") return true;
  return p.size() > r.size() && p.starts_with(r) && p[r.size()] == '/';
}

bool IsBelowAny(const fs::path& path, const AttachRoots& roots) {
  return IsBelow(path, roots.netmail) || IsBelow(path, roots.inbound) ||
         IsBelow(path, roots.attach);
}

// An absolute file pattern whose directory and every matched file (links
// resolved) lie in one of the attach directories.  Wildcards only in the
// gateway's own attach directory, so that a message cannot take along
// whatever else happens to lie in the netmail or inbound directory; the
// stored messages of the netmail directory are never attachments.
bool AllowedPattern(const std::string& pattern, const AttachRoots& roots) {
  if (!pattern.starts_with("/")) return false;
  std::error_code ec;
  fs::path dir = fs::canonical(DirPart(pattern), ec);
  if (ec || !IsBelowAny(dir / "x", roots)) return false;
  std::string name = pattern.substr(DirPart(pattern).size());
  if (name.find_first_of("*?") != std::string::npos && !IsBelow(dir / "x", roots.attach))
    return false;
  for (const std::string& file : FindFiles(pattern, FindKind::kFiles)) {
    fs::path real = fs::canonical(file, ec);
    if (ec || !IsBelowAny(real, roots)) return false;
    if (IsBelow(real, roots.netmail) && WildcardMatch("*.MSG", real.filename().string()))
      return false;
  }
  return true;
}

// The bundle a pending ARCmail attach of the gateway names, recorded for
// the downlink it goes to.
void NoteArcmailAttach(NetmailScanContext& context, const GatewayMessage& message) {
  const GatewayConfig& config = *context.config;
  std::string subject = message.subject.str().substr(0, kSubjectMax);
  std::string dir = DirPart(subject);
  std::string name = UpperCase(subject.substr(dir.size()));
  if (dir.empty() || dir != AddBackslash(config.arcmail_outbound)) return;
  int downlink = 0;
  for (int i = 1; i <= kMaxDownlinks; ++i) {
    const std::string& address = (*context.downlinks)[i].identity.link_address;
    if (!address.empty() && address == message.to_address.str()) downlink = i;
  }
  if (downlink == 0) return;
  std::string text = "[Scan] " + name + " for " + message.to_address.str();
  if (SizeOfFile(subject) > kMaxPendingBundle) {
    context.log('&', text + " (Max)");
    return;
  }
  context.set_pending_bundle(downlink, name.substr(0, kBundleNameMax));
  context.log('&', text);
}

// The leading recipient lines of a stored body as CollectCcRecipients and
// ReadKludges take them: "TO:" lines and up to ten "CC:" lines with an
// address, control lines (0x01) between them kept.  `kept` gets the
// control lines, the result is the offset of the first other line.
size_t RecipientLinesEnd(const GatewayConfig& config, const DownlinkTable& downlinks,
                         std::string_view body, std::string* kept) {
  size_t pos = 0;
  size_t count = 0;
  while (pos < body.size()) {
    size_t end = body.find_first_of(std::string_view("\r\n\0", 3), pos);
    if (end == std::string_view::npos || body[end] == '\0') break;
    size_t next = end + 1;
    if (body[end] == '\r' && next < body.size() && body[next] == '\n') ++next;
    std::string_view line = body.substr(pos, end - pos);
    if (!line.starts_with('\x01')) {
      std::string word, rest;
      SplitFirstWord(line.substr(0, kMaxCcLine), &word, &rest);
      word = UpperCase(word);
      if (word == "CC:" && count < kCcRecipientCount) {
        if (!AddressFromHeader(config, downlinks, rest).empty()) ++count;
      } else if (word != "TO:") {
        break;
      }
    } else {
      kept->append(body.substr(pos, next - pos));
    }
    pos = next;
  }
  return pos;
}

// Replaces the stored message at `path` (open in `file`, its header in
// `header`) by the same message for `recipients` only: recipient name
// "UUCP", a "TO:" line for the first and "CC:" lines for the others in
// place of the old recipient lines, the rest byte for byte.  Written to a
// new file that then takes the old one's name, so a failure at any point
// leaves the original whole.
bool KeepForRecipients(const GatewayConfig& config, const DownlinkTable& downlinks, File& file,
                       std::array<uint8_t, kHeaderSize> header,
                       const std::vector<std::string>& recipients) {
  constexpr size_t kBlock = 32768;
  std::string head(kMaxNetmailBody, '\0');
  if (!file.Seek(kHeaderSize)) return false;
  head.resize(file.ReadBytes(head.data(), head.size()));
  std::string body;
  size_t cut = RecipientLinesEnd(config, downlinks, head, &body);
  for (size_t i = 0; i < recipients.size(); ++i)
    body += (i == 0 ? "TO: " : "CC: ") + recipients[i] + "\r";
  body.append(head, cut);
  std::fill(header.begin() + Layout::kToNameOffset,
            header.begin() + Layout::kToNameOffset + kNameField, 0);
  std::copy_n("UUCP", 4, header.begin() + Layout::kToNameOffset);

  return ReplaceFileWith(file.path(), file.path() + ".new", [&](File& out) {
    bool ok =
        out.WriteBytes(header.data(), header.size()) && out.WriteBytes(body.data(), body.size());
    std::string block(kBlock, '\0');
    while (ok) {
      size_t got = file.ReadBytes(block.data(), block.size());
      if (got == 0) break;
      ok = out.WriteBytes(block.data(), got);
    }
    return ok;
  });
}

}  // namespace

std::string GateAttachmentList(const GatewayConfig& config,
                               const std::function<void(char, std::string_view)>& log,
                               std::string_view list) {
  AttachRoots roots = AttachRootsOf(config);
  std::string allowed;
  std::string rest = Trim(list);
  while (!rest.empty()) {
    std::string pattern, tail;
    SplitFirstWord(rest, &pattern, &tail);
    rest = tail;
    if (AllowedPattern(pattern, roots)) {
      if (!allowed.empty()) allowed += ' ';
      allowed += pattern;
    } else {
      log('!', "[Scan] Attached file refused, not in an attach directory: " + pattern);
    }
  }
  return allowed;
}

bool CollectCcRecipients(const GatewayConfig& config, const DownlinkTable& downlinks,
                         GatewayMessage& message) {
  for (auto& cc : message.cc_recipients) cc.clear();
  size_t count = 0;
  TextBuffer& body = message.body_buffer;
  size_t pos = 0;
  while (pos < body.size()) {
    std::string_view text = body.view().substr(pos);
    size_t end = text.find_first_of(std::string_view("\r\n\0", 3));
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(0, std::min(end, kMaxCcLine)));
    std::string word, rest;
    SplitFirstWord(line, &word, &rest);
    word = UpperCase(word);
    if (word == "CC:" && count < kCcRecipientCount) {
      // The word may stand behind blanks; its own first two letters change.
      size_t at = pos + line.find_first_not_of(" \t");
      body.data()[at] = 'C';
      body.data()[at + 1] = 'c';
      // An empty line leaves no entry: the list ends at its first empty one.
      std::string address = AddressFromHeader(config, downlinks, rest);
      if (!address.empty()) message.cc_recipients[count++] = address;
    } else if (word != "TO:") {
      break;
    }
    pos += end + 1;
  }
  if (count == 0) return false;
  InsertText(body, 1, "To: " + message.to_address.str() + "\r");
  return true;
}

namespace {

// Sets the Sent attribute of the stored message at `path`.
void MarkStoredSent(NetmailScanContext& context, const std::string& path) {
  File file;
  std::array<uint8_t, kHeaderSize> header{};
  bool ok = OpenFile(file, path, "R", 1, kReadWriteDenyWrite) &&
            file.ReadBytes(header.data(), header.size()) == header.size();
  if (ok) {
    PutU16LE(header, Layout::kAttributeOffset,
             static_cast<uint16_t>(GetU16LE(header, Layout::kAttributeOffset) | kAttrSent));
    ok = file.Seek(0) && file.WriteBytes(header.data(), header.size());
  }
  if (!ok) context.log('!', "[Scan] Could not mark " + path + " as sent");
}

// Netmail for the gateway that the sender's tosser split (SPLIT kludges):
// the stored parts of one set, by part number, and the time of the oldest.
struct StoredSet {
  std::vector<std::string> paths;  // part p at p - 1; empty where missing
  int64_t oldest = INT64_MAX;
  bool complete() const {
    return std::none_of(paths.begin(), paths.end(), [](const std::string& p) { return p.empty(); });
  }
};
struct StoredPart {
  std::string set;
  int part = 0;
};

// The text of a stored message after its header, up to its first NUL;
// false when it cannot be read whole.
// The same, read from `file` where it stands, just after the header.
bool StoredTextAfterHeader(File& file, std::string* text) {
  std::vector<char> bytes(kMaxNetmailBody + 1);
  size_t got = file.ReadBytes(bytes.data(), bytes.size());
  if (file.last_error() != 0) return false;
  std::string_view t(bytes.data(), got);
  *text = std::string(t.substr(0, t.find('\0')));
  return true;
}

bool StoredText(const std::string& path, std::string* text) {
  File file;
  if (!OpenFile(file, path, "R", 1, kReadDenyNone)) return false;
  if (!file.Seek(static_cast<int64_t>(kHeaderSize))) return false;
  return StoredTextAfterHeader(file, text);
}

// The split parts among the candidates, by path, and their sets.
void FindStoredParts(const GatewayConfig& config, const std::vector<Candidate>& list,
                     std::map<std::string, StoredPart>* parts,
                     std::map<std::string, StoredSet>* sets) {
  for (const Candidate& entry : list) {
    File file;
    if (!OpenFile(file, entry.path, "R", 1, kReadDenyNone)) continue;
    std::array<uint8_t, kHeaderSize> header{};
    if (file.ReadBytes(header.data(), header.size()) != header.size()) continue;
    std::string dest = NumToText(GetU16LE(header, Layout::kDestNetOffset)) + "/" +
                       NumToText(GetU16LE(header, Layout::kDestNodeOffset));
    if (config.gateway_address.find(dest) == std::string::npos ||
        (GetU16LE(header, Layout::kAttributeOffset) & kAttrSent))
      continue;
    std::string text;
    SplitMark mark;
    // One open for the header and the text: this runs over every stored message.
    bool read = StoredTextAfterHeader(file, &text);
    file.Close();
    if (!read || !ReadSplitMark(text, &mark) || mark.total < 2) continue;
    std::string origin = NumToText(GetU16LE(header, Layout::kOrigNetOffset)) + "/" +
                         NumToText(GetU16LE(header, Layout::kOrigNodeOffset));
    std::string from = HeaderText(header, Layout::kFromNameOffset, kNameField, kNameMax);
    std::string set = SplitStore::SetName(origin, from, "", mark.id);
    StoredSet& s = (*sets)[set];
    if (s.paths.empty()) s.paths.resize(static_cast<size_t>(mark.total));
    if (static_cast<int>(s.paths.size()) != mark.total || !s.paths[mark.part - 1].empty())
      continue;  // another count, or the same part twice: gated alone
    s.paths[mark.part - 1] = entry.path;
    platform::FileInfo info;
    if (platform::StatPath(entry.path, &info) == platform::kDosOk)
      s.oldest = std::min<int64_t>(s.oldest, info.mtime);
    (*parts)[entry.path] = {set, mark.part};
  }
  // A set too large for one message is gated part by part.
  for (auto& [set, s] : *sets) {
    if (!s.complete()) continue;
    size_t size = 0;
    for (const std::string& path : s.paths) {
      std::string text;
      size += StoredText(path, &text) ? text.size() : kMaxNetmailBody;
    }
    if (size <= kMaxNetmailBody) continue;
    for (const std::string& path : s.paths) parts->erase(path);
  }
}

// Whether a stored message is to be gated now, and with which parts: the
// split sets among the messages and the time before which an incomplete
// set is given up.
struct SplitSets {
  std::map<std::string, StoredPart> parts;
  std::map<std::string, StoredSet> sets;
  int64_t wait_until = 0;
};

// False when the message at `path` waits: a later part of a complete set
// (the first takes it along), or a part of an incomplete set younger than
// the wait.  *joined: the complete set the message is the first part of,
// else nullptr (an incomplete set past the wait goes part by part).
bool ReadyToGate(NetmailScanContext& context, SplitSets& split, const std::string& path,
                 const StoredSet** joined) {
  *joined = nullptr;
  auto p = split.parts.find(path);
  if (p == split.parts.end()) return true;
  const StoredSet& s = split.sets[p->second.set];
  if (s.complete()) {
    if (p->second.part != 1) return false;
    *joined = &s;
  } else if (s.oldest >= split.wait_until) {
    context.log('-', "[Scan] " + path + " is part " + std::to_string(p->second.part) +
                         " of a split netmail, kept until its set is complete");
    return false;
  }
  return true;
}

// The rmail jobs of a run of messages are synced together; each message
// is marked sent or removed only once its jobs are durable.
class SyncedBatch {
 public:
  size_t jobs() const { return jobs_.jobs(); }
  // `finish` runs at once for a message that wrote no rmail job since
  // `jobs_before`; otherwise its jobs wait in the batch until the commit
  // that makes them durable.
  void Finish(size_t jobs_before, std::function<void()> finish);
  void Commit();

 private:
  struct Waiting {
    size_t jobs_end;  // its jobs are the batch's up to this one
    std::function<void()> finish;
  };
  UucpJobBatch jobs_;
  std::vector<Waiting> waiting_;
};

void SyncedBatch::Finish(size_t jobs_before, std::function<void()> finish) {
  if (jobs_.jobs() == jobs_before) {
    finish();  // no rmail job: its outputs are written
  } else {
    waiting_.push_back({jobs_.jobs(), std::move(finish)});
    if (jobs_.full()) Commit();
  }
}

void SyncedBatch::Commit() {
  size_t written = jobs_.jobs();
  size_t done = jobs_.Commit();
  std::vector<Waiting> due = std::move(waiting_);
  waiting_.clear();
  for (Waiting& w : due) {
    if (w.jobs_end <= done) w.finish();
  }
  // The messages whose jobs are not on the disk stay for the next run.
  if (done < written) throw RuntimeError(kDiskWriteError, "ScanNetmail");
}

// The header of the stored message open in `file`, and whether the scan
// takes the message: for the gateway (with the netmail switch on) or a
// pending ARCmail attach, read whole, not yet sent.
struct StoredHeader {
  std::array<uint8_t, kHeaderSize> bytes{};
  uint16_t attribute = 0;
  std::string from_name;
};

bool ReadStoredHeader(NetmailScanContext& context, File& file, StoredHeader* header) {
  const GatewayConfig& config = *context.config;
  size_t got = file.ReadBytes(header->bytes.data(), header->bytes.size());
  header->attribute = GetU16LE(header->bytes, Layout::kAttributeOffset);
  header->from_name = HeaderText(header->bytes, Layout::kFromNameOffset, kNameField, kNameMax);
  std::string dest = NumToText(GetU16LE(header->bytes, Layout::kDestNetOffset)) + "/" +
                     NumToText(GetU16LE(header->bytes, Layout::kDestNodeOffset));
  return ((context.netmail_switch && config.gateway_address.find(dest) != std::string::npos) ||
          header->from_name == kArcmailName) &&
         got == kHeaderSize && !(header->attribute & kAttrSent);
}

// The body behind the header; false (logged) when it could not be read
// whole: a cut body must not be sent, and then deleted, as the message.
bool ReadBody(NetmailScanContext& context, File& file, const std::string& path) {
  TextBuffer& body = context.message->body_buffer;
  body.SetSize(file.ReadBytes(body.data(), std::min(kMaxNetmailBody, body.limit())));
  if (file.last_error() != 0) {
    context.log('!', "[Scan] Cannot read " + path);
    return false;
  }
  return true;
}

// The texts of the other parts of *joined behind the body; a part that
// cannot be read, or a whole too long, sets *joined to nullptr and leaves
// the body alone.
void JoinSplitParts(NetmailScanContext& context, const std::string& path,
                    const StoredSet** joined) {
  TextBuffer& body = context.message->body_buffer;
  std::string text(body.view().substr(0, body.view().find('\0')));
  for (size_t i = 1; *joined != nullptr && i < (*joined)->paths.size(); ++i) {
    std::string more;
    if (!StoredText((*joined)->paths[i], &more) || text.size() + more.size() > kMaxNetmailBody)
      *joined = nullptr;  // gated part by part
    else
      text += more;
  }
  if (*joined != nullptr) {
    body.Assign(text);
    context.log('-', "[Scan] " + path + " and the other " +
                         std::to_string((*joined)->paths.size() - 1) +
                         " parts of its split netmail are gated as one");
  } else {
    context.log('!', "[Scan] The other parts of the split netmail " + path +
                         " cannot be read, it is gated alone");
  }
}

// The names, subject and date of the header into the message, then its
// kludges; the attributes and flags they give.
uint32_t ReadHeaderFields(NetmailScanContext& context, const StoredHeader& header,
                          bool* own_message) {
  GatewayMessage& message = *context.message;
  message.from_name = header.from_name;
  message.to_name = HeaderText(header.bytes, Layout::kToNameOffset, kNameField, kNameMax);
  message.subject = HeaderText(header.bytes, Layout::kSubjectOffset, kSubjectField, kSubjectMax);
  message.date = HeaderText(header.bytes, Layout::kDateOffset, Layout::kDateSize, kDateMax);
  *own_message = message.body_buffer.view().find(kOwnPid) != std::string_view::npos;
  return ReadKludges(*context.config, *context.downlinks, header.bytes, &message);
}

// What routing a message left for its finish.
struct RouteOutcome {
  bool routed = false;
  std::vector<std::string> undelivered;
  bool remove_attached = false;
  std::string attached;
};

// The attached files of the subject that may go along, and whether they
// are released once sent (KFS, TFS).
void TakeAttachedFiles(NetmailScanContext& context, uint32_t attr, RouteOutcome* outcome) {
  const GatewayConfig& config = *context.config;
  GatewayMessage& message = *context.message;
  if (!(config.attach_options & kGateNetmailAttaches) || !(attr & kAttrFileAttach)) return;
  outcome->attached =
      GateAttachmentList(config, context.log, message.subject.str().substr(0, kAttachmentsMax));
  outcome->remove_attached = attr & (kFlagKfs | kFlagTfs);
  message.attachments = outcome->attached;
  message.subject = "File";
}

// The FTN text and addresses as the router takes them.
void ConvertText(NetmailScanContext& context) {
  const GatewayConfig& config = *context.config;
  const DownlinkTable& downlinks = *context.downlinks;
  GatewayMessage& message = *context.message;
  TextBuffer& body = message.body_buffer;
  message.ftn_charset = ChrsOfText(body.view());
  message.ftn_ids = ReadFtnIds(body.view());
  StripKludges(body);
  WrapLines(body);
  // StripKludges ended the text with CR; WrapLines left a blank there.
  if (!body.empty()) body.data()[body.size() - 1] = '\r';
  message.from_address = UserToLocalPart(
      message.from_name, DomainOfFtnAddress(config, downlinks, message.from_address, true));
  message.to_address = AddressFromHeader(config, downlinks, message.to_name);
  message.to_name.clear();
}

// Netmail for the gateway goes to its recipients; a pending ARCmail
// attach of the gateway is noted.
RouteOutcome RouteStoredMessage(NetmailScanContext& context, const StoredHeader& header,
                                uint32_t attr, bool own_message) {
  const GatewayConfig& config = *context.config;
  const DownlinkTable& downlinks = *context.downlinks;
  GatewayMessage& message = *context.message;
  RouteOutcome outcome;
  if (context.netmail_switch && message.to_address.str() == config.gateway_address &&
      !own_message) {
    TakeAttachedFiles(context, attr, &outcome);
    ConvertText(context);
    outcome.routed = CollectCcRecipients(config, downlinks, message)
                         ? context.distribute(message, &outcome.undelivered)
                         : context.route(message);
  } else if (header.from_name == kArcmailName &&
             message.from_address.str() == config.gateway_address && (attr & kAttrFileAttach)) {
    NoteArcmailAttach(context, message);
  }
  return outcome;
}

// What is left to do for a routed message once its outputs are durable:
// rewritten for the recipients not served, or marked sent, or removed
// (the other parts of its split set with it).
struct StoredFinish {
  NetmailScanContext* context;
  BackgroundDeleter* deleter;
  std::string path;
  std::vector<std::string> others;
  std::shared_ptr<File> file;
  std::array<uint8_t, kHeaderSize> header;
  uint16_t attribute;
  std::vector<std::string> undelivered;
  bool remove_attached;
  std::string attached;
  bool sent;

  void operator()();
};

void StoredFinish::operator()() {
  const GatewayConfig& config = *context->config;
  if (!undelivered.empty()) {
    // The others have their copies: only these wait for the next run.
    std::string names = RecipientText(undelivered);
    if (KeepForRecipients(config, *context->downlinks, *file, header, undelivered))
      context->log('!', "[Scan] " + path + " kept for " + names);
    else
      context->log('!', "[Scan] " + path + " kept whole, could not rewrite it for " + names);
    return;
  }
  // Only files that went out with the message: a Kill, Save or Run
  // function, or a reply without them, leaves them to their owner.
  if (remove_attached && !attached.empty()) {
    if (sent)
      context->release_attach_files(attached);
    else
      context->log('-', "[Scan] Attached files not sent, kept: " + attached);
  }
  if (config.keep_sent_netmail) {
    PutU16LE(header, Layout::kAttributeOffset, static_cast<uint16_t>(attribute | kAttrSent));
    bool written = file->Seek(0) && file->WriteBytes(header.data(), header.size());
    if (!written) context->log('!', "[Scan] Could not mark " + path + " as sent");
    for (const std::string& other : others) MarkStoredSent(*context, other);
    return;
  }
  std::string name = file->path();
  file->Close();
  deleter->Delete(std::move(name));
  for (std::string& other : others) deleter->Delete(std::move(other));
}

// One stored message: read, routed, and finished once its outputs are
// durable.  A message that cannot be opened or read, is locked, or was
// not routed stays as it is.
void ScanStoredMessage(NetmailScanContext& context, const std::string& path,
                       const StoredSet* joined, SyncedBatch& batch, BackgroundDeleter& deleter) {
  GatewayMessage& message = *context.message;
  const size_t jobs_before = batch.jobs();
  File file;
  if (!OpenFile(file, path, "RF", 1, kReadWriteDenyWrite)) return;
  message.Clear();
  StoredHeader header;
  if (!ReadStoredHeader(context, file, &header)) return;
  if (!ReadBody(context, file, path)) return;
  if (joined != nullptr) JoinSplitParts(context, path, &joined);
  bool own_message = false;
  uint32_t attr = ReadHeaderFields(context, header, &own_message);
  if (attr & kFlagLok) return;

  RouteOutcome outcome = RouteStoredMessage(context, header, attr, own_message);
  if (!outcome.routed) return;
  *context.mailer_rescan_needed = true;

  // The other parts went with the first.
  std::vector<std::string> others;
  if (joined != nullptr) others.assign(joined->paths.begin() + 1, joined->paths.end());
  StoredFinish finish{&context,
                      &deleter,
                      path,
                      std::move(others),
                      std::make_shared<File>(std::move(file)),
                      header.bytes,
                      header.attribute,
                      std::move(outcome.undelivered),
                      outcome.remove_attached,
                      outcome.attached,
                      message.attachments_sent};
  batch.Finish(jobs_before, std::move(finish));
}

}  // namespace

void ScanNetmail(NetmailScanContext& context) {
  context.log('&', "[Scan] FidoStart");
  std::vector<Candidate> list = NumberedMessages(*context.config);
  context.log('-', "[Scan] " + NumToText(static_cast<int32_t>(list.size())) +
                       " msgs in the netmail directory");
  SplitSets split;
  if (context.netmail_switch) FindStoredParts(*context.config, list, &split.parts, &split.sets);
  split.wait_until = static_cast<int64_t>(std::time(nullptr)) - kSplitWaitDays * 86400;

  // The messages sent are erased beside the scan; all are gone before it
  // ends.
  BackgroundDeleter deleter;
  SyncedBatch batch;
  for (const Candidate& entry : list) {
    if (context.check_abort()) break;
    const StoredSet* joined = nullptr;
    if (!ReadyToGate(context, split, entry.path, &joined)) continue;
    ScanStoredMessage(context, entry.path, joined, batch, deleter);
  }
  batch.Commit();
  deleter.Finish();
  context.log('&', "[Scan] FidoComplete");
}

}  // namespace zk
