#include "gateway/sources/news_unpack.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/files.h"
#include "common/text.h"

namespace zk {

namespace {

// A few calls for the packed data of a large batch.
constexpr int32_t kCopyBlock = 64 * 1024;
// The decompressor's output in the data file's directory, and its input
// (gzip and compress take only names with their own suffix).
constexpr std::string_view kWorkName = "ZKUNPACK$";
constexpr std::string_view kUnbatchSuffix = "unbatch";
// The longest count a count line may give (18 digits stay below 2^63).
constexpr size_t kMaxCountDigits = 18;

void ShowProgress(InboundContext& context, std::string_view text) {
  if (context.show_progress) context.show_progress(text);
}

// Control bytes that text may hold: backspace to carriage return, the
// shifts and escape of the ISO 2022 encodings.  Any other byte below 32
// (a NUL, say) is binary data.
bool IsBinary(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](char c) {
    auto b = static_cast<uint8_t>(c);
    return b < 0x20 && !(b >= 0x08 && b <= 0x0F) && b != 0x1B;
  });
}

std::string WorkInput(const std::string& dir, int compressor) {
  return dir + std::string(kWorkName) + (compressor == kCompressCompress ? ".Z" : ".gz");
}

bool RemoveWorkFiles(const std::string& dir) {
  std::string output = dir + std::string(kWorkName);
  for (const std::string& name : {output, output + ".gz", output + ".Z"}) {
    while (FileExists(name)) {
      if (!DeleteFile(name)) return false;
    }
  }
  return true;
}

// The source from byte `from` to its end into a new file `target`
// (exclusive), in blocks of kCopyBlock bytes.  False, with nothing left of
// the target, when the copy is not complete.
bool CopySource(BufferedFile& source, int64_t from, const std::string& target) {
  File out;
  if (!OpenFile(out, target, "W", 1, kReadWriteExclusive)) return false;
  source.SetPosition(from, SeekOrigin::kStart);
  std::vector<char> block(kCopyBlock);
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

// Bytes free for us on the file system of `dir`; -1 when unknown.
int64_t FreeBytes(const std::string& dir) {
  struct statvfs fs {};
  if (statvfs(dir.empty() ? "." : dir.c_str(), &fs) != 0) return -1;
  return static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
}

int64_t FileBytes(const std::string& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

// Why the unpacked text open in `plain` must not be tossed in place of the
// bundle; empty when it may, with the position back at 0.  gzip checks its
// output itself (length and CRC); compress has nothing to check it by, so
// a cut input shows only in the counts.
std::string RefusalOf(BufferedFile& plain, int compressor) {
  std::string sample = ReadNewsSample(plain);
  if (ExamineNewsSample(sample, false).kind != NewsCompression::kPlain)
    return "holds no plain text";
  if (compressor == kCompressCompress && sample.starts_with("#!") && !BatchCountsFit(plain))
    return "is cut short (its counts run past its end)";
  if (plain.read_error()) return "cannot be read";
  plain.SetPosition(0, SeekOrigin::kStart);
  return {};
}

}  // namespace

NewsCompression ExamineNewsSample(std::string_view sample, bool modified_decompress) {
  NewsCompression c;
  size_t data = 0;
  if (sample.starts_with("#!")) {
    size_t lf = sample.find('\n');
    std::string_view first = sample.substr(0, lf);
    if (first.ends_with('\r')) first.remove_suffix(1);
    std::string line = Trim(first);
    std::string marker, rest, command, tail;
    SplitFirstWord(line, &marker, &rest);
    SplitFirstWord(rest, &command, &tail);
    if (marker != "#!" || !command.ends_with(kUnbatchSuffix)) return c;  // a batch
    if (command != "gunbatch" && command != "cunbatch") {
      c.kind = NewsCompression::kUnknown;
      c.what = "#! " + command;
      return c;
    }
    data = lf == std::string_view::npos ? sample.size() : lf + 1;
  }
  std::string_view rest = sample.substr(data);
  if (rest.starts_with("\x1F\x8B")) {
    c.kind = NewsCompression::kGzip;
  } else if (rest.starts_with("\x1F\x9D")) {
    c.kind = NewsCompression::kCompress;
  } else if (data > 0) {
    c.kind = NewsCompression::kUnknown;
    c.what = "data of no known kind behind its unbatch line";
  } else if (IsBinary(rest)) {
    c.kind = NewsCompression::kUnknown;
    c.what = "binary data";
  }
  // A modified decompressor reads the unbatch line itself.
  if (c.kind != NewsCompression::kUnknown && !modified_decompress)
    c.data_start = static_cast<int64_t>(data);
  return c;
}

std::string ReadNewsSample(BufferedFile& source) {
  std::string sample(kNewsSampleSize, '\0');
  int32_t count = 0;
  source.SetPosition(0, SeekOrigin::kStart);
  source.ReadBlock(sample.data(), kNewsSampleSize, &count);
  sample.resize(static_cast<size_t>(count));
  source.SetPosition(0, SeekOrigin::kStart);
  return sample;
}

int64_t EntryCount(std::string_view entry_line) {
  std::string marker, rest, command, tail, count, more;
  SplitFirstWord(entry_line, &marker, &rest);
  SplitFirstWord(rest, &command, &tail);
  SplitFirstWord(tail, &count, &more);
  if (marker != "#!" || command != "rnews" || count.empty() || count.size() > kMaxCountDigits ||
      count.find_first_not_of("0123456789") != std::string::npos) {
    return -1;
  }
  return std::stoll(count);
}

bool BatchCountsFit(BufferedFile& source) {
  source.ClearLimit();
  const int64_t size = source.FileSize();
  int64_t entry = 0;
  std::string line;
  while (true) {
    source.SetPosition(entry, SeekOrigin::kStart);
    if (!source.ReadLine(&line)) return true;
    int64_t count = EntryCount(line);
    if (count < 0) return true;
    int64_t end = source.position() + count;
    if (end == size) return true;
    if (end > size) return false;
    source.SetPosition(end, SeekOrigin::kStart);
    std::array<char, 3> next{};
    int32_t got = 0;
    source.ReadBlock(next.data(), 3, &got);
    if (std::string_view(next.data(), static_cast<size_t>(got)) != "#! ") return true;
    entry = end;
  }
}

bool UnpackNews(InboundContext& context, BufferedFile& source, const std::string& path,
                const NewsCompression& compression) {
  const int compressor =
      compression.kind == NewsCompression::kCompress ? kCompressCompress : kCompressGzip;
  const ArchiverEntry& entry = context.config->archiver(compressor);
  const std::string dir = DirPart(path);
  const std::string output = dir + std::string(kWorkName);
  const std::string input = WorkInput(dir, compressor);
  auto refuse = [&](const std::string& why) {
    source.Close();
    RemoveWorkFiles(dir);
    context.log('!', "[News] " + path + " " + why + ", kept for the next run");
    return false;
  };
  if (!RemoveWorkFiles(dir)) {
    source.Close();
    context.log('!', "[News] Cannot remove old work files in " + dir);
    return false;
  }

  const int64_t packed = source.FileSize() - compression.data_start;
  int64_t limit = std::max(packed * kUnpackRatio, kUnpackFloor);
  int64_t free = FreeBytes(dir);
  if (free >= 0) {
    // The copy of the packed data lies beside the output.
    int64_t room = free - kSpoolReserve - packed;
    if (room <= 0) return refuse("cannot be unpacked: too little free space");
    limit = std::min(limit, room);
  }

  if (compression.data_start > 0) {
    ShowProgress(context, "Preparing news bundle");
    if (!CopySource(source, compression.data_start, input)) {
      context.log('!', "[News] Cannot copy .d -> .dz");
      source.Close();
      return false;
    }
  } else if (!CopySource(source, 0, input)) {
    context.log('!', "[News] Cannot rename .d -> .dz");
    source.Close();
    return false;
  }
  source.Close();

  // An empty command would run the command processor on the news file.
  std::string command = Trim(entry.unpack_command);
  bool ran = false, stopped = false;
  if (!command.empty() && context.run_archiver) {
    ShowProgress(context, "Unpacking news bundle");
    std::string home = CurrentDir();
    bool moved = !dir.empty() && ChangeDir(dir);
    std::string argument = moved ? input.substr(dir.size()) : input;
    ArchiverLimits limits;
    limits.max_file_size = limit;
    // gzip warns (trailing garbage) with 2 and still writes all it read.
    if (compressor == kCompressGzip) limits.warning_exit = 2;
    int result = context.run_archiver(command + " " + argument, entry, limits);
    if (moved) ChangeDir(home);
    ran = result == 0 || (limits.warning_exit != 0 && result == limits.warning_exit);
    // Stopped at the limit (gzip removes its output then, compress not).
    stopped = result == kRunKilled + SIGXFSZ;
  }
  int64_t produced = FileBytes(output);
  if (stopped || produced >= limit) {
    return refuse("unpacks to more than " + std::to_string(limit) + " bytes");
  }
  if (!ran || produced < 0) {
    RemoveWorkFiles(dir);
    context.log('!', "[News] Cannot unpack " + path + ", kept for the next run");
    return false;
  }
  // What a decompressor that keeps its input leaves.
  if (FileExists(input)) DeleteFile(input);
  // The checks read what the toss reads next, through the same buffer.
  if (!source.Open(output, "RS")) return refuse("unpacked cannot be read");
  std::string refusal = RefusalOf(source, compressor);
  if (!refusal.empty()) return refuse("unpacked " + refusal);
  return true;
}

bool RemoveUnpacked(const std::string& path) { return RemoveWorkFiles(DirPart(path)); }

}  // namespace zk
