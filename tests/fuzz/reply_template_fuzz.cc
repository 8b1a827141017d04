// Reply templates with the fields of a message that came from outside:
// the input is the template, then after NUL bytes the sender's name and
// address, the subject and the received header.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gateway/message/gateway_message.h"
#include "gateway/message/test_tables.h"
#include "gateway/routing/reply_templates.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zk;
  static fuzz::FuzzDir* dir = new fuzz::FuzzDir;
  static GatewayConfig* config = zk::testing::MakeTestConfig().release();
  static GatewayMessage* m = new GatewayMessage;
  std::string_view input = fuzz::AsText(data, size);
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    size_t nul = input.find('\0', start);
    parts.push_back(input.substr(start, nul - start));
    if (nul == std::string_view::npos || parts.size() == 5) break;
    start = nul + 1;
  }
  parts.resize(5);
  m->Clear();
  m->from_name = parts[1];
  m->from_address = parts[2];
  m->to_name = "Ann Other";
  m->to_address = "2:250/10";
  m->subject = parts[3];
  m->header_buffer.Assign(parts[4]);

  dir->Write("REPLY.MSG", parts[0]);
  std::optional<std::string> text = ReadTemplate("REPLY.MSG");
  if (!text || text->size() > kMaxTemplateBytes) abort();
  ExpandTemplate(*config, *m, *text);
  IsAutomaticMail(parts[4]);
  IsAutomaticSender(*config, parts[2]);
  return 0;
}
