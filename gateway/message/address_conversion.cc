/*
 * Rewrites addresses between FTN user names, UUCP bang paths and user@domain form, using the
 * configuration and the downlink table read-only. NormalizeAddress is the core: InternetToUser
 * runs it before splitting an address, and AddressFromHeader runs it on each candidate word before
 * looking for an "@". DomainOfFtnAddress works the other way, from an FTN address to a name. No
 * state is kept between calls.
 */
#include "gateway/message/address_conversion.h"

#include <algorithm>
#include <vector>

#include "common/text.h"

namespace zk {

namespace {

// The size test matters because resize() would pad a shorter text with NUL bytes.
std::string Cut(std::string text) {
  if (text.size() > kMaxText) text.resize(kMaxText);
  return text;
}

// Downlinks 1..count, with a damaged count kept inside the table.
int DownlinkCount(const DownlinkTable& downlinks) {
  return std::clamp(downlinks.count, 0, kMaxDownlinks);
}

void ReplaceAll(std::string& text, char from, char to) {
  std::replace(text.begin(), text.end(), from, to);
}

// Runs of blanks give no empty words, so callers may use front() and back() on each result. The
// words are views into `text`, which must outlive them.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(' ', pos);
    if (end == std::string_view::npos) end = text.size();
    if (end > pos) words.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return words;
}

// `word` must not be empty. Each word is judged alone: of "John Q. Public" in quotes the outer two
// are dropped and Q. stays, to be passed over later because it holds no "@".
bool IsDisplayWord(std::string_view word) {
  char first = word.front();
  char last = word.back();
  return first == '"' || first == '(' || first == '[' || last == '"' || last == ')' || last == ']';
}

}  // namespace

std::string WithoutUnknownSiteMarker(std::string_view text) {
  std::string s(text);
  // Look again a little before each removal: the bytes around a marker
  // can form a new one.
  size_t at = s.find(kUnknownSiteMarker);
  while (at != std::string::npos) {
    s.erase(at, kUnknownSiteMarker.size());
    // A new marker must span the gap, so it starts at most size - 1 = 3 bytes before it. Stepping
    // back that far finds it without searching again from the start.
    size_t back = kUnknownSiteMarker.size() - 1;
    at = s.find(kUnknownSiteMarker, at > back ? at - back : 0);
  }
  return s;
}

bool IsSiteAddress(const GatewayConfig& config, std::string_view address) {
  if (address.empty()) return false;
  for (const std::string& site : config.site_addresses) {
    if (site == address) return true;
  }
  return false;
}

std::string DomainOfFtnAddress(const GatewayConfig& config, const DownlinkTable& downlinks,
                               std::string_view address, bool want_domain) {
  std::string result;
  if (IsSiteAddress(config, address))
    result = want_domain ? config.identity.domains[0] : config.identity.uucp_name;
  // An empty result means "not found yet", so a site address whose own name is empty still goes on
  // to the downlinks and then to the pseudo-domain.
  if (result.empty() && !address.empty()) {
    for (int i = 1; i <= DownlinkCount(downlinks); ++i) {
      const LinkIdentity& link = downlinks[i].identity;
      // There is no break: a later match overwrites an earlier one, even with an empty name.
      if (link.link_address == address) result = want_domain ? link.domains[0] : link.uucp_name;
    }
  }
  if (result.empty()) {
    result = "fido%" + std::string(address) + std::string(kUnknownSiteMarker);
    if (result.size() > kMaxFidoDomain) result.resize(kMaxFidoDomain);
  }
  return result;
}

std::string UserToLocalPart(std::string_view user, std::string_view domain) {
  std::string s(user);
  // Dots must go first; otherwise the dots made from blanks would become "_" too. "John Q. Public"
  // passes through "John Q_ Public" to "John.Q_.Public".
  ReplaceAll(s, '.', '_');
  ReplaceAll(s, ' ', '.');
  s = LowerCase(s);
  if (!domain.empty()) s += "@" + std::string(domain);
  return Cut(std::move(s));
}

void InternetToUser(const GatewayConfig& config, const DownlinkTable& downlinks,
                    std::string_view address, std::string* user, std::string* domain) {
  std::string a = NormalizeAddress(config, downlinks, address, false);
  size_t at = a.rfind('@');
  std::string local = at == std::string::npos ? a : a.substr(0, at);
  *domain = at == std::string::npos ? std::string() : a.substr(at + 1);
  // Undoes UserToLocalPart in the same order: "john.q_.public" becomes "john q_ public", then
  // "john q. public". Swapped, the restored dots would turn into blanks.
  ReplaceAll(local, '.', ' ');
  ReplaceAll(local, '_', '.');
  *user = std::move(local);
}

std::string NormalizeAddress(const GatewayConfig& config, const DownlinkTable& downlinks,
                             std::string_view address, bool add_default_domain) {
  std::string a(address);
  // The prefix itself holds a "/", so rfind always finds one here.
  if (a.starts_with("/var/")) a.erase(0, a.rfind('/') + 1);

  if (a.find('!') != std::string::npos) {
    size_t bang = a.rfind('!');
    size_t at = a.find('@');
    if (at != std::string::npos && at < bang) {
      // user@host!more: drop the last hop, then keep what follows the
      // remaining last "!".
      a.erase(bang);
      size_t b = a.rfind('!');
      if (b != std::string::npos) a.erase(0, b + 1);
    } else if (at != std::string::npos) {
      a.erase(at);  // host!user@relay: the relay goes
    }
    // For relay!host!user the last "!" is at 10 and the one before at 5, so the host is characters
    // 6 to 9 and the result is user@host.
    if (a.find('@') == std::string::npos) {
      size_t last = a.rfind('!');
      if (last != std::string::npos) {
        // The host is the path element just before the last "!".
        size_t host_start = 0;
        // With `last` at 0, last - 1 would wrap round and the search would find the same "!"
        // again; "!user" would then give user@user instead of "user@".
        if (last > 0) {
          size_t previous = a.rfind('!', last - 1);
          if (previous != std::string::npos) host_start = previous + 1;
        }
        std::string host = a.substr(host_start, last - host_start);
        a = a.substr(last + 1) + "@" + host;
      }
    }
  }

  size_t at = a.find('@');
  if (at != std::string::npos) {
    std::string domain = LowerCase(std::string_view(a).substr(at + 1));
    // Unused table names are empty and would equal an empty domain, so "user@" skips the lookup.
    if (!domain.empty()) {
      if (domain == config.identity.uucp_name) {
        a = a.substr(0, at + 1) + config.identity.domains[0];
      } else {
        // Remembers the last match and rewrites once after the loop, leaving the local part's case
        // alone.
        const std::string* replacement = nullptr;
        for (int i = 1; i <= DownlinkCount(downlinks); ++i) {
          if (downlinks[i].identity.uucp_name == domain)
            replacement = &downlinks[i].identity.domains[0];
        }
        if (replacement != nullptr) a = a.substr(0, at + 1) + *replacement;
      }
    }
  } else if (add_default_domain) {
    a += "@" + config.identity.domains[0];
  }
  return Cut(std::move(a));
}

std::string AddressFromHeader(const GatewayConfig& config, const DownlinkTable& downlinks,
                              std::string_view value) {
  // Cutting first bounds all later work, and also the fallback that returns the whole value.
  value = value.substr(0, kMaxText);
  std::string kept;
  for (std::string_view word : Words(value)) {
    if (IsDisplayWord(word)) continue;
    if (!kept.empty()) kept += ' ';
    kept.append(word);
  }
  kept = Trim(kept);

  std::string result;
  bool chosen = false;
  for (std::string_view word : Words(kept)) {
    bool bracketed = word.front() == '<';
    std::string w(word);
    // Brackets come off before normalising; otherwise the domain of <joe@mysite> would be compared
    // as "mysite>" and not be resolved.
    if (bracketed) {
      w.erase(0, 1);
      size_t close = w.rfind('>');
      if (close != std::string::npos) w.erase(close);
    }
    w = NormalizeAddress(config, downlinks, w, false);
    // A plain word counts only while nothing is chosen, but a bracketed one replaces any earlier
    // choice.
    if (w.find('@') != std::string::npos && (!chosen || bracketed)) {
      result = std::move(w);
      chosen = true;
    }
  }

  // Each test removes at most one character, in this order: a trailing ">;" goes completely, while
  // ";>" loses only its ">".
  if (!result.empty() && result.back() == ',') result.pop_back();
  if (!result.empty() && result.back() == ';') result.pop_back();
  if (!result.empty() && result.back() == '>') result.pop_back();
  if (!result.empty() && result.front() == '<') result.erase(0, 1);
  size_t paren = result.find('(');
  if (paren != std::string::npos && paren > 0) result.erase(paren);
  result = Trim(result);
  if (result.empty()) return std::string(value);
  return result;
}

std::string SpoolName(std::string_view site) {
  std::string s(site);
  // Dots go before blanks, as in UserToLocalPart: "my.big site" becomes "my_big site", then
  // "my_big.site".
  ReplaceAll(s, '.', '_');
  ReplaceAll(s, ' ', '.');
  ReplaceAll(s, '/', '_');
  ReplaceAll(s, '\\', '_');
  return s;
}

}  // namespace zk
