#include "gateway/writers/packet_files.h"

#include <vector>

#include "common/coding.h"
#include "common/dates.h"
#include "common/files.h"
#include "common/text.h"
#include "gateway/message/ftn_records.h"

namespace zk {

namespace {

std::string DirOf(const std::string& dir) {
  return dir.empty() ? std::string() : AddBackslash(dir);
}

uint32_t LastPacketNumber(const GatewayConfig& config) {
  TextFile file;
  if (!OpenText(file, WorkDirOf(config) + std::string(kPacketNumberFile), 'R', kReadDenyNone)) {
    return 0;
  }
  std::string line;
  uint32_t last = file.ReadLine(&line) ? HexValue(Trim(line)) : 0;
  file.Close();
  return last;
}

void StoreLastPacketNumber(const GatewayConfig& config, uint32_t number) {
  TextFile file;
  if (!OpenText(file, WorkDirOf(config) + std::string(kPacketNumberFile), 'W',
                kReadWriteExclusive)) {
    return;
  }
  // The number is a hint: a packet name in use is refused by its creation
  // as a new file, and the caller asks for the next number.
  static_cast<void>(file.WriteLine(HexText(number, 8)));
  file.Close();
}

// A packet of this number still waits somewhere the mailer or a bundle
// could meet it.
bool PacketNumberInUse(const GatewayConfig& config, uint32_t number) {
  std::string base = HexText(number, 8);
  if (!FindFiles(WorkDirOf(config) + base + ".*", FindKind::kAny).empty()) return true;
  return FileExists(OutboundDirOf(config) + base + "." + std::string(kFinishedPacketExtension));
}

}  // namespace

std::string WorkDirOf(const GatewayConfig& config) { return DirOf(config.work_dir); }
std::string OutboundDirOf(const GatewayConfig& config) { return DirOf(config.arcmail_outbound); }

std::string PacketFileName(uint32_t number, std::string_view extension) {
  return HexText(number, 8) + "." + std::string(extension);
}

uint32_t NewPacketNumber(const GatewayConfig& config) {
  uint32_t last = LastPacketNumber(config);
  uint32_t now = static_cast<uint32_t>(NowSeconds());
  uint32_t number = now > last ? now : last + 1;
  // Bounded like every name search of the system; a number in use after
  // that many steps is handed out anyway and its creation fails.
  for (int i = 0; i < kPacketNameTries && PacketNumberInUse(config, number); ++i) ++number;
  StoreLastPacketNumber(config, number);
  return number;
}

void NotePacketNumber(const GatewayConfig& config, uint32_t number) {
  if (number > LastPacketNumber(config)) StoreLastPacketNumber(config, number);
}

bool MovePacket(const GatewayConfig& config, std::string_view name, std::string_view extension,
                std::string_view directory, uint32_t* number) {
  uint32_t n = HexValue(name);
  if (n == 0) n = 0xF0000000;
  std::string source = WorkDirOf(config) + std::string(name);
  std::string dir = DirOf(std::string(directory));
  for (int k = 0; k < kPacketNameTries; ++k) {
    if (k > 0) n += static_cast<uint32_t>(k - 1);
    std::string target = dir + PacketFileName(n, extension);
    // RenameFile refuses an existing target in any letter case; the copy
    // across file systems is guarded by the same test first.
    if (FileExists(target)) continue;
    bool moved = RenameFile(source, target);
    if (!moved && FileExists(source) && !FileExists(target) && CopyFile(source, target)) {
      // Two copies of a packet would deliver its mail twice.
      if (!DeleteFile(source)) {
        DeleteFile(target);
        return false;
      }
      moved = true;
    }
    if (moved) {
      if (number != nullptr) *number = n;
      return true;
    }
    if (!FileExists(source)) return false;
  }
  return false;
}

namespace {

// The end of the zero-terminated string that starts at `pos`, at most
// `max` bytes long with its zero; 0 when it runs past the data.
size_t StringEnd(const std::vector<uint8_t>& b, size_t pos, size_t max) {
  for (size_t i = pos; i < b.size() && i < pos + max; ++i) {
    if (b[i] == 0) return i + 1;
  }
  return 0;
}

}  // namespace

PacketCheck FinishCutPacket(const std::string& path) {
  File file;
  if (!OpenFile(file, path, "R", 1, kReadWriteExclusive)) return PacketCheck::kUnusable;
  int64_t size = file.SizeBytes();
  if (size < static_cast<int64_t>(PacketHeader::kSize)) return PacketCheck::kUnusable;
  std::vector<uint8_t> b(static_cast<size_t>(size));
  if (file.ReadBytes(b.data(), b.size()) != b.size()) return PacketCheck::kUnusable;

  size_t pos = PacketHeader::kSize;
  for (;;) {
    if (pos + 2 <= b.size() && GetU16LE(b, pos) == 0) return PacketCheck::kWhole;
    if (pos + 2 > b.size() || GetU16LE(b, pos) != 2) break;
    size_t end = pos + PackedMessageHeader::kFixedSize;
    if (end > b.size()) break;
    end = StringEnd(b, end, kFtnNameMax + 1);
    if (end != 0) end = StringEnd(b, end, kFtnNameMax + 1);
    if (end != 0) end = StringEnd(b, end, kFtnSubjectMax + 1);
    if (end != 0) end = StringEnd(b, end, b.size());
    if (end == 0) break;
    pos = end;
  }
  // `pos` is just past the last whole message.
  if (!file.Seek(static_cast<int64_t>(pos)) ||
      !file.WriteBytes(kPacketTerminator.data(), kPacketTerminator.size()) || !file.Truncate()) {
    return PacketCheck::kUnusable;
  }
  return file.Close() ? PacketCheck::kMended : PacketCheck::kUnusable;
}

int RestoreLoosePackets(const GatewayConfig& config) {
  int restored = 0;
  std::string work = WorkDirOf(config);
  for (const std::string& path :
       FindFiles(work + "*." + std::string(kFinishedPacketExtension), FindKind::kFiles)) {
    uint32_t n = 0;
    std::string name = path.substr(DirPart(path).size());
    if (MovePacket(config, name, kWorkPacketExtension, work, &n)) {
      ++restored;
      if (n != HexValue(name)) NotePacketNumber(config, n);
    }
  }
  return restored;
}

}  // namespace zk
