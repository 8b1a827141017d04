/*
 * Carries out the newsgroup requests of downlinks and mails back the results. For each request
 * file RunNewsfix creates a NewsfixRequest and calls Run, which finds the downlink behind the
 * sender, checks the password and hands the body to Line one line at a time. Line changes link
 * bits and the pause flag in the shared tables at once, but only notes listings, instructions and
 * traffic in flags, which Finish turns into answers of their own. One message is reused for all
 * answers, so each must be sent before StartAnswer begins the next.
 */
#include "gateway/robots/newsfix.h"

#include <memory>
#include <string>
#include <vector>

#include "common/bits.h"
#include "common/dates.h"
#include "common/files.h"
#include "common/text.h"
#include "gateway/message/address_conversion.h"
#include "gateway/message/domain_route.h"
#include "gateway/message/gateway_message.h"
#include "gateway/robots/robot_requests.h"
#include "gateway/routing/reply_templates.h"

namespace zk {

namespace {

// Pads the first column so that the results line up: "zk.test" is followed by 33 blanks and the
// separating one.
constexpr int kResultWidth = 40;
constexpr int32_t kSecondsPerDay = 86400;
// Drops the top bit of a group's letter byte before it is used as a bit number, so 0x81 tests bit
// 1 like 0x01.
constexpr uint8_t kLetterMask = 0x7F;

// One request file: its lines carried out, its answers sent.
class NewsfixRequest {
 public:
  // Context and request are held by reference and must outlive this object.
  NewsfixRequest(NewsfixContext& context, const RobotRequest& request)
      : context_(context),
        mail_(context.mail),
        config_(*context.mail.config),
        request_(request),
        message_(std::make_unique<GatewayMessage>()) {}

  // The lines, their results and the refusal.
  void Run();
  // The listings, the instructions and the traffic asked for.
  void Finish();

 private:
  void StartAnswer(std::string_view subject);
  // Appends to the body; a body past the limit is sent at once.
  void AddResult(std::string_view word, std::string_view result);
  void Send() { SendListservReply(mail_, *message_); }
  // The answer of a template, when there is one.
  void SendTemplate(std::string_view name, std::string_view subject,
                    const std::vector<TemplateVariable>& variables = {});
  void Line(const std::string& line);
  std::string GroupLine(std::string name, bool connect);
  void Listing(bool all);
  void Traffic();

  NewsfixContext& context_;
  MailContext& mail_;
  const GatewayConfig& config_;
  const RobotRequest& request_;
  std::unique_ptr<GatewayMessage> message_;

  // Stays 0 for anyone else. Line, Listing and Traffic index the downlink table with it unchecked,
  // which holds because they get there only when authorised_ is set, and that needs a downlink.
  int downlink_ = 0;  // the requester, when it is a downlink
  std::string domain_;
  bool authorised_ = false;
  // Set by Line and acted on in Finish: asking twice for a listing sends one, and it shows the
  // links as they are after the last line.
  bool list_ = false, query_ = false, traffic_ = false, help_ = false, unknown_ = false;
  bool started_ = false;
  // Counts group lines whatever their result; % commands are left out.
  int group_lines_ = 0;
};

// Fills the header the way the request had it, with the requester as from_address, and the answer
// still reaches the requester. Templates also rely on this: %ADDRESSFROM% gives the requester.
// Text not yet sent is lost here.
void NewsfixRequest::StartAnswer(std::string_view subject) {
  GatewayMessage& m = *message_;
  m.Clear();
  m.to_address =
      request_.to.empty() ? config_.newsfix_name + "@" + config_.identity.domains[0] : request_.to;
  m.from_address = request_.from;
  m.to_name = m.to_address;
  m.from_name = m.from_address;
  m.subject = subject;
}

void NewsfixRequest::AddResult(std::string_view word, std::string_view result) {
  message_->body_buffer.Append(PadText(word, kResultWidth) + " " + std::string(result) + "\r");
  // Checked after the line is added, so no line is split and a body may pass the limit by part of
  // a line. After the 32-byte heading, the 182nd line of 55 bytes makes 10042 and the body leaves.
  // Later lines continue in the same message without a new StartAnswer, which relies on the
  // sending to empty the body and keep the header.
  if (message_->body_buffer.size() > kMaxNewsfixAnswer) Send();
}

void NewsfixRequest::SendTemplate(std::string_view name, std::string_view subject,
                                  const std::vector<TemplateVariable>& variables) {
  // Comes before the expansion, which takes variables such as the sender's address from the
  // message.
  StartAnswer(subject);
  std::string text = ReadRobotTemplate(name);
  // A missing template sends nothing.
  if (text.empty()) return;
  SetRobotBody(*message_, ExpandRobotTemplate(config_, *message_, text, variables));
  Send();
}

// Changes the link when it may and returns the text for the result line. Every refusal returns
// before a bit is touched.
std::string NewsfixRequest::GroupLine(std::string name, bool connect) {
  NewsGroupTable& news = *context_.news;
  ++group_lines_;
  int number = FindNewsGroup(news, name);
  if (number == 0) {
    if (!connect) return "Not connected";
    // The last argument makes a missing file count as a match: without a host list, any unknown
    // name is recorded and answered as forwarded.
    if (!FileHasLine(name, kHostGroupsFile, true)) return "Not available (unknown newsgroup)";
    AppendLine(kGroupRequestsFile,
               ShortDate(NowSeconds()) + " " + LogSafe(request_.from) + ", " + LogSafe(name));
    return "Not available (forwarded)";
  }
  NewsGroup& group = news.group(number);
  const DownlinkRecord& d = (*mail_.downlinks)[downlink_];
  bool connected = TestBit(downlink_, group.links);
  if (connect) {
    if (connected) return "Already connected";
    // The letter matters only for a new connection. A group already linked is answered before this
    // test, and it can be disconnected even if its letter is not among the downlink's.
    if (!TestBit(group.record.letter & kLetterMask, d.groups)) return "Not available";
    SetBit(downlink_, group.links, true);
  } else {
    if (!connected) return "Not connected";
    SetBit(downlink_, group.links, false);
  }
  // Reached only after a bit has changed. The flag is never reset here, so connecting and then
  // disconnecting the same group still reports a change.
  if (context_.newsgroups_changed != nullptr) *context_.newsgroups_changed = true;
  return connect ? "Connected" : "Disconnected";
}

void NewsfixRequest::Line(const std::string& raw) {
  std::string word, rest;
  SplitFirstWord(raw, &word, &rest);
  if (word.empty()) return;
  std::string command = UpperCase(word);
  // Stands before the authorisation test because strangers may ask for the instructions; their
  // other lines are dropped without a result.
  if (command == "%HELP") {
    mail_.log('-', "[Afix] %HELP " + LogSafe(rest));
    help_ = true;
    return;
  }
  if (!authorised_) return;
  if (!started_) {
    message_->body_buffer.Append("   --- Processing requests ---\r\r");
    started_ = true;
  }
  if (!word.starts_with("--")) mail_.log('-', "[Afix] " + LogSafe(word) + " " + LogSafe(rest));

  DownlinkRecord& d = (*mail_.downlinks)[downlink_];
  if (command.starts_with("%")) {
    if (command == "%LIST") {
      list_ = true;
    } else if (command == "%QUERY") {
      query_ = true;
    } else if (command == "%TRAFFIC") {
      traffic_ = true;
    } else if (command == "%PASSIVE" || command == "%PAUSE") {
      d.flags |= kPassive;
      // Takes effect at once, but does not count as a group line: when nothing else in the request
      // calls for a result answer, Run clears this text unsent.
      AddResult(command, "Newsgroups paused");
    } else if (command == "%RESUME") {
      d.flags &= static_cast<uint8_t>(~kPassive);
      AddResult(command, "Newsgroups resumed");
    } else {
      // Both flags are needed: unknown_ makes Run send the result lines, help_ adds the
      // instructions.
      unknown_ = true;
      help_ = true;
      AddResult(LogSafe(command), "Unknown command");
    }
    return;
  }
  std::string name = LowerCase(word);
  bool connect = true;
  // The sign is optional and a bare name connects. "-ZK.Test" becomes "zk.test" with connect
  // false; "--" keeps one dash and is dropped below.
  if (name.starts_with("+") || name.starts_with("-")) {
    connect = name[0] == '+';
    name.erase(0, 1);
  }
  // The rule below the header, a signature's "--": no group.
  if (name.empty() || name.starts_with("-")) return;
  AddResult(LogSafe(name), GroupLine(name, connect));
}

void NewsfixRequest::Listing(bool all) {
  std::string title = all ? "Listing of available areas" : "Listing of selected areas";
  const DownlinkRecord& d = (*mail_.downlinks)[downlink_];
  auto begin = [&](bool continued) {
    std::string shown = title + (continued ? " (continued)" : "");
    StartAnswer(shown);
    message_->body_buffer.Append("   ----- " + shown + " -----\r\r");
  };
  std::vector<NewsAreaRecord> areas;
  LoadNewsList(&areas);
  const NewsGroupTable& news = *context_.news;
  begin(false);
  int count = 0;
  // Entry k - 1 of the list file names group k of the table. An inactive group is skipped but
  // keeps its number, and the shorter of the two ends the loop.
  for (size_t k = 1; k <= areas.size() && k <= news.groups.size(); ++k) {
    const NewsGroup& group = news.group(static_cast<int>(k));
    if (group.name_crc == kInactiveNameCrc) continue;
    bool connected = TestBit(downlink_, group.links);
    bool allowed = TestBit(group.record.letter & kLetterMask, d.groups);
    if (!(all ? connected || allowed : connected)) continue;
    message_->body_buffer.Append(std::string(connected ? "+" : " ") + areas[k - 1].name + "\r");
    ++count;
    if (message_->body_buffer.size() > kMaxNewsfixAnswer) {
      Send();
      // The count runs on across the parts, so the last one gives the total of all.
      begin(true);
    }
  }
  message_->body_buffer.Append("\r" + NumToText(count) + " area(s) " +
                               (all ? "available." : "selected.") +
                               (d.passive() ? " (paused)" : "") + "\r");
  Send();
}

void NewsfixRequest::Traffic() {
  TrafficBlock t = LinkTraffic(config_, *mail_.downlinks, downlink_);
  int32_t now = NowSeconds();
  // The day begun counts as a whole one: 3 days and 5 seconds give 4.
  int32_t days = (now - config_.traffic_since) / kSecondsPerDay + 1;
  SendTemplate(kNewsfixTrafficTemplate, "Traffic statistics",
               {{"%TRAFFIC_SITE%", domain_},
                {"%TRAFFIC_SINCE%", ShortDate(config_.traffic_since)},
                {"%TRAFFIC_DAYS%", NumToText(days)},
                {"%TRAFFIC_MOC%", NumToText(t.mail.count_in)},
                {"%TRAFFIC_MIC%", NumToText(t.mail.count_out)},
                {"%TRAFFIC_MOB%", NumToText(t.mail.size_in)},
                {"%TRAFFIC_MIB%", NumToText(t.mail.size_out)},
                {"%TRAFFIC_NOC%", NumToText(t.news.count_in)},
                {"%TRAFFIC_NIC%", NumToText(t.news.count_out)},
                {"%TRAFFIC_NOB%", NumToText(t.news.size_in)},
                {"%TRAFFIC_NIB%", NumToText(t.news.size_out)}});
}

void NewsfixRequest::Run() {
  mail_.log('-', "[Afix] Receipt from " + LogSafe(request_.from));
  std::string user;
  InternetToUser(config_, *mail_.downlinks, request_.from, &user, &domain_);
  std::string site;
  int code = RouteOfDomain(config_, *mail_.downlinks, domain_, &site);
  // Other route codes, such as the host's, leave the requester without a downlink.
  if (code >= 1 && code <= mail_.downlinks->count) downlink_ = code;
  // The password is the subject, compared in upper case; a downlink
  // without one has nothing that could authorise it.
  const std::string& password = downlink_ > 0 ? (*mail_.downlinks)[downlink_].password : "";
  // Only the subject is put in upper case, so a password stored with small letters cannot match.
  authorised_ = !password.empty() && UpperCase(request_.subject) == password;

  StartAnswer("Requests");
  for (const std::string& line : request_.body) Line(line);

  if (authorised_) {
    if (group_lines_ > 0 || unknown_) {
      message_->body_buffer.Append("\r" + NumToText(group_lines_) + " request(s) processed.\r");
      Send();
    }
    // Drops a heading or pause result that was not sent.
    message_->body_buffer.Clear();
    if (group_lines_ == 0 && !list_ && !query_ && !traffic_) help_ = true;
  } else if (!help_) {
    // Reached only without %HELP, so a stranger asking for help is not refused first.
    mail_.log('!', "[Afix] Security failed");
    SendTemplate(kNewsfixRefusedTemplate, "Unauthorized");
    help_ = true;
  }
}

// Runs after all lines are carried out, and sends in this fixed order whatever the order of the
// commands.
void NewsfixRequest::Finish() {
  if (list_) Listing(true);
  if (query_) Listing(false);
  if (help_) SendTemplate(kNewsfixHelpTemplate, "Instructions");
  if (traffic_) Traffic();
}

}  // namespace

bool FileHasLine(std::string_view text, std::string_view file_name, bool missing) {
  TextFile file;
  if (!OpenText(file, file_name, 'R', kReadDenyNone)) return missing;
  std::string wanted = LowerCase(Trim(text));
  std::string line;
  bool found = false;
  while (!found && file.ReadLine(&line)) found = LowerCase(Trim(line)) == wanted;
  file.Close();
  return found;
}

TrafficBlock LinkTraffic(const GatewayConfig& config, const DownlinkTable& downlinks, int link) {
  if (link >= 1 && link <= downlinks.count) return downlinks[link].traffic;
  if (link == kLocalDestination) return config.traffic(kCategoryLocal);
  return TrafficBlock();
}

void RunNewsfix(NewsfixContext& context) {
  MailContext& mail = context.mail;
  const GatewayConfig& config = *mail.config;
  for (const std::string& path : FindFiles(AddBackslash(config.work_dir) + "*.^NF")) {
    RobotRequest request;
    // An unreadable file is left in place and found again by the next run.
    if (!ReadRobotRequest(path, &request)) {
      mail.log('!', "[Afix] Cannot read " + path);
      continue;
    }
    if (Trim(request.from).empty() || IsAutomaticSender(config, request.from)) {
      mail.log('-', "[Afix] Request from an automatic sender, not carried out");
      DeleteFile(path);
      continue;
    }
    NewsfixRequest fix(context, request);
    fix.Run();
    // The changes are made by now, so the file goes before the longer answers are built and the
    // request cannot be carried out a second time. Finish works from the copy in memory.
    DeleteFile(path);
    fix.Finish();
    mail.log('-', "[Afix] Complete");
  }
}

}  // namespace zk
