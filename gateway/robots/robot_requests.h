// What the two robots share: the requests the mail router saved for them
// in WorkDir, their template texts and the way their answers leave.  Every
// answer goes back through the mail router as a generated reply, so it
// carries "Auto-Submitted: auto-replied" and is never itself answered.
#ifndef ZK_GATEWAY_ROBOTS_ROBOT_REQUESTS_H_
#define ZK_GATEWAY_ROBOTS_ROBOT_REQUESTS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/config.h"
#include "gateway/message/gateway_message.h"
#include "gateway/routing/mail_context.h"

namespace zk {

// Bytes of a robot template that are used.
inline constexpr size_t kMaxRobotTemplate = 60000;

// One request file: the header block up to its rule line, then the body.
struct RobotRequest {
  std::string to;    // the robot's own address
  std::string from;  // the requester
  std::string subject;
  // The request came from the FTN side, whose senders the scans checked.
  bool ftn_origin = false;
  std::vector<std::string> body;  // the lines below the rule, as written
};

// Reads a request file.  Header lines end at the first line whose first
// word begins with "---"; a line's first word in upper case without a
// trailing ":" names the field, the rest after ":" (trimmed) is its value.
// False when the file cannot be opened.
bool ReadRobotRequest(std::string_view path, RobotRequest* request);

// A variable of a robot template besides those of every reply.
struct TemplateVariable {
  std::string_view name;  // upper case, with its "%" signs
  std::string value;
};

// The template file `name` (at most 60000 bytes, CR line ends whatever it
// was written with); empty when it is missing.
std::string ReadRobotTemplate(std::string_view name);

// The template text with the reply variables of the message
// (ExpandTemplate) and then `extra` replaced, each at most 31 times.
std::string ExpandRobotTemplate(const GatewayConfig& config, const GatewayMessage& message,
                                std::string_view text,
                                const std::vector<TemplateVariable>& extra = {});

// The body becomes `text` wrapped for FTN and ended by CR (empty text:
// an empty body).
void SetRobotBody(GatewayMessage& message, std::string_view text);

// The body becomes CR + `line` + CR, the answer of a result without
// template.
void SetFixedLine(GatewayMessage& message, std::string_view line);

// A log text of what a requester sent: control bytes shown as "?".
std::string LogSafe(std::string_view text);

// Sends the prepared body to the requester: the recipient and sender are
// exchanged (the answer comes from the robot's address), routed as a
// generated reply from the FTN side with the message kept, and exchanged
// back; then body and header are emptied.  Nothing is sent for an empty
// body, nor to an automatic sender (IsAutomaticSender).  Returns the
// router's result, true when nothing was sent.
bool SendListservReply(MailContext& context, GatewayMessage& message);

}  // namespace zk

#endif  // ZK_GATEWAY_ROBOTS_ROBOT_REQUESTS_H_
