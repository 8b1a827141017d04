/*
 * Remembers gated messages as 64-bit hashes, so that a second arrival can be recognised. The key
 * functions reduce a message to a hash and a kind; Open loads the stored hashes into an in-memory
 * table, Contains probes it, and Add enters a new key and queues its record. Flush appends queued
 * records to the file in one write. The table works without a usable file, but then nothing is
 * stored. A failed append sets write_failed_, after which Add and Flush write nothing more.
 */
#include "common/dupe_history.h"

#include <algorithm>
#include <array>

#include "common/coding.h"
#include "common/file_replace.h"
#include "common/text.h"

namespace zk {

namespace hf = history_file;

namespace {

// A multiple of the 16-byte record, 4096 of them, so a full block never splits a record.
constexpr size_t kReadBlock = 64 * 1024;
constexpr int32_t kMaxExpireDays = 3650;

// FNV-1a, 64 bits.
class Fnv {
 public:
  void Add(std::string_view text) {
    for (unsigned char c : text) {
      hash_ ^= c;
      hash_ *= 0x100000001B3ull;
    }
  }
  // A field with its end, so "ab"+"c" and "a"+"bc" differ.
  void Field(std::string_view text) {
    Add(text);
    // The explicit length 1 is needed: a view made from the bare literal would be empty and add no
    // separator.
    Add(std::string_view("\0", 1));
  }
  uint64_t value() const { return hash_; }

 private:
  uint64_t hash_ = 0xCBF29CE484222325ull;
};

HistoryKey MakeKey(HistoryKind kind, const Fnv& fnv) { return HistoryKey{fnv.value(), kind}; }

// The kind goes into the hash first, so equal text under two kinds gives different keys. The
// lookup table holds hashes only and relies on this.
Fnv Start(HistoryKind kind) {
  Fnv fnv;
  char k = static_cast<char>(kind);
  fnv.Field(std::string_view(&k, 1));
  return fnv;
}

// A run of blanks is only noted and written as one space before the next character, so "2:250/1",
// three spaces and "12345678" come out with a single space between them.
std::string CollapseBlanks(std::string_view text) {
  std::string out;
  bool blank = false;
  for (char c : Trim(text)) {
    if (c == ' ' || c == '\t') {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out.push_back(' ');
    blank = false;
    out.push_back(c);
  }
  return out;
}

// Open compares all 16 bytes with this, so a change to the magic or the record size makes it
// refuse existing files. The last four bytes stay 0.
std::array<uint8_t, hf::kHeaderSize> Header() {
  std::array<uint8_t, hf::kHeaderSize> h{};
  std::copy(hf::kMagic.begin(), hf::kMagic.end(), h.begin());
  PutU32LE(h, hf::kRecordSizeOffset, static_cast<uint32_t>(hf::kRecordSize));
  return h;
}

struct Entry {
  uint64_t hash;
  uint32_t time;
  uint8_t kind;
};

// Writes the hash low byte first and leaves bytes 13 to 15 as they are, so the caller must pass a
// zeroed record.
void EncodeEntry(Bytes b, const Entry& e) {
  for (int i = 0; i < 8; ++i) b[hf::kHashOffset + i] = static_cast<uint8_t>(e.hash >> (8 * i));
  PutU32LE(b, hf::kTimeOffset, e.time);
  PutU8(b, hf::kKindOffset, e.kind);
}

// Used only to pick the first slot to probe. The file and the table hold the unmixed hash, so
// stored records do not depend on this function.
uint64_t Mix(uint64_t h) {
  // The key hashes are FNV already; a final mix spreads their low bits.
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  return h;
}

}  // namespace

// Case is kept, so identifiers that differ only in case are different keys. When the result is
// false, *key is left untouched.
bool MessageIdKey(std::string_view message_id, HistoryKey* key) {
  std::string id = Trim(message_id);
  if (id.empty()) return false;
  Fnv fnv = Start(HistoryKind::kMessageId);
  fnv.Field(id);
  *key = MakeKey(HistoryKind::kMessageId, fnv);
  return true;
}

bool MsgidKey(std::string_view area, std::string_view msgid, HistoryKey* key) {
  std::string id = CollapseBlanks(msgid);
  if (id.empty()) return false;
  Fnv fnv = Start(HistoryKind::kMsgid);
  // The area is part of the key, so the same MSGID in two areas counts as two messages.
  fnv.Field(LowerCase(Trim(area)));
  fnv.Field(id);
  *key = MakeKey(HistoryKind::kMsgid, fnv);
  return true;
}

// Hashes the header fields, then each line of text that survives the filter as a field of its own.
// Lines are cut at CR, LF or NUL; CR LF yields an extra empty line, which is skipped, so all three
// endings give the same key. Blank lines therefore do not count either.
HistoryKey TextKey(std::string_view area, std::string_view from, std::string_view to,
                   std::string_view subject, std::string_view date, std::string_view text) {
  Fnv fnv = Start(HistoryKind::kText);
  fnv.Field(LowerCase(Trim(area)));
  fnv.Field(Trim(from));
  fnv.Field(Trim(to));
  fnv.Field(Trim(subject));
  fnv.Field(Trim(date));
  size_t pos = 0;
  while (pos < text.size()) {
    // The length 3 keeps the NUL in the search set.
    size_t end = text.find_first_of(std::string_view("\r\n\0", 3), pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // At the last line this goes past the end of the text, which ends the loop.
    pos = end + 1;
    // Soft line ends and trailing blanks differ between tossers.
    std::string kept;
    for (char c : line) {
      if (c != '\x8D') kept.push_back(c);
    }
    while (!kept.empty() && (kept.back() == ' ' || kept.back() == '\t')) kept.pop_back();
    if (kept.empty() || kept[0] == '\x01' || kept.starts_with("SEEN-BY:") ||
        kept.starts_with("AREA:"))
      continue;
    fnv.Field(kept);
  }
  return MakeKey(HistoryKind::kText, fnv);
}

HistoryKey FtnKey(std::string_view area, std::string_view msgid, std::string_view from,
                  std::string_view to, std::string_view subject, std::string_view date,
                  std::string_view text) {
  HistoryKey key;
  // An empty MSGID leaves the key unset, and the text decides instead.
  if (MsgidKey(area, msgid, &key)) return key;
  return TextKey(area, from, to, subject, date, text);
}

std::string FindMsgid(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of(std::string_view("\r\n\0", 3), pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // The 0x01 byte and "MSGID:" take 7 characters, so at least one more must follow. The tag
    // matches in either case, and the first such line decides even if its value is only blanks.
    if (line.size() > 7 && line[0] == '\x01' && UpperCase(line.substr(1, 6)) == "MSGID:")
      return Trim(line.substr(7));
    pos = end + 1;
  }
  return {};
}

bool LoadHistorySettings(std::string_view dir, int32_t* expire_days, std::string* problem) {
  *expire_days = kDefaultExpireDays;
  std::string path =
      (dir.empty() ? std::string() : AddBackslash(dir)) + std::string(kHistorySettingsName);
  if (!FileExists(path)) return true;
  TextFile file;
  if (!OpenText(file, path, 'R', kReadDenyNone)) {
    if (problem != nullptr) *problem = "cannot be read";
    return false;
  }
  bool ok = true;
  std::string line;
  while (file.ReadLine(&line)) {
    // Everything from a semicolon on is a comment; without one, find gives npos and the whole line
    // is kept.
    std::string text = Trim(line.substr(0, line.find(';')));
    if (text.empty()) continue;
    size_t eq = text.find('=');
    std::string name = UpperCase(Trim(text.substr(0, eq)));
    std::string value = eq == std::string::npos ? std::string() : Trim(text.substr(eq + 1));
    // At most five digits are accepted, which keeps the number within 32 bits before the range is
    // checked.
    bool digits = !value.empty() && value.size() <= 5 &&
                  value.find_first_not_of("0123456789") == std::string::npos;
    // Anything that is not a plain number becomes 0 and fails the lower bound below.
    int32_t days = digits ? TextToNum(value) : 0;
    if (name == "EXPIREDAYS" && days >= 1 && days <= kMaxExpireDays) {
      *expire_days = days;
    } else {
      ok = false;
      if (problem != nullptr) *problem = "line not understood: " + line.substr(0, 80);
    }
  }
  file.Close();
  return ok;
}

// Reads all records, drops the expired and surplus ones, builds the lookup table, and rewrites the
// file only when that is worth it. opened_ becomes true only at the very end, so after any failure
// Add still remembers keys but queues nothing.
bool DupeHistory::Open(std::string_view dir, int32_t now, int32_t expire_seconds,
                       size_t max_entries) {
  // What the file opened before holds back belongs to that file (Flush
  // empties the batch, written or not).
  Flush();
  // Flush opens path_ on demand, so the old batch has to be out before the path changes.
  path_ = (dir.empty() ? std::string() : AddBackslash(dir)) + std::string(kHistoryFileName);
  path_ = ResolveName(path_);
  opened_ = false;
  torn_ = false;
  dropped_ = 0;
  count_ = 0;
  // An empty table is set up first, so lookups work even if one of the early returns is taken.
  slots_.assign(1024, 0);
  // Closed so that the next Flush opens the new path and checks its length again.
  if (file_.IsOpen()) file_.Close();

  std::vector<Entry> entries;
  bool bad_header = false;
  if (FileExists(path_)) {
    File in;
    if (!OpenFile(in, path_, "R", 1, kReadDenyNone)) return false;
    std::array<uint8_t, hf::kHeaderSize> header{};
    size_t got = in.ReadBytes(header.data(), header.size());
    if (got != header.size() || header != Header()) {
      // Not a history of this layout: nothing in it can be trusted, and
      // it is not ours to overwrite.
      if (got != 0) return false;
      bad_header = true;  // empty: a creation cut short
    } else {
      std::vector<uint8_t> block(kReadBlock);
      int64_t size = in.SizeBytes();
      entries.reserve(static_cast<size_t>(std::max<int64_t>(0, size / hf::kRecordSize)));
      while (true) {
        size_t n = in.ReadBytes(block.data(), block.size());
        size_t whole = n - n % hf::kRecordSize;
        // Since a full block holds whole records only, a remainder means that the file ends inside
        // one.
        if (whole != n) torn_ = true;
        for (size_t at = 0; at < whole; at += hf::kRecordSize) {
          ConstBytes e(block.data() + at, hf::kRecordSize);
          uint64_t hash = 0;
          // Rebuilds the little-endian hash from its highest byte down, the reverse of
          // EncodeEntry.
          for (int i = 7; i >= 0; --i) hash = (hash << 8) | e[hf::kHashOffset + i];
          entries.push_back({hash, GetU32LE(e, hf::kTimeOffset), GetU8(e, hf::kKindOffset)});
        }
        if (n < block.size()) break;
      }
    }
  }

  // Expired and surplus records go; a torn record is not rewritten.
  size_t read = entries.size();
  // Computed in 64 bits so that the subtraction cannot overflow. With now 1000 and an age of 100
  // the limit is 900: a record from 900 stays, one from 899 goes.
  const int64_t oldest = static_cast<int64_t>(now) - expire_seconds;
  std::erase_if(entries, [&](const Entry& e) {
    return static_cast<int64_t>(static_cast<int32_t>(e.time)) < oldest;
  });
  bool over = entries.size() > max_entries;
  if (over) {
    // The records are in arrival order: the first are the oldest.
    entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(max_entries));
  }
  dropped_ = read - entries.size();

  // Doubling keeps the size a power of two, which the mask in the probe loops needs, and leaves at
  // least half the slots free: 511 entries fit in 1024 slots, 512 take 2048.
  size_t capacity = 1024;
  while (capacity < entries.size() * 2 + 2) capacity *= 2;
  slots_.assign(capacity, 0);
  for (const Entry& e : entries) Insert(e.hash);

  // A few expired records are left on disk (they are known no more) until
  // an eighth of the file is expired: a run does not copy the whole file
  // for a handful.
  if (over || dropped_ * 8 >= std::max<size_t>(read, 1) || bad_header || !FileExists(path_)) {
    std::string bytes;
    bytes.reserve(hf::kHeaderSize + entries.size() * hf::kRecordSize);
    auto header = Header();
    bytes.append(reinterpret_cast<const char*>(header.data()), header.size());
    std::array<uint8_t, hf::kRecordSize> rec{};
    for (const Entry& e : entries) {
      rec.fill(0);
      EncodeEntry(rec, e);
      bytes.append(reinterpret_cast<const char*>(rec.data()), rec.size());
    }
    // The temporary file goes into the history's own directory, so that it can be renamed into
    // place.
    std::string temp = DirPart(path_) + std::string(kHistoryTempName);
    if (!ReplaceFileContents(path_, temp, bytes)) return false;
    torn_ = false;
    whole_size_ = static_cast<int64_t>(bytes.size());
  } else {
    // Counts the records read, not those kept, because expired ones are still on disk. A torn tail
    // is left out, so Flush sees a longer file and cuts it.
    whole_size_ = static_cast<int64_t>(hf::kHeaderSize + read * hf::kRecordSize);
  }
  opened_ = true;
  return true;
}

// Adds the hash unless it is present. Growing first, before the table would be more than half
// full, guarantees a free slot, without which the probe loop might not end.
void DupeHistory::Insert(uint64_t hash) {
  if (hash == 0) hash = 1;
  if ((count_ + 1) * 2 > slots_.size()) Grow();
  size_t mask = slots_.size() - 1;
  for (size_t i = Mix(hash) & mask;; i = (i + 1) & mask) {
    if (slots_[i] == hash) return;
    if (slots_[i] == 0) {
      slots_[i] = hash;
      ++count_;
      return;
    }
  }
}

void DupeHistory::Grow() {
  // Every hash is inserted again, because its slot depends on the table size. count_ restarts at 0
  // since Insert counts them anew.
  std::vector<uint64_t> old;
  old.swap(slots_);
  slots_.assign(std::max<size_t>(1024, old.size() * 2), 0);
  count_ = 0;
  for (uint64_t h : old) {
    if (h != 0) Insert(h);
  }
}

bool DupeHistory::Contains(const HistoryKey& key) const {
  uint64_t hash = key.hash == 0 ? 1 : key.hash;
  // Before the first Open or Add there are no slots, and the mask below would wrap around to a
  // huge value.
  if (slots_.empty()) return false;
  size_t mask = slots_.size() - 1;
  for (size_t i = Mix(hash) & mask;; i = (i + 1) & mask) {
    if (slots_[i] == hash) return true;
    if (slots_[i] == 0) return false;
  }
}

DupeHistory::~DupeHistory() { Flush(); }

bool DupeHistory::Add(const HistoryKey& key, int32_t now) {
  if (slots_.empty()) slots_.assign(1024, 0);
  // A key already held counts as success, even if its own record could not be written.
  if (Contains(key)) return true;
  Insert(key.hash);
  if (!opened_ || write_failed_) return false;
  std::array<uint8_t, hf::kRecordSize> rec{};
  EncodeEntry(rec, Entry{key.hash == 0 ? 1 : key.hash, static_cast<uint32_t>(now),
                         static_cast<uint8_t>(key.kind)});
  pending_.insert(pending_.end(), rec.begin(), rec.end());
  // The 64th record brings the queue to 1024 bytes and triggers the write; until then true means
  // queued, not yet on disk.
  return pending_.size() < kHistoryBatch * hf::kRecordSize || Flush();
}

// Empties the queue in every case, so a failed batch is not tried again. The file is opened on the
// first real write, and its length is then brought back to whole_size_.
bool DupeHistory::Flush() {
  if (pending_.empty()) return !write_failed_;
  std::vector<uint8_t> records;
  records.swap(pending_);
  if (!opened_ || write_failed_) return false;
  if (!file_.IsOpen()) {
    if (!OpenFile(file_, path_, "A", 1, kReadWriteDenyNone)) {
      write_failed_ = true;
      return false;
    }
    // A torn record at the end would shift every later one.
    if (file_.SizeBytes() != whole_size_ && (!file_.Seek(whole_size_) || !file_.Truncate())) {
      file_.Close();
      write_failed_ = true;
      return false;
    }
    torn_ = false;
  }
  if (!file_.WriteBytes(records.data(), records.size())) {
    write_failed_ = true;
    return false;
  }
  // Advanced only after a complete write, so it keeps marking the end of the last whole record.
  whole_size_ += static_cast<int64_t>(records.size());
  // The buffer is kept for the next batch.
  records.clear();
  pending_.swap(records);
  return true;
}

}  // namespace zk
