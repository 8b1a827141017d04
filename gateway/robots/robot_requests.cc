/*
 * Reads a saved request back into its fields, builds the text of an answer and mails it. The
 * answer travels in the message's body_buffer: SetRobotBody or SetFixedLine fills it, and
 * SendListservReply routes it and then empties it, so the body has to be set again before another
 * send. Template text comes from ReadRobotTemplate and passes through ExpandRobotTemplate before
 * it becomes a body.
 */
#include "gateway/robots/robot_requests.h"

#include <utility>

#include "common/files.h"
#include "common/text.h"
#include "gateway/message/body_text.h"
#include "gateway/message/fts_dates.h"
#include "gateway/routing/function_actions.h"
#include "gateway/routing/mail_router.h"
#include "gateway/routing/reply_templates.h"

namespace zk {

namespace {

constexpr int kMaxExtraReplacements = 31;

}  // namespace

bool ReadRobotRequest(std::string_view path, RobotRequest* request) {
  *request = RobotRequest();
  TextFile file;
  if (!OpenText(file, path, 'R', kReadDenyNone)) return false;
  std::string line;
  bool in_header = true;
  while (file.ReadLine(&line)) {
    if (!in_header) {
      request->body.push_back(line);
      continue;
    }
    std::string word, rest;
    SplitFirstWord(line, &word, &rest);
    if (word.starts_with("---")) {
      in_header = false;
      continue;
    }
    // "From    : x" and "From: x" alike.
    std::string name = UpperCase(word);
    // "From    : x" splits into "From" and ": x", "From: x" into "From:" and "x"; this line and
    // the next bring both to FROM and "x".
    if (name.ends_with(":")) name.pop_back();
    if (rest.starts_with(":")) rest = Trim(std::string_view(rest).substr(1));
    // Other fields, such as Date, are skipped, and a repeated field overwrites the earlier value.
    // Without an origin line ftn_origin stays false.
    if (name == "FROM")
      request->from = rest;
    else if (name == "TO")
      request->to = rest;
    else if (name == "SUBJECT")
      request->subject = rest;
    else if (name == UpperCase(Trim(kRobotOriginField)))
      request->ftn_origin = rest == kRobotOriginFtn;
  }
  file.Close();
  return true;
}

std::string ReadRobotTemplate(std::string_view name) {
  return ReadTemplate(name, kMaxRobotTemplate).value_or(std::string());
}

std::string ExpandRobotTemplate(const GatewayConfig& config, const GatewayMessage& message,
                                std::string_view text, const std::vector<TemplateVariable>& extra) {
  std::string expanded = ExpandTemplate(config, message, text);
  if (extra.empty()) return expanded;
  std::vector<int> used(extra.size(), 0);
  std::string out;
  out.reserve(expanded.size());
  size_t pos = 0;
  while (pos < expanded.size()) {
    bool replaced = false;
    if (expanded[pos] == '%') {
      for (size_t i = 0; i < extra.size(); ++i) {
        const TemplateVariable& v = extra[i];
        // A variable that has used up its 31 replacements stays in the text as written.
        if (used[i] >= kMaxExtraReplacements || pos + v.name.size() > expanded.size()) continue;
        if (UpperCase(std::string_view(expanded).substr(pos, v.name.size())) != v.name) continue;
        // The value goes straight to `out` and is not scanned again, so a "%" name inside it stays
        // literal and cannot cause a loop.
        out += v.value;
        pos += v.name.size();
        ++used[i];
        replaced = true;
        break;
      }
    }
    if (!replaced) out += expanded[pos++];
  }
  return out;
}

void SetRobotBody(GatewayMessage& message, std::string_view text) {
  TextBuffer& body = message.body_buffer;
  body.Assign(text);
  if (body.empty()) return;
  // Looked up before WrapLines changes the buffer; LF and 0x8D bytes after the last CR do not hide
  // it.
  size_t last = body.view().find_last_not_of(std::string_view("\n\x8D", 2));
  bool ends_line = last != std::string_view::npos && body.view()[last] == '\r';
  WrapLines(body);
  // WrapLines leaves a blank where the final line end was.
  if (ends_line && !body.empty())
    body.data()[body.size() - 1] = '\r';
  else if (!body.Append("\r"))
    body.data()[body.size() - 1] = '\r';
}

void SetFixedLine(GatewayMessage& message, std::string_view line) {
  message.body_buffer.Assign("\r" + std::string(line) + "\r");
}

std::string LogSafe(std::string_view text) {
  std::string shown(text.substr(0, 200));
  for (char& c : shown) {
    // The cast keeps bytes from 0x80 up, which are negative where char is signed, from being taken
    // for control bytes.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return shown;
}

bool SendListservReply(MailContext& context, GatewayMessage& message) {
  bool sent = true;
  if (!message.body_buffer.empty()) {
    if (IsAutomaticSender(*context.config, message.from_address)) {
      context.log('-', "[List] No answer to the automatic sender " + LogSafe(message.from_address));
    } else {
      std::swap(message.to_address, message.from_address);
      message.header_buffer.Clear();
      message.errors_to.clear();
      message.reply_to.clear();
      message.date = FtsDateNow();
      // A generated reply: marked Auto-Submitted, and an answer to it is
      // trashed instead of sent.
      message.generated_reply = true;
      sent = RouteMail(context, message, Origin::kFtn, {.keep = true});
      // The caller gets its two addresses back, but the new date, the generated_reply mark and the
      // emptied errors_to and reply_to remain.
      std::swap(message.to_address, message.from_address);
    }
  }
  message.body_buffer.Clear();
  message.header_buffer.Clear();
  return sent;
}

}  // namespace zk
