/*
 * Carries out mailing list commands that arrive as request files in the work directory and answers
 * each command by mail. For each file, the subject and then each body line go through one command
 * parser, which dispatches to subscribing, unsubscribing, confirming or the index. A request that
 * did not originate in FTN is not subscribed at once: a token is stored and mailed, and a later
 * request carrying it completes the subscription. One message object is reused for all answers, so
 * each must be started afresh and sent before the next begins.
 */
#include "gateway/robots/listserv.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/dates.h"
#include "common/files.h"
#include "common/maillists.h"
#include "common/record_file.h"
#include "common/text.h"
#include "gateway/message/gateway_message.h"
#include "gateway/robots/robot_requests.h"
#include "gateway/robots/subscribers.h"
#include "gateway/routing/reply_templates.h"

namespace zk {

namespace {

// Only this many characters of a requested name count: ANNOUNCEMENTS looks for a list whose file
// name is ANNOUNCE.
constexpr size_t kListNameMatch = 8;
constexpr int kIndexNameWidth = 9;
constexpr std::string_view kResultsSubject = "Listserv results";

enum class ListCommand { kNone, kSubscribe, kUnsubscribe, kIndex, kConfirm };

// Expects an upper-case word. The two main commands match by prefix, so SUB, SUBSCRIBE and
// UNSUBSCRIBE work, while the other words must match exactly.
ListCommand CommandOf(std::string_view word) {
  if (word.starts_with("UNSUB") || word == "DROP" || word == "LEAVE")
    return ListCommand::kUnsubscribe;
  if (word.starts_with("SUB") || word == "ADD" || word == "JOIN" || word == "GET")
    return ListCommand::kSubscribe;
  if (word == "LIST" || word == "INDEX") return ListCommand::kIndex;
  if (word == "CONFIRM") return ListCommand::kConfirm;
  return ListCommand::kNone;
}

// A subject that answers one of ours: "Re: CONFIRM ..." reads as the
// command it quotes.
std::string WithoutReplyPrefixes(std::string_view subject) {
  // Repeated prefixes are peeled off one by one: "Re: RE: CONFIRM X" becomes "CONFIRM X".
  std::string s = Trim(subject);
  while (UpperCase(std::string_view(s).substr(0, 3)) == "RE:")
    s = Trim(std::string_view(s).substr(3));
  return s;
}

// One request: its commands, each answered at once.
class Listserv {
 public:
  Listserv(MailContext& context, const RobotRequest& request)
      : context_(context),
        config_(*context.config),
        request_(request),
        message_(std::make_unique<GatewayMessage>()) {}

  // ListservCommand: true when the line held a command.
  bool Command(std::string_view line);
  // The answer to a request without any command.
  void NoCommand();

 private:
  // A fresh answer to the requester with `subject`.
  void StartAnswer(std::string_view subject);
  // The result's template when it exists, else the fixed line; sent.
  void Result(std::string_view template_name, std::string_view fixed_line,
              std::vector<TemplateVariable> variables);
  // The list whose FileName the first 8 characters of `name` give (the
  // last that matches), or null.
  const MailingListRecord* FindList(std::string_view name) const;
  // These handlers get their arguments in upper case, as Command converts the whole line before
  // splitting it.
  void Subscribe(const std::string& name, const std::string& password);
  // Adds the requester to `list` (answers, notifies).
  void AddSubscriber(const MailingListRecord& list, const std::string& name);
  // Leaves the subscriber file alone; only the pending entry is written.
  void AskForConfirmation(const MailingListRecord& list, const std::string& name);
  void Confirm(const std::string& token);
  void Unsubscribe(const std::string& name);
  void Index();
  void Notify(const MailingListRecord& list, const std::string& name, bool subscribed);
  void NotStored(const std::string& name);

  MailContext& context_;
  const GatewayConfig& config_;
  // Held by reference, so the request must outlive this object; RunListserv keeps both within one
  // pass of its loop.
  const RobotRequest& request_;
  std::unique_ptr<GatewayMessage> message_;
};

// Fills the addresses as they stood in the request, requester as sender and robot as recipient;
// SendListservReply exchanges them. Clearing first keeps the body and subject of an earlier answer
// out of this one.
void Listserv::StartAnswer(std::string_view subject) {
  GatewayMessage& m = *message_;
  m.Clear();
  m.to_address =
      request_.to.empty() ? config_.listserv_name + "@" + config_.identity.domains[0] : request_.to;
  m.from_address = request_.from;
  m.to_name = m.to_address;
  m.from_name = m.from_address;
  m.subject = subject;
}

// StartAnswer must have run before, because both the template expansion and the sending use the
// addresses and subject in message_. A template that reads as empty counts as absent.
void Listserv::Result(std::string_view template_name, std::string_view fixed_line,
                      std::vector<TemplateVariable> variables) {
  std::string text = ReadRobotTemplate(template_name);
  if (text.empty())
    SetFixedLine(*message_, fixed_line);
  else
    SetRobotBody(*message_, ExpandRobotTemplate(config_, *message_, text, variables));
  SendListservReply(context_, *message_);
}

// `name` must already be upper case, since only the stored file name is converted here. An empty
// name finds nothing, and the pointer returned points into the context's list table.
const MailingListRecord* Listserv::FindList(std::string_view name) const {
  std::string wanted(name.substr(0, kListNameMatch));
  if (wanted.empty()) return nullptr;
  const MailingListRecord* found = nullptr;
  for (int i = 0; i < context_.lists->count; ++i) {
    const MailingListRecord& list = context_.lists->lists[i];
    if (!list.file_name.empty() && UpperCase(list.file_name) == wanted) found = &list;
  }
  return found;
}

bool Listserv::Command(std::string_view line) {
  std::string word, rest, name, password;
  // For "subscribe news secret" this yields the word SUBSCRIBE, the name NEWS and the password
  // SECRET.
  SplitFirstWord(UpperCase(line), &word, &rest);
  SplitFirstWord(rest, &name, &password);
  ListCommand command = CommandOf(word);
  switch (command) {
    case ListCommand::kNone:
      return false;
    case ListCommand::kSubscribe:
      // The password is not logged.
      context_.log('-', "[List] Subscribe " + LogSafe(name));
      Subscribe(name, password);
      break;
    case ListCommand::kUnsubscribe:
      context_.log('-', "[List] Unsubscribe " + LogSafe(name));
      Unsubscribe(name);
      break;
    case ListCommand::kIndex:
      context_.log('-', "[List] Requested index");
      Index();
      break;
    case ListCommand::kConfirm:
      // Nor is the token, which stands for the address until it is used.
      context_.log('-', "[List] Confirmation");
      Confirm(name);
      break;
  }
  return true;
}

// Checks run in a fixed order, and the first that fails sends the only answer: unknown list, wrong
// password, unreadable subscriber file, already subscribed. Because the password comes before the
// subscriber check, "already active" is told only to someone who gave it.
void Listserv::Subscribe(const std::string& name, const std::string& password) {
  StartAnswer(kResultsSubject);
  std::vector<TemplateVariable> variables = {{"%LIST_NAME%", name}};
  const MailingListRecord* list = FindList(name);
  if (list == nullptr) {
    Result(kListUnknownTemplate, "Listing " + name + ": unknown", variables);
    return;
  }
  if (!list->password.empty() && password != list->password) {
    Result(kListBadPasswordTemplate, "Listing " + name + ": invalid or missing password",
           variables);
    return;
  }
  std::vector<std::string> subscribers;
  if (!ReadSubscribers(*list, &subscribers)) {
    NotStored(name);
    return;
  }
  if (IsSubscribed(subscribers, request_.from)) {
    Result(kListAlreadyTemplate, "Listing " + name + ": already active", variables);
    return;
  }
  // An FTN request is entered directly; any other must first prove that the address receives mail
  // by returning the token.
  if (request_.ftn_origin)
    AddSubscriber(*list, name);
  else
    AskForConfirmation(*list, name);
}

// Reached both directly from Subscribe and later through Confirm, so it starts its own answer and
// reads the subscriber file again. The address may have been added between the request and its
// confirmation, and the second check prevents a duplicate entry.
void Listserv::AddSubscriber(const MailingListRecord& list, const std::string& name) {
  StartAnswer(kResultsSubject);
  std::vector<TemplateVariable> variables = {{"%LIST_NAME%", name}};
  std::vector<std::string> subscribers;
  // Going on after a failed read would write back a list without the subscribers that could not be
  // read.
  if (!ReadSubscribers(list, &subscribers)) {
    NotStored(name);
    return;
  }
  if (IsSubscribed(subscribers, request_.from)) {
    Result(kListAlreadyTemplate, "Listing " + name + ": already active", variables);
    return;
  }
  subscribers.push_back(request_.from);
  if (!WriteSubscribers(list, subscribers)) {
    NotStored(name);
    return;
  }
  // The answer has to leave before Notify, which clears the same message object.
  Result(SubscribeTextName(list), "Listing " + name + ": subscribed", variables);
  if (list.list_flags & kListNotifySubscribe) Notify(list, name, true);
}

// Stores the token before mailing it, so the requester is never sent one that could not be saved.
// The password was checked in Subscribe and is not asked for again on confirmation.
void Listserv::AskForConfirmation(const MailingListRecord& list, const std::string& name) {
  int32_t now = NowSeconds();
  std::vector<PendingSubscription> pending = ReadPending(now);
  std::string address = UpperCase(request_.from);
  // A new request replaces an older one for the same address and list.
  std::erase_if(pending, [&](const PendingSubscription& p) {
    // Both parts must match: a request for a second list leaves the first list's token valid.
    return UpperCase(p.address) == address && UpperCase(p.list_name) == UpperCase(list.file_name);
  });
  PendingSubscription entry{NewToken(), list.file_name, now, request_.from};
  pending.push_back(entry);
  if (!WritePending(pending)) {
    NotStored(name);
    return;
  }
  context_.log('-', "[List] Confirmation asked of " + LogSafe(request_.from));
  // The token sits in the subject so that a plain reply is enough: "Re: CONFIRM" plus the token
  // loses its prefix in RunListserv and is parsed as a command.
  StartAnswer("CONFIRM " + entry.token);
  std::string robot = message_->to_address.str();
  Result(kListConfirmTemplate,
         "Listing " + name +
             ": confirmation needed\r\r"
             "Someone asked to subscribe " +
             request_.from +
             " to this listing.\r"
             "To confirm, reply to this message without changing its subject,\r"
             "or send the line\r\rCONFIRM " +
             entry.token + "\r\rto " + robot +
             " within seven days.  Without an answer nothing happens.",
         {{"%LIST_NAME%", name}, {"%LIST_USER%", request_.from}, {"%LIST_TOKEN%", entry.token}});
}

// Accepts a token only from the address it was issued for, ignoring case. A wrong token and a
// wrong sender get the same answer, which does not reveal whether the token exists.
void Listserv::Confirm(const std::string& token) {
  int32_t now = NowSeconds();
  std::vector<PendingSubscription> pending = ReadPending(now);
  std::string address = UpperCase(request_.from);
  auto it = std::find_if(pending.begin(), pending.end(), [&](const PendingSubscription& p) {
    return !token.empty() && UpperCase(p.token) == token && UpperCase(p.address) == address;
  });
  if (it == pending.end()) {
    StartAnswer(kResultsSubject);
    Result(kListBadTokenTemplate, "Confirmation: unknown or expired", {});
    return;
  }
  // Copied because erasing invalidates the iterator, and the entry is still needed. Once the
  // shortened file is written the token is spent, even if a later step fails; the requester must
  // then subscribe anew.
  PendingSubscription entry = *it;
  pending.erase(it);
  // Used once: a token that stays could subscribe again after an
  // unsubscription.
  if (!WritePending(pending)) {
    NotStored(UpperCase(entry.list_name));
    return;
  }
  std::string name = UpperCase(entry.list_name);
  // The list is looked up again, as it may have been removed or renamed since the token was
  // issued.
  const MailingListRecord* list = FindList(name);
  if (list == nullptr) {
    StartAnswer(kResultsSubject);
    Result(kListUnknownTemplate, "Listing " + name + ": unknown", {{"%LIST_NAME%", name}});
    return;
  }
  AddSubscriber(*list, name);
}

// Needs neither password nor confirmation, whatever the origin of the request.
void Listserv::Unsubscribe(const std::string& name) {
  StartAnswer(kResultsSubject);
  std::vector<TemplateVariable> variables = {{"%LIST_NAME%", name}};
  const MailingListRecord* list = FindList(name);
  if (list == nullptr) {
    Result(kListUnknownTemplate, "Listing " + name + ": unknown", variables);
    return;
  }
  std::vector<std::string> subscribers;
  if (!ReadSubscribers(*list, &subscribers)) {
    NotStored(name);
    return;
  }
  if (!IsSubscribed(subscribers, request_.from)) {
    Result(kListNotActiveTemplate, "Listing " + name + ": not active", variables);
    return;
  }
  std::string address = UpperCase(request_.from);
  // Removes every entry that equals the address without regard to case, so duplicates go too.
  std::erase_if(subscribers, [&](const std::string& s) { return UpperCase(s) == address; });
  if (!WriteSubscribers(*list, subscribers)) {
    context_.log('!', "[List] Error updating delete request");
    NotStored(name);
    return;
  }
  Result(UnsubscribeTextName(*list), "Listing " + name + ": unsubscribed", variables);
  if (list->list_flags & kListNotifyUnsubscribe) Notify(*list, name, false);
}

// Common end for failed reads and writes of the subscriber and pending files. It starts its own
// answer, so callers need not have begun one, and anything they had prepared is dropped.
void Listserv::NotStored(const std::string& name) {
  context_.log('!', "[List] Subscriber file of " + LogSafe(name) + " not updated");
  StartAnswer(kResultsSubject);
  Result(kListNotStoredTemplate, "Listing " + name + ": not changed, please try again later",
         {{"%LIST_NAME%", name}});
}

// An existing template replaces the generated index entirely; the list table is not consulted
// then.
void Listserv::Index() {
  StartAnswer("Index of available lists");
  std::string text = ReadRobotTemplate(kListIndexTemplate);
  if (!text.empty()) {
    SetRobotBody(*message_, ExpandRobotTemplate(config_, *message_, text));
  } else {
    // Sized in full beforehand, because the records are read through an iterator, which cannot
    // make the vector grow.
    std::vector<ListDescription> descriptions(kMaxMailingLists);
    size_t described =
        ReadRecordFile<ListDescription>(kMailIndexFileName, kMaxMailingLists, descriptions.begin());
    std::string index = "   ----- Available lists -----\r\r";
    int shown = 0;
    // Description k belongs to list k, so the loop ends with the shorter of the two: a list
    // without a description record is not shown.
    for (size_t k = 0; k < described && static_cast<int>(k) < context_.lists->count; ++k) {
      const MailingListRecord& list = context_.lists->lists[k];
      // Lists with a password are for those who were told of them.
      if (list.file_name.empty() || !list.password.empty()) continue;
      index += PadText(list.file_name, kIndexNameWidth) + ".. " + descriptions[k].text + "\r";
      ++shown;
    }
    index += "\r" + NumToText(shown) + " list(s) available.\r";
    // An index longer than the body buffer is cut at its end, which loses the count line first.
    message_->body_buffer.Assign(index);
  }
  SendListservReply(context_, *message_);
}

// Reuses message_, so the requester's own answer must already be sent. Without a moderator the
// notice goes to the postmaster of the first domain.
void Listserv::Notify(const MailingListRecord& list, const std::string& name, bool subscribed) {
  GatewayMessage& m = *message_;
  m.Clear();
  m.subject = "Listserv notification";
  // Built as a request from the owner, so that the exchange in
  // SendListservReply sends it to the owner from mailer-daemon.
  m.to_address = MailerDaemonAddress(config_);
  m.from_address =
      list.moderator.empty() ? "postmaster@" + config_.identity.domains[0] : list.moderator;
  m.to_name = m.to_address;
  m.from_name = m.from_address;
  // Used in two forms: the fixed line reads "subscribed to" with the list name, while the template
  // variable becomes "Subscribed to listing".
  std::string action = subscribed ? "Subscribed to " : "Unsubscribed from ";
  std::string text = ReadRobotTemplate(kListNotifyTemplate);
  if (text.empty()) {
    SetRobotBody(m, request_.from + " " + LowerCase(action) + name + "\r");
  } else {
    SetRobotBody(m, ExpandRobotTemplate(config_, m, text,
                                        {{"%LIST_NAME%", name},
                                         {"%LIST_USER%", request_.from},
                                         {"%LIST_ACTION%", action + "listing"}}));
  }
  SendListservReply(context_, m);
}

void Listserv::NoCommand() {
  StartAnswer(kResultsSubject);
  Result(kListNoCommandTemplate, "No valid commands found", {});
}

}  // namespace

// Processes each request file once. An unreadable file is logged and left in place, whereas a
// handled or rejected one is deleted.
void RunListserv(MailContext& context) {
  const GatewayConfig& config = *context.config;
  for (const std::string& path : FindFiles(AddBackslash(config.work_dir) + "*.^LS")) {
    RobotRequest request;
    if (!ReadRobotRequest(path, &request)) {
      context.log('!', "[List] Cannot read " + path);
      continue;
    }
    context.log('-', "[List] Received listserv request from " + LogSafe(request.from));
    // Answering automatic senders could start an endless exchange of mail between two programs, so
    // they get no reply at all.
    if (Trim(request.from).empty() || IsAutomaticSender(config, request.from)) {
      context.log('-', "[List] Request from an automatic sender, not carried out");
      DeleteFile(path);
      continue;
    }
    Listserv listserv(context, request);
    bool any = listserv.Command(WithoutReplyPrefixes(request.subject));
    // The call stands before `|| any` so that it runs for every line; the other way round, the
    // first command found would keep the rest from being carried out.
    for (const std::string& line : request.body) any = listserv.Command(line) || any;
    // Deleted only after the commands have run, so a run broken off earlier finds the request
    // again.
    DeleteFile(path);
    if (!any) listserv.NoCommand();
  }
}

}  // namespace zk
