#include "gateway/message/gateway_message.h"

namespace zk {

void GatewayMessage::Clear() {
  // Copied from an empty record, not moved: the fields keep their storage
  // for the next message.
  static const MessageFields kEmpty;
  static_cast<MessageFields&>(*this) = kEmpty;
  header_buffer.Clear();
  body_buffer.Clear();
  answers = 0;
  attachments_sent = false;
}

void SavedMessage::Save(const GatewayMessage& message) {
  fields_ = message;
  header_.assign(message.header_buffer.view());
  body_.assign(message.body_buffer.view());
}

void SavedMessage::Restore(GatewayMessage& message) const {
  static_cast<MessageFields&>(message) = fields_;
  message.header_buffer.Assign(header_);
  message.body_buffer.Assign(body_);
}

}  // namespace zk
