// JAM message bases: the record layouts of the four base files, the base
// object with its primitive operations and its lock, the retrying open and
// lock that every caller uses, and the JAM writer's pool of open bases.
//
// A base is named by a path without extension; its files are path +
//   ".jhr"  headers: a 1024-byte fixed part, then message headers (76 bytes
//           each) directly followed by their subfields
//   ".jdt"  message texts
//   ".jdx"  index: 8 bytes per message number, entry k for base number + k
//   ".jlr"  last-read records, 16 bytes each
// All numbers are little-endian.  Bases are shared with the BBS and its
// tools while the gateway runs: every file is opened read/write, denying
// nothing, and every change happens while byte 0 of ".jhr" is locked.
#ifndef ZK_COMMON_JAM_BASE_H_
#define ZK_COMMON_JAM_BASE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/coding.h"
#include "common/files.h"

namespace zk {

// Created lower case: Linux JAM readers open only these names.  Existing
// files are found in any letter case.
inline constexpr std::string_view kJamHeaderExt = ".jhr";
inline constexpr std::string_view kJamTextExt = ".jdt";
inline constexpr std::string_view kJamIndexExt = ".jdx";
inline constexpr std::string_view kJamLastReadExt = ".jlr";

// "JAM" and a NUL byte, the first four bytes of the fixed part and of every
// message header.
inline constexpr std::array<uint8_t, 4> kJamSignature = {'J', 'A', 'M', 0};
inline constexpr uint32_t kJamNoCrc = 0xFFFFFFFF;      // password CRC of an open base
inline constexpr uint32_t kJamNoMessage = 0xFFFFFFFF;  // index offset of an unused number

// Message attribute bits in use.
inline constexpr uint32_t kJamLocal = 0x00000001;
inline constexpr uint32_t kJamPrivate = 0x00000004;
inline constexpr uint32_t kJamSent = 0x00000010;
inline constexpr uint32_t kJamFileAttach = 0x00002000;
inline constexpr uint32_t kJamDeleted = 0x80000000;

// Subfield identifiers in use (the low word; the high word is 0).
inline constexpr uint16_t kJamOriginAddress = 0;
inline constexpr uint16_t kJamDestinationAddress = 1;
inline constexpr uint16_t kJamSenderName = 2;
inline constexpr uint16_t kJamReceiverName = 3;
inline constexpr uint16_t kJamMsgId = 4;
inline constexpr uint16_t kJamReplyId = 5;
inline constexpr uint16_t kJamSubject = 6;
inline constexpr uint16_t kJamPid = 7;
inline constexpr uint16_t kJamEnclosedFile = 9;
inline constexpr uint16_t kJamEnclosedFileWildcard = 12;
inline constexpr uint16_t kJamFtsKludge = 2000;

// Fixed part of ".jhr": its first 1024 bytes.
struct JamFixedHeader {
  static constexpr size_t kSignatureOffset = 0;        // "JAM" + NUL
  static constexpr size_t kDateCreatedOffset = 4;      // u32
  static constexpr size_t kModCounterOffset = 8;       // u32, +1 per write-back
  static constexpr size_t kActiveMessagesOffset = 12;  // u32
  static constexpr size_t kPasswordCrcOffset = 16;     // u32
  static constexpr size_t kBaseNumberOffset = 20;      // u32, first message number
  static constexpr size_t kReservedOffset = 24;        // 1000 bytes, kept as read
  static constexpr size_t kReservedSize = 1000;
  static constexpr size_t kSize = 1024;

  std::array<uint8_t, 4> signature = kJamSignature;
  uint32_t date_created = 0;
  uint32_t mod_counter = 0;
  uint32_t active_messages = 0;
  uint32_t password_crc = kJamNoCrc;
  uint32_t base_number = 1;
  std::array<uint8_t, kReservedSize> reserved{};

  // REQUIRES: image.size() >= kSize.  Decodes the fields as stored (a base
  // number of 0 stays 0 here; the base object reads it as 1).
  static JamFixedHeader Decode(ConstBytes image);
  std::array<uint8_t, kSize> Encode() const;
};
static_assert(JamFixedHeader::kReservedOffset + JamFixedHeader::kReservedSize ==
              JamFixedHeader::kSize);

// Message header: 76 bytes at the offset the index gives; its subfields
// (subfield_length bytes) follow it directly.
struct JamMessageHeader {
  static constexpr size_t kSignatureOffset = 0;       // "JAM" + NUL
  static constexpr size_t kRevisionOffset = 4;        // u16
  static constexpr size_t kReservedWordOffset = 6;    // u16
  static constexpr size_t kSubfieldLengthOffset = 8;  // u32
  static constexpr size_t kTimesReadOffset = 12;      // u32
  static constexpr size_t kMsgIdCrcOffset = 16;       // u32
  static constexpr size_t kReplyCrcOffset = 20;       // u32
  static constexpr size_t kReplyToOffset = 24;        // u32
  static constexpr size_t kFirstReplyOffset = 28;     // u32
  static constexpr size_t kNextReplyOffset = 32;      // u32
  static constexpr size_t kDateWrittenOffset = 36;    // u32, seconds since 1970
  static constexpr size_t kDateReceivedOffset = 40;   // u32
  static constexpr size_t kDateProcessedOffset = 44;  // u32
  static constexpr size_t kMessageNumberOffset = 48;  // u32
  static constexpr size_t kAttributeOffset = 52;      // u32
  static constexpr size_t kAttribute2Offset = 56;     // u32
  static constexpr size_t kTextOffsetOffset = 60;     // u32, in ".jdt"
  static constexpr size_t kTextLengthOffset = 64;     // u32
  static constexpr size_t kPasswordCrcOffset = 68;    // u32
  static constexpr size_t kCostOffset = 72;           // u32
  static constexpr size_t kSize = 76;

  std::array<uint8_t, 4> signature = kJamSignature;
  uint16_t revision = 1;
  uint16_t reserved_word = 0;
  uint32_t subfield_length = 0;
  uint32_t times_read = 0;
  uint32_t msgid_crc = 0;
  uint32_t reply_crc = 0;
  uint32_t reply_to = 0;
  uint32_t first_reply = 0;
  uint32_t next_reply = 0;
  uint32_t date_written = 0;
  uint32_t date_received = 0;
  uint32_t date_processed = 0;
  uint32_t message_number = 0;
  uint32_t attribute = 0;
  uint32_t attribute2 = 0;
  uint32_t text_offset = 0;
  uint32_t text_length = 0;
  uint32_t password_crc = kJamNoCrc;
  uint32_t cost = 0;

  // REQUIRES: image.size() >= kSize.
  static JamMessageHeader Decode(ConstBytes image);
  std::array<uint8_t, kSize> Encode() const;
};
static_assert(JamMessageHeader::kCostOffset + 4 == JamMessageHeader::kSize);

// Index entry of ".jdx".
struct JamIndexEntry {
  static constexpr size_t kNameCrcOffset = 0;       // u32, JamNameCrc of the receiver
  static constexpr size_t kHeaderOffsetOffset = 4;  // u32, kJamNoMessage when unused
  static constexpr size_t kSize = 8;

  uint32_t name_crc = kJamNoCrc;
  uint32_t header_offset = kJamNoMessage;

  static JamIndexEntry Decode(ConstBytes image);  // REQUIRES: size >= kSize
  std::array<uint8_t, kSize> Encode() const;
};
static_assert(JamIndexEntry::kHeaderOffsetOffset + 4 == JamIndexEntry::kSize);

// Last-read record of ".jlr".  A record whose user CRC and user identifier
// are both 0xFFFFFFFF is free.
struct JamLastRead {
  static constexpr size_t kUserCrcOffset = 0;    // u32
  static constexpr size_t kUserIdOffset = 4;     // u32
  static constexpr size_t kLastReadOffset = 8;   // u32, message number
  static constexpr size_t kHighReadOffset = 12;  // u32, message number
  static constexpr size_t kSize = 16;
  static constexpr uint32_t kFree = 0xFFFFFFFF;

  uint32_t user_crc = kFree;
  uint32_t user_id = kFree;
  uint32_t last_read = 0;
  uint32_t high_read = 0;

  bool IsFree() const { return user_crc == kFree && user_id == kFree; }
  static JamLastRead Decode(ConstBytes image);  // REQUIRES: size >= kSize
  std::array<uint8_t, kSize> Encode() const;
};
static_assert(JamLastRead::kHighReadOffset + 4 == JamLastRead::kSize);

// Subfield: u16 identifier (low), u16 identifier (high), u32 data length,
// then the data (text without terminator).
inline constexpr size_t kJamSubfieldHeaderSize = 8;
// SubfieldText gives at most this many bytes of a subfield's data.
inline constexpr size_t kJamMaxSubfieldText = 254;

// A subfield found in the subfield buffer.  `data` lies wholly inside the
// bytes that were searched.
struct JamSubfield {
  uint16_t id = 0;
  uint16_t id_high = 0;
  uint32_t length = 0;
  ConstBytes data;
};

// The JAM name CRC: Crc32 from 0xFFFFFFFF, without final inversion, of the
// text with A-Z turned into a-z (every other byte as it is).
uint32_t JamNameCrc(std::string_view text);

// Status codes of the base operations.
inline constexpr int kJamOk = 0;
inline constexpr int kJamAlreadyOpen = 4;
inline constexpr int kJamNotOpen = 5;
inline constexpr int kJamNotLocked = 6;
inline constexpr int kJamSeekFailed = 7;  // position not reached (or not a valid one)
inline constexpr int kJamShortRead = 9;
inline constexpr int kJamShortWrite = 10;
inline constexpr int kJamLockRefused = 15;
inline constexpr int kJamBelowBase = 21;  // message number below the base number

// One message base.  Constructed closed; OpenBase (or CreateBase) opens the
// four files, LockBase/UnlockBase bracket every change.  Each base
// operation starts with status 0 and returns true on success; on failure
// status() tells why and dos_error() holds the DOS code of a failed file
// call (0 when none failed).
//
// The primitive file operations are virtual so that a test can make one of
// them fail.  The file layer's own retries apply to the opens: a file held
// in a conflicting mode by another of our programs is retried there.
class JamBase {
 public:
  // `subfields` is the caller's subfield buffer (may be empty and set
  // later); it must outlive its use by the base.
  explicit JamBase(std::string_view path, Bytes subfields = {});
  // Done: closes the base.
  virtual ~JamBase();
  JamBase(const JamBase&) = delete;
  JamBase& operator=(const JamBase&) = delete;

  // ---- primitive file operations
  // Each returns false, or -1 for a position or count, on a DOS error and
  // stores the error code.
  // DOS create: a new empty file (an existing one is truncated).
  virtual bool CreateHandle(std::string_view name, File& file);
  // Opens an existing file for reading and writing, denying nothing to
  // other programs; not inherited by child programs.
  virtual bool OpenHandle(std::string_view name, File& file);
  virtual void CloseHandle(File& file);
  virtual bool DeleteByName(std::string_view name);
  // Region lock (or unlock) of byte 0 of ".jhr", not waiting.  On success
  // the locked flag follows the request.
  virtual bool LockFirstByte(bool lock);
  // The new position, or -1.
  virtual int64_t SeekHandle(File& file, SeekOrigin origin, int64_t offset);
  // The number of bytes moved (short at the end of the file or disk).
  virtual int64_t ReadHandle(File& file, void* buffer, size_t count);
  virtual int64_t WriteHandle(File& file, const void* buffer, size_t count);
  // Writes at `offset`, the file's position untouched: one call where a
  // seek and a write would be two.
  virtual int64_t WriteHandleAt(File& file, int64_t offset, const void* buffer, size_t count);
  virtual int64_t ReadHandleAt(File& file, int64_t offset, void* buffer, size_t count);

  // ---- base operations
  // Creates ".jhr" with a fresh fixed part and the three other files
  // empty, and leaves the base open.  A failure removes the files it
  // created.
  bool CreateBase();
  // Opens the four files and reads the fixed part (exactly 1024 bytes).
  // Already open: status 4 and true.  On failure nothing stays open.
  bool OpenBase();
  // Unlocks (without writing) when locked and closes the files.
  bool CloseBase();
  // Writes (REQUIRES locked) or reads the fixed part at offset 0 (one
  // positioned transfer; the position of ".jhr" is left alone).  A write
  // adds 1 to the modification counter, taken back when the write falls
  // short.  A base number of 0 is taken as 1 either way.
  bool TransferFixedHeader(bool write);
  // Locks unless already locked, then (read_header) re-reads the fixed
  // part; a failed re-read gives up a lock taken by this call.
  bool LockBase(bool read_header);
  // REQUIRES locked.  write_header: the fixed part is written first, and a
  // failed write leaves the base locked.
  bool UnlockBase(bool write_header);
  // Reads the index entry of message number n (status 21 below the base
  // number, 9 beyond the end of ".jdx") and makes n the current number.
  bool ReadIndex(uint32_t n);
  // REQUIRES locked.  Writes index_entry() as the entry of n.
  bool WriteIndex(uint32_t n);
  // REQUIRES locked.  Reads the entry of n, then writes message_header()
  // with number n, the signature and revision 1 at the entry's offset.
  // The subfields are not rewritten.  An entry without message, or one
  // pointing into the fixed part or past the end of ".jhr", is refused
  // (status 7): the header would land where no header belongs.
  bool WriteMessageHeader(uint32_t n);
  // Reads the 76 bytes at the current position of ".jhr" into
  // message_header() (status 9 when fewer are left).
  bool ReadMessageHeader();
  // Reads min(length, subfield buffer size) bytes from the current
  // position of ".jhr" into the subfield buffer; returns how many came (-1
  // on an error).  The caller skips what did not fit.
  int64_t ReadSubfields(uint32_t length);

  // ---- subfield buffer (positions are 1-based)
  // Forgets the subfield found last, which lay in the old buffer.
  void SetSubfieldBuffer(Bytes subfields);
  Bytes subfield_buffer() const { return subfields_; }
  // Walks the subfields from `position` through the first `limit` bytes of
  // the buffer (the bytes actually read) and stops at the first whose low
  // identifier is `id`; it becomes found_subfield().  A subfield is found
  // only when it lies wholly within the limit; the walk ends at one that
  // runs past it.
  bool FindSubfield(uint16_t id, uint32_t position, uint32_t limit);
  // The first min(length, 254) data bytes of subfield `id` (searched from
  // position 1 within `limit`), or "" when there is none.
  std::string SubfieldText(uint16_t id, uint32_t limit);
  // Writes at `position`, and advances it past, the subfield header {id, 0,
  // length} (with_header) and `length` bytes of `data`.  Refused without
  // writing when the end would lie beyond the buffer.
  bool AddSubfield(bool with_header, uint16_t id, uint32_t length, uint32_t& position,
                   const void* data);
  const JamSubfield& found_subfield() const { return found_; }

  // ---- state
  const std::string& path() const { return path_; }
  bool is_open() const { return open_; }
  bool is_locked() const { return locked_; }
  // Tells one lock from every other that any base of this process took:
  // what was learnt of the files under a lock holds while the serial is
  // the same.  0 while not locked.
  uint64_t lock_serial() const { return lock_serial_; }
  int status() const { return status_; }
  int dos_error() const { return dos_error_; }
  uint32_t current_message() const { return current_message_; }
  JamIndexEntry& index_entry() { return index_entry_; }
  JamMessageHeader& message_header() { return message_header_; }
  JamFixedHeader& fixed_header() { return fixed_header_; }
  File& headers() { return files_[0]; }    // ".jhr"
  File& texts() { return files_[1]; }      // ".jdt"
  File& index() { return files_[2]; }      // ".jdx"
  File& last_read() { return files_[3]; }  // ".jlr"
  // Path + the extension.
  std::string FileName(std::string_view ext) const;

  // Clears the per-message state for the next message of a cached base:
  // no subfield buffer, status 0, current message 0.
  void ResetMessageState();

 private:
  bool Fail(int status);
  void CloseAll();
  // Seeks `file` to `position`; status 7 when it does not get there.
  bool SeekTo(File& file, int64_t position);
  // Reads exactly `image.size()` bytes at the current position; status 9
  // when fewer come.
  bool ReadExactly(File& file, Bytes image);
  bool WriteExactly(File& file, ConstBytes image);

  std::string path_;
  Bytes subfields_;
  bool open_ = false;
  bool locked_ = false;
  uint64_t lock_serial_ = 0;
  int dos_error_ = 0;
  int status_ = kJamOk;
  std::array<File, 4> files_;
  uint32_t current_message_ = 0;
  JamIndexEntry index_entry_;
  JamMessageHeader message_header_;
  JamFixedHeader fixed_header_;
  // The fixed part as this object last read or wrote it under the lock it
  // holds; without it the next write-back is whole.
  JamFixedHeader on_disk_;
  bool on_disk_known_ = false;
  JamSubfield found_;
};

// The retry scheme of bases: up to 101 attempts, 100 ms apart.
inline constexpr int kJamRetryAttempts = 101;
inline constexpr int kJamRetryPauseMs = 100;

// When `path` + ".jhr" does not exist: fails unless `create`, then
// CreateBase.  With `create`, a missing ".jlr" of an existing base is
// created empty.  Then OpenBase, retried while the failure can pass (a file
// missing or a fixed part not yet complete, as while another program
// creates the base).  A file that the file layer's retrying open already
// gave up on (busy, access denied) is not retried again.
bool OpenBaseRetrying(JamBase& base, bool create);
// LockBase(read_header = true), retried while the lock is refused.
bool LockBaseRetrying(JamBase& base);
// Test hook: replaces the 100 ms pause (nullptr restores the real one).
void SetJamRetrySleeper(std::function<void(int milliseconds)> sleeper);

// The writer's pool of open bases.  Up to kJamPoolBases stay open (fewer
// when the process may open few files); the least recently used is closed
// to make room.  A pooled base keeps its lock between postings, also while
// others are written, and every lock held is given up together, each
// fixed part written back, kJamLockHoldMs after the first of them was
// taken (a release in between does not start that time anew): at the
// next acquisition, at the end of a posting or at LetLocksGoWhenDue,
// whichever comes first.  For kJamLockGapMs after
// that, a lock is given up again at each of them, so that between two
// postings every base is free.  A base taken again after its lock was
// given up is locked again and its fixed part re-read, since another
// program may have written it meanwhile.  Another program waiting for a
// base (polling every 100 ms, as the gateway does) thus gets it within
// about kJamLockHoldMs + kJamLockGapMs + the time of one posting.
inline constexpr size_t kJamPoolBases = 64;
inline constexpr int64_t kJamPoolReservedFiles = 256;
inline constexpr int64_t kJamLockHoldMs = 500;
inline constexpr int64_t kJamLockGapMs = 100;
struct JamCacheCounts {
  uint32_t hits = 0;
  uint32_t misses = 0;
};

struct JamPoolState;

// One run's pool; the run owns it and hands it to the writer and to the
// places that release it.
class JamBasePool {
 public:
  JamBasePool();
  // Releases every base (see Release).
  ~JamBasePool();
  JamBasePool(const JamBasePool&) = delete;
  JamBasePool& operator=(const JamBasePool&) = delete;

  // path open in the pool (the exact text): a hit, the base is locked
  // (still or again) with its per-message state cleared.  Otherwise a miss:
  // `path` is opened (created when `create`) and locked; false when that
  // fails, and the base is not kept then.  A base that cannot be locked
  // again is closed and false returned.  Locks that are due are given up
  // first.
  bool Acquire(std::string_view path, bool create);
  // Gives up the pool's locks when they are due (see above); the writer
  // calls it at the end of each posting, the routers before each message.
  void LetLocksGoWhenDue();
  // Gives up every lock, writing each fixed part back, and closes every
  // pooled base (the end of each inbound file, before a scan locks bases
  // of its own, the shutdown).  Nothing happens when none is open.
  void Release();
  // The base of the latest acquisition while it is locked, or nullptr.
  JamBase* Current() const;
  // How many bases the pool holds open.
  size_t Size() const;
  // Test hook: replaces the pool's clock of milliseconds (nullptr restores
  // the real one); the locks held are given up first and no gap is running.
  void SetClock(std::function<int64_t()> clock);
  JamCacheCounts CacheStatus() const;
  // Sets both counters to 0 (the start of a run).
  void ResetCacheCounters();

 private:
  std::unique_ptr<JamPoolState> state_;
};

}  // namespace zk

#endif  // ZK_COMMON_JAM_BASE_H_
