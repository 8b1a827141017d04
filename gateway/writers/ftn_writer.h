// Everything the gateway hands to the FTN side: stored netmail messages in
// the netmail directory (for the mailer) and packed messages in the open
// packet of a destination slot, and the file-attach netmail that announces
// a packet or ARCmail bundle to a downlink.
//
// Destination slots: -1 writes a stored message into NetmailDir; 0 appends
// to the global news packet of the gateway's own site; d (1..100) to the
// packet of downlink d.  Stored messages are created as lower-case "N.msg",
// the only form Linux tossers and mailers read; packets keep upper-case
// names (packet_files.h).
#ifndef ZK_GATEWAY_WRITERS_FTN_WRITER_H_
#define ZK_GATEWAY_WRITERS_FTN_WRITER_H_

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/config.h"
#include "common/dates.h"
#include "common/downlinks.h"
#include "common/id_map.h"
#include "common/version.h"
#include "gateway/message/gateway_message.h"
#include "gateway/message/kludges.h"
#include "gateway/services/attach_files.h"
#include "gateway/writers/destination_output.h"
#include "gateway/writers/run_services.h"

namespace zk {

class JamBasePool;

// What the writer needs of the run.  FtnWriterContextOf (run_contexts.h) fills it
// from the GatewayRun; tests give their own.
struct FtnWriterContext {
  GatewayConfig* config = nullptr;
  const DownlinkTable* downlinks = nullptr;
  std::function<DestinationOutput&(int slot)> output;
  std::function<void(char level, std::string_view text)> log;
  // A new directory for the files of one message, ending in "/", or empty
  // when none could be made (NewAttachDir).
  std::function<std::string()> new_attach_dir;
  // Set when a stored message was written: the mailer is to rescan.
  bool* mailer_rescan_needed = nullptr;
  // The ways back from MSGIDs made for Internet ids, or null (empty in
  // tests that do not look at them).
  std::function<IdMap*()> id_map;
  // The run's pool of open JAM bases.  REQUIRES: set for PostToJam.
  JamBasePool* jam_pool = nullptr;
};

inline IdMap* IdMapOf(const FtnWriterContext& context) {
  return context.id_map ? context.id_map() : nullptr;
}

// Points the context's calls on the run at `services`.
// REQUIRES: services outlives the context.
inline void ConnectRunServices(RunServices& services, FtnWriterContext* context) {
  context->output = [&services](int slot) -> DestinationOutput& { return services.Output(slot); };
  context->log = [&services](char level, std::string_view text) { services.Log(level, text); };
  context->new_attach_dir = [&services] { return services.NewAttachDir(); };
}

// The id kludges of a message whose RFC header is `header`: a MSGID made
// from its Message-ID (from the gateway's address and `serial` when it has
// none), a REPLY from In-Reply-To or References, and RFC-Message-ID when
// the MSGID does not give the Message-ID back.  A MSGID whose way back
// only the map knows is put into `map` (may be null).  `area`: the echo
// area, empty for mail.  `lines`: the kludge lines, each 0x01 ... CR.
struct FtnIdKludges {
  std::string message_id;  // the first <...> of the Message-ID field, "" none
  std::string msgid;
  std::string reply;
  std::string rfc_message_id;
  std::string lines;
};
FtnIdKludges FtnIdKludgesOf(std::string_view header, std::string_view area,
                            std::string_view gateway_address, int32_t serial, IdMap* map);

// Attributes used when the caller gives none: Private, Kill/sent, Local.
inline constexpr uint32_t kDefaultFtnAttributes = kAttrPrivate | kAttrKillSent | kAttrLocal;
// Attributes of the attach notice: Private, File attach, Kill/sent, Local,
// with the FLAGS words DIR and TFS.
inline constexpr uint32_t kAttachNoticeAttributes =
    kAttrPrivate | kAttrFileAttach | kAttrKillSent | kAttrLocal | kFlagDir | kFlagTfs;
// Tries for a free stored-message number.
inline constexpr int kStoredMessageTries = 250;
inline constexpr int kAttachNoticeTries = 21;
// A packet whose size estimate passes this is closed after the message.
inline constexpr int32_t kPacketSizeLimit = 200000;
// The fixed part of a packed message, counted into the estimate.
inline constexpr int32_t kPackedMessageOverhead = 178;
inline constexpr std::string_view kEchoRecipientPrefix = "fido%news!";
inline constexpr std::string_view kPreviousMessageLine =
    "*[Files attached from a previous message]";

// Writes the message to the FTN side.  `attributes`: the stored attribute
// word in the low 16 bits, the FLAGS words in the high bits (kludges.h); 0
// means kDefaultFtnAttributes.  With a non-empty attachment list and
// attachments_done false the message goes through WriteFtnWithAttachments.
// A stored message is written for slot -1 or when the attributes hold File
// attach; anything else is appended to the slot's packet.
//
// The message is changed on the way: the body loses its leading line ends
// and is cleaned and ended with CR and a zero byte, the header is cleaned
// and converted by the header rules, the recipient name becomes "All" for
// echo-area news ("fido%news!area") or "UUCP" when a "TO: " line carries
// it, and for a packet the kludge block is put in front of the header.
// False when no stored-message number or packet name was free, or the
// packet slot holds something else; the caller keeps the message.
bool WriteFtnMessage(FtnWriterContext& context, GatewayMessage& message, int slot,
                     uint32_t attributes, bool attachments_done);

// One message per attached file: every file matching an entry of the
// blank-separated attachment list is copied into a new attachment
// directory and announced by a File attach message whose subject is the
// copy's path; the first message carries the body, every later one the
// "previous message" line.  Subject, recipient name and body are restored
// afterwards.  True when every file was copied and every message written.
// False, logged at "!", when no attachment directory could be made or a
// file could not be copied (then no message is written and the copies
// made are removed), when no file matched, or when a message could not be
// written: the caller keeps the message and its files.
bool WriteFtnWithAttachments(FtnWriterContext& context, GatewayMessage& message, int slot,
                             uint32_t attributes);

// Appends one packed message to the packet of `slot` (0..100), opening a
// new packet in WorkDir when the slot has none: its header takes the
// addresses of this message, the date and time of now, and the password of
// downlink `slot` (none for slot 0).  The header buffer must already hold
// the kludge block.  Names are cut to 35, the subject to 71.  Echo-area
// news (recipient "All") ends with the gateway's SEEN-BY line.  When the
// size estimate passes 200000 bytes the packet is ended and closed.  A
// write error inside the open packet raises RuntimeError.
bool AppendToPacket(FtnWriterContext& context, GatewayMessage& message, int slot);

// Writes the two terminating zero bytes and closes the slot's packet;
// the slot is closed afterwards in any case.  False when the end could not
// be written (the packet then stays as it is for the next run).
bool ClosePacket(DestinationOutput& output);

// Writes one stored message, the encoded header and `text` (which carries
// its own terminating NUL), under the next free number of `dir` (ending in
// "/"), as lower-case "N.msg": Linux mailers and tossers look only for
// "*.msg".  A number taken meanwhile calls for the next one, up to
// kStoredMessageTries times.  Returns the path, or empty when no number
// was free, the file could not be created or a write fell short (the
// half-written file is removed: it would be taken for a damaged message).
std::string WriteNumberedMessage(const std::string& dir,
                                 const std::array<uint8_t, StoredHeaderLayout::kSize>& header,
                                 std::string_view text);

// The file-attach netmail from "ARCmail" at GatewayAddress to the sysop of
// downlink `downlink` for `path`, tried up to 21 times.
bool SendFileAttachNotice(FtnWriterContext& context, int downlink, std::string_view path);

}  // namespace zk

#endif  // ZK_GATEWAY_WRITERS_FTN_WRITER_H_
