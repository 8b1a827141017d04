#include "gateway/routing/reply_templates.h"

#include <array>
#include <optional>

#include "common/files.h"
#include "common/text.h"
#include "gateway/message/address_conversion.h"
#include "gateway/message/body_text.h"
#include "gateway/message/fts_dates.h"
#include "gateway/routing/function_actions.h"
#include "gateway/routing/mail_router.h"

namespace zk {

namespace {

constexpr size_t kMarkerCheckLength = 64;
constexpr std::string_view kTrashStatusLine = "Status: circular message trashed\r";

// Replies being routed right now (a reply to a reply is one deeper).
int g_reply_depth = 0;

class ReplyDepth {
 public:
  ReplyDepth() { ++g_reply_depth; }
  ~ReplyDepth() { --g_reply_depth; }
  ReplyDepth(const ReplyDepth&) = delete;
  ReplyDepth& operator=(const ReplyDepth&) = delete;
};

std::string AfterLastAt(std::string_view address) {
  size_t at = address.rfind('@');
  return at == std::string_view::npos ? std::string() : std::string(address.substr(at + 1));
}

// Saves the refused reply where the sysop can look at it.  The reply is
// done either way: it must never be sent, and a caller that kept its
// message for a failed reply would answer it again in every run.
bool TrashReply(MailContext& context, GatewayMessage& message) {
  context.log('!', "[Misc] Circular message sent to trash bin");
  InsertText(message.body_buffer, 1, kTrashStatusLine);
  SaveMessage(context, message,
              {.to_directory = true,
               .directory = AddBackslash(context.config->spool_dir) + std::string(kTrashDirName),
               .extension = "MSG"});
  return true;
}

// The value of a header field up to its first blank, ";" or "(" (the
// rest is parameters and comments), in lower case.
std::string FieldWord(std::string_view value) {
  std::string v = Trim(value);
  return LowerCase(v.substr(0, v.find_first_of(" \t;(")));
}

// Keeps at most `limit` bytes of the body, ending at a line end when one
// is near, and says that the rest is left out.
void CutQuotedBody(TextBuffer& body, size_t limit) {
  if (body.size() <= limit) return;
  size_t end = body.view().rfind('\r', limit - 1);
  body.SetSize(end == std::string_view::npos || end < limit / 2 ? limit : end + 1);
  body.Append("\r[The rest of the message is left out]\r");
}

struct BuiltInTemplate {
  std::string_view name;
  std::string_view text;
};

// One line each, with a blank line before the returned message.
constexpr BuiltInTemplate kBuiltInTemplates[] = {
    {kNoSiteTemplate, "Not delivered: the site %SITETO% of %ADDRESSTO% is unknown here.\r\r"},
    {kNoAddressTemplate, "Not delivered: the message named no recipient address.\r\r"},
    {kNoRouteTemplate,
     "Not delivered: mail from the Internet to %SITETO% is not relayed here.\r\r"},
    {kNoAccessTemplate, "Refused: %ADDRESSFROM% may not send mail through this gateway.\r\r"},
    {kNoHeaderTemplate, "Refused: the message had no sender address (no From: line).\r\r"},
    {kBlockedTemplate, "Refused: mail to %ADDRESSTO% is not accepted here.\r\r"},
    {"NONEWS.MSG", "Refused: your system is not connected to this gateway for news.\r\r"},
    {"POST2MOD.MSG", "Not distributed: only the moderator may post to %ADDRESSTO%.\r\r"},
    {"NFERROR.MSG", "Refused: the subject was not the password of a connected system.\r\r"},
};

}  // namespace

std::optional<std::string> ReadTemplate(std::string_view name, size_t max_bytes) {
  File file;
  if (!OpenFile(file, name, "R", 1, kReadDenyNone)) return std::nullopt;
  std::string raw(max_bytes, '\0');
  raw.resize(file.ReadBytes(raw.data(), raw.size()));
  file.Close();
  std::string text;
  text.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\n' && i > 0 && raw[i - 1] == '\r') continue;
    text += raw[i] == '\n' ? '\r' : raw[i];
  }
  return text;
}

std::string_view BuiltInTemplateText(std::string_view template_name) {
  std::string upper = UpperCase(template_name);
  for (const BuiltInTemplate& t : kBuiltInTemplates) {
    if (upper == t.name) return t.text;
  }
  return {};
}

bool IsAutomaticMail(std::string_view header) {
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = header.size();
    std::string_view line = header.substr(pos, end - pos);
    pos = end + 1;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name = LowerCase(line.substr(0, colon));
    std::string word = FieldWord(line.substr(colon + 1));
    if (name == "auto-submitted" && word != "no") return true;
    if (name == "precedence" && (word == "bulk" || word == "junk" || word == "list")) return true;
    if (name == "list-id") return true;
  }
  return false;
}

std::string MailerDaemonAddress(const GatewayConfig& config) {
  return "mailer-daemon@" + config.identity.domains[0];
}

bool IsAutomaticSender(const GatewayConfig& config, std::string_view address) {
  std::string upper = UpperCase(address.substr(0, kMarkerCheckLength));
  for (std::string_view marker :
       {"MAIL-DAEMON@", "MAILER-DAEMON@", "MAIL-SERVER@", "DAEMON@", "SERVER@"}) {
    if (upper.find(marker) != std::string::npos) return true;
  }
  // An empty robot name would make "@" a marker and every address a robot.
  if (config.newsfix_name.empty()) return false;
  return upper.find(UpperCase(config.newsfix_name) + "@") != std::string::npos;
}

std::string ExpandTemplate(const GatewayConfig& config, const GatewayMessage& message,
                           std::string_view text) {
  struct Variable {
    std::string_view name;
    std::string value;
    int used = 0;
  };
  std::array<Variable, 9> variables = {{
      {"%DOMAIN%", config.identity.domains[0]},
      {"%TO%", message.to_name.str()},
      {"%FROM%", message.from_name.str()},
      {"%DATE%", message.date.str()},
      {"%SUBJECT%", message.subject.str()},
      {"%ADDRESSTO%", message.to_address.str()},
      {"%ADDRESSFROM%", message.from_address.str()},
      {"%SITETO%", AfterLastAt(message.to_address)},
      {"%SITEFROM%", AfterLastAt(message.from_address)},
  }};
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    if (text[pos] == '%') {
      bool replaced = false;
      for (Variable& v : variables) {
        if (v.used >= kMaxReplacements || pos + v.name.size() > text.size()) continue;
        if (UpperCase(text.substr(pos, v.name.size())) != v.name) continue;
        out += v.value;
        pos += v.name.size();
        ++v.used;
        replaced = true;
        break;
      }
      if (replaced) continue;
    }
    out += text[pos++];
  }
  return out;
}

bool SendTemplateReply(MailContext& context, GatewayMessage& message,
                       std::string_view template_name, std::string_view subject,
                       ReplyOptions options) {
  const GatewayConfig& config = *context.config;
  bool answers_reply = message.generated_reply;
  message.generated_reply = true;
  message.oversized = false;
  if (!options.keep_body) message.body_buffer.Clear();

  bool from_internet = options.answered_origin != Origin::kFtn;
  if (from_internet) {
    // One forged message, one answer: not one per recipient or part.
    if (message.answers > 0) {
      context.log('-', "[Misc] Message answered already, no further answer");
      return true;
    }
    ++message.answers;
    CutQuotedBody(message.body_buffer, kMaxQuotedInternetBody);
  }
  ReplyDepth depth;
  if (IsAutomaticSender(config, message.from_address) ||
      IsAutomaticSender(config, message.errors_to) || answers_reply ||
      g_reply_depth > kMaxReplyDepth) {
    return TrashReply(context, message);
  }
  if (IsAutomaticMail(message.header_buffer.view())) {
    context.log('-', "[Misc] Automatic or list mail not answered");
    return true;
  }
  std::string_view answer_to =
      message.errors_to.empty() ? message.from_address.str() : message.errors_to.str();
  if (Trim(answer_to).empty() || answer_to == kNoSenderAddress) {
    context.log('-', "[Misc] Mail without sender not answered");
    return true;
  }
  std::string sender = message.from_address.str();
  if (sender.ends_with(kUnknownSiteMarker)) {
    sender.resize(sender.size() - kUnknownSiteMarker.size());
    message.from_address = sender;
  }

  std::string name =
      template_name.empty() ? std::string(kBlockedTemplate) : std::string(template_name);
  std::optional<std::string> file_text = ReadTemplate(name);
  if (!file_text) {
    file_text = std::string(BuiltInTemplateText(name));
    context.log('-', "[Misc] Template " + name + " not found" +
                         (file_text->empty() ? "" : ", built-in text sent"));
  }
  std::string text = ExpandTemplate(config, message, *file_text);
  if (!text.empty()) {
    // Wrapped in the header buffer, whose room and filler bytes it needs;
    // the header is emptied below anyway.
    TextBuffer& wrap = message.header_buffer;
    wrap.Assign(text.substr(0, kMaxTemplateBytes));
    size_t last = wrap.view().find_last_not_of(std::string_view("\n\x8D", 2));
    bool ends_line = last != std::string_view::npos && wrap.view()[last] == '\r';
    WrapLines(wrap);
    // WrapLines leaves a blank where the final line end was.
    if (ends_line && !wrap.empty())
      wrap.data()[wrap.size() - 1] = '\r';
    else
      wrap.Append("\r");
    std::string body(message.body_buffer.view());
    size_t keep = wrap.size() < kMaxReplyBody ? kMaxReplyBody - wrap.size() : 0;
    if (body.size() > keep) body.resize(keep);
    message.body_buffer.Assign(std::string(wrap.view()) + body);
  }

  std::string recipient = message.to_address.str();
  message.header_buffer.Clear();
  // A new message: the answered one's ids are not its own.
  message.ftn_ids = FtnIds();
  message.subject = subject;
  message.date = FtsDateNow();
  message.to_address = message.errors_to.empty() ? message.from_address : message.errors_to;
  message.from_address = options.from_recipient ? recipient : MailerDaemonAddress(config);
  // A new message: its own replies go to its sender.
  message.errors_to.clear();
  message.reply_to.clear();
  return RouteMail(context, message, Origin::kFtn);
}

}  // namespace zk
