// FTN kludge lines, addresses, dates and the SEEN-BY/PATH trail of a
// message text as a remote system sends it.  The first 190 bytes stand
// for the stored header, the rest is the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "gateway/message/echo_trail.h"
#include "gateway/message/ftn_address.h"
#include "gateway/message/ftn_date.h"
#include "gateway/message/fts_dates.h"
#include "gateway/message/gateway_message.h"
#include "gateway/message/kludges.h"
#include "gateway/message/test_tables.h"
#include "tests/fuzz/fuzz_support.h"

namespace zk::fuzz {
namespace {

struct State {
  std::unique_ptr<GatewayConfig> config = zk::testing::MakeTestConfig();
  std::unique_ptr<DownlinkTable> downlinks = FuzzDownlinks();
  std::unique_ptr<GatewayMessage> message = std::make_unique<GatewayMessage>();
};

}  // namespace
}  // namespace zk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zk;
  static fuzz::State* s = new fuzz::State;
  size_t header = std::min(size, StoredHeaderLayout::kSize);
  std::string_view text = fuzz::AsText(data + header, size - header);

  GatewayMessage& m = *s->message;
  m.Clear();
  m.to_name = "UUCP";
  m.body_buffer.Assign(text);
  ReadKludges(*s->config, *s->downlinks, ConstBytes(data, header), &m);
  FtnAddress a;
  if (!ParseFtnAddress(m.to_address, &a) || !ParseFtnAddress(m.from_address, &a)) abort();

  // The same bytes as the header of a packed message.
  PackedToStored(ConstBytes(data, std::min(size, PackedHeaderLayout::kSize)));

  std::string_view line = text.substr(0, std::min<size_t>(text.size(), 300));
  if (ParseFtnAddress(line, &a)) {
    FtnAddress b;
    if (!ParseFtnAddress(FormatFtnAddress(a), &b) || FormatFtnAddress(a) != FormatFtnAddress(b))
      abort();
  }
  ReadEchoTrail(text);
  NetNode n;
  NetNodeOf(line, &n);
  FtnDateText(line);
  ParseFtsDate(line);
  return 0;
}
