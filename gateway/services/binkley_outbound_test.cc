/*
 * Pins down the paths, extensions, prefixes and file contents of the outbound. The first two tests
 * run tables of cases through the functions that only compute names. The last one writes real flow
 * files in a temporary directory and compares their whole text.
 */
#include "gateway/services/binkley_outbound.h"

#include <gtest/gtest.h>

#include "common/files.h"
#include "gateway/message/kludges.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

using testing::ReadText;
using testing::TempDir;

TEST(BinkleyOutboundTest, PlacesOfZonesNodesAndPoints) {
  GatewayConfig config;
  // The own zone is 2, so addresses in zone 2 stay in outb itself while zones 1 and 21 get an
  // extension.
  config.gateway_address = "2:250/1";
  config.arcmail_outbound = "/var/spool/ftn/outb/";
  struct Case {
    const char* address;
    const char* dir;
    const char* base;
  } cases[] = {
      {"2:250/20", "/var/spool/ftn/outb/", "00fa0014"},
      // Another zone: its own directory, three hex digits.
      {"1:123/456", "/var/spool/ftn/outb.001/", "007b01c8"},
      {"2:250/20.7", "/var/spool/ftn/outb/00fa0014.pnt/", "00000007"},
      {"21:1/65535.300", "/var/spool/ftn/outb.015/0001ffff.pnt/", "0000012c"},
  };
  // The names hold hex numbers: net 250 is 00fa, node 20 is 0014, and point 300 becomes 0000012c
  // inside the directory of its node.
  for (const Case& c : cases) {
    std::string dir, base;
    ASSERT_TRUE(BinkleyPlace(config, c.address, &dir, &base)) << c.address;
    EXPECT_EQ(dir, c.dir) << c.address;
    EXPECT_EQ(base, c.base) << c.address;
  }
  std::string dir, base;
  EXPECT_FALSE(BinkleyPlace(config, "not an address", &dir, &base));
  // A blank outbound has to fail even for an address that can be read.
  config.arcmail_outbound = "";
  EXPECT_FALSE(BinkleyPlace(config, "2:250/20", &dir, &base));
}

TEST(BinkleyOutboundTest, FlavourAndPrefixFromTheAttachFlags) {
  struct Case {
    uint32_t attributes;
    const char* extension;
    const char* prefix;
  } cases[] = {
      {0x0000, "flo", ""},
      {0x0002, "clo", ""},                         // crash
      {0x0200, "hlo", ""},                         // hold
      {kFlagDir, "dlo", ""},                       // direct
      {0x0002 | kFlagDir, "clo", ""},              // crash wins
      {kFlagTfs, "flo", "#"},                      // truncate after sending
      {kFlagKfs, "flo", "^"},                      // delete after sending
      {0x0191 | kFlagDir | kFlagTfs, "dlo", "#"},  // the attach notice's own flags
  };
  // In the last case 0x0191 contains neither the crash bit 0x0002 nor the hold bit 0x0200, so the
  // direct flag decides the extension.
  for (const Case& c : cases) {
    EXPECT_EQ(FlowExtension(c.attributes), c.extension) << c.attributes;
    EXPECT_EQ(FlowPrefix(c.attributes), c.prefix) << c.attributes;
  }
}

TEST(BinkleyOutboundTest, FlowFileListsEachFileOnce) {
  TempDir dir;
  GatewayConfig config;
  config.gateway_address = "2:250/1";
  config.arcmail_outbound = dir.File("outb");
  // These flags lead to the .dlo extension and the "#" prefix in the expected text.
  uint32_t flags = kFlagDir | kFlagTfs;
  std::string bundle = dir.File("outb/1A2B3C4D.SA0");
  ASSERT_TRUE(AddToFlowFile(config, "2:250/20.7", flags, bundle));
  // The repeated call finds its line and reports success without writing.
  ASSERT_TRUE(AddToFlowFile(config, "2:250/20.7", flags, bundle));
  ASSERT_TRUE(AddToFlowFile(config, "2:250/20.7", flags, dir.File("outb/0000000A.PKT")));
  EXPECT_EQ(ReadText(dir.File("outb/00fa0014.pnt/00000007.dlo")),
            "#" + bundle + "\n#" + dir.File("outb/0000000A.PKT") + "\n");
  // A list binkd wrote with CR LF and no final line end is added to.
  testing::WriteText(dir.File("outb/00fa0015.dlo"), "^/x/a.pkt\r\n#/x/b.pkt");
  // The entry is the unfinished last line, so it has to be recognised without a line end. Node 21
  // is 0015 in the file name.
  ASSERT_TRUE(AddToFlowFile(config, "2:250/21", flags, "/x/b.pkt"));
  ASSERT_TRUE(AddToFlowFile(config, "2:250/21", flags, "/x/c.pkt"));
  // The old CR LF stays as it was; only the missing line end and the new entry are added.
  EXPECT_EQ(ReadText(dir.File("outb/00fa0015.dlo")), "^/x/a.pkt\r\n#/x/b.pkt\n#/x/c.pkt\n");
}

}  // namespace
}  // namespace zk
