// The subscribers of a hosted list (NAME.ML, 65-byte records) as the
// listserv changes them, and the subscriptions that wait for their
// confirmation (LSPENDNG.TXT).  Both files are rewritten whole through a
// new file that takes the old one's name, so a full disk or a crash never
// leaves half a list.
#ifndef ZK_GATEWAY_ROBOTS_SUBSCRIBERS_H_
#define ZK_GATEWAY_ROBOTS_SUBSCRIBERS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/maillists.h"

namespace zk {

// The subscribers in file order.  A missing file is a list without
// subscribers; false when the file exists but cannot be read (then it
// must not be rewritten from what was read).
bool ReadSubscribers(const MailingListRecord& list, std::vector<std::string>* subscribers);

// True when `address` is among them (compared in upper case).
bool IsSubscribed(const std::vector<std::string>& subscribers, std::string_view address);

// Writes the subscribers as NAME.ML$ and renames it onto NAME.ML.  False
// when that fell short; NAME.ML is then as it was.
bool WriteSubscribers(const MailingListRecord& list, const std::vector<std::string>& subscribers);

// Subscriptions from the Internet side wait here until the address they
// name has answered the token sent to it.
inline constexpr std::string_view kPendingFileName = "LSPENDNG.TXT";
// A token is good for a week.
inline constexpr int32_t kPendingLifetime = 7 * 86400;
// Entries kept at most; the oldest go first.
inline constexpr size_t kMaxPending = 500;

struct PendingSubscription {
  std::string token;      // 16 upper-case hex digits
  std::string list_name;  // the list's FileName
  int32_t since = 0;      // when it was asked for
  std::string address;    // the address to subscribe
};

// The entries of LSPENDNG.TXT that are still good at `now` (a missing
// file has none).
std::vector<PendingSubscription> ReadPending(int32_t now);
// Rewrites LSPENDNG.TXT with at most kMaxPending of the entries (the
// newest); false when that fell short.
bool WritePending(std::vector<PendingSubscription> entries);
// A fresh token from the system's random source.
std::string NewToken();

}  // namespace zk

#endif  // ZK_GATEWAY_ROBOTS_SUBSCRIBERS_H_
