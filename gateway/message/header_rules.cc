#include "gateway/message/header_rules.h"

#include <string>
#include <string_view>

#include "common/text.h"
#include "gateway/message/body_text.h"

namespace zk {

namespace {

// Trim for a whole header line, which may be longer than a text value.
std::string_view TrimLine(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

uint8_t KnownAction(uint8_t action) { return action <= kHeaderText ? action : kHeaderHide; }

// The rule as it stands, or the part before its first "*" as a prefix;
// one pass, as every rule is asked for every header line.
bool RuleMatches(const std::string& rule, std::string_view name) {
  if (rule.empty()) return false;
  for (size_t i = 0; i < rule.size(); ++i) {
    if (rule[i] == '*') return true;
    if (i >= name.size() || name[i] != rule[i]) return false;
  }
  return rule.size() == name.size();
}

uint8_t ActionOf(const GatewayConfig& config, std::string_view name) {
  for (const HeaderRule& rule : config.header_rules) {
    if (RuleMatches(rule.name, name)) return KnownAction(rule.action);
  }
  return KnownAction(config.unknown_header_action);
}

}  // namespace

bool ApplyHeaderRules(TextBuffer& header, bool keep_from, const GatewayConfig& config) {
  const std::string_view text = header.view();
  std::string out;
  out.reserve(text.size() + 64);
  uint8_t carried = KnownAction(config.unknown_header_action);
  bool any_text = false;
  bool full = false;

  size_t pos = 0;
  while (pos < text.size() && !full) {
    size_t end = FindLineEnd(text, pos);
    std::string_view line;
    std::string_view line_end = "\r";
    if (end == std::string_view::npos) {
      line = text.substr(pos);
      pos = text.size();
    } else {
      line = text.substr(pos, end - pos);
      // CR LF is one line end, so that it leaves no empty line behind.
      size_t end_size = text.substr(end, 2) == "\r\n" ? 2 : 1;
      line_end = text.substr(end, end_size);
      pos = end + end_size;
    }

    size_t blank = line.find(' ');
    size_t separator = std::string_view::npos;
    if (blank != std::string_view::npos) {
      size_t tab = line.find('\t');
      separator = tab < blank ? tab : blank;
    }
    std::string_view written_name =
        separator == std::string_view::npos ? std::string_view() : line.substr(0, separator);
    std::string name = UpperCase(written_name.substr(0, kHeaderNameLength));

    uint8_t action;
    bool respace = false;
    if (name.empty() || name[0] == '\b') {
      action = line.starts_with("AREA:") ? kHeaderText : carried;
    } else {
      respace = line.find('\t') != std::string_view::npos ||
                (blank + 1 < line.size() && (line[blank + 1] == ' ' || line[blank + 1] == '\t'));
      action = keep_from && name == "FROM:" ? kHeaderText : ActionOf(config, name);
    }
    carried = action;

    // The line goes straight into out, and out again when it does not fit.
    const size_t before = out.size();
    if (action == kHeaderKill) {
      // removed
    } else if (respace) {
      if (action == kHeaderHide) out += kKludgeByte;
      out.append(written_name);
      out += ' ';
      out.append(TrimLine(line.substr(separator + 1)));
      out += '\r';
    } else {
      if (action == kHeaderHide) out += kKludgeByte;
      out.append(line);
      out.append(line_end);
    }
    if (out.size() > header.limit()) {
      out.resize(before);
      full = true;
      break;
    }
    if (action == kHeaderText) any_text = true;
  }
  header.Assign(out);
  return any_text;
}

}  // namespace zk
