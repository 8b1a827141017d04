// The netmail scan, the first message source of every run: stored FTN
// netmail (*.msg, one message per file) in NetmailDir that local users
// wrote to the gateway's address goes to the mail router; a routed message
// is deleted, or marked sent with KeepSentNetmail.  The same pass notes
// which ARCmail bundle each downlink's pending file-attach message names,
// so the packet writer keeps adding to it.
#ifndef ZK_GATEWAY_SOURCES_NETMAIL_SCAN_H_
#define ZK_GATEWAY_SOURCES_NETMAIL_SCAN_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/config.h"
#include "common/downlinks.h"
#include "gateway/message/gateway_message.h"
#include "gateway/routing/mail_router.h"
#include "gateway/routing/recipient_lists.h"
#include "gateway/services/attach_files.h"
#include "gateway/sources/source_hooks.h"

namespace zk {

// Numbered files taken from the directory in one run, the lowest numbers.
inline constexpr int kMaxNetmailNumbers = 5000;
// Body bytes read from a stored message.
inline constexpr size_t kMaxNetmailBody = 60000;
// An ARCmail bundle larger than this gets no more mail.
inline constexpr int32_t kMaxPendingBundle = 2000000;

// What the scan needs of the run.  NetmailScanContextOf (run_contexts.h) fills it
// from the GatewayRun; tests give their own.
struct NetmailScanContext : SourceHooks, FtnMailHooks {
  GatewayConfig* config = nullptr;
  const DownlinkTable* downlinks = nullptr;
  GatewayMessage* message = nullptr;  // the message in flight
  bool netmail_switch = true;         // off with /NONET
  // Records the ARCmail bundle still waiting for downlink d (1..100).
  std::function<void(int downlink, std::string_view name)> set_pending_bundle;
  bool* mailer_rescan_needed = nullptr;
  // ReleaseAttachFiles: the attached files of a sent message go.
  std::function<void(std::string_view list)> release_attach_files;
};

// Scans NetmailDir.  With the netmail switch off only the ARCmail
// bookkeeping runs and gateway-bound netmail stays where it is.  Messages
// the gateway wrote itself (its own PID kludge) are never taken as
// gateway-bound mail, so mail it delivered to local users is not routed
// again.  A message is removed or marked only when the router reported it
// finished; a message file that cannot be opened is left alone.  When some
// of its carbon-copy recipients could not be served, the stored message is
// rewritten for just those ("TO:" and "CC:" lines, recipient "UUCP") and
// stays for the next run, its attached files with it.  With KFS or TFS the
// attached files are released only when a writer sent them on
// (message.attachments_sent); a message finished otherwise (a Kill, Save
// or Run function, an answer) leaves them, logged at "-".
void ScanNetmail(NetmailScanContext& context);

// Reads "CC:" lines at the start of the body (after any "TO:" lines) into
// cc_recipients (at most 10; the first further line ends the scan) and
// turns each into "Cc:".  With at least one, a line "To: " + to_address
// goes in front of the body and the result is true.
bool CollectCcRecipients(const GatewayConfig& config, const DownlinkTable& downlinks,
                         GatewayMessage& message);

// The attachment list of a file-attach message with every entry removed
// that does not lie inside the netmail, inbound (ArcmailInbound) or attach
// directory of the configuration: an entry must be an absolute path, and
// ".." and symbolic links are resolved before it is judged, so nothing
// outside those directories can be sent or removed on a message's word.
// Wildcards are accepted only inside AttachDir, and stored messages
// (*.msg) of the netmail directory never.  Each refused entry is logged at
// "!" as "[Scan] Attached file refused, not in an attach directory: " +
// the entry.
std::string GateAttachmentList(const GatewayConfig& config,
                               const std::function<void(char, std::string_view)>& log,
                               std::string_view list);

}  // namespace zk

#endif  // ZK_GATEWAY_SOURCES_NETMAIL_SCAN_H_
