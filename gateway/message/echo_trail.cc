/*
 * Reads the SEEN-BY and PATH lines of an echo message into lists of net/node pairs and writes such
 * lists back as lines. Each pair is packed into one number, the net in the upper 16 bits and the
 * node in the lower, so comparing and sorting work on plain integers. Reading and writing share
 * the short form in which a node without a net belongs to the net before it. Zones and points are
 * dropped on the way in.
 */
#include "gateway/message/echo_trail.h"

#include <algorithm>

#include "gateway/message/ftn_address.h"

namespace zk {

namespace {

constexpr size_t kMaxTrailLine = 79;
// More entries than any real trail holds: a hostile text cannot grow it
// without bound.
constexpr size_t kMaxTrailEntries = 4096;

bool Number(std::string_view text, uint32_t* value) {
  // Five digits at most keep the sum below 100000, so it cannot overflow before the range check.
  if (text.empty() || text.size() > 5) return false;
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  if (v > 0xFFFF) return false;
  *value = v;
  return true;
}

// Adds the entries of one line's list ("250/1 2 251/5", zones and points
// tolerated) to *list.
void ReadList(std::string_view text, std::vector<NetNode>* list) {
  // Carried from token to token: "250/1 2 251/5" gives 250/1, 250/2 and 251/5.
  uint32_t net = 0;
  bool have_net = false;
  size_t pos = 0;
  // The limit counts the whole list, which several lines of a message may share.
  while (pos < text.size() && list->size() < kMaxTrailEntries) {
    size_t start = text.find_first_not_of(" \t", pos);
    if (start == std::string_view::npos) break;
    size_t end = text.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view token = text.substr(start, end - start);
    pos = end;
    // Zone and point are cut off before the slash is sought: "2:250/1.3" becomes "250/1".
    size_t colon = token.find(':');
    if (colon != std::string_view::npos) token = token.substr(colon + 1);
    size_t dot = token.find('.');
    if (dot != std::string_view::npos) token = token.substr(0, dot);
    size_t slash = token.find('/');
    uint32_t node = 0;
    if (slash != std::string_view::npos) {
      if (!Number(token.substr(0, slash), &net)) return;
      have_net = true;
      token = token.substr(slash + 1);
    }
    // A node before any net, or a token that is no number, ends the line; entries read so far
    // stay.
    if (!have_net || !Number(token, &node)) return;
    list->push_back(net << 16 | node);
  }
}

std::string Entry(NetNode e, uint32_t* last_net) {
  uint32_t net = e >> 16, node = e & 0xFFFF;
  if (net == *last_net) return std::to_string(node);
  *last_net = net;
  return std::to_string(net) + "/" + std::to_string(node);
}

std::string FormatLines(std::string_view lead, const std::vector<NetNode>& entries) {
  std::string out, line;
  // No 16-bit net has this value, so the first entry is written with its net.
  uint32_t last_net = 0x10000;
  for (NetNode e : entries) {
    std::string token = Entry(e, &last_net);
    if (!line.empty() && line.size() + 1 + token.size() > kMaxTrailLine) {
      out += line + "\r";
      line.clear();
      // Each line must be readable alone, so the entry that opens a new one is formed again with
      // its net: "2" becomes "250/2".
      last_net = 0x10000;
      token = Entry(e, &last_net);
    }
    // The lead is added only when an entry follows, so an empty list gives no line at all.
    if (line.empty()) line = std::string(lead);
    line += " " + token;
  }
  if (!line.empty()) out += line + "\r";
  return out;
}

}  // namespace

bool NetNodeOf(std::string_view address, NetNode* net_node) {
  FtnAddress a;
  if (!ParseFtnAddress(address, &a)) return false;
  *net_node = static_cast<NetNode>(a.net) << 16 | a.node;
  return true;
}

EchoTrail ReadEchoTrail(std::string_view text) {
  EchoTrail trail;
  trail.present = true;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of(std::string_view("\r\n\0", 3), pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.starts_with("SEEN-BY:")) {
      ReadList(line.substr(8), &trail.seen_by);
    } else if (line.starts_with("\x01PATH:")) {
      // Six bytes: the 0x01 and "PATH:".
      ReadList(line.substr(6), &trail.path);
    }
  }
  return trail;
}

bool TrailHolds(const std::vector<NetNode>& list, NetNode net_node) {
  return std::find(list.begin(), list.end(), net_node) != list.end();
}

std::string FormatSeenBy(std::vector<NetNode> entries) {
  // Sorting orders by net and then node, which groups each net for the short form and brings
  // duplicates together for unique.
  std::sort(entries.begin(), entries.end());
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
  return FormatLines("SEEN-BY:", entries);
}

// Unlike SEEN-BY, order and repeats are kept, since the sequence itself is the information.
std::string FormatPath(const std::vector<NetNode>& entries) {
  return FormatLines("\x01PATH:", entries);
}

}  // namespace zk
