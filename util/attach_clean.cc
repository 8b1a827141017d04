/*
 * Gathers the attach directory numbers still in use from netmail subjects and JAM subfields, then
 * deletes the ZK_ directories whose number was not gathered. One ReferenceScan collects the
 * numbers for the whole run, and its failed flag, once set, is never cleared. CleanAttaches tests
 * that flag between scans and again before the first deletion, so all scanning has to come before
 * any removal.
 */
#include "util/attach_clean.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/coding.h"
#include "common/files.h"
#include "common/jam_base.h"
#include "common/text.h"

namespace zk {

namespace {

constexpr std::string_view kTitle = "Cleaning attaches; ";
constexpr size_t kDirDigits = 5;  // hexadecimal digits after "ZK_"

// A blank setting gives no prefix at all, so names built from it are relative to the current
// directory; a lone separator would mean the root.
std::string DirPrefix(std::string_view dir) {
  return Trim(dir).empty() ? std::string() : AddBackslash(dir);
}

void Say(std::string_view text) { PrintLine(std::string(kTitle) + std::string(text)); }

class ReferenceScan {
 public:
  explicit ReferenceScan(const GatewayConfig& config)
      : prefix_(UpperCase(DirPrefix(config.attach_dir) + "ZK_")) {}

  bool failed() const { return failed_; }
  bool full() const { return full_; }

  // Takes the reference in `text` when it starts with the attach prefix
  // (in any letter case).  False when the table was full.
  bool Note(std::string_view text) {
    // Text shorter than the prefix compares unequal and is passed over too. A foreign attachment
    // is no failure, hence true.
    if (UpperCase(text.substr(0, prefix_.size())) != prefix_) return true;
    // Tested before adding, so 10000 references fit and the next one fails. Duplicates are not
    // merged: two messages naming the same directory take two places.
    if (numbers_.size() >= kMaxAttachReferences) {
      full_ = failed_ = true;
      return false;
    }
    numbers_.push_back(HexValue(text.substr(prefix_.size())));
    return true;
  }

  bool Referenced(uint32_t number) const {
    return std::find(numbers_.begin(), numbers_.end(), number) != numbers_.end();
  }

  void ScanNetmail(const GatewayConfig& config);
  void ScanJamBase(const std::string& path);
  // Only records the failure; the caller must itself return or break.
  void Fail(std::string_view why) {
    Say(why);
    failed_ = true;
  }

 private:
  std::string prefix_;
  std::vector<uint32_t> numbers_;
  bool failed_ = false;
  bool full_ = false;
};

void ReferenceScan::ScanNetmail(const GatewayConfig& config) {
  std::string dir = DirPrefix(config.netmail_dir);
  // A missing netmail directory is a failure, not an empty one: otherwise directories its messages
  // refer to would look unreferenced and be deleted.
  if (!dir.empty() && !DirExists(dir)) return Fail("Cannot read " + dir);
  for (const std::string& path : FindFiles(dir + "*.MSG", FindKind::kFiles)) {
    // The table is full before the next message is even looked at.
    if (numbers_.size() >= kMaxAttachReferences) {
      full_ = failed_ = true;
      return;
    }
    File file;
    std::array<uint8_t, kStoredHeaderSize> header{};
    // A file shorter than the 190-byte header fails here as well, which cancels the clean.
    bool read = OpenFile(file, path, "R", 1, kReadDenyNone) &&
                file.ReadBytes(header.data(), header.size()) == header.size();
    CloseFile(file);
    if (!read) return Fail("Cannot read " + path);
    // Without the file-attach bit the subject is ordinary text and names no file.
    if (!(GetU16LE(header, kStoredAttributeOffset) & kStoredFileAttached)) continue;
    if (!Note(GetFixedText(header, kStoredSubjectOffset, kStoredSubjectLength))) return;
  }
}

void ReferenceScan::ScanJamBase(const std::string& path) {
  // Declared before the base and so destroyed after it: the base is given a view of this buffer,
  // which the early exits below do not withdraw.
  std::vector<uint8_t> subfields;
  JamBase base(path);
  if (!base.OpenBase()) return Fail("Cannot open JAM base " + path);
  File& headers = base.headers();
  const int64_t size = headers.SizeBytes();
  int64_t at = JamFixedHeader::kSize;
  // Headers follow one another from the end of the fixed part; each must
  // be whole, or the rest of the file cannot be trusted to be headers.
  while (at < size && !failed_) {
    std::array<uint8_t, JamMessageHeader::kSize> image;
    if (size - at < static_cast<int64_t>(image.size()) ||
        base.SeekHandle(headers, SeekOrigin::kStart, at) != at ||
        base.ReadHandle(headers, image.data(), image.size()) !=
            static_cast<int64_t>(image.size()) ||
        !std::equal(kJamSignature.begin(), kJamSignature.end(), image.begin())) {
      Fail("Cannot read JAM base " + path);
      break;
    }
    JamMessageHeader h = JamMessageHeader::Decode(image);
    // Summed in 64 bits, so that a huge subfield length cannot wrap. A first header at 1024 with
    // 76 bytes of its own and 100 of subfields puts the next one at 1200. A sum equal to the file
    // size is the last message.
    int64_t next = at + static_cast<int64_t>(image.size()) + h.subfield_length;
    if (next > size) {
      Fail("Cannot read JAM base " + path);
      break;
    }
    // Deleted messages keep their headers in the base, so without this test they would hold their
    // directories back.
    bool candidate = (h.attribute & kJamFileAttach) && !(h.attribute & (kJamLocal | kJamDeleted));
    if (candidate) {
      // Checked before the buffer is sized, which bounds the memory used. Messages that are no
      // candidates are stepped over whatever their length.
      if (h.subfield_length > kCleanSubfieldLimit) {
        Fail("Cannot read JAM base " + path);
        break;
      }
      subfields.assign(h.subfield_length, 0);
      base.SetSubfieldBuffer(Bytes(subfields));
      if (base.ReadSubfields(h.subfield_length) != static_cast<int64_t>(h.subfield_length)) {
        Fail("Cannot read JAM base " + path);
        break;
      }
      // Every enclosed-file subfield counts, not only the first.
      uint32_t position = 1;
      while (base.FindSubfield(kJamEnclosedFileWildcard, position, h.subfield_length)) {
        const JamSubfield& f = base.found_subfield();
        // Only the text is capped; the next position is worked out from the full data size, so the
        // cap cannot shift the search.
        std::string_view text(reinterpret_cast<const char*>(f.data.data()),
                              std::min<size_t>(f.data.size(), kJamMaxSubfieldText));
        if (!Note(text)) break;
        // Positions count from 1. With 20 data bytes at offset 8 of the buffer this gives 8 + 20 +
        // 1 = 29, the first byte after the subfield.
        position = static_cast<uint32_t>(f.data.data() - subfields.data() + f.data.size() + 1);
      }
      // Withdrawn before the next assign, which may move the buffer's storage.
      base.SetSubfieldBuffer({});
    }
    at = next;
  }
  base.CloseBase();
}

// The number of an attach directory name: "ZK_" and five hexadecimal
// digits, in any letter case.  False for every other name, which is not
// one the gateway made.
bool AttachDirNumber(std::string_view name, uint32_t* number) {
  if (name.size() != 3 + kDirDigits || UpperCase(name.substr(0, 3)) != "ZK_") return false;
  // Each character is checked before converting, so "ZK_0001G" is refused. The cast is needed
  // because isxdigit is undefined for negative char values.
  for (char c : name.substr(3))
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  *number = HexValue(name.substr(3));
  return true;
}

}  // namespace

CleanResult CleanAttaches(const GatewayConfig& config, const DownlinkTable& downlinks) {
  CleanResult result;
  ReferenceScan scan(config);
  Say("Scanning netmail...");
  scan.ScanNetmail(config);
  // The local system's mail, when held in JAM, carries attachments too.
  if (!scan.failed() && config.identity.link_format == kFormatJam) {
    Say("Scanning " + config.identity.domains[0] + "...");
    scan.ScanJamBase(config.identity.link_address);
  }
  for (int i = 1; i <= downlinks.count && !scan.failed(); ++i) {
    const LinkIdentity& link = downlinks[i].identity;
    if (link.link_format != kFormatJam) continue;
    Say("Scanning " + link.domains[0] + "...");
    scan.ScanJamBase(link.link_address);
  }
  if (scan.failed()) {
    result.cancelled = true;
    // A full table sets the failed flag too, so it is told apart only inside this branch.
    if (scan.full()) {
      Say("Cancelled due to too many links. (Over " + std::to_string(kMaxAttachReferences) + ")");
    } else {
      Say("Cancelled due to a file error.");
    }
    return result;
  }

  Say("Scanning attach directory...");
  std::string dir = DirPrefix(config.attach_dir);
  for (const std::string& path : FindFiles(dir + "ZK_*.", FindKind::kDirectories)) {
    uint32_t number = 0;
    // Cutting off dir.size() characters leaves the bare name, which relies on the found paths
    // starting with dir exactly as passed.
    if (!AttachDirNumber(std::string_view(path).substr(dir.size()), &number)) continue;
    std::error_code ec;
    // symlink_status looks at the link itself and not at its target. On an error the type is not
    // symlink, so the test of ec on the next line must follow to leave the entry alone.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) continue;
    if (ec || scan.Referenced(number)) continue;
    RemoveTree(path);
    // Counted only when the directory is really gone; a failed removal changes nothing else in the
    // result.
    if (!DirExists(path)) ++result.deleted;
  }
  Say("Deleted " + std::to_string(result.deleted) + " old directories.");
  return result;
}

}  // namespace zk
