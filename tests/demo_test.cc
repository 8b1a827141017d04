// make demo: the script runs the built programs on the sample gateway and
// sets each input beside what the run made of it.
#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace zk {
namespace {

TEST(DemoTest, EachInputIsShownWithWhatItBecame) {
  testing::TempDir dir;
  testing::ScopedEnv env("ZK_DEMO_DIR", dir.path().c_str());
  auto r =
      testing::RunCommand({"bash", std::string(ZK_SOURCE_DIR) + "/scripts/demo", ZK_BINARY_DIR});
  ASSERT_EQ(r.exit_code, 0) << r.output;
  // In the order the script shows them.
  const char* expected[] = {
      "== Running the gateway unattended: ",
      "exit code 0\n",
      "= [Shut] Done (",
      "== 1. In: a netmail from a BBS user to the Internet",
      "Subject: Hello from the BBS\n",
      "   Out: an rmail job for the UUCP host",
      "C rmail friend@example.com\n",
      "== 2. In: an rmail job from the UUCP host",
      "C rmail sam.sysop@zelkora.example.org\n",
      "   Out: netmail for the local user",
      "Subject: Hello from the Internet\n",
      "== 3. In: an rnews batch from the UUCP host",
      "#! rnews ",
      "   Out: the article in the group's local JAM base (ZKGENERL",
      "This article came in an rnews batch from the UUCP host.\n",
      "   Out: echomail for the FTN downlink Nina (2:250/10)",
      "AREA:ZELKORA.GENERAL\n",
      "is the file-attach message that tells the FTN",
      "== Files in the gateway directory after the run",
  };
  size_t pos = 0;
  for (const char* text : expected) {
    size_t found = r.output.find(text, pos);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << text << "\n" << r.output;
    pos = found;
  }
}

}  // namespace
}  // namespace zk
