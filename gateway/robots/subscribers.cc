/*
 * Loads and stores a list's subscribers and the waiting subscriptions as whole vectors; a change
 * means reading, editing the vector and writing it all back. ReadPending leaves out expired and
 * malformed entries, so writing back its result also removes them from the file.
 */
#include "gateway/robots/subscribers.h"

#include <array>
#include <random>

#include "common/file_replace.h"
#include "common/files.h"
#include "common/text.h"

namespace zk {

bool ReadSubscribers(const MailingListRecord& list, std::vector<std::string>* subscribers) {
  subscribers->clear();
  std::string name = SubscriberFileName(list);
  File file;
  OpenResult opened = OpenFile(file, name, "R", kSubscriberSize, kReadDenyNone);
  // Only a missing file counts as an empty list; another failure to open returns false, so the
  // caller does not replace a list it never saw.
  if (!opened) return opened.not_found();
  std::array<uint8_t, kSubscriberSize> record;
  while (file.Read(record.data(), 1) == 1) subscribers->push_back(DecodeSubscriber(record));
  // The loop ends at the end of the file and on a read error alike; only last_error tells a
  // complete list from a partial one.
  bool ok = file.last_error() == 0;
  file.Close();
  return ok;
}

bool IsSubscribed(const std::vector<std::string>& subscribers, std::string_view address) {
  std::string wanted = UpperCase(address);
  for (const std::string& s : subscribers) {
    if (UpperCase(s) == wanted) return true;
  }
  return false;
}

bool WriteSubscribers(const MailingListRecord& list, const std::vector<std::string>& subscribers) {
  std::string bytes;
  bytes.reserve(subscribers.size() * kSubscriberSize);
  for (const std::string& s : subscribers) {
    std::array<uint8_t, kSubscriberSize> record = EncodeSubscriber(s);
    bytes.append(reinterpret_cast<const char*>(record.data()), record.size());
  }
  std::string name = SubscriberFileName(list);
  return ReplaceFileContents(name, name + "$", bytes);
}

std::vector<PendingSubscription> ReadPending(int32_t now) {
  std::vector<PendingSubscription> entries;
  TextFile file;
  if (!OpenText(file, kPendingFileName, 'R', kReadDenyNone)) return entries;
  std::string line;
  while (file.ReadLine(&line)) {
    PendingSubscription p;
    std::string rest, since;
    SplitFirstWord(line, &p.token, &rest);
    SplitFirstWord(rest, &p.list_name, &rest);
    // The address is whatever follows the third word, so it comes last in the line.
    SplitFirstWord(rest, &since, &p.address);
    p.since = TextToNum(since);
    if (p.token.empty() || p.address.empty()) continue;
    // An entry exactly 604800 seconds old is still kept, one second more drops it. A time later
    // than `now` is refused too.
    if (now - p.since > kPendingLifetime || p.since > now) continue;
    entries.push_back(p);
  }
  file.Close();
  return entries;
}

bool WritePending(std::vector<PendingSubscription> entries) {
  // This relies on the entries being oldest first, with new ones appended: of 503, the first 3 go.
  if (entries.size() > kMaxPending) entries.erase(entries.begin(), entries.end() - kMaxPending);
  std::string text;
  for (const PendingSubscription& p : entries)
    text += p.token + " " + p.list_name + " " + NumToText(p.since) + " " + p.address + "\r\n";
  return ReplaceFileContents(kPendingFileName, std::string(kPendingFileName) + "$", text);
}

std::string NewToken() {
  std::random_device random;
  uint32_t high = random();
  uint32_t low = random();
  return HexText(high, 8) + HexText(low, 8);
}

}  // namespace zk
