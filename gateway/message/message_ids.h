// FTN MSGID <-> RFC Message-ID, so that a message keeps one identity on
// both sides of the gate and replies thread under their originals.  The
// forms are the ones FTN <-> Internet gateways share, so that two gateways
// gating the same message give it the same id:
//
//   MSGID "2:250/1 12345678"      <-> <MSGID_2=3A250=2F1_12345678@fidonet.org>
//   Message-ID <id@do.main>        -> MSGID "<id@do.main> crc"
//                                     (crc: CRC-32 of the id and, for
//                                     echomail, the area in upper case)
//   MSGID "<id@do.main> crc"       -> <id@do.main>
//
// An Internet message gated to FTN also keeps its Message-ID in the kludge
// "RFC-Message-ID: <id>": it is the header's own name with the RFC- prefix
// that gateways give headers kept as kludges, it keeps the angle brackets,
// so it gives back the id exactly, and no header rule of the sysop's can
// take it away (the Message-Id: line itself is hidden or killed by them).
// A Message-ID that cannot stand in a MSGID (control or 8-bit bytes, or
// longer than kMaxIdInMsgid) gets a MSGID of the gateway's address and the
// CRC; the way back from that MSGID is kept in the id map (common/id_map.h).
#ifndef ZK_GATEWAY_MESSAGE_MESSAGE_IDS_H_
#define ZK_GATEWAY_MESSAGE_MESSAGE_IDS_H_

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "common/id_map.h"

namespace zk {

inline constexpr std::string_view kRfcIdKludge = "RFC-Message-ID:";
// Every gateway uses this domain for ids made from MSGIDs: the id must not
// depend on which gateway made it.
inline constexpr std::string_view kFtnIdDomain = "fidonet.org";
inline constexpr size_t kMaxIdInMsgid = 200;
// A Message-ID taken from FTN text that is longer is not used.
inline constexpr size_t kMaxMessageId = 250;

// True for "<left@right>" made of printable ASCII without blanks, at most
// kMaxMessageId long: safe as a header value.
bool IsUsableMessageId(std::string_view id);

// The first "<...>" of a header value; empty when there is none.
std::string FirstMessageId(std::string_view value);
// The last "<...>" of a header value; empty when there is none.
std::string LastMessageId(std::string_view value);
// The value of header line `name` (without colon, any case) in header
// text whose lines end with CR or LF, folded lines joined by a blank;
// empty when missing.
std::string UnfoldedHeaderValue(std::string_view header, std::string_view name);
// UnfoldedHeaderValue of each of the names (at most 8) into the value of
// the same place, the header read once.
void UnfoldedHeaderValues(std::string_view header, std::span<const std::string_view> names,
                          std::span<std::string> values);
// The id a reply answers: the first of In-Reply-To, else the last of
// References.
std::string ParentMessageId(std::string_view header);

// The Message-ID of an FTN MSGID; empty for an empty MSGID.
std::string MessageIdOfMsgid(std::string_view msgid);
// The MSGID that `message_id` was made from (the <MSGID_...> form); false
// for any other id.
bool MsgidOfMessageId(std::string_view message_id, std::string* msgid);

struct DerivedMsgid {
  std::string msgid;  // empty when the Message-ID was empty
  // The Message-ID cannot be read back from the MSGID: the id map must
  // keep it.
  bool needs_map = false;
};
// The MSGID of an Internet message with `message_id`, gated into `area`
// (empty for mail); `gateway_address` stands in when the id cannot.
DerivedMsgid MsgidOfInternetId(std::string_view message_id, std::string_view area,
                               std::string_view gateway_address);

// The id kludges of an FTN text (kludge lines start with 0x01): MSGID,
// REPLY and the Message-ID kept by a gateway (RFC-Message-ID: or RFCID:),
// each trimmed, empty when missing.  A kept id that is not usable
// (IsUsableMessageId) is left empty.
struct FtnIds {
  std::string msgid;
  std::string reply;
  std::string rfc_message_id;
};
FtnIds ReadFtnIds(std::string_view text);

// What an FTN message takes to the Internet: its Message-ID (the kept one,
// else the map's for its MSGID, else the one made from its MSGID; empty
// when it has no MSGID: the caller makes one) and the id of the message
// it answers (from REPLY the same way; empty when none).  `map` may be
// null.
struct InternetIds {
  std::string message_id;
  std::string parent_id;
};
InternetIds InternetIdsOf(const FtnIds& ids, const IdMap* map);

}  // namespace zk

#endif  // ZK_GATEWAY_MESSAGE_MESSAGE_IDS_H_
