/*
 * Converts mailing-list, description and subscriber records between fixed-size byte images and
 * their fields, and loads and saves the two parallel record files. Decode keeps the whole image in
 * raw and Encode lays the fields over a copy of it, so a load and save can preserve bytes that
 * hold no field text. Lists and descriptions are paired only by their index in the table.
 * LoadMailingLists clears both arrays, so it has to run before LoadListDescriptions.
 */
#include "common/maillists.h"

#include <algorithm>
#include <vector>

#include "common/config.h"
#include "common/fatal.h"
#include "common/files.h"
#include "common/record_file.h"

namespace zk {

using record::PutText;

namespace {
// Capacities count characters without the length byte. A field of capacity 64 therefore takes 65
// bytes, which puts reply_to at 65 directly behind trigger at 0.
constexpr size_t kAddressCapacity = 64;
constexpr size_t kNewsgroupCapacity = 60;
constexpr size_t kShortCapacity = 8;
constexpr size_t kDescriptionCapacity = 60;
}  // namespace

MailingListRecord MailingListRecord::Decode(ConstBytes b) {
  MailingListRecord m;
  std::copy_n(b.begin(), kSize, m.raw.begin());
  m.trigger = GetPString(b, kTriggerOffset, kAddressCapacity);
  m.reply_to = GetPString(b, kReplyToOffset, kAddressCapacity);
  m.errors_to = GetPString(b, kErrorsToOffset, kAddressCapacity);
  m.moderator = GetPString(b, kModeratorOffset, kAddressCapacity);
  m.newsgroup = GetPString(b, kNewsgroupOffset, kNewsgroupCapacity);
  m.password = GetPString(b, kPasswordOffset, kShortCapacity);
  m.file_name = GetPString(b, kFileNameOffset, kShortCapacity);
  m.list_flags = GetU16LE(b, kListFlagsOffset);
  return m;
}

std::array<uint8_t, MailingListRecord::kSize> MailingListRecord::Encode() const {
  // A record that was never decoded has an all-zero raw, so its image starts from zeros.
  std::array<uint8_t, kSize> image = raw;
  Bytes b(image);
  PutText(b, kTriggerOffset, kAddressCapacity, trigger);
  PutText(b, kReplyToOffset, kAddressCapacity, reply_to);
  PutText(b, kErrorsToOffset, kAddressCapacity, errors_to);
  PutText(b, kModeratorOffset, kAddressCapacity, moderator);
  PutText(b, kNewsgroupOffset, kNewsgroupCapacity, newsgroup);
  PutText(b, kPasswordOffset, kShortCapacity, password);
  PutText(b, kFileNameOffset, kShortCapacity, file_name);
  PutU16LE(b, kListFlagsOffset, list_flags);
  return image;
}

// Needs at least kSize bytes, since copy_n takes that many without checking the length of b.
ListDescription ListDescription::Decode(ConstBytes b) {
  ListDescription d;
  std::copy_n(b.begin(), kSize, d.raw.begin());
  d.text = GetPString(b, kTextOffset, kDescriptionCapacity);
  return d;
}

std::array<uint8_t, ListDescription::kSize> ListDescription::Encode() const {
  std::array<uint8_t, kSize> image = raw;
  PutText(Bytes(image), kTextOffset, kDescriptionCapacity, text);
  return image;
}

std::string DecodeSubscriber(ConstBytes image) { return GetPString(image, 0, kSubscriberCapacity); }

std::array<uint8_t, kSubscriberSize> EncodeSubscriber(std::string_view address) {
  std::array<uint8_t, kSubscriberSize> image{};
  PutPString(Bytes(image), 0, kSubscriberCapacity, address);
  return image;
}

void LoadMailingLists(MailingListTable* table) {
  table->lists.fill(MailingListRecord());
  table->descriptions.fill(ListDescription());
  table->count = 0;
  // Tells a failed read, which is fatal, from a missing file, which just leaves count at 0.
  bool read_error = false;
  table->count = static_cast<int>(ReadRecordFile<MailingListRecord>(
      kMailListFileName, kMaxMailingLists, table->lists.begin(), &read_error));
  if (read_error) FatalError("Cannot read MAILLIST.ZK");
}

void LoadListDescriptions(MailingListTable* table) {
  table->descriptions.fill(ListDescription());
  // The result is not needed: slots past the end of a short index keep the blank description from
  // the fill.
  ReadRecordFile<ListDescription>(kMailIndexFileName, kMaxMailingLists,
                                  table->descriptions.begin());
}

void SaveMailingLists(const MailingListTable& table) {
  // Keeps the end iterators inside the 50-element arrays: a count of 60 becomes 50, and -1 becomes
  // 0.
  int count = std::clamp(table.count, 0, kMaxMailingLists);
  if (!WriteRecordFile(kMailListFileName, table.lists.begin(), table.lists.begin() + count))
    FatalError("Cannot write MAILLIST.ZK");
  // An index shorter than the list would pair lists with wrong descriptions.
  bool indexed = WriteRecordFile(kMailIndexFileName, table.descriptions.begin(),
                                 table.descriptions.begin() + count);
  // Failing to write the index is not fatal, because the lists are already saved and can be loaded
  // without descriptions.
  if (!indexed && count > 0) DeleteFile(kMailIndexFileName);
}

std::string SubscriberFileName(const MailingListRecord& list) { return list.file_name + ".ML"; }
std::string SubscribeTextName(const MailingListRecord& list) { return list.file_name + ".MLS"; }
std::string UnsubscribeTextName(const MailingListRecord& list) { return list.file_name + ".MLU"; }

// Integer division drops an incomplete last record: 64 bytes give 0, 130 give 2.
int32_t CountSubscribers(const MailingListRecord& list) {
  return SizeOfFile(SubscriberFileName(list)) / static_cast<int32_t>(kSubscriberSize);
}

}  // namespace zk
