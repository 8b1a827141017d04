/*
 * Exercises the message record: storing into its fields, emptying it for the next message, and
 * saving and restoring it around routing. The last test runs the sequence for a message with
 * several recipients, which is Save, a rewrite by RouteOne, then Restore, and expects the same
 * record after each round.
 */
#include "gateway/message/gateway_message.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace zk {
namespace {

TEST(GatewayMessageTest, FieldsAreCutToTheirMaximum) {
  auto m = std::make_unique<GatewayMessage>();
  m->subject = std::string(150, 's');
  EXPECT_EQ(m->subject.size(), 100u);
  m->attachments = std::string(200, 'a');
  EXPECT_EQ(m->attachments.size(), 128u);
  // Index 9 is the last of the ten entries, recipient 10.
  m->cc_recipients[9] = std::string(65, 'c');
  EXPECT_EQ(m->cc_recipients[9].size(), 64u);
  m->to_name = std::string(100, 't');
  EXPECT_EQ(m->to_name.size(), 100u);  // exactly the maximum is kept
}

TEST(GatewayMessageTest, ClearEmptiesEverything) {
  auto m = std::make_unique<GatewayMessage>();
  m->to_name = "joe";
  m->from_address = "?@?";
  m->oversized = true;
  m->region_resume = 1234;
  m->region_start = 5;
  m->source_region = true;
  m->header_as_read = "From: x\r";
  m->cc_recipients[0] = "a@b";
  m->header_buffer.Assign("From: x\r");
  m->body_buffer.Assign("body\r");
  m->Clear();
  EXPECT_TRUE(m->to_name.empty());
  EXPECT_TRUE(m->from_address.empty());
  EXPECT_FALSE(m->oversized);
  // Unlike the other fields checked here, this one is not 0, false or blank when empty: 0 would be
  // a real file position, so -1 stands for none.
  EXPECT_EQ(m->region_resume, -1);
  EXPECT_EQ(m->region_start, 0);
  EXPECT_FALSE(m->source_region);
  EXPECT_TRUE(m->header_as_read.empty());
  EXPECT_TRUE(m->cc_recipients[0].empty());
  EXPECT_EQ(m->header_length(), 0);
  EXPECT_EQ(m->body_length(), 0);
  // Clear drops the text but leaves the buffer's limit as it was built.
  EXPECT_EQ(m->body_buffer.limit(), 63999u);
}

// What a router does to the record while it delivers to one recipient: it
// rewrites the FTN fields, completes the header, puts a reply text in front
// of the body and appends a line end.
void RouteOne(GatewayMessage& m, int n) {
  m.to_name = "recipient " + std::to_string(n);
  m.site_text = "site";
  m.generated_reply = true;
  m.header_buffer.Append("Received: by gateway\n");
  InsertText(m.body_buffer, 1, "Your message could not be delivered:\r\r");
  m.body_buffer.Append("\r");
}

TEST(SavedMessageTest, EveryRecipientGetsTheSameMessage) {
  auto m = std::make_unique<GatewayMessage>();
  m->to_name = "UUCP";
  m->from_name = "John Q. Public";
  m->subject = "Hello";
  m->cc_recipients[2] = "c@example.org";
  m->region_resume = 77;
  // A header longer than 8192 bytes must come back whole.
  std::string header;
  while (header.size() < 9000) header += "X-Long: " + std::string(70, 'h') + "\r";
  // Each line has 8 + 70 + 1 = 79 bytes, so the loop stops at 114 lines, 9006 bytes.
  m->header_buffer.Assign(header);
  const std::string body = "Body line 1\rBody line 2\r";
  m->body_buffer.Assign(body);

  SavedMessage saved;
  for (int recipient = 1; recipient <= 3; ++recipient) {
    // Each round saves the record just restored, so a field lost in one round would stay lost in
    // the next.
    saved.Save(*m);
    RouteOne(*m, recipient);
    saved.Restore(*m);
    EXPECT_EQ(m->to_name, "UUCP") << recipient;
    EXPECT_EQ(m->from_name, "John Q. Public") << recipient;
    // RouteOne filled this field, which was empty when saved: Restore has to bring back empty
    // values as well as texts.
    EXPECT_TRUE(m->site_text.empty()) << recipient;
    EXPECT_FALSE(m->generated_reply) << recipient;
    EXPECT_EQ(m->cc_recipients[2], "c@example.org") << recipient;
    EXPECT_EQ(m->region_resume, 77) << recipient;
    EXPECT_EQ(m->header_buffer.view(), header) << recipient;
    EXPECT_EQ(m->body_buffer.view(), body) << recipient;
  }
}

}  // namespace
}  // namespace zk
