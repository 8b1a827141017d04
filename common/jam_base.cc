#include "common/jam_base.h"

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "common/crc32.h"
#include "platform/file_system.h"

namespace zk {

namespace pf = platform;

// ---------------------------------------------------------------- records

JamFixedHeader JamFixedHeader::Decode(ConstBytes b) {
  JamFixedHeader h;
  std::copy_n(b.begin() + kSignatureOffset, h.signature.size(), h.signature.begin());
  h.date_created = GetU32LE(b, kDateCreatedOffset);
  h.mod_counter = GetU32LE(b, kModCounterOffset);
  h.active_messages = GetU32LE(b, kActiveMessagesOffset);
  h.password_crc = GetU32LE(b, kPasswordCrcOffset);
  h.base_number = GetU32LE(b, kBaseNumberOffset);
  std::copy_n(b.begin() + kReservedOffset, kReservedSize, h.reserved.begin());
  return h;
}

std::array<uint8_t, JamFixedHeader::kSize> JamFixedHeader::Encode() const {
  std::array<uint8_t, kSize> image{};
  Bytes b(image);
  std::copy(signature.begin(), signature.end(), image.begin() + kSignatureOffset);
  PutU32LE(b, kDateCreatedOffset, date_created);
  PutU32LE(b, kModCounterOffset, mod_counter);
  PutU32LE(b, kActiveMessagesOffset, active_messages);
  PutU32LE(b, kPasswordCrcOffset, password_crc);
  PutU32LE(b, kBaseNumberOffset, base_number);
  std::copy(reserved.begin(), reserved.end(), image.begin() + kReservedOffset);
  return image;
}

JamMessageHeader JamMessageHeader::Decode(ConstBytes b) {
  JamMessageHeader h;
  std::copy_n(b.begin() + kSignatureOffset, h.signature.size(), h.signature.begin());
  h.revision = GetU16LE(b, kRevisionOffset);
  h.reserved_word = GetU16LE(b, kReservedWordOffset);
  h.subfield_length = GetU32LE(b, kSubfieldLengthOffset);
  h.times_read = GetU32LE(b, kTimesReadOffset);
  h.msgid_crc = GetU32LE(b, kMsgIdCrcOffset);
  h.reply_crc = GetU32LE(b, kReplyCrcOffset);
  h.reply_to = GetU32LE(b, kReplyToOffset);
  h.first_reply = GetU32LE(b, kFirstReplyOffset);
  h.next_reply = GetU32LE(b, kNextReplyOffset);
  h.date_written = GetU32LE(b, kDateWrittenOffset);
  h.date_received = GetU32LE(b, kDateReceivedOffset);
  h.date_processed = GetU32LE(b, kDateProcessedOffset);
  h.message_number = GetU32LE(b, kMessageNumberOffset);
  h.attribute = GetU32LE(b, kAttributeOffset);
  h.attribute2 = GetU32LE(b, kAttribute2Offset);
  h.text_offset = GetU32LE(b, kTextOffsetOffset);
  h.text_length = GetU32LE(b, kTextLengthOffset);
  h.password_crc = GetU32LE(b, kPasswordCrcOffset);
  h.cost = GetU32LE(b, kCostOffset);
  return h;
}

std::array<uint8_t, JamMessageHeader::kSize> JamMessageHeader::Encode() const {
  std::array<uint8_t, kSize> image{};
  Bytes b(image);
  std::copy(signature.begin(), signature.end(), image.begin() + kSignatureOffset);
  PutU16LE(b, kRevisionOffset, revision);
  PutU16LE(b, kReservedWordOffset, reserved_word);
  PutU32LE(b, kSubfieldLengthOffset, subfield_length);
  PutU32LE(b, kTimesReadOffset, times_read);
  PutU32LE(b, kMsgIdCrcOffset, msgid_crc);
  PutU32LE(b, kReplyCrcOffset, reply_crc);
  PutU32LE(b, kReplyToOffset, reply_to);
  PutU32LE(b, kFirstReplyOffset, first_reply);
  PutU32LE(b, kNextReplyOffset, next_reply);
  PutU32LE(b, kDateWrittenOffset, date_written);
  PutU32LE(b, kDateReceivedOffset, date_received);
  PutU32LE(b, kDateProcessedOffset, date_processed);
  PutU32LE(b, kMessageNumberOffset, message_number);
  PutU32LE(b, kAttributeOffset, attribute);
  PutU32LE(b, kAttribute2Offset, attribute2);
  PutU32LE(b, kTextOffsetOffset, text_offset);
  PutU32LE(b, kTextLengthOffset, text_length);
  PutU32LE(b, kPasswordCrcOffset, password_crc);
  PutU32LE(b, kCostOffset, cost);
  return image;
}

JamIndexEntry JamIndexEntry::Decode(ConstBytes b) {
  JamIndexEntry e;
  e.name_crc = GetU32LE(b, kNameCrcOffset);
  e.header_offset = GetU32LE(b, kHeaderOffsetOffset);
  return e;
}

std::array<uint8_t, JamIndexEntry::kSize> JamIndexEntry::Encode() const {
  std::array<uint8_t, kSize> image{};
  PutU32LE(image, kNameCrcOffset, name_crc);
  PutU32LE(image, kHeaderOffsetOffset, header_offset);
  return image;
}

JamLastRead JamLastRead::Decode(ConstBytes b) {
  JamLastRead r;
  r.user_crc = GetU32LE(b, kUserCrcOffset);
  r.user_id = GetU32LE(b, kUserIdOffset);
  r.last_read = GetU32LE(b, kLastReadOffset);
  r.high_read = GetU32LE(b, kHighReadOffset);
  return r;
}

std::array<uint8_t, JamLastRead::kSize> JamLastRead::Encode() const {
  std::array<uint8_t, kSize> image{};
  PutU32LE(image, kUserCrcOffset, user_crc);
  PutU32LE(image, kUserIdOffset, user_id);
  PutU32LE(image, kLastReadOffset, last_read);
  PutU32LE(image, kHighReadOffset, high_read);
  return image;
}

uint32_t JamNameCrc(std::string_view text) {
  // Lower-cased a block at a time, each block in one call.
  uint32_t crc = kCrcStart;
  std::array<uint8_t, 256> block;
  while (!text.empty()) {
    size_t n = std::min(text.size(), block.size());
    for (size_t i = 0; i < n; ++i) {
      uint8_t byte = static_cast<uint8_t>(text[i]);
      block[i] = byte >= 'A' && byte <= 'Z' ? static_cast<uint8_t>(byte + ('a' - 'A')) : byte;
    }
    crc = Crc32(block.data(), n, crc);
    text.remove_prefix(n);
  }
  return crc;
}

// ---------------------------------------------------------------- JamBase

namespace {

bool OnlyCountersDiffer(const JamFixedHeader& a, const JamFixedHeader& b) {
  return a.signature == b.signature && a.date_created == b.date_created &&
         a.password_crc == b.password_crc && a.base_number == b.base_number &&
         a.reserved == b.reserved;
}

}  // namespace

JamBase::JamBase(std::string_view path, Bytes subfields) : path_(path), subfields_(subfields) {}

JamBase::~JamBase() {
  if (open_) CloseBase();
}

std::string JamBase::FileName(std::string_view ext) const { return path_ + std::string(ext); }

bool JamBase::CreateHandle(std::string_view name, File& file) {
  // "F": a read-only file is refused at once instead of being retried.
  OpenResult opened = OpenFile(file, name, "WF", 1, kReadWriteDenyNone);
  if (opened) return true;
  dos_error_ = opened.code();
  return false;
}

bool JamBase::OpenHandle(std::string_view name, File& file) {
  OpenResult opened = OpenFile(file, name, "RF", 1, kReadWriteDenyNone);
  if (opened) return true;
  dos_error_ = opened.code();
  return false;
}

void JamBase::CloseHandle(File& file) {
  if (file.IsOpen() && !file.Close()) dos_error_ = file.last_error();
}

bool JamBase::DeleteByName(std::string_view name) {
  int error = 0;
  if (DeleteFile(name, &error)) return true;
  dos_error_ = error != 0 ? error : kErrAccessDenied;
  return false;
}

bool JamBase::LockFirstByte(bool lock) {
  File& file = headers();
  if (!file.IsOpen()) {
    dos_error_ = pf::kDosInvalidHandle;
    return false;
  }
  // The files of a base are always open for writing: the lock is the
  // exclusive one.
  int rc = lock ? pf::LockRegionExclusive(file.fd(), 0, 1) : pf::UnlockRegion(file.fd(), 0, 1);
  if (rc != pf::kDosOk) {
    dos_error_ = rc;
    return false;
  }
  locked_ = lock;
  // Another program may write the fixed part until it is read again.
  on_disk_known_ = false;
  static uint64_t serial = 0;
  lock_serial_ = lock ? ++serial : 0;
  return true;
}

int64_t JamBase::SeekHandle(File& file, SeekOrigin origin, int64_t offset) {
  if (!file.IsOpen()) {
    dos_error_ = pf::kDosInvalidHandle;
    return -1;
  }
  static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  const int index = static_cast<int>(origin);
  if (index < 0 || index > 2) {
    dos_error_ = 1;  // invalid function
    return -1;
  }
  int64_t position = 0;
  int rc = pf::SeekFd(file.fd(), offset, kWhence[index], &position);
  if (rc != pf::kDosOk) {
    dos_error_ = rc;
    return -1;
  }
  return position;
}

int64_t JamBase::ReadHandle(File& file, void* buffer, size_t count) {
  if (!file.IsOpen()) {
    dos_error_ = pf::kDosInvalidHandle;
    return -1;
  }
  size_t done = 0;
  int rc = pf::ReadFd(file.fd(), buffer, count, &done);
  if (rc != pf::kDosOk) {
    dos_error_ = rc;
    return -1;
  }
  return static_cast<int64_t>(done);
}

int64_t JamBase::WriteHandle(File& file, const void* buffer, size_t count) {
  if (!file.IsOpen()) {
    dos_error_ = pf::kDosInvalidHandle;
    return -1;
  }
  size_t done = 0;
  int rc = pf::WriteFd(file.fd(), buffer, count, &done);
  if (rc != pf::kDosOk) {
    dos_error_ = rc;
    return -1;
  }
  return static_cast<int64_t>(done);
}

int64_t JamBase::WriteHandleAt(File& file, int64_t offset, const void* buffer, size_t count) {
  if (!file.IsOpen()) {
    dos_error_ = pf::kDosInvalidHandle;
    return -1;
  }
  size_t done = 0;
  int rc = pf::WriteFdAt(file.fd(), buffer, count, offset, &done);
  if (rc != pf::kDosOk) {
    dos_error_ = rc;
    return -1;
  }
  return static_cast<int64_t>(done);
}

int64_t JamBase::ReadHandleAt(File& file, int64_t offset, void* buffer, size_t count) {
  if (!file.IsOpen()) {
    dos_error_ = pf::kDosInvalidHandle;
    return -1;
  }
  size_t done = 0;
  int rc = pf::ReadFdAt(file.fd(), buffer, count, offset, &done);
  if (rc != pf::kDosOk) {
    dos_error_ = rc;
    return -1;
  }
  return static_cast<int64_t>(done);
}

bool JamBase::Fail(int status) {
  status_ = status;
  return false;
}

void JamBase::CloseAll() {
  for (File& file : files_) CloseHandle(file);
}

bool JamBase::SeekTo(File& file, int64_t position) {
  if (SeekHandle(file, SeekOrigin::kStart, position) != position) return Fail(kJamSeekFailed);
  return true;
}

bool JamBase::ReadExactly(File& file, Bytes image) {
  if (ReadHandle(file, image.data(), image.size()) != static_cast<int64_t>(image.size()))
    return Fail(kJamShortRead);
  return true;
}

bool JamBase::WriteExactly(File& file, ConstBytes image) {
  if (WriteHandle(file, image.data(), image.size()) != static_cast<int64_t>(image.size()))
    return Fail(kJamShortWrite);
  return true;
}

bool JamBase::CreateBase() {
  status_ = kJamOk;
  dos_error_ = 0;
  if (open_) return Fail(kJamAlreadyOpen);
  const std::string header_name = FileName(kJamHeaderExt);
  // Never over a header that is there: its messages would be gone.
  if (OpenResult opened = OpenFile(headers(), header_name, "NF", 1, kReadWriteDenyNone); !opened) {
    dos_error_ = opened.code();
    return false;
  }
  fixed_header_ = JamFixedHeader{};
  if (!WriteExactly(headers(), fixed_header_.Encode())) {
    CloseHandle(headers());
    DeleteByName(header_name);
    return false;
  }
  constexpr std::string_view kOthers[] = {kJamTextExt, kJamIndexExt, kJamLastReadExt};
  for (size_t i = 0; i < 3; ++i) {
    if (CreateHandle(FileName(kOthers[i]), files_[i + 1])) continue;
    // Take back what was made, so that the next run creates the base
    // afresh instead of finding a header file without its companions.
    int error = dos_error_;
    CloseAll();
    DeleteByName(header_name);
    for (size_t k = 0; k < i; ++k) DeleteByName(FileName(kOthers[k]));
    dos_error_ = error;
    return false;
  }
  open_ = true;
  locked_ = false;
  lock_serial_ = 0;
  on_disk_known_ = false;
  current_message_ = 0;
  return true;
}

bool JamBase::OpenBase() {
  status_ = kJamOk;
  dos_error_ = 0;
  if (open_) {
    status_ = kJamAlreadyOpen;
    return true;
  }
  if (!OpenHandle(FileName(kJamHeaderExt), headers())) return false;
  std::array<uint8_t, JamFixedHeader::kSize> image;
  if (!ReadExactly(headers(), image)) {
    CloseAll();
    return false;
  }
  fixed_header_ = JamFixedHeader::Decode(image);
  if (fixed_header_.base_number == 0) fixed_header_.base_number = 1;
  constexpr std::string_view kOthers[] = {kJamTextExt, kJamIndexExt, kJamLastReadExt};
  for (size_t i = 0; i < 3; ++i) {
    if (!OpenHandle(FileName(kOthers[i]), files_[i + 1])) {
      int error = dos_error_;
      CloseAll();
      dos_error_ = error;
      return false;
    }
  }
  open_ = true;
  locked_ = false;
  lock_serial_ = 0;
  on_disk_known_ = false;
  current_message_ = 0;
  return true;
}

bool JamBase::CloseBase() {
  status_ = kJamOk;
  dos_error_ = 0;
  if (!open_) return Fail(kJamNotOpen);
  // Closing gives up the lock in any case; the unlock is only the polite
  // order of things.
  if (locked_) LockFirstByte(false);
  locked_ = false;
  lock_serial_ = 0;
  on_disk_known_ = false;
  CloseAll();
  open_ = false;
  return true;
}

bool JamBase::TransferFixedHeader(bool write) {
  status_ = kJamOk;
  dos_error_ = 0;
  if (!open_) return Fail(kJamNotOpen);
  if (write && !locked_) return Fail(kJamNotLocked);
  if (fixed_header_.base_number == 0) fixed_header_.base_number = 1;
  if (write) {
    ++fixed_header_.mod_counter;
    int64_t written = 0, wanted = 0;
    if (on_disk_known_ && OnlyCountersDiffer(fixed_header_, on_disk_)) {
      // A write-back per posting: the rest is on disk as it is here.
      static_assert(JamFixedHeader::kActiveMessagesOffset == JamFixedHeader::kModCounterOffset + 4);
      std::array<uint8_t, 8> counters;
      PutU32LE(counters, 0, fixed_header_.mod_counter);
      PutU32LE(counters, 4, fixed_header_.active_messages);
      wanted = static_cast<int64_t>(counters.size());
      written = WriteHandleAt(headers(), JamFixedHeader::kModCounterOffset, counters.data(),
                              counters.size());
    } else {
      std::array<uint8_t, JamFixedHeader::kSize> image = fixed_header_.Encode();
      wanted = static_cast<int64_t>(image.size());
      written = WriteHandleAt(headers(), 0, image.data(), image.size());
    }
    if (written != wanted) {
      --fixed_header_.mod_counter;
      on_disk_known_ = false;
      return Fail(kJamShortWrite);
    }
    on_disk_ = fixed_header_;
    on_disk_known_ = true;
    return true;
  }
  std::array<uint8_t, JamFixedHeader::kSize> image;
  if (ReadHandleAt(headers(), 0, image.data(), image.size()) != static_cast<int64_t>(image.size()))
    return Fail(kJamShortRead);
  fixed_header_ = JamFixedHeader::Decode(image);
  // Known only while nobody else may write it.
  on_disk_ = fixed_header_;
  on_disk_known_ = locked_;
  if (fixed_header_.base_number == 0) fixed_header_.base_number = 1;
  return true;
}

bool JamBase::LockBase(bool read_header) {
  status_ = kJamOk;
  dos_error_ = 0;
  if (!open_) return Fail(kJamNotOpen);
  bool took_lock = false;
  if (!locked_) {
    if (!LockFirstByte(true)) return Fail(kJamLockRefused);
    took_lock = true;
  }
  if (read_header && !TransferFixedHeader(false)) {
    // Without a current fixed part the lock is of no use; a retry starts
    // from scratch.
    int status = status_, error = dos_error_;
    if (took_lock) LockFirstByte(false);
    status_ = status;
    dos_error_ = error;
    return false;
  }
  return true;
}

bool JamBase::UnlockBase(bool write_header) {
  status_ = kJamOk;
  dos_error_ = 0;
  if (!open_) return Fail(kJamNotOpen);
  if (!locked_) return Fail(kJamNotLocked);
  if (write_header && !TransferFixedHeader(true)) return false;
  return LockFirstByte(false);
}

bool JamBase::ReadIndex(uint32_t n) {
  status_ = kJamOk;
  dos_error_ = 0;
  if (!open_) return Fail(kJamNotOpen);
  if (n < fixed_header_.base_number) return Fail(kJamBelowBase);
  int64_t position = (int64_t{n} - fixed_header_.base_number) * JamIndexEntry::kSize;
  if (!SeekTo(index(), position)) return false;
  std::array<uint8_t, JamIndexEntry::kSize> image;
  if (!ReadExactly(index(), image)) return false;
  index_entry_ = JamIndexEntry::Decode(image);
  current_message_ = n;
  return true;
}

bool JamBase::WriteIndex(uint32_t n) {
  status_ = kJamOk;
  dos_error_ = 0;
  if (!open_) return Fail(kJamNotOpen);
  if (!locked_) return Fail(kJamNotLocked);
  if (n < fixed_header_.base_number) return Fail(kJamBelowBase);
  int64_t position = (int64_t{n} - fixed_header_.base_number) * JamIndexEntry::kSize;
  if (!SeekTo(index(), position)) return false;
  return WriteExactly(index(), index_entry_.Encode());
}

bool JamBase::WriteMessageHeader(uint32_t n) {
  status_ = kJamOk;
  dos_error_ = 0;
  if (!open_) return Fail(kJamNotOpen);
  if (!locked_) return Fail(kJamNotLocked);
  if (!ReadIndex(n)) return false;
  int64_t end = SeekHandle(headers(), SeekOrigin::kEnd, 0);
  if (end < 0) return Fail(kJamSeekFailed);
  // A damaged or foreign index must not make us write over the fixed part
  // or far past the end of the file.
  const uint32_t offset = index_entry_.header_offset;
  if (offset == kJamNoMessage || offset < JamFixedHeader::kSize || offset > end)
    return Fail(kJamSeekFailed);
  message_header_.message_number = n;
  message_header_.signature = kJamSignature;
  message_header_.revision = 1;
  if (!SeekTo(headers(), offset)) return false;
  return WriteExactly(headers(), message_header_.Encode());
}

bool JamBase::ReadMessageHeader() {
  status_ = kJamOk;
  dos_error_ = 0;
  if (!open_) return Fail(kJamNotOpen);
  std::array<uint8_t, JamMessageHeader::kSize> image;
  if (!ReadExactly(headers(), image)) return false;
  message_header_ = JamMessageHeader::Decode(image);
  return true;
}

int64_t JamBase::ReadSubfields(uint32_t length) {
  status_ = kJamOk;
  dos_error_ = 0;
  if (!open_) {
    Fail(kJamNotOpen);
    return -1;
  }
  size_t wanted = std::min<size_t>(length, subfields_.size());
  if (wanted == 0) return 0;
  int64_t got = ReadHandle(headers(), subfields_.data(), wanted);
  if (got != static_cast<int64_t>(wanted)) Fail(kJamShortRead);
  return got;
}

bool JamBase::FindSubfield(uint16_t id, uint32_t position, uint32_t limit) {
  const uint64_t end = std::min<uint64_t>(limit, subfields_.size());
  uint64_t at = position == 0 ? 0 : position - 1;
  // 64-bit arithmetic: a hostile length cannot wrap the walk back into
  // the buffer.
  while (at + kJamSubfieldHeaderSize <= end) {
    ConstBytes b(subfields_);
    uint16_t low = GetU16LE(b, at);
    uint16_t high = GetU16LE(b, at + 2);
    uint32_t length = GetU32LE(b, at + 4);
    uint64_t next = at + kJamSubfieldHeaderSize + length;
    if (next > end) return false;
    if (low == id) {
      found_ = JamSubfield{low, high, length, b.subspan(at + kJamSubfieldHeaderSize, length)};
      return true;
    }
    at = next;
  }
  return false;
}

std::string JamBase::SubfieldText(uint16_t id, uint32_t limit) {
  if (!FindSubfield(id, 1, limit)) return std::string();
  size_t n = std::min<size_t>(found_.length, kJamMaxSubfieldText);
  return std::string(reinterpret_cast<const char*>(found_.data.data()), n);
}

bool JamBase::AddSubfield(bool with_header, uint16_t id, uint32_t length, uint32_t& position,
                          const void* data) {
  const uint64_t at = position == 0 ? 0 : position - 1;
  const uint64_t header = with_header ? kJamSubfieldHeaderSize : 0;
  if (at + header + length > subfields_.size()) return false;
  if (length > 0 && data == nullptr) return false;
  if (with_header) {
    PutU16LE(subfields_, at, id);
    PutU16LE(subfields_, at + 2, 0);
    PutU32LE(subfields_, at + 4, length);
  }
  if (length > 0) std::memcpy(subfields_.data() + at + header, data, length);
  position = static_cast<uint32_t>(at + header + length + 1);
  return true;
}

void JamBase::SetSubfieldBuffer(Bytes subfields) {
  subfields_ = subfields;
  found_ = JamSubfield{};
}

void JamBase::ResetMessageState() {
  subfields_ = Bytes();
  found_ = JamSubfield{};
  status_ = kJamOk;
  current_message_ = 0;
}

// ---------------------------------------------------------------- retries

namespace {

std::function<void(int)>& JamSleeper() {
  static std::function<void(int)> sleeper;
  return sleeper;
}

void JamPause() {
  if (JamSleeper())
    JamSleeper()(kJamRetryPauseMs);
  else
    pf::SleepMilliseconds(kJamRetryPauseMs);
}

// A missing file or an incomplete fixed part is what another program
// creating the base leaves for a moment.  Busy or refused files have
// already been retried by the file layer's own open.
bool OpenWorthRetrying(const JamBase& base) {
  return base.status() == kJamShortRead || base.dos_error() == kErrFileNotFound ||
         base.dos_error() == kErrPathNotFound;
}

}  // namespace

void SetJamRetrySleeper(std::function<void(int)> sleeper) { JamSleeper() = std::move(sleeper); }

bool OpenBaseRetrying(JamBase& base, bool create) {
  if (!FileExists(base.FileName(kJamHeaderExt))) {
    if (!create || !base.CreateBase()) return false;
  } else if (create && !FileExists(base.FileName(kJamLastReadExt))) {
    // Many tools make a base without last-read records; the file is
    // empty until a reader keeps its place in it.  "N": never one that
    // another program made meanwhile.
    File jlr;
    if (OpenFile(jlr, base.FileName(kJamLastReadExt), "N", 1, kReadWriteDenyNone)) jlr.Close();
  }
  for (int attempt = 1;; ++attempt) {
    if (base.OpenBase()) return true;
    if (attempt >= kJamRetryAttempts || !OpenWorthRetrying(base)) return false;
    JamPause();
  }
}

bool LockBaseRetrying(JamBase& base) {
  for (int attempt = 1;; ++attempt) {
    if (base.LockBase(true)) return true;
    if (attempt >= kJamRetryAttempts || base.status() == kJamNotOpen) return false;
    JamPause();
  }
}

// ---------------------------------------------------------------- pool

namespace {

// Which file the header file is, whatever its name.
struct FileIdentity {
  uint64_t device = 0, inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The bases the writer keeps open, the most recently used last.  Each
// keeps its lock from its first posting on, across postings to other
// bases, so that a switch costs nothing; every lock held is given up
// together (the fixed parts written back) once the oldest has been held
// for kJamLockHoldMs.  For kJamLockGapMs after that, each posting gives
// its lock up as soon as it is written, so a BBS or tosser that polls for
// a base finds it free during that time, whatever the articles' order.
}  // namespace

struct JamPoolState {
  std::vector<std::unique_ptr<JamBase>> bases;
  std::vector<FileIdentity> ids;  // in step with bases
  JamBase* current = nullptr;
  // When the locks began to be held: the first lock taken after the last
  // gap (-1: none since).  A release (the end of an inbound file) does not
  // start it anew, or a run of small files would never leave a gap.
  int64_t held_since_ms = -1;
  int64_t gap_until_ms = 0;  // until then a lock is given up after every posting
  std::function<int64_t()> clock;
  JamCacheCounts counts;
};

namespace {

using BasePool = JamPoolState;

// A base costs four descriptors; packets, batches and logs need theirs
// too, so the pool keeps well clear of the process limit.
size_t PoolCapacity() {
  static const size_t capacity = [] {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
      return kJamPoolBases;
    int64_t spare = static_cast<int64_t>(limit.rlim_cur) - kJamPoolReservedFiles;
    return static_cast<size_t>(std::clamp<int64_t>(spare / 4, 1, kJamPoolBases));
  }();
  return capacity;
}

int64_t NowMs(const BasePool& pool) {
  if (pool.clock) return pool.clock();
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

bool IdentityOfName(const std::string& path, FileIdentity* id) {
  pf::FileInfo info;
  if (pf::StatPath(path, &info) != pf::kDosOk) return false;
  *id = {info.device, info.inode};
  return true;
}

bool IdentityOfFile(File& file, FileIdentity* id) {
  pf::FileInfo info;
  if (!file.IsOpen() || pf::StatFd(file.fd(), &info) != pf::kDosOk) return false;
  *id = {info.device, info.inode};
  return true;
}

// Closes pooled base `i`; a lock it holds is given up with its fixed part
// written back first.
void DropPooled(BasePool& pool, size_t i) {
  JamBase& base = *pool.bases[i];
  if (&base == pool.current) pool.current = nullptr;
  if (base.is_locked()) base.UnlockBase(true);
  base.CloseBase();
  pool.bases.erase(pool.bases.begin() + static_cast<std::ptrdiff_t>(i));
  pool.ids.erase(pool.ids.begin() + static_cast<std::ptrdiff_t>(i));
}

// Gives up every lock held, each fixed part written back; a base whose
// write-back failed is closed, which gives its lock up too.
void GiveUpLocks(BasePool& pool) {
  pool.current = nullptr;
  for (size_t i = pool.bases.size(); i-- > 0;) {
    JamBase& base = *pool.bases[i];
    if (base.is_locked() && !base.UnlockBase(true)) DropPooled(pool, i);
  }
}

// Every lock is given up once locks have been held long enough, and
// during the gap after that at every call.
void GiveUpLocksWhenDue(BasePool& pool) {
  if (pool.held_since_ms < 0) return;
  int64_t now = NowMs(pool);
  if (now < pool.gap_until_ms) {
    GiveUpLocks(pool);
  } else if (now - pool.held_since_ms >= kJamLockHoldMs) {
    GiveUpLocks(pool);
    pool.held_since_ms = -1;
    pool.gap_until_ms = now + kJamLockGapMs;
  }
}

void NoteLockTaken(BasePool& pool, JamBase* base) {
  pool.current = base;
  if (pool.held_since_ms < 0) pool.held_since_ms = NowMs(pool);
}

// Locks the pooled base `i` again.  While it was not locked, another
// program may have written it (the lock re-reads its fixed part) or put a
// new base in its place (a packer renaming new files over the old ones):
// a header file that is no longer the one open is dropped, and the base
// opened afresh.
enum class Relock { kLocked, kReplaced, kFailed };
Relock RelockPooled(BasePool& pool, size_t i) {
  JamBase& base = *pool.bases[i];
  if (!LockBaseRetrying(base)) {
    DropPooled(pool, i);
    return Relock::kFailed;
  }
  FileIdentity now;
  if (!IdentityOfName(base.headers().path(), &now) || !(now == pool.ids[i])) {
    base.UnlockBase(false);
    DropPooled(pool, i);
    return Relock::kReplaced;
  }
  return Relock::kLocked;
}

}  // namespace

JamBasePool::JamBasePool() : state_(std::make_unique<JamPoolState>()) {}

JamBasePool::~JamBasePool() { Release(); }

bool JamBasePool::Acquire(std::string_view path, bool create) {
  BasePool& pool = *state_;
  std::vector<FileIdentity>& ids = pool.ids;
  GiveUpLocksWhenDue(pool);
  pool.current = nullptr;
  auto it = std::find_if(pool.bases.begin(), pool.bases.end(),
                         [&](const std::unique_ptr<JamBase>& b) { return b->path() == path; });
  if (it != pool.bases.end()) {
    // Most recently used last.
    size_t at = static_cast<size_t>(it - pool.bases.begin());
    std::rotate(it, it + 1, pool.bases.end());
    std::rotate(ids.begin() + static_cast<std::ptrdiff_t>(at),
                ids.begin() + static_cast<std::ptrdiff_t>(at) + 1, ids.end());
    JamBase* base = pool.bases.back().get();
    // Still locked: nobody else can have written it since.
    Relock relock = base->is_locked() ? Relock::kLocked : RelockPooled(pool, pool.bases.size() - 1);
    if (relock == Relock::kFailed) return false;
    if (relock == Relock::kLocked) {
      ++pool.counts.hits;
      NoteLockTaken(pool, base);
      base->ResetMessageState();
      return true;
    }
    // Replaced: opened afresh below, as a miss.
  }
  ++pool.counts.misses;
  if (pool.bases.size() >= PoolCapacity()) DropPooled(pool, 0);
  auto base = std::make_unique<JamBase>(path);
  FileIdentity id;
  if (!OpenBaseRetrying(*base, create) || !IdentityOfFile(base->headers(), &id)) {
    if (base->is_open()) base->CloseBase();
    return false;
  }
  // The same base under another spelling of its path: the pooled one's
  // lock would keep this one out, so that one goes.
  for (size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] == id) {
      DropPooled(pool, i);
      break;
    }
  }
  if (!LockBaseRetrying(*base)) {
    base->CloseBase();
    return false;
  }
  NoteLockTaken(pool, base.get());
  pool.bases.push_back(std::move(base));
  ids.push_back(id);
  return true;
}

void JamBasePool::LetLocksGoWhenDue() { GiveUpLocksWhenDue(*state_); }

void JamBasePool::Release() {
  BasePool& pool = *state_;
  GiveUpLocks(pool);
  for (std::unique_ptr<JamBase>& base : pool.bases) base->CloseBase();
  pool.bases.clear();
  pool.ids.clear();
}

JamBase* JamBasePool::Current() const { return state_->current; }

size_t JamBasePool::Size() const { return state_->bases.size(); }

void JamBasePool::SetClock(std::function<int64_t()> clock) {
  // Times taken from the other clock mean nothing on this one.
  GiveUpLocks(*state_);
  state_->held_since_ms = -1;
  state_->gap_until_ms = 0;
  state_->clock = std::move(clock);
}

JamCacheCounts JamBasePool::CacheStatus() const { return state_->counts; }

void JamBasePool::ResetCacheCounters() { state_->counts = JamCacheCounts{}; }

}  // namespace zk
