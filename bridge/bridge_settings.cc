/*
 * Reads the settings text into a list of site lines and picks the transport of a site from it.
 * Load fetches the file and passes its text to Parse, which replaces the whole list or, on a bad
 * line, leaves it empty. For only reads the list, so it gives uux for every site until a Parse has
 * succeeded.
 */
#include "bridge/bridge_settings.h"

#include "bridge/bridge_sites.h"
#include "common/files.h"
#include "common/text.h"

namespace zk {

namespace {

constexpr size_t kMaxSettingsFile = 65536;

// A host name for "rnews -r": it ends up on a command line.
bool IsHostName(std::string_view name) {
  // A leading "-" would make rnews take the name for an option. Colons and brackets are let
  // through below for numeric IPv6 addresses.
  if (name.empty() || name.size() > 255 || name[0] == '-') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '.' || c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool BridgeSettings::Parse(std::string_view text, std::string* error) {
  lines_.clear();
  int number = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    // A last line without a line end still counts.
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(pos, end - pos));
    pos = end + 1;
    ++number;
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::string rest = Trim(line);
    if (rest.empty()) continue;
    // Lines accepted before the bad one are dropped too, so half a file is never in force.
    auto bad = [&](const std::string& why) {
      *error = std::string(kBridgeSettingsFile) + " line " + std::to_string(number) + ": " + why;
      lines_.clear();
      return false;
    };
    SiteTransport entry;
    std::string word, tail;
    SplitFirstWord(rest, &entry.site, &tail);
    if (entry.site != "*" && !IsUucpName(entry.site)) return bad("not a site name");
    rest = tail;
    // Settings may come in any order, and when a key is repeated the last value wins.
    while (true) {
      SplitFirstWord(rest, &word, &tail);
      if (word.empty()) break;
      rest = tail;
      size_t eq = word.find('=');
      std::string key = eq == std::string::npos ? word : word.substr(0, eq);
      // A word without "=" gets an empty value, which no key accepts, so it ends up as an unknown
      // setting.
      std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
      if (key == "mail" && value == "uux") {
        entry.mail = MailTransport::kUux;
      } else if (key == "mail" && value == "sendmail") {
        entry.mail = MailTransport::kSendmail;
      } else if (key == "news" && value == "uux") {
        entry.news = NewsTransport::kUux;
      } else if (key == "news" && value == "rnews") {
        entry.news = NewsTransport::kRnews;
      } else if (key == "server" && IsHostName(value)) {
        entry.server = value;
      } else if (key == "port" && !value.empty() && value.size() <= 5 &&
                 value.find_first_not_of("0123456789") == std::string::npos &&
                 std::stoi(value) > 0 && std::stoi(value) < 65536) {
        // Length and digits are tested before std::stoi runs, so it cannot throw. 70000 passes
        // both tests and fails on the range.
        entry.port = std::stoi(value);
      } else {
        return bad("unknown setting " + word);
      }
    }
    lines_.push_back(entry);
  }
  return true;
}

bool BridgeSettings::Load(std::string* error) {
  lines_.clear();
  File file;
  // Tested before opening, so that a missing file means defaults while one that cannot be opened
  // is an error.
  if (!FileExists(kBridgeSettingsFile)) return true;
  if (!OpenFile(file, kBridgeSettingsFile, "R", 1, kReadDenyNone)) {
    *error = std::string("Cannot open ") + kBridgeSettingsFile;
    return false;
  }
  std::string text(kMaxSettingsFile, '\0');
  // Cut to the bytes really read, or Parse would see the zero bytes that filled the buffer.
  text.resize(file.ReadBytes(text.data(), text.size()));
  return Parse(text, error);
}

SiteTransport BridgeSettings::For(std::string_view site) const {
  const SiteTransport* fallback = nullptr;
  for (const SiteTransport& t : lines_) {
    if (t.site == "*") {
      // The search goes on after a "*" line, since the site's own line may come later. Among
      // several lines that match, the first one counts.
      if (!fallback) fallback = &t;
    } else if (UpperCase(t.site) == UpperCase(site)) {
      SiteTransport own = t;
      return own;
    }
  }
  SiteTransport result = fallback ? *fallback : SiteTransport();
  // The caller gets the name it asked for in place of "*".
  result.site = std::string(site);
  return result;
}

}  // namespace zk
