#include "gateway/writers/news_batch.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "common/files.h"
#include "common/text.h"
#include "gateway/writers/uucp_jobs.h"

namespace zk {

namespace {

constexpr std::string_view kCountLinePrefix = "#! rnews ";
constexpr size_t kJoinBlock = 1024;
// The join is written under this name first, so the batch stays whole
// until the compressed form is complete.
constexpr std::string_view kJoinSuffix = ".DA$";

void Put(File& file, std::string_view text) {
  if (!file.WriteBytes(text.data(), text.size())) {
    throw RuntimeError(kDiskWriteError, "AddArticleToNewsBatch");
  }
}

std::string CountLine(int64_t count) {
  return std::string(kCountLinePrefix) + std::to_string(count) + "\n";
}

// Removes a count line the header begins with (up to and including its
// line end), since it cannot know what this batch writes after it.
void DropCountLine(TextBuffer& header) {
  std::string_view text = header.view();
  if (text.substr(0, kCountLinePrefix.size()) != kCountLinePrefix) return;
  size_t end = text.find_first_of("\r\n");
  size_t length = end == std::string_view::npos ? text.size() : end + 1;
  if (end != std::string_view::npos && text[end] == '\r' && end + 1 < text.size() &&
      text[end + 1] == '\n') {
    ++length;
  }
  ReplaceText(header, 1, text.substr(0, length), "");
}

char UnbatchLetter(int compressor) {
  if (compressor == kCompressGzip) return 'g';
  if (compressor == kCompressCompress) return 'c';
  return 'x';
}

// The compressor's output in the current directory, or empty.
std::string CompressedName(const std::string& base) {
  for (const std::string& name : {base + ".DAZ", base + ".DAT.gz", base + ".DAT.Z"}) {
    if (FileExists(name)) return ResolveName(name);
  }
  return {};
}

void DeleteCompressedLeftovers(const std::string& base) {
  for (const std::string& name : {base + ".DAZ", base + ".DAT.gz", base + ".DAT.Z"}) {
    while (FileExists(name)) {
      if (!DeleteFile(name)) break;
    }
  }
}

// Unbatch line + compressed output as the new data file.  False when
// something could not be opened or written; the data file is then as it
// was.
bool JoinUnbatched(const std::string& base, const std::string& compressed, int compressor) {
  std::string joined = base + std::string(kJoinSuffix);
  File out, in;
  if (!OpenFile(out, joined, "W", 1, kReadWriteExclusive)) return false;
  bool ok = static_cast<bool>(OpenFile(in, compressed, "R", 1, kReadDenyNone));
  std::string line = std::string("#! ") + UnbatchLetter(compressor) + "unbatch\n";
  ok = ok && out.WriteBytes(line.data(), line.size());
  std::array<char, kJoinBlock> block;
  while (ok) {
    size_t n = in.ReadBytes(block.data(), block.size());
    if (n == 0) break;
    ok = out.WriteBytes(block.data(), n);
  }
  ok = ok && in.last_error() == 0;
  CloseFile(in);
  ok = CloseFile(out) && ok;
  if (ok) {
    std::string data = base + ".DAT";
    if (FileExists(data)) ok = DeleteFile(data);
    ok = ok && RenameFile(joined, data);
  }
  if (!ok) {
    DeleteFile(joined);
    return false;
  }
  DeleteFile(compressed);
  return true;
}

// The compressed output alone as the new data file.
bool TakeCompressed(const std::string& base, const std::string& compressed) {
  std::string data = base + ".DAT";
  if (FileExists(data) && !DeleteFile(data)) return false;
  return RenameFile(compressed, data);
}

}  // namespace

std::string NewsSiteName(const GatewayConfig& config, const DownlinkTable& downlinks, int d) {
  return d == 0 ? config.uucp_host_name : downlinks[d].identity.link_address;
}

bool AddArticleToNewsBatch(NewsBatchContext& context, GatewayMessage& message, int destination) {
  bool cut = message.oversized && !message.generated_reply;
  if (cut && !message.last_part) return true;
  const DownlinkTable& downlinks = *context.downlinks;
  if (destination < 0 || destination > downlinks.count) return false;

  DestinationOutput& slot = context.output(destination == 0 ? -1 : destination);
  // A slot that holds a packet is no place for an rnews article.
  if (slot.state != kOutputClosed && slot.state != kOutputNewsBatch) return false;
  if (slot.state == kOutputClosed) {
    // The site is taken from the destination, not from the message, so that
    // CloseNewsBatch finds the job where it was made.
    File command, execute;
    std::string name;
    if (!CreateUucpJob(*context.config, slot.file, command, execute,
                       NewsSiteName(*context.config, downlinks, destination),
                       message.to_address.str(), 'N', &name, destination)) {
      return false;
    }
    CloseFile(execute);
    CloseFile(command);
    slot.name = name;
    slot.state = kOutputNewsBatch;
  }

  // A write that fails leaves the batch as it was before this article:
  // the shutdown releases it, and a count line promising more bytes than
  // follow would spoil it for the unbatcher.
  // An article read from a batch or a news file goes on as it came, long
  // header lines and all, as long as nothing changed its header.
  bool from_source = cut || (message.source_region && !message.generated_reply &&
                             message.header_buffer.view() == message.header_as_read);
  const int64_t article_start = slot.file.Position();
  try {
    if (from_source) {
      // The copy drops the LF of every CR LF, so the count is taken from what
      // the copy will write, not from the size of the region.  An article
      // without its final LF gets one: the next count line must start a line.
      bool ends_line = false;
      int64_t count = CountTextRegion(message.region_handle, message.region_start,
                                      message.region_end, &ends_line);
      Put(slot.file, CountLine(count + (ends_line ? 0 : 1)));
      int64_t written = CopyTextRegion(message.region_handle, slot.file, message.region_start,
                                       message.region_end, message.region_resume, true);
      if (written != count) throw RuntimeError(kDiskWriteError, "AddArticleToNewsBatch");
      if (!ends_line) Put(slot.file, "\n");
    } else {
      DropCountLine(message.header_buffer);
      Put(slot.file,
          CountLine(MessageTextBytes(message.header_buffer.size(), message.body_buffer.size())));
      WriteMessageText(slot.file, message, {}, {}, true);
    }
  } catch (...) {
    // The run ends with the error; a batch that could not be cut back is
    // the shutdown's to handle.
    if (article_start >= 0 && slot.file.Seek(article_start))
      static_cast<void>(slot.file.Truncate());
    throw;
  }
  return true;
}

namespace {

// The length of the whole articles at the start of a batch: each "#! rnews
// <count>" line followed by all of its count bytes.
int64_t WholeArticlesLength(File& data) {
  int64_t size = data.SizeBytes(), at = 0;
  char line[32];
  while (at < size) {
    if (!data.Seek(at)) break;
    size_t got = data.ReadBytes(line, sizeof line);
    std::string_view text(line, got);
    size_t eol = text.find('\n');
    if (!text.starts_with("#! rnews ") || eol == std::string_view::npos) break;
    std::string_view digits = text.substr(9, eol - 9);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) break;
    int64_t next = at + static_cast<int64_t>(eol) + 1 + std::stoll(std::string(digits));
    if (next > size) break;
    at = next;
  }
  return at;
}

}  // namespace

void ReleaseOrphanedNewsBatches(NewsBatchContext& context) {
  const GatewayConfig& config = *context.config;
  const DownlinkTable& downlinks = *context.downlinks;
  std::vector<std::string> dirs;
  for (int d = 0; d <= downlinks.count; ++d) {
    std::string dir = SiteSpoolDir(config, NewsSiteName(config, downlinks, d));
    if (dir.empty() || std::find(dirs.begin(), dirs.end(), dir) != dirs.end()) continue;
    dirs.push_back(dir);
    for (const std::string& held : FindFiles(dir + "*.CND")) {
      std::string base = held.substr(0, held.size() - 4);
      if (!FileExists(base + ".DAT") || !FileExists(base + ".XQT")) continue;
      int64_t whole = 0;
      {
        File data;
        if (!OpenFile(data, base + ".DAT", "R", 1, kReadWriteExclusive)) continue;
        whole = WholeArticlesLength(data);
        // What a killed write left after the last whole article goes.
        if (whole > 0 && whole < data.SizeBytes() && (!data.Seek(whole) || !data.Truncate()))
          continue;
      }
      if (whole == 0) {
        for (std::string_view ext : {".CND", ".DAT", ".XQT"}) DeleteFile(base + std::string(ext));
        continue;
      }
      if (!SyncToDisk(base + ".DAT") || !RenameFile(held, base + ".CMD")) {
        context.log('!', "[Shut] Cannot release rnews batch " + base + " of an earlier run");
        continue;
      }
      context.log('-', "[Shut] Released rnews batch " + base + " of an earlier run");
    }
  }
}

void CloseNewsBatch(NewsBatchContext& context, std::string_view job_name, int compressor) {
  size_t dot = job_name.find('.');
  if (dot == std::string_view::npos || dot == 0) return;
  std::string base(job_name.substr(0, dot));
  if (base.find('/') != std::string::npos) return;
  std::string number(job_name.substr(dot + 1));
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return;
  int d = TextToNum(number);
  const GatewayConfig& config = *context.config;
  const DownlinkTable& downlinks = *context.downlinks;
  if (d > downlinks.count) return;
  std::string dir = SiteSpoolDir(config, NewsSiteName(config, downlinks, d));
  if (dir.empty()) return;

  bool failed = false;
  bool uncompressed_fallback = false;
  int64_t size = SizeOfFile(dir + base + ".DAT");
  int64_t threshold = static_cast<int64_t>(config.min_compress_kb) * 1024;
  if (compressor >= kFirstArchiver && compressor <= kLastArchiver && size >= threshold &&
      !Trim(config.archiver(compressor).pack_command).empty()) {
    const ArchiverEntry& entry = config.archiver(compressor);
    if (context.show_progress) context.show_progress("Compressing rnews bundle");
    std::string home = CurrentDir();
    if (ChangeDir(dir)) {
      // Back home also when the archiver's log line throws: the shutdown
      // after us names its files relative to the program directory.
      struct ReturnHome {
        const std::string& dir;
        ~ReturnHome() { ChangeDir(dir); }
      } return_home{home};
      // A compressed file left by an earlier run must not be taken for this
      // batch, and gzip refuses to overwrite one.
      DeleteCompressedLeftovers(base);
      int result = context.run_archiver(entry.pack_command + " " + base + ".DAT", entry);
      std::string compressed = CompressedName(base);
      if (result != 0) {
        uncompressed_fallback = true;
      } else if (!compressed.empty()) {
        bool joined = config.modified_compress ? TakeCompressed(base, compressed)
                                               : JoinUnbatched(base, compressed, compressor);
        if (!joined) uncompressed_fallback = true;
      }
      if (uncompressed_fallback) {
        // The inbound jobs these articles came from are gone already, so
        // the batch goes out as it is rather than not at all.
        if (FileExists(base + ".DAT")) {
          DeleteCompressedLeftovers(base);
          context.log('!',
                      "[Shut] Compression failed; rnews batch " + base + " is sent uncompressed");
        } else if (!compressed.empty() && TakeCompressed(base, compressed)) {
          // The compressor took the batch but the unbatch line could not be
          // joined: the compressed data alone is still readable news.
          context.log('!', "[Shut] rnews batch " + base + " is sent without unbatch line");
        } else {
          failed = true;
        }
      }
    }
  }

  if (!failed) {
    // The batch is on the disk before the transport can see it.
    if (!SyncToDisk(dir + base + ".DAT")) {
      context.log('!', "[Shut] Cannot flush rnews batch " + base + " to the disk");
    }
    DeleteFile(dir + base + ".CMD");
    if (!RenameFile(dir + base + ".CND", dir + base + ".CMD"))
      context.log('!', "[Shut] Cannot release rnews batch " + base);
  } else {
    context.log('!', "[Shut] rnews batch " + base + " lost: its data file is gone");
    for (std::string_view ext : {".CND", ".DAZ", ".DAT", ".XQT"}) {
      DeleteFile(dir + base + std::string(ext));
    }
  }
}

}  // namespace zk
