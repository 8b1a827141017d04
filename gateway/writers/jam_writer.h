// Posting into JAM message bases: mail for a link whose message format is
// JAM and news for a newsgroup stored locally become new messages of the
// base named by the message's site_text.  The base comes from the writer's
// pool, which keeps the bases open and locked between postings (giving
// every lock up now and then, see JamBasePool::Acquire), so articles for
// many groups open and lock each base once.
#ifndef ZK_GATEWAY_WRITERS_JAM_WRITER_H_
#define ZK_GATEWAY_WRITERS_JAM_WRITER_H_

#include <cstddef>
#include <cstdint>

#include "gateway/message/gateway_message.h"
#include "gateway/writers/ftn_writer.h"

namespace zk {

// The subfields of one message take at most this many bytes.
inline constexpr size_t kJamSubfieldLimit = 3000;
// Visible header lines go in front of the body only while it stays below.
inline constexpr size_t kJamHeaderTextLimit = 63000;

// Posts the message into the JAM base at site_text (created when its files
// do not exist): sender and recipient from from_name and to_name (the
// reply address, when there is one, as the sender), hidden header lines as
// FTSKLUDGE subfields, visible ones in front of the body, attached files
// copied into a new attach directory named by an ENCLOSEDFILEWCARD
// subfield.  `as_news`: a public article, else private mail.  The text,
// then the header and its subfields are appended, and the index entry is
// written last, so a message appears only once it is complete.  False
// when the base cannot be opened, created or locked, or a write falls
// short; the caller keeps the message then.
bool PostToJam(FtnWriterContext& context, GatewayMessage& message, bool as_news);

}  // namespace zk

#endif  // ZK_GATEWAY_WRITERS_JAM_WRITER_H_
