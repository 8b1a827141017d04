// The reply templates shipped in templates/: what each may contain, and
// what a reply made from one looks like after a run of the gateway.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "common/coding.h"
#include "common/files.h"
#include "tests/support/sample_gateway.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::ReadText;
using testing::RunCommand;
using testing::TempDir;

const std::string kTemplateDir = std::string(ZK_SOURCE_DIR) + "/templates";

// The longest value each variable can take: the field sizes of the
// message record and the data files, counters as ten digits.
const std::map<std::string, size_t> kReplyVariables = {
    {"%DOMAIN%", 32},      {"%TO%", 36},      {"%FROM%", 36},
    {"%DATE%", 20},        {"%SUBJECT%", 71}, {"%ADDRESSTO%", 64},
    {"%ADDRESSFROM%", 64}, {"%SITETO%", 64},  {"%SITEFROM%", 64}};
const std::map<std::string, size_t> kListVariables = {{"%LIST_NAME%", 16}};
const std::map<std::string, size_t> kConfirmVariables = {
    {"%LIST_NAME%", 16}, {"%LIST_USER%", 64}, {"%LIST_TOKEN%", 16}};
const std::map<std::string, size_t> kNotifyVariables = {
    {"%LIST_NAME%", 16}, {"%LIST_USER%", 64}, {"%LIST_ACTION%", 25}};
const std::map<std::string, size_t> kTrafficVariables = {
    {"%TRAFFIC_SITE%", 32}, {"%TRAFFIC_SINCE%", 8}, {"%TRAFFIC_DAYS%", 10}, {"%TRAFFIC_MOC%", 10},
    {"%TRAFFIC_MIC%", 10},  {"%TRAFFIC_MOB%", 10},  {"%TRAFFIC_MIB%", 10},  {"%TRAFFIC_NOC%", 10},
    {"%TRAFFIC_NIC%", 10},  {"%TRAFFIC_NOB%", 10},  {"%TRAFFIC_NIB%", 10}};

// Every template the gateway and its robots send, with the variables its
// sender fills in besides those of every reply.
const std::map<std::string, const std::map<std::string, size_t>*> kShipped = {
    {"NOSITE.MSG", nullptr},
    {"NOADDR.MSG", nullptr},
    {"NOROUTE.MSG", nullptr},
    {"NOACCESS.MSG", nullptr},
    {"NONEWS.MSG", nullptr},
    {"NOHEADER.MSG", nullptr},
    {"BLOCKED.MSG", nullptr},
    {"POST2MOD.MSG", nullptr},
    {"LSUNKNOW.MSG", &kListVariables},
    {"LSBADPAS.MSG", &kListVariables},
    {"LSNOJOIN.MSG", &kListVariables},
    {"LSNODROP.MSG", &kListVariables},
    {"LSLIST.MSG", &kListVariables},
    {"LSERROR.MSG", &kListVariables},
    {"LSNTFY.MSG", &kNotifyVariables},
    {"NFHELP.MSG", nullptr},
    {"NFERROR.MSG", nullptr},
    {"NFTRAF.MSG", &kTrafficVariables},
    {"LSCONFRM.MSG", &kConfirmVariables},
    {"LSNOCONF.MSG", nullptr},
    {"LSNOSAVE.MSG", &kListVariables}};

TEST(ShippedTemplates, EveryTemplateIsShippedAndNothingElse) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(kTemplateDir))
    found.push_back(entry.path().filename().string());
  std::sort(found.begin(), found.end());
  std::vector<std::string> want;
  for (const auto& [name, extra] : kShipped) want.push_back(name);
  EXPECT_EQ(found, want);
}

TEST(ShippedTemplates, PlainTextThatNeedsNoRewrapping) {
  const std::regex variable("%[A-Za-z_]+%");
  for (const auto& [name, extra] : kShipped) {
    std::vector<uint8_t> bytes = ReadBytes(kTemplateDir + "/" + name);
    ASSERT_FALSE(bytes.empty()) << name;
    EXPECT_LE(bytes.size(), 30000u) << name;
    // Code page 437 shares ASCII; CR LF as the gateway's own text files.
    for (size_t i = 0; i < bytes.size(); ++i) {
      uint8_t b = bytes[i];
      bool line_end = (b == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ||
                      (b == '\n' && i > 0 && bytes[i - 1] == '\r');
      EXPECT_TRUE(line_end || (b >= 0x20 && b < 0x7F)) << name << " byte " << i;
    }
    EXPECT_EQ(bytes.back(), '\n') << name;
    std::string text(bytes.begin(), bytes.end());
    size_t start = 0;
    int line = 1;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos;
         start = end + 2, ++line) {
      std::string l = text.substr(start, end - start);
      // Each variable at its longest: the line must still fit the 80
      // columns past which replies are wrapped.
      size_t width = l.size();
      for (std::sregex_iterator it(l.begin(), l.end(), variable), e; it != e; ++it) {
        std::string v = it->str();
        auto known = kReplyVariables.find(v);
        bool ok = known != kReplyVariables.end();
        size_t longest = ok ? known->second : 0;
        if (!ok && extra != nullptr && extra->count(v)) {
          ok = true;
          longest = extra->at(v);
        }
        EXPECT_TRUE(ok) << name << ":" << line << " uses " << v
                        << ", which its sender does not fill";
        width = width - v.size() + longest;
      }
      EXPECT_LE(width, 80u) << name << ":" << line << " " << l;
    }
  }
}

// The text of a stored netmail message without its control lines, CR
// line ends as stored.
std::string NetmailText(const std::string& path) {
  std::vector<uint8_t> bytes = ReadBytes(path);
  std::string text(bytes.begin() + std::min<size_t>(190, bytes.size()), bytes.end());
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\r', start);
    if (end == std::string::npos) end = text.size();
    if (text[start] != '\x01') out += text.substr(start, end - start) + "\r";
    start = end + 1;
  }
  return out;
}

TEST(ShippedTemplates, TheSampleGatewayAnswersAnUnknownSiteWithTheShippedText) {
  TempDir gw;
  ASSERT_TRUE(testing::WriteSampleGateway(gw.path()));
  ASSERT_TRUE(testing::WriteSampleTemplates(gw.path(), kTemplateDir));
  EXPECT_FALSE(testing::PathExists(gw.File("LSLIST.MSG"))) << "the listserv's own index stays";
  ASSERT_TRUE(testing::WriteSampleNetmail(gw.path()));
  // The BBS user mistyped a site of the gateway's own domain.
  std::vector<uint8_t> msg = ReadBytes(gw.File("netmail/1.msg"));
  std::string to = "joe@nosuch.zelkora.example.org";
  std::fill(msg.begin() + 36, msg.begin() + 72, 0);
  std::copy(to.begin(), to.end(), msg.begin() + 36);
  testing::WriteBytes(gw.File("netmail/1.msg"), msg);
  ASSERT_TRUE(testing::InstallProgram(ZK_BIN_DIR, "zk", gw.path()));

  auto r = RunCommand({gw.File("zk"), "/NOTOSS"}, "/");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  std::vector<std::string> stored = FindFiles(gw.File("netmail/*.msg"));
  ASSERT_EQ(stored.size(), 1u);
  std::string text = NetmailText(stored[0]);
  // The template's own lines, the variables filled, then the message.
  EXPECT_NE(text.find("This is the mail gateway at\r"
                      "   zelkora.example.org\r"
                      "\r"
                      "Your message could not be delivered. It was addressed to\r"
                      "   joe@nosuch.zelkora.example.org\r"
                      "but no system by the name\r"
                      "   nosuch.zelkora.example.org\r"
                      "is served here, and the gateway knows nowhere else to send it.\r"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Subject: Hello from the BBS\r"), std::string::npos) << text;
  EXPECT_NE(text.find("Your message follows.\r\rHello,\r"), std::string::npos) << text;
  EXPECT_EQ(text.find('%'), std::string::npos) << text;
}

}  // namespace
}  // namespace zk
