// RFC 822 header lines and addresses as mail and news from the Internet
// bring them: the header rules, the address forms, the MIME fields and
// encoded words.  The input up to the first empty line is the header, the
// rest the body.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/text.h"
#include "gateway/message/address_conversion.h"
#include "gateway/message/domain_route.h"
#include "gateway/message/header_rules.h"
#include "gateway/message/mime_decode.h"
#include "gateway/message/test_tables.h"
#include "gateway/message/text_buffer.h"
#include "tests/fuzz/fuzz_support.h"

namespace zk::fuzz {
namespace {

struct State {
  State() {
    config->header_rules[0] = {"X-*", kHeaderHide};
    config->header_rules[1] = {"SUBJECT:", kHeaderText};
    config->header_rules[2] = {"RECEIVED:", kHeaderKill};
    config->unknown_header_action = kHeaderText;
  }
  std::unique_ptr<GatewayConfig> config = zk::testing::MakeTestConfig();
  std::unique_ptr<DownlinkTable> downlinks = FuzzDownlinks();
};

}  // namespace
}  // namespace zk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zk;
  static fuzz::State* s = new fuzz::State;
  const GatewayConfig& config = *s->config;
  const DownlinkTable& downlinks = *s->downlinks;
  std::string_view input = fuzz::AsText(data, size);
  size_t end = input.find("\n\n");
  std::string_view header = input.substr(0, end);
  std::string_view body = end == std::string_view::npos ? "" : input.substr(end + 2);

  TextBuffer lines(kHeaderBufferSize);
  lines.Assign(header);
  ApplyHeaderRules(lines, size % 2 == 1, config);
  if (lines.size() > lines.limit()) abort();

  for (const char* name : {"From", "To", "Reply-To", "Subject", "Content-Type"}) {
    std::string value = HeaderField(header, name);
    if (AddressFromHeader(config, downlinks, value).size() > kMaxText) abort();
    if (NormalizeAddress(config, downlinks, value, true).size() > kMaxText) abort();
    std::string user, domain;
    InternetToUser(config, downlinks, value, &user, &domain);
    std::string target;
    RouteOfDomain(config, downlinks, value, &target);
    DecodeHeaderText(value, "CP437");
    HeaderParameter(value, "charset");
  }
  if (NeedsMimeDecoding(header, body)) {
    DecodeMimeBody(header, body, "ISO-8859-1");
    DecodeHeaderLines(header, "ISO-8859-1");
  }
  return 0;
}
