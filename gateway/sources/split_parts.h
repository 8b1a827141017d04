// Echomail, and netmail in packets for the gateway itself, that the
// sender's tosser split into parts (the FSC-0047 kludge
// "SPLIT: 30 Mar 90 11:12:34 @494/4 123 02/03 +++++++++++") is joined
// before it is gated, so that Usenet gets one article and a mail one mail.  Each part waits in
// the SPLIT directory of the gateway as a packet of its own (the header of
// the packet it came in and the message as it came), named
// <set>.<part>: the set is 16 hexadecimal digits of the sender's system
// and name, the area and the kludge's date, address and serial.  Once
// every part is there the joined message is gated and the parts go.
//
// A set that is not complete kSplitWaitDays after its first part arrived
// is released: a marker <set>.REL is written and its parts are moved into
// the inbound directory as packets, which the packet scan gates one by
// one as they are (each part is a message in its own right), as it does
// for parts arriving after the release and for sets whose joined text
// would be larger than a message can be.  Nothing is lost: a part is
// taken out of its packet only once its copy is whole on disk, and a
// part file is removed only once the joined message reached everything.
#ifndef ZK_GATEWAY_SOURCES_SPLIT_PARTS_H_
#define ZK_GATEWAY_SOURCES_SPLIT_PARTS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zk {

inline constexpr std::string_view kSplitDirName = "SPLIT";
inline constexpr int32_t kSplitWaitDays = 7;
inline constexpr int kMaxSplitParts = 99;

// The kludge of one part: the set's id (date, time, address and serial,
// single blanks), the part's number and the count of parts.
struct SplitMark {
  std::string id;
  int part = 0;
  int total = 0;
};
// False when the text has no SPLIT kludge line, or one that does not read
// as one (1 <= part <= total <= kMaxSplitParts).
bool ReadSplitMark(std::string_view text, SplitMark* mark);

// The part files of one gateway directory.
class SplitStore {
 public:
  // `dir`: the SPLIT directory, made at the first Keep.
  explicit SplitStore(std::string dir) : dir_(std::move(dir)) {}

  static std::string SetName(std::string_view origin, std::string_view from, std::string_view area,
                             std::string_view id);
  // The set was released: its parts are gated alone.
  bool Released(const std::string& set) const;
  // Writes part `part` of `set` whole (through a temporary file); false
  // when that failed.
  bool Keep(const std::string& set, int part, std::string_view bytes);
  // The file of each part 1..total, in order; false when one is missing.
  bool Parts(const std::string& set, int total, std::vector<std::string>* paths) const;
  // Removes the part files of a set that was gated.
  void Remove(const std::string& set, int total);
  // Marks the set released and moves its parts into `inbound` as packets;
  // false when a part could not be moved (it stays and is moved later).
  bool Release(const std::string& set, const std::string& inbound);
  // Releases every set whose oldest part is older than now - wait, and
  // removes release markers older than `marker_age`.  Returns the sets
  // released; `log` gets a line for each.
  int ReleaseExpired(const std::string& inbound, int32_t now, int32_t wait, int32_t marker_age,
                     const std::function<void(char, std::string_view)>& log);

  const std::string& dir() const { return dir_; }

 private:
  std::string PartPath(const std::string& set, int part) const;
  std::string dir_;
};

}  // namespace zk

#endif  // ZK_GATEWAY_SOURCES_SPLIT_PARTS_H_
