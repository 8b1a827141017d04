// The mailing-list files, all in the current directory:
//   MAILLIST.ZK   at most 50 MailingListRecord, 341 bytes each
//   MAILIDX.ZK    one ListDescription (string[60], 61 bytes) per list, in
//                 the same order; lists beyond its end have none
//   NAME.ML       subscriber addresses of a hosted list (string[64], 65
//                 bytes each) in subscription order; NAME is the FileName
//   NAME.MLS/.MLU optional texts sent on subscribing / unsubscribing
#ifndef ZK_COMMON_MAILLISTS_H_
#define ZK_COMMON_MAILLISTS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/coding.h"

namespace zk {

inline constexpr std::string_view kMailListFileName = "MAILLIST.ZK";
inline constexpr std::string_view kMailIndexFileName = "MAILIDX.ZK";
inline constexpr int kMaxMailingLists = 50;

// ListFlags bits.
inline constexpr uint16_t kListHosting = 1;    // clear: Capture
inline constexpr uint16_t kListRouted = 2;     // the router hands mail for Trigger to the list
inline constexpr uint16_t kListReserved4 = 4;  // written by the setup program, tested nowhere
inline constexpr uint16_t kListNotifySubscribe = 8;
inline constexpr uint16_t kListNotifyUnsubscribe = 16;

struct MailingListRecord {
  static constexpr size_t kTriggerOffset = 0;      // string[64]
  static constexpr size_t kReplyToOffset = 65;     // string[64]
  static constexpr size_t kErrorsToOffset = 130;   // string[64]
  static constexpr size_t kModeratorOffset = 195;  // string[64]
  static constexpr size_t kNewsgroupOffset = 260;  // string[60]
  static constexpr size_t kPasswordOffset = 321;   // string[8]
  static constexpr size_t kFileNameOffset = 330;   // string[8]
  static constexpr size_t kListFlagsOffset = 339;  // word (bits)
  static constexpr size_t kSize = 341;

  std::string trigger;   // the list's address
  std::string reply_to;  // Hosting: header address; Capture: replies go here
  std::string errors_to;
  std::string moderator;
  std::string newsgroup;  // also posted into this group; empty for none
  std::string password;   // needed for subscribing when not empty
  std::string file_name;  // short name in listserv commands, base name of the files
  uint16_t list_flags = 0;

  std::array<uint8_t, kSize> raw{};  // the image as read

  bool hosting() const { return list_flags & kListHosting; }

  // REQUIRES: image.size() >= kSize.
  static MailingListRecord Decode(ConstBytes image);
  std::array<uint8_t, kSize> Encode() const;
};
static_assert(MailingListRecord::kNewsgroupOffset == MailingListRecord::kModeratorOffset + 65);
static_assert(MailingListRecord::kPasswordOffset == MailingListRecord::kNewsgroupOffset + 61);
static_assert(MailingListRecord::kListFlagsOffset == MailingListRecord::kFileNameOffset + 9);
static_assert(MailingListRecord::kSize == MailingListRecord::kListFlagsOffset + 2);

// One record of MAILIDX.ZK.
struct ListDescription {
  static constexpr size_t kTextOffset = 0;  // string[60]
  static constexpr size_t kSize = 61;

  std::string text;
  std::array<uint8_t, kSize> raw{};

  static ListDescription Decode(ConstBytes image);
  std::array<uint8_t, kSize> Encode() const;
};

// One record of a subscriber file: a string[64] address.  Addresses are
// compared in upper case.
inline constexpr size_t kSubscriberSize = 65;
inline constexpr size_t kSubscriberCapacity = 64;
std::string DecodeSubscriber(ConstBytes image);
std::array<uint8_t, kSubscriberSize> EncodeSubscriber(std::string_view address);

struct MailingListTable {
  std::array<MailingListRecord, kMaxMailingLists> lists;  // [0] = list 1
  int count = 0;
  // descriptions[k] describes lists[k]; filled by LoadListDescriptions.
  std::array<ListDescription, kMaxMailingLists> descriptions;
};

// Empties the table (descriptions too) and loads at most 50 records of
// MAILLIST.ZK.  A missing file gives no lists.
void LoadMailingLists(MailingListTable* table);

// Loads MAILIDX.ZK into the descriptions (at most 50; the rest empty).  A
// missing file leaves every description empty.
void LoadListDescriptions(MailingListTable* table);

// Writes the count lists to MAILLIST.ZK (FatalError("Cannot write
// MAILLIST.ZK") when it cannot be created or written), then their count
// descriptions to MAILIDX.ZK; MAILIDX.ZK is deleted when fewer were written,
// so a description never describes the wrong list.
void SaveMailingLists(const MailingListTable& table);

// "NAME.ML" and the response texts of a list.
std::string SubscriberFileName(const MailingListRecord& list);
std::string SubscribeTextName(const MailingListRecord& list);    // NAME.MLS
std::string UnsubscribeTextName(const MailingListRecord& list);  // NAME.MLU

// Size of the list's subscriber file divided by 65 (0 when missing).
int32_t CountSubscribers(const MailingListRecord& list);

}  // namespace zk

#endif  // ZK_COMMON_MAILLISTS_H_
