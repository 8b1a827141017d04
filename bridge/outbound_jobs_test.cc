#include "bridge/outbound_jobs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/test_support.h"

namespace zk {
namespace {

TEST(ReadFromLineTest, EnvelopeSenderAsADomainAddress) {
  struct Case {
    const char* data;
    const char* sender;
    long next_line;
  } cases[] = {
      {"From joe@gate.example Sat Dec 26 05:00:00 2026\nX: y\n", "joe@gate.example", 47},
      // One hop: the domain before the "!".
      {"From gate.example!joe 26 Dec 2026 06:18:59 +0100\n", "joe@gate.example", 49},
      // A path that ends in a domain address.
      {"From a!b!joe@c.example 26 Dec\n", "joe@c.example", 30},
      // A longer bang path stays as it is.
      {"From a!b!joe 26 Dec\n", "a!b!joe", 20},
      // No "From " line, or one without its end: the message starts at 0.
      {"Subject: x\n\nbody\n", "", 0},
      {"From joe", "", 0},
  };
  testing::TempDir dir;
  for (size_t i = 0; i < std::size(cases); ++i) {
    testing::WriteText(dir.File("d"), cases[i].data);
    int fd = open(dir.File("d").c_str(), O_RDONLY);
    FromLine from = ReadFromLine(fd);
    close(fd);
    EXPECT_EQ(from.sender, cases[i].sender) << "row " << i;
    EXPECT_EQ(from.next_line, cases[i].next_line) << "row " << i;
  }
}

TEST(WithExtensionTest, ReplacesOnlyTheNamesExtension) {
  EXPECT_EQ(WithExtension("/s/uuhost/PM0001.CMD", "CLM"), "/s/uuhost/PM0001.CLM");
  EXPECT_EQ(WithExtension("/s/a.b/PM0001", "CMD"), "/s/a.b/PM0001.CMD");
}

}  // namespace
}  // namespace zk
