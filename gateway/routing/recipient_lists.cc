/*
 * Sends one message to several recipients with one RouteMail call for each. DistributeMail first
 * turns its input into a list of addresses: the subscribers of a numbered list, the To and cc
 * addresses, or blank-separated words. One loop then puts each address into the shared message and
 * routes it. RouteMail is called with keep set, since the same message object serves the next
 * recipient.
 */
#include "gateway/routing/recipient_lists.h"

#include <array>
#include <vector>

#include "common/files.h"
#include "common/maillists.h"
#include "common/text.h"
#include "gateway/message/address_conversion.h"
#include "gateway/routing/mail_router.h"

namespace zk {

namespace {

// True for two digits other than 00 followed by a colon and a blank: "02: Hi" has the prefix, "2:
// Hi" and "00: Hi" do not.
bool HasPartPrefix(std::string_view subject) {
  return subject.size() >= 4 && subject[0] >= '0' && subject[0] <= '9' && subject[1] >= '0' &&
         subject[1] <= '9' && subject.substr(2, 2) == ": " && subject.substr(0, 2) != "00";
}

// The subscribers of a list in file order; false when the file cannot be
// opened.
bool ReadSubscribers(const MailingListRecord& list, std::vector<std::string>* subscribers) {
  File file;
  if (!OpenFile(file, SubscriberFileName(list), "R", kSubscriberSize, kReadDenyNone)) return false;
  std::array<uint8_t, kSubscriberSize> record;
  while (file.Read(record.data(), 1) == 1) subscribers->push_back(DecodeSubscriber(record));
  file.Close();
  return true;
}

}  // namespace

std::string RecipientText(const std::vector<std::string>& recipients) {
  std::string text;
  for (const std::string& r : recipients) text += (text.empty() ? "" : " ") + r;
  return text;
}

std::string PartSubject(std::string_view subject, int part) {
  if (part < 2) return std::string(subject);
  // The old number goes first, so "02: Hi" becomes "03: Hi" for part 3. DistributeMail needs this
  // too: from the second recipient on, the subject may already carry the number.
  if (HasPartPrefix(subject)) subject.remove_prefix(4);
  return NumToText(part, 2) + ": " + std::string(subject);
}

bool DistributeMail(MailContext& context, GatewayMessage& message, int part,
                    std::string_view recipients, RecipientMode mode, Origin origin,
                    std::vector<std::string>* undelivered) {
  const GatewayConfig& config = *context.config;
  std::vector<std::string> targets;
  int list_number = 0;

  if (mode == RecipientMode::kList) {
    std::string_view number = recipients.starts_with("+") ? recipients.substr(1) : recipients;
    list_number = TextToNum(number);
    // Lists count from 1: "+3" and "3" both mean lists[2].
    if (list_number <= 0 || list_number > context.lists->count) return false;
    const MailingListRecord& list = context.lists->lists[list_number - 1];
    context.log('^', "[List] Posted to mailing list " + list.file_name);
    if (ReadSubscribers(list, &targets)) {
      context.log('^', "[List] List has " + NumToText(static_cast<int32_t>(targets.size())) +
                           " recipients");
      // Posters do not get their own post.
      std::string poster = LowerCase(message.reply_to);
      std::erase_if(targets, [&](const std::string& s) { return LowerCase(s) == poster; });
    } else {
      context.log('!', "[List] Error opening, forwarding message to postmaster");
      message.subject = "(fwd) Error, could not open listing! (" + list.file_name + ".ML)";
      targets = {"postmaster@" + config.identity.domains[0]};
      // From here on it is ordinary mail to one address: the loop calls RouteMail with check_lists
      // and without a list number.
      mode = RecipientMode::kWords;
      list_number = 0;
    }
  } else if (mode == RecipientMode::kCc) {
    targets.push_back(message.to_address.str());
    for (const auto& cc : message.cc_recipients) {
      if (cc.empty()) break;
      targets.push_back(cc.str());
    }
  } else {
    // Every word, however long the list (a UUCP job's command line).
    targets = BlankSeparatedWords(recipients);
  }

  bool routed = false;
  for (const std::string& target : targets) {
    if (Trim(target).empty()) continue;  // an unused subscriber record
    message.from_name = message.from_address;
    message.to_address = NormalizeAddress(config, *context.downlinks, target, true);
    std::string recipient = message.to_address.str();
    if (part >= 2) message.subject = PartSubject(message.subject, part);
    bool result =
        mode == RecipientMode::kList
            ? RouteMail(context, message, origin, {.keep = true, .list_number = list_number})
            : RouteMail(context, message, origin, {.keep = true, .check_lists = true});
    // RouteMail has already run at this point, so one success does not stop the later recipients.
    // The result is true once one of them was routed; undelivered names those that were not.
    routed = routed || result;
    if (!result && undelivered != nullptr) undelivered->push_back(recipient);
  }
  return routed;
}

}  // namespace zk
