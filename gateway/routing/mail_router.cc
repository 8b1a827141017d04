#include "gateway/routing/mail_router.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/bits.h"
#include "common/dates.h"
#include "common/fatal.h"
#include "common/files.h"
#include "common/functions.h"
#include "common/jam_base.h"
#include "common/maillists.h"
#include "common/text.h"
#include "gateway/message/address_conversion.h"
#include "gateway/message/charset_conversion.h"
#include "gateway/message/domain_route.h"
#include "gateway/message/fts_dates.h"
#include "gateway/routing/function_actions.h"
#include "gateway/routing/reply_templates.h"
#include "gateway/services/status_screen.h"
#include "gateway/writers/ftn_writer.h"
#include "gateway/writers/jam_writer.h"
#include "gateway/writers/uucp_jobs.h"

namespace zk {

namespace {

// The character between the two addresses of a log description (» in
// code page 437).
constexpr char kArrow = '\xAF';
constexpr size_t kMaxFirstLine = 250;
constexpr int kUnknownDelivery = 1;  // run-time error code

bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// Addresses in a log line are the sender's text: no line end of theirs
// goes into the log.
std::string LogText(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    if (IsControl(c)) c = '?';
  }
  return shown;
}

// Header values come from messages: a line end inside one would start a
// header line of the sender's choosing, a TAB or form feed would split the
// "From " line that rmail reads, an ESC would reach the reader's terminal.
std::string HeaderValue(std::string_view text) {
  std::string value(text);
  for (char& c : value) {
    if (IsControl(c)) c = ' ';
  }
  return value;
}

// The sender's address split as the router uses it.
struct SenderParts {
  std::string user;
  std::string domain;
  std::string name_comment;  // " (Proper Name)" when the user part has a blank
  int code = kNoRouteDestination;
};

SenderParts SplitSender(const GatewayConfig& config, const DownlinkTable& downlinks,
                        std::string_view address) {
  SenderParts s;
  InternetToUser(config, downlinks, address, &s.user, &s.domain);
  // Both go into header lines: the name comment and the "From " line.
  s.user = HeaderValue(s.user);
  s.domain = HeaderValue(s.domain);
  if (s.user.find(' ') != std::string::npos) s.name_comment = " (" + ProperCase(s.user) + ")";
  std::string site;
  s.code = RouteOfDomain(config, downlinks, s.domain, &site);
  return s;
}

bool Qualifies(const GatewayConfig& config, const DownlinkTable& downlinks, const FunctionRecord& f,
               int sender_code) {
  if (config.function_qualification < 2 || (f.qualification & kQualifyAll)) return true;
  if (sender_code == kLocalDestination || sender_code == kFidoDestination)
    return f.qualification & kQualifyLocal;
  if (sender_code == kHostDestination) return f.qualification & kQualifyHost;
  if (sender_code >= 1 && sender_code <= downlinks.count) return TestBit(sender_code, f.downlinks);
  return false;
}

// One RouteMail call.  Holds what the steps share; every step that ends
// the routing returns the result.
class MailRoute {
 public:
  MailRoute(MailContext& context, GatewayMessage& message, Origin origin, bool check_lists,
            int list_number)
      : context_(context),
        config_(*context.config),
        downlinks_(*context.downlinks),
        message_(message),
        origin_(origin),
        check_lists_(check_lists),
        list_number_(list_number) {}

  bool Route();

 private:
  // The "[Post]" line of this message, once.
  void Post(std::string_view action, int64_t size);
  void Post(std::string_view action) { Post(action, size_); }
  // The "!" line of a message that stays with its source; false.
  bool Kept();
  void CleanDescription();
  // True when Internet-side mail came from the gateway's own UUCP link or
  // a downlink: theirs may leave for the Internet.
  bool FromOwnSite(std::string_view source_site) const;
  // An error reply from mailer-daemon with the received body; the message
  // is finished.
  bool Answer(std::string_view action, std::string_view template_name, std::string_view subject);
  // The steps of Route, in order.  A step that returns a value ends the
  // routing with it; std::nullopt lets the routing go on.
  // The log description, the size logged and counted, the source site.
  void Describe();
  // Mail for the trigger of a routed mailing list belongs to the list.
  std::optional<bool> PassToMailingList();
  // The sender and its incoming traffic.
  void CountSender();
  // The first function whose trigger matches, in file order.
  std::optional<bool> ApplyFunctions();
  bool ApplyFunction(FunctionRecord& f, bool* finished);
  // Who may send through the gateway; sets the organization of the sender.
  std::optional<bool> CheckAccess();
  // Where the recipient is, and its outgoing traffic.
  void LocateRecipient();
  // Mail that cannot or must not go anywhere; sets the delivery kind.
  std::optional<bool> RefuseUndeliverable();
  // Mail for the robots waits in WorkDir for them.
  std::optional<bool> HandToRobot();
  Delivery DeliveryKind(int recipient_code) const;
  // The RFC 822 header.
  void BuildHeader(const std::string& organization);
  // The program of a Run function, or the file of a Save function, takes
  // the message.
  bool RunProgram();
  bool SaveByFunction();
  bool Deliver(Delivery delivery, int recipient_code, const std::string& recipient_user);
  // The link address of the sending downlink; empty for any other sender.
  std::string SenderLink() const {
    return sender_.code >= 1 && sender_.code <= downlinks_.count
               ? downlinks_[sender_.code].identity.link_address
               : std::string();
  }

  MailContext& context_;
  GatewayConfig& config_;
  DownlinkTable& downlinks_;
  GatewayMessage& message_;
  Origin origin_;
  bool check_lists_;
  int list_number_;

  std::string description_;
  int64_t size_ = 0;
  int32_t header_length_ = 0;
  // The system an inbound message came from (site_text on entry).
  std::string source_site_;
  SenderParts sender_;
  bool function_matched_ = false;
  std::string organization_;
  std::string recipient_user_;
  std::string recipient_domain_;
  int recipient_code_ = kNoRouteDestination;
  Delivery delivery_ = Delivery::kNone;
  FunctionRecord* run_function_ = nullptr;
  FunctionRecord* save_function_ = nullptr;
  // The action word of a remap or forward function: routing goes on and
  // the line of the delivered message names it.
  std::string_view function_action_;
};

void MailRoute::CleanDescription() {
  if (description_.size() > kMaxDescription) description_.resize(kMaxDescription);
  description_ = LogText(description_);
}

void MailRoute::Post(std::string_view action, int64_t size) {
  CleanDescription();
  context_.post_line(&description_, size < 0 ? kNoSize : static_cast<uint32_t>(size), action);
}

bool MailRoute::Answer(std::string_view action, std::string_view template_name,
                       std::string_view subject) {
  Post(action);
  SendTemplateReply(context_, message_, template_name, subject,
                    {.keep_body = true, .answered_origin = origin_});
  return true;
}

bool MailRoute::ApplyFunction(FunctionRecord& f, bool* finished) {
  *finished = true;
  switch (f.function_type) {
    case kFunctionBounce:
      Post("bounce");
      SendTemplateReply(context_, message_, f.argument, message_.subject.str() + ": bounced",
                        {.keep_body = f.options != 0, .answered_origin = origin_});
      return true;
    case kFunctionReply:
      if (f.options & kOptionMailerDaemon) message_.to_address = MailerDaemonAddress(config_);
      message_.subject =
          (f.options & kOptionEmptySubject) ? std::string() : message_.subject.str() + ": response";
      Post("reply");
      SendTemplateReply(context_, message_, f.argument, message_.subject.str(),
                        {.from_recipient = true,
                         .keep_body = (f.options & kOptionQuoteOrShortHeaders) != 0,
                         .answered_origin = origin_});
      return true;
    case kFunctionRemap:
      description_ += " = " + f.argument;
      function_action_ = "remap";
      message_.to_address = RemapAddress(message_.to_address, f.argument);
      break;
    case kFunctionForward: {
      description_ += std::string(" ") + kArrow + " " + f.argument;
      function_action_ = "forward";
      std::string old_recipient = message_.to_address.str();
      message_.to_address = RemapAddress(old_recipient, f.argument);
      message_.from_address = old_recipient;
      message_.subject = message_.subject.str() + " (Fwd)";
      sender_ = SplitSender(config_, downlinks_, message_.from_address);
      break;
    }
    case kFunctionRun:
      run_function_ = &f;
      break;
    case kFunctionDelayRun:
    case kFunctionDelayFired:
      // The program runs once at the end of the phases; the message waits.
      f.function_type = kFunctionDelayFired;
      Post("delay");
      return false;
    case kFunctionKill:
      Post("killed");
      return true;
    case kFunctionSave:
      save_function_ = &f;
      break;
    default:  // Disable: matched, nothing to do
      break;
  }
  *finished = false;
  return false;
}

bool MailRoute::FromOwnSite(std::string_view source_site) const {
  if (message_.from_host) return false;
  int code = SiteCodeForName(config_, downlinks_, source_site);
  return code == kLocalDestination || (code >= 1 && code <= downlinks_.count);
}

Delivery MailRoute::DeliveryKind(int recipient_code) const {
  if (recipient_code == kHostDestination) return Delivery::kUucp;
  if (recipient_code == kLocalDestination)
    return static_cast<Delivery>(config_.identity.link_format);
  if (recipient_code == kFidoDestination) return Delivery::kNetmail;
  if (recipient_code >= 1 && recipient_code <= downlinks_.count) {
    const DownlinkRecord& d = downlinks_[recipient_code];
    if (d.identity.link_format == kFormatNetmail && d.compression != kCompressNone)
      return Delivery::kPacket;
    return static_cast<Delivery>(d.identity.link_format);
  }
  return Delivery::kNone;
}

void MailRoute::BuildHeader(const std::string& organization) {
  TextBuffer& header = message_.header_buffer;
  const std::string& domain = config_.identity.domains[0];
  std::string now_text = RfcDateNow(config_.time_zone);

  // The UUCP "From " line; the Received: line goes behind a replaced one,
  // else at the end of the header.
  size_t received_at = 0;
  bool replaced = false;
  if (origin_ != Origin::kFtn) {
    std::string_view text = header.view();
    size_t end = text.find_first_of("\r\n");
    if (end == std::string_view::npos) end = text.size();
    std::string first(text.substr(0, std::min(end, kMaxFirstLine)));
    if (UpperCase(first.substr(0, 5)) == "FROM ") {
      size_t line_end = end;
      if (line_end < text.size()) {
        line_end +=
            (text[line_end] == '\r' && line_end + 1 < text.size() && text[line_end + 1] == '\n')
                ? 2
                : 1;
      }
      // A control byte ends the path word like a blank.
      std::string words = HeaderValue(first.substr(5));
      std::string path, rest;
      SplitFirstWord(words, &path, &rest);
      if (sender_.code >= 1 && sender_.code <= downlinks_.count)
        path = downlinks_[sender_.code].identity.uucp_name + "!" + path;
      std::string line = "From " + domain + "!" + path + "  " + now_text + "\n";
      ReplaceText(header, 1, text.substr(0, line_end), line);
      received_at = line.size() + 1;
      replaced = true;
    }
  }
  if (!replaced) {
    std::string user = sender_.user;
    for (char& c : user) {
      if (c == '.') c = '_';
    }
    for (char& c : user) {
      if (c == ' ') c = '.';
    }
    InsertText(header, 1, "From " + sender_.domain + "!" + user + "  " + now_text + "\n");
  }

  if (list_number_ >= 1 && list_number_ <= context_.lists->count) {
    const MailingListRecord& list = context_.lists->lists[list_number_ - 1];
    if (!message_.reply_to.empty() && message_.reply_to.str() != message_.from_address.str()) {
      header.Append("Sender: " + HeaderValue(message_.reply_to) + "\r");
      message_.reply_to.clear();
    }
    if (!list.errors_to.empty()) {
      message_.errors_to = list.errors_to;
      header.Append("Errors-To: " + HeaderValue(list.errors_to) + "\r");
    }
    if (list.hosting()) {
      message_.reply_to = list.moderator.empty() ? list.trigger : list.moderator;
      header.Append("Reply-To: " + HeaderValue(message_.reply_to) + "\r");
    }
  }

  uint32_t serial = AdvanceSerial(config_);
  std::string received = "Received: by " + domain + " (" + std::string(kVersionToken) +
                         ") via UUCP id A" + HexText(serial & 0xFFFF, 4) + "; " + now_text + "\n";
  InsertText(header, replaced ? received_at : header.size() + 1, received);

  if (origin_ == Origin::kFtn) {
    header.Append("From: " + HeaderValue(message_.from_address) + sender_.name_comment + "\n");
    header.Append(
        "Date: " + HeaderValue(RfcDateFromFtn(message_.date, config_.time_zone, NowSeconds())) +
        "\n");
    header.Append("Subject: " + HeaderValue(message_.subject) + "\n");
    header.Append("To: " + HeaderValue(message_.to_address) + "\n");
    // The same message gated elsewhere gets the same id; one without a
    // MSGID gets one of this gateway's.
    InternetIds ids = InternetIdsOf(message_.ftn_ids, IdMapOf(context_.ftn));
    if (ids.message_id.empty())
      ids.message_id =
          "<" + NumToText(NowSeconds(), 10) + LowerCase(HexText(serial, 8)) + "@" + domain + ">";
    header.Append("Message-ID: " + ids.message_id + "\n");
    if (!ids.parent_id.empty()) {
      header.Append("In-Reply-To: " + ids.parent_id + "\n");
      header.Append("References: " + ids.parent_id + "\n");
    }
    if (!organization.empty()) header.Append("Organization: " + HeaderValue(organization) + "\n");
    if (message_.generated_reply) header.Append(std::string(kAutoSubmittedLine) + "\n");
  }
}

bool MailRoute::Deliver(Delivery delivery, int recipient_code, const std::string& recipient_user) {
  // Replies leave by UUCP as plain text; every other delivery takes the
  // attached files along.
  bool carries_files =
      !message_.attachments.empty() && (delivery != Delivery::kUucp || !message_.generated_reply);
  bool delivered = false;
  switch (delivery) {
    case Delivery::kNetmail:
    case Delivery::kPacket: {
      // The FTN fields take over: the FTN address of the destination is
      // the recipient, the Internet addresses become names.
      std::string rfc_recipient = message_.to_address.str();
      message_.to_address = message_.site_text;
      message_.site_text = rfc_recipient;
      message_.to_name = recipient_user;
      message_.from_name = message_.from_address;
      message_.from_address = config_.gateway_address;
      delivered = WriteFtnMessage(context_.ftn, message_,
                                  delivery == Delivery::kNetmail ? -1 : recipient_code, 0, false);
      break;
    }
    case Delivery::kUucp:
      if (origin_ == Origin::kFtn)
        LabelForInternet(message_, CurrentCharsetSettings(), SenderLink(), true);
      delivered = SendMailByUucp(config_, message_);
      break;
    case Delivery::kJam:
      // Into the base that site_text names.
      message_.to_name = recipient_user;
      message_.from_name = message_.from_address;
      delivered = PostToJam(context_.ftn, message_, false);
      break;
    default:
      throw RuntimeError(kUnknownDelivery, "RouteMail");
  }
  if (!delivered) return Kept();
  if (carries_files) message_.attachments_sent = true;
  Post(function_action_);
  return true;
}

bool MailRoute::Kept() {
  context_.log('!', "[Post] Delivery failed, message kept: " + description_);
  return false;
}

void MailRoute::Describe() {
  description_ = message_.from_address.str() + " " + kArrow + " " + message_.to_address.str();
  CleanDescription();
  size_ = message_.body_length();
  header_length_ = message_.header_length();
  if (!message_.attachments.empty()) {
    description_ += " [FA]";
    size_ += AttachmentBytes(message_.attachments);
  }
  // The system an inbound message came from, before the recipient lookup
  // replaces the site.
  source_site_ = message_.site_text.str();
}

std::optional<bool> MailRoute::PassToMailingList() {
  if (!check_lists_) return std::nullopt;
  std::string recipient = LowerCase(message_.to_address);
  for (int i = 0; i < context_.lists->count; ++i) {
    const MailingListRecord& list = context_.lists->lists[i];
    if ((list.list_flags & kListRouted) && list.trigger == recipient) {
      if (!context_.post_to_list) {
        context_.log('!', "[List] Mailing lists not served, message kept for " + list.file_name +
                              ": " + description_);
        return false;
      }
      return context_.post_to_list(message_, i + 1, origin_, description_, size_, false);
    }
  }
  return std::nullopt;
}

void MailRoute::CountSender() {
  sender_ = SplitSender(config_, downlinks_, message_.from_address);
  AddTraffic(&config_, &downlinks_, context_.totals, kTrafficIn, kTrafficMail, sender_.code, 1,
             header_length_, static_cast<int32_t>(size_));
}

std::optional<bool> MailRoute::ApplyFunctions() {
  FunctionTable& functions = *context_.functions;
  for (int i = 0; i < functions.count; ++i) {
    FunctionRecord& f = functions.records[i];
    if (!Qualifies(config_, downlinks_, f, sender_.code)) continue;
    if (!TriggerMatches(message_.to_address, f.trigger)) continue;
    function_matched_ = true;
    bool finished = false;
    bool result = ApplyFunction(f, &finished);
    if (finished) return result;
    break;
  }
  return std::nullopt;
}

std::optional<bool> MailRoute::CheckAccess() {
  if (sender_.code == kLocalDestination || sender_.code == kFidoDestination) {
    organization_ = config_.identity.organization;
  } else if (sender_.code >= 1 && sender_.code <= downlinks_.count) {
    organization_ = downlinks_[sender_.code].identity.organization;
  } else if (sender_.code != kHostDestination) {
    return Answer("no access", kNoAccessTemplate, message_.to_address.str() + ": access denied");
  }
  return std::nullopt;
}

void MailRoute::LocateRecipient() {
  std::string site;
  InternetToUser(config_, downlinks_, message_.to_address, &recipient_user_, &recipient_domain_);
  recipient_code_ = RouteOfDomain(config_, downlinks_, recipient_domain_, &site);
  message_.site_text = site;
  AddTraffic(&config_, &downlinks_, context_.totals, kTrafficOut, kTrafficMail, recipient_code_, 1,
             header_length_, static_cast<int32_t>(size_));
  context_.show_counters();
}

std::optional<bool> MailRoute::RefuseUndeliverable() {
  if (run_function_ != nullptr || save_function_ != nullptr) return std::nullopt;
  if (!function_matched_ && sender_.code == kHostDestination && !message_.from_host &&
      message_.from_address.str() == kNoSenderAddress) {
    if (origin_ == Origin::kQuiet) {
      Post("");
      return true;
    }
    std::string subject = message_.to_address.str() + ": no sender name";
    Post("no sender name");
    message_.from_address =
        "postmaster@" + (source_site_.empty() ? config_.uucp_host_name : source_site_);
    SendTemplateReply(context_, message_, kNoHeaderTemplate, subject,
                      {.keep_body = true, .answered_origin = origin_});
    return true;
  }
  // An open relay otherwise: the From: line is the sender's to choose,
  // so where the message came from decides.  Only what the sysop set up,
  // a remap or forward function or a mailing list, sends mail from the
  // Internet back there.
  if (origin_ != Origin::kFtn && recipient_code_ == kHostDestination && function_action_.empty() &&
      list_number_ == 0 && !FromOwnSite(source_site_)) {
    Post("no relay");
    return true;
  }
  if (!function_matched_ && sender_.code == kHostDestination &&
      recipient_code_ == kHostDestination) {
    if (origin_ == Origin::kQuiet) {
      Post("");
      return true;
    }
    return Answer("no route", kNoRouteTemplate, recipient_domain_ + ": no route");
  }
  if (recipient_code_ == kNoRouteDestination) {
    if (list_number_ != 0) {
      Post(function_action_);
      return true;
    }
    if (sender_.code >= 1 && LowerCase(message_.from_address).starts_with("arcmail@") &&
        message_.body_length() <= 4) {
      Post("delete", 0);
      return true;
    }
    if (recipient_domain_.empty())
      return Answer("no address", kNoAddressTemplate, "error: no address specified");
    return Answer("unknown domain", kNoSiteTemplate,
                  WithoutUnknownSiteMarker(recipient_domain_) + ": unknown site");
  }
  delivery_ = DeliveryKind(recipient_code_);
  // The recipient becomes an argument of the receiving system's rmail.
  if (delivery_ == Delivery::kUucp && !IsPlainRmailAddress(message_.to_address)) {
    context_.log('!',
                 "[Post] Recipient refused, not a plain address: " + LogText(message_.to_address));
    // Only a local sender is told: any other may be forged.
    if (origin_ == Origin::kFtn)
      return Answer("bad address", kNoAddressTemplate, "error: no address specified");
    Post("bad address");
    return true;
  }
  return std::nullopt;
}

std::optional<bool> MailRoute::HandToRobot() {
  if (recipient_code_ != kLocalDestination) return std::nullopt;
  std::string user = LowerCase(recipient_user_);
  std::string_view extension;
  if (!config_.newsfix_name.empty() && user == LowerCase(config_.newsfix_name))
    extension = "^NF";
  else if (!config_.listserv_name.empty() && user == LowerCase(config_.listserv_name))
    extension = "^LS";
  if (extension.empty()) return std::nullopt;
  // A robot never answers a robot: mail that says it is automatic, or
  // comes from a daemon's address, gets no commands carried out.
  if (IsAutomaticMail(message_.header_buffer.view()) ||
      IsAutomaticSender(config_, message_.from_address)) {
    Post("automatic");
    return true;
  }
  if (!SaveRobotRequest(context_, message_, extension, origin_)) {
    context_.log('!', "[Post] Robot mail could not be saved, message kept: " + description_);
    return false;
  }
  Post(function_action_);
  return true;
}

bool MailRoute::RunProgram() {
  if (!RunFunctionProgram(context_, message_, run_function_->options & kOptionQuoteOrShortHeaders,
                          run_function_->options & kOptionMailerDaemon, run_function_->argument,
                          origin_)) {
    return Kept();
  }
  Post("execute");
  return true;
}

bool MailRoute::SaveByFunction() {
  if (!SaveMessage(context_, message_,
                   {.short_header = (save_function_->options & kOptionQuoteOrShortHeaders) != 0,
                    .to_directory = true,
                    .directory = save_function_->argument})) {
    return Kept();
  }
  Post("saved");
  return true;
}

bool MailRoute::Route() {
  Describe();
  // Mail for "null" goes nowhere.
  if (LowerCase(message_.to_address) == "null") {
    Post("");
    return true;
  }
  if (auto done = PassToMailingList()) return *done;
  CountSender();
  if (auto done = ApplyFunctions()) return *done;
  if (auto done = CheckAccess()) return *done;
  LocateRecipient();
  if (auto done = RefuseUndeliverable()) return *done;
  if (auto done = HandToRobot()) return *done;
  BuildHeader(organization_);
  // A program or save that failed keeps the message.
  if (run_function_ != nullptr) return RunProgram();
  if (save_function_ != nullptr) return SaveByFunction();
  return Deliver(delivery_, recipient_code_, recipient_user_);
}

}  // namespace

bool RouteMail(MailContext& context, GatewayMessage& message, Origin origin,
               RouteMailOptions options) {
  // JAM bases the writer holds locked are let go now and then, whatever
  // the messages are for.
  if (context.ftn.jam_pool != nullptr) context.ftn.jam_pool->LetLocksGoWhenDue();
  MailRoute route(context, message, origin, options.check_lists, options.list_number);
  if (!options.keep) return route.Route();
  // Every recipient gets the message exactly as it came, whatever routing
  // and replies did to the record and its buffers.
  SavedMessage saved;
  saved.Save(message);
  bool result = route.Route();
  saved.Restore(message);
  return result;
}

int SiteCodeForName(const GatewayConfig& config, const DownlinkTable& downlinks,
                    std::string_view name) {
  if (name.empty()) return kNoRouteDestination;
  if (name == config.uucp_host_name) return kHostDestination;
  if (name == config.identity.link_address || IsSiteAddress(config, name)) return kLocalDestination;
  for (int i = 1; i <= downlinks.count; ++i) {
    if (downlinks[i].identity.link_address == name) return i;
  }
  return kNoRouteDestination;
}

int32_t AttachmentBytes(std::string_view attachments) {
  int64_t total = 0;
  std::string rest = Trim(attachments);
  while (!rest.empty()) {
    std::string pattern, tail;
    SplitFirstWord(rest, &pattern, &tail);
    for (const std::string& path : FindFiles(pattern, FindKind::kFiles)) total += SizeOfFile(path);
    rest = tail;
  }
  return static_cast<int32_t>(total);
}

namespace {

// 1..12 for a three-letter month name in any case, else 0.
int MonthNumber(std::string_view name) {
  static constexpr std::string_view kMonths = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";
  size_t at = kMonths.find(UpperCase(name));
  return name.size() == 3 && at != std::string_view::npos && at % 3 == 0
             ? static_cast<int>(at / 3) + 1
             : 0;
}

// The fields of "HH:MM[:SS]"; missing ones are 0.
void ClockFields(std::string_view clock, int fields[3]) {
  for (int i = 0; i < 3; ++i) {
    size_t colon = clock.find(':');
    fields[i] = TextToNum(clock.substr(0, colon));
    clock = colon == std::string_view::npos ? std::string_view() : clock.substr(colon + 1);
  }
}

}  // namespace

std::string RfcDateFromFtn(std::string_view date, std::string_view time_zone, int32_t now) {
  std::string text(date);
  if (text.size() < 8) {
    if (text.find(':') == std::string::npos)
      text = RfcDateOf(now, time_zone);
    else
      text = RfcDateOf(now, time_zone).substr(0, 12) + text;
  }
  std::vector<std::string> words;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = text.find_first_not_of(" \t", pos);
    if (start == std::string::npos) break;
    size_t end = text.find_first_of(" \t", start);
    if (end == std::string::npos) end = text.size();
    words.push_back(text.substr(start, end - start));
    pos = end;
  }
  // "07 Mar 99": a two-digit year is written out, as it is read (below
  // 90 in this century); readers must take the short form, writers may
  // not produce it.
  int32_t moment = now;
  for (size_t i = 1; i + 1 < words.size(); ++i) {
    std::string& year = words[i + 1];
    bool month = MonthNumber(words[i]) > 0;
    bool digits = !year.empty() && year.find_first_not_of("0123456789") == std::string::npos;
    if (!month || !digits || words[i - 1].find_first_not_of("0123456789") != std::string::npos)
      continue;
    int y = TextToNum(year);
    if (year.size() == 2) y += y < 90 ? 2000 : 1900;
    year = NumToText(y, 4);
    int clock[3] = {0, 0, 0};
    if (i + 2 < words.size()) ClockFields(words[i + 2], clock);
    moment = DateToSeconds(y, MonthNumber(words[i]), TextToNum(words[i - 1]), clock[0], clock[1],
                           clock[2]);
    break;
  }
  std::string joined;
  for (const std::string& w : words) joined += (joined.empty() ? "" : " ") + w;
  if (!words.empty() && words.back().find(':') != std::string::npos)
    joined += " " + ZoneText(time_zone, moment);
  return Trim(joined);
}

}  // namespace zk
