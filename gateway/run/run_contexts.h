// Every view a lower layer gets of the gateway run, built in one place: the
// writers, routers, sources and robots each declare the context they need,
// and only the run knows how to fill it from GatewayRun.  Tests build their
// own contexts and so link without this library.
#ifndef ZK_GATEWAY_RUN_RUN_CONTEXTS_H_
#define ZK_GATEWAY_RUN_RUN_CONTEXTS_H_

#include <cstdint>
#include <string_view>

#include "gateway/message/gateway_message.h"
#include "gateway/robots/newsfix.h"
#include "gateway/routing/mail_context.h"
#include "gateway/routing/news_router.h"
#include "gateway/run/gateway_run.h"
#include "gateway/sources/inbound_file.h"
#include "gateway/sources/jam_scan.h"
#include "gateway/sources/netmail_scan.h"
#include "gateway/sources/packet_scan.h"
#include "gateway/sources/source_hooks.h"
#include "gateway/sources/uucp_toss.h"
#include "gateway/writers/ftn_writer.h"

namespace zk {

// The contexts.  REQUIRES: the run's tables are allocated; the run outlives
// every context made of it.
FtnWriterContext FtnWriterContextOf(GatewayRun& run);
// With the mailing lists served by PostToList over the run's tables.
MailContext MailContextOf(GatewayRun& run);
NewsRouteContext NewsRouteContextOf(GatewayRun& run);
InboundContext InboundContextOf(GatewayRun& run);
JamScanContext JamScanContextOf(GatewayRun& run);
NetmailScanContext NetmailScanContextOf(GatewayRun& run);
PacketScanContext PacketScanContextOf(GatewayRun& run);
UucpTossContext UucpTossContextOf(GatewayRun& run);
NewsfixContext NewsfixContextOf(GatewayRun& run);

// The run's history, opened at the first call: HISTORY.CFG gives the
// expiry age.
DupeHistory* RunDupeHistory(GatewayRun& run);
// The run's id map, opened at the first call with the history's expiry
// age (HISTORY.CFG).
IdMap* RunIdMap(GatewayRun& run);

// The phases and the shutdown over the run's own contexts.
bool WriteFtnMessage(GatewayRun& run, GatewayMessage& message, int slot, uint32_t attributes,
                     bool attachments_done);
bool SendFileAttachNotice(GatewayRun& run, int downlink, std::string_view path);
void ScanNetmail(GatewayRun& run);
bool ScanPackets(GatewayRun& run);
void TossUucpSpool(GatewayRun& run, std::string_view site);
void ScanJamNewsAreas(GatewayRun& run);
int32_t ScanJamArea(GatewayRun& run, std::string_view base_path, std::string_view domain,
                    std::string_view group_name, int group_index);
void RunNewsfix(GatewayRun& run);
void RunListserv(GatewayRun& run);
int RunDelayApplications(GatewayRun& run);

}  // namespace zk

#endif  // ZK_GATEWAY_RUN_RUN_CONTEXTS_H_
