#include "gateway/sources/inbound_file.h"

#include <algorithm>

#include "common/files.h"
#include "common/text.h"
#include "gateway/message/address_conversion.h"
#include "gateway/message/text_buffer.h"
#include "gateway/sources/buffered_file.h"

namespace zk {

namespace {

constexpr int32_t kSourceBuffer = 2048;

// The header fields of one message, read line by line.
class HeaderReader {
 public:
  HeaderReader(const GatewayConfig& config, const DownlinkTable& downlinks,
               GatewayMessage& message)
      : config_(config), downlinks_(downlinks), message_(message) {}

  // Stores the line and takes what the gateway needs from it: the words
  // before the first blank are the keyword, the rest is the value.
  void Line(const std::string& raw) {
    std::string line = raw.substr(0, kMaxInboundHeaderLine);
    message_.header_buffer.Append(line + "\r");
    size_t blank = line.find_first_of(" \t");
    std::string keyword = UpperCase(line.substr(0, blank));
    std::string value = blank == std::string::npos ? std::string() : Trim(line.substr(blank));
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      // "From: Name" with the address on the next, indented line.
      if (in_from_) {
        from_text_ += " " + keyword + " " + value;
        SetSender();
      }
      return;
    }
    in_from_ = false;
    if (keyword == "FROM:") {
      in_from_ = true;
      from_text_ = value;
      SetSender();
    } else if (keyword == "SUBJECT:") {
      message_.subject = value;
    } else if (keyword == "DATE:") {
      message_.date = value;
    } else if (keyword == "ERRORS-TO:") {
      message_.errors_to = AddressFromHeader(config_, downlinks_, value);
    } else if (keyword == "REPLY-TO:") {
      message_.reply_to = AddressFromHeader(config_, downlinks_, value);
    }
  }

 private:
  void SetSender() {
    std::string address = AddressFromHeader(config_, downlinks_, from_text_);
    message_.from_address =
        address.find('@') == std::string::npos ? std::string(kNoSenderAddress) : address;
  }

  const GatewayConfig& config_;
  const DownlinkTable& downlinks_;
  GatewayMessage& message_;
  bool in_from_ = false;
  std::string from_text_;
};

// Delivers one part; folds what the router could not finish into
// *undelivered.  False when the part reached nobody and nobody is left
// to try again (no recipient at all).
bool DeliverPart(InboundContext& context, GatewayMessage& message, int part,
                 std::string_view recipients, std::vector<std::string>* undelivered) {
  std::vector<std::string> failed;
  bool routed = context.distribute(message, part, recipients, kOriginInternet, &failed);
  for (const std::string& r : failed) {
    if (std::find(undelivered->begin(), undelivered->end(), r) == undelivered->end())
      undelivered->push_back(r);
  }
  return routed || !failed.empty();
}

// True when a character other than a line end or blank follows the
// position; the position stays.
bool TextFollows(BufferedFile& source) {
  int32_t here = source.position();
  char c = 0;
  bool found = false;
  while (!found && source.ReadRecord(&c)) {
    found = c != '\r' && c != '\n' && c != '\0' && c != ' ' && c != '\t';
  }
  source.SetPosition(here, 0);
  return found;
}

bool TossMail(InboundContext& context, BufferedFile& source, std::string_view site,
              std::string_view recipients, std::vector<std::string>* undelivered) {
  const GatewayConfig& config = *context.config;
  GatewayMessage& message = *context.message;
  message.Clear();
  message.from_address = std::string(kNoSenderAddress);
  message.from_host = site == config.uucp_host_name;
  message.site_text = site;
  HeaderReader header(config, *context.downlinks, message);

  bool in_body = false;
  bool at_end = false;
  bool ok = true;
  uint32_t body_start = 0;
  int part = 0;
  std::string line;
  while (!at_end) {
    message.body_buffer.Clear();
    bool split = false;
    while (!split) {
      // Body lines are read whole, a long one in pieces that fill the part:
      // the text must arrive as it was sent.
      bool read = in_body ? source.ReadLine(&line, kMaxInboundPart - message.body_length(), true)
                          : source.ReadLine(&line);
      if (!read) {
        at_end = true;
        break;
      }
      if (!in_body) {
        if (line.empty()) {
          in_body = true;
          body_start = static_cast<uint32_t>(source.position());
        } else if (message.header_length() < kMaxInboundHeader) {
          header.Line(line);
        }
        continue;
      }
      message.body_buffer.Append(line + "\r");
      if (message.body_length() >= kMaxInboundPart) {
        message.oversized = true;
        message.last_part = false;
        // The part ends here, unless only empty lines follow: they would
        // make a part of nothing but its part line.
        if (TextFollows(source)) {
          split = true;
        } else {
          source.SetPosition(0, 2);
          at_end = true;
          break;
        }
      }
    }
    // A failed read is not the end of the message: nothing of it may pass
    // for the whole.
    if (source.read_error()) return false;
    if (message.oversized && at_end) {
      message.last_part = true;
      message.region_handle = source.handle();
      message.region_start = body_start;
      message.region_end = static_cast<uint32_t>(source.position());
      message.region_resume = -1;
    }
    ++part;
    if (part >= 2) {
      InsertText(message.body_buffer, 1,
                 "[Part " + std::to_string(part) + ", continued from the previous message]\r\r");
    }
    TrimBuffer(message.body_buffer);
    if (!DeliverPart(context, message, part, recipients, undelivered)) ok = false;
  }
  return ok;
}

}  // namespace

bool TossInboundFile(InboundContext& context, std::string_view path, std::string_view site,
                     InboundMode mode, std::string_view recipients,
                     std::vector<std::string>* undelivered) {
  std::vector<std::string> ignored;
  if (undelivered == nullptr) undelivered = &ignored;
  std::string name = UpperCase(path);
  if (mode == InboundMode::kNews) {
    bool bag = name.find(".BAG") != std::string::npos;
    context.log('-', (bag ? "[Scan] Bag file " : "[Scan] News bundle ") + name);
    // News goes to the news router, which this build does not have.
    context.log('!', "[Scan] No news delivery yet, kept: " + std::string(path));
    return false;
  }
  BufferedFile source;
  source.SetCapacity(kSourceBuffer);
  if (!source.Open(path)) return false;
  bool ok = TossMail(context, source, site, Trim(recipients), undelivered);
  source.Close();
  return ok;
}

}  // namespace zk
