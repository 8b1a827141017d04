/*
 * Runs ApplyHeaderRules over small headers and compares both results, the rewritten buffer and the
 * flag that tells whether some line is shown as text. ConfigWith turns a short rule list into a
 * configuration, and the table covers matching, continuation lines, respacing and line ends one
 * case at a time. Separate tests take the limits: names longer than 32 characters, a buffer that
 * fills up, and long lines. The last test puts a whole received header through a realistic rule
 * set, where these effects meet.
 */
#include "gateway/message/header_rules.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gateway/message/address_conversion.h"
#include "gateway/message/test_tables.h"

namespace zk {
namespace {

// The name is stored as written. Rules are compared byte for byte with the upper-cased header
// name, so a rule meant to match has to be in upper case, with its colon if the header has one.
struct Rule {
  const char* name;
  uint8_t action;
};

// The list order is the priority: rule i goes into slot i, and the first matching slot decides. A
// list must stay within the 50 rules a configuration holds.
std::unique_ptr<GatewayConfig> ConfigWith(std::vector<Rule> rules, uint8_t unknown) {
  auto c = zk::testing::MakeTestConfig();
  for (size_t i = 0; i < rules.size(); ++i) {
    c->header_rules[i].name = rules[i].name;
    // Stored without a range check, so that rows can bring in damaged actions such as 7, which
    // have to come out as Hide.
    c->header_rules[i].action = rules[i].action;
  }
  // Besides deciding headers that no rule matches, this is the action a continuation line takes
  // when it is the first line of the header.
  c->unknown_header_action = unknown;
  return c;
}

// One table row; any_text is the expected return value, and row is the text printed when a check
// fails.
struct RuleCase {
  const char* row;
  std::vector<Rule> rules;
  uint8_t unknown;
  bool keep_from;
  std::string input;
  std::string output;
  bool any_text;
};

// Some expected texts split the literal after "\x01". A hex escape takes in every hex digit that
// follows, so "\x01A" would be read as the single character 0x1A; before letters such as X or R no
// split is needed.
TEST(ApplyHeaderRulesTest, Table) {
  // One header line and two continuation lines, one starting with a blank and one with a tab. Both
  // have an empty name, so they follow the action of Received and are never respaced; the tab
  // therefore survives in the expected output.
  const std::string received = "Received: from a\r by b\r\tid c\r";
  const RuleCase cases[] = {
      {"X-* hides, unknown shown, continuations follow Received",
       {{"X-*", kHeaderHide}},
       kHeaderText,
       false,
       "X-Mailer: Foo\r" + received,
       "\x01X-Mailer: Foo\r" + received,
       true},
      {"unknown killed with its continuation lines",
       {{"X-*", kHeaderHide}},
       kHeaderKill,
       false,
       "X-Mailer: Foo\r" + received + "X-Other: 1\r",
       "\x01X-Mailer: Foo\r\x01X-Other: 1\r",
       false},
      {"unknown hidden, continuation lines too",
       {},
       kHeaderHide,
       false,
       received,
       "\x01Received: from a\r\x01 by b\r\x01\tid c\r",
       false},
      {"stored SUBJECT: matches any spelling",
       {{"SUBJECT:", kHeaderText}},
       kHeaderKill,
       false,
       "Subject: a\rSUBJECT: b\rsubject: c\r",
       "Subject: a\rSUBJECT: b\rsubject: c\r",
       true},
      {"a lower-case stored rule matches nothing",
       {{"subject:", kHeaderText}},
       kHeaderKill,
       false,
       "Subject: a\r",
       "",
       false},
      {"tab separator, respaced",
       {{"SUBJECT:", kHeaderText}},
       kHeaderKill,
       false,
       "Subject:\tHello world\r",
       "Subject: Hello world\r",
       true},
      {"tab and no blank: a continuation line",
       {{"SUBJECT:", kHeaderText}},
       kHeaderKill,
       false,
       "Subject:\tHello\r",
       "",
       false},
      {"two blanks after the name, respaced and trimmed",
       {{"SUBJECT:", kHeaderText}},
       kHeaderKill,
       false,
       "Subject:   Hello  there \t\r",
       "Subject: Hello  there\r",
       true},
      {"respaced and hidden",
       {},
       kHeaderHide,
       false,
       "Subject: \tHi\r",
       "\x01Subject: Hi\r",
       false},
      {"respaced line killed", {}, kHeaderKill, false, "Subject:\t Hi x\r", "", false},
      {"keep-from shows From:",
       {{"FROM:", kHeaderKill}},
       kHeaderKill,
       true,
       "From: joe@x\r",
       "From: joe@x\r",
       true},
      {"without keep-from the rule decides",
       {{"FROM:", kHeaderKill}},
       kHeaderText,
       false,
       "From: joe@x\r",
       "",
       false},
      {"keep-from is for From: only",
       {{"FROM", kHeaderHide}},
       kHeaderKill,
       true,
       "From joe@x Mon\r",
       "\x01"
       "From joe@x Mon\r",
       false},
      {"the first matching rule wins",
       {{"X-*", kHeaderKill}, {"X-MAILER:", kHeaderText}},
       kHeaderHide,
       false,
       "X-Mailer: a\r",
       "",
       false},
      {"a rule * matches every header",
       {{"*", kHeaderText}},
       kHeaderKill,
       false,
       "A: 1\rB: 2\r",
       "A: 1\rB: 2\r",
       true},
      {"a prefix longer than the name",
       {{"X-MAILER-LONG*", kHeaderText}},
       kHeaderKill,
       false,
       "X-Mailer: a\r",
       "",
       false},
      {"an empty rule name matches nothing",
       {{"", kHeaderText}},
       kHeaderKill,
       false,
       "A: 1\r",
       "",
       false},
      {"a damaged action counts as Hide",
       {{"A:", 7}},
       kHeaderKill,
       false,
       "A: 1\r",
       "\x01"
       "A: 1\r",
       false},
      {"a damaged unknown action counts as Hide",
       {},
       9,
       false,
       "A: 1\r",
       "\x01"
       "A: 1\r",
       false},
      {"a name beginning with a backspace continues",
       {{"A:", kHeaderText}},
       kHeaderKill,
       false,
       "A: 1\r\bB: 2\r",
       "A: 1\r\bB: 2\r",
       true},
      {"AREA: continuation shown, and the action carries on",
       {},
       kHeaderKill,
       false,
       "AREA:FOO\rmore\rX: y\r",
       "AREA:FOO\rmore\r",
       true},
      {"a last line without CR gets one",
       {},
       kHeaderText,
       false,
       "Subject: Hi",
       "Subject: Hi\r",
       true},
      {"LF ends a line as well",
       {{"A:", kHeaderKill}, {"B:", kHeaderText}},
       kHeaderHide,
       false,
       "A: 1\nB: 2\r",
       "B: 2\r",
       true},
      {"CR LF is one line end",
       {{"A:", kHeaderHide}},
       kHeaderKill,
       false,
       "A: 1\r\nB: 2\r\n",
       "\x01"
       "A: 1\r\n",
       false},
      {"an empty line continues",
       {{"A:", kHeaderText}},
       kHeaderKill,
       false,
       "A: 1\r\rB: 2\r",
       "A: 1\r\r",
       true},
      {"empty header", {}, kHeaderText, false, "", "", false},
  };
  // Each row gets its own configuration and buffer, as ApplyHeaderRules writes its result over the
  // input. The flag is checked first because that call is what produces the text compared next.
  for (const auto& c : cases) {
    auto config = ConfigWith(c.rules, c.unknown);
    TextBuffer header(kHeaderBufferSize);
    header.Assign(c.input);
    EXPECT_EQ(ApplyHeaderRules(header, c.keep_from, *config), c.any_text) << c.row;
    EXPECT_EQ(std::string(header.view()), c.output) << c.row;
  }
}

TEST(ApplyHeaderRulesTest, NamesCompareInTheirFirst32Characters) {
  const std::string name40 = "X-" + std::string(37, 'A') + ":";  // 40 characters
  // The cut drops the colon, so this rule equals the shortened name without ending in one.
  const std::string first32 = name40.substr(0, 32);
  auto config = ConfigWith({{first32.c_str(), kHeaderText}}, kHeaderKill);
  TextBuffer header(1024);
  header.Assign(name40 + " v\r");
  EXPECT_TRUE(ApplyHeaderRules(header, false, *config));
  // The name is cut for the comparison only; the line keeps all 40 characters.
  EXPECT_EQ(header.view(), name40 + " v\r");

  // A rule naming all 40 characters cannot match.
  config = ConfigWith({{name40.c_str(), kHeaderText}}, kHeaderKill);
  // Filled again, because the first call replaced the buffer's contents with its own output. This
  // time the comparison runs past the end of the 32-character name and fails, so the line is
  // killed as unknown.
  header.Assign(name40 + " v\r");
  EXPECT_FALSE(ApplyHeaderRules(header, false, *config));
  EXPECT_EQ(header.size(), 0u);
}

// The input has 5 + 5 + 5 + 4 = 19 bytes and just fits. Hiding adds one byte to each line: three
// lines make 18, and the fourth would make 23, so it is dropped and one byte stays free.
TEST(ApplyHeaderRulesTest, LinesThatDoNotFitAreDroppedWhole) {
  auto config = ConfigWith({}, kHeaderHide);
  TextBuffer header(20);  // at most 19 bytes
  ASSERT_TRUE(header.Assign("A: 1\rB: 2\rC: 3\rD: \r"));
  ApplyHeaderRules(header, false, *config);
  EXPECT_EQ(header.view(),
            "\x01"
            "A: 1\r\x01"
            "B: 2\r\x01"
            "C: 3\r");
}

// The tab at offset 11 stands before the first blank, so it is the separator and the line is
// respaced. The rest starts at offset 12, and its inner blanks stay as they are.
TEST(ApplyHeaderRulesTest, LongLinesStayWhole) {
  auto config = ConfigWith({{"REFERENCES:", kHeaderText}}, kHeaderKill);
  std::string refs = "References:\t";
  while (refs.size() < 1000) refs += "<id@example.org> ";
  TextBuffer header(4096);
  header.Assign(refs + "\r");
  EXPECT_TRUE(ApplyHeaderRules(header, false, *config));
  std::string expected = "References: " + refs.substr(12);
  expected.pop_back();  // the trailing blank is trimmed
  EXPECT_EQ(header.view(), expected + "\r");
}

// A received RFC 822 header under the rules of a new configuration.
TEST(ApplyHeaderRulesTest, ReceivedHeaderUnderTheDefaultRules) {
  // "FROM:" and "FROM" are both needed, since a rule without "*" must equal the whole name: the
  // first shows the sender's header, the second hides the envelope line that starts with "From "
  // and has no colon.
  auto config = ConfigWith({{"TO:", kHeaderHide},
                            {"CC:", kHeaderHide},
                            {"FROM:", kHeaderText},
                            {"SUBJECT:", kHeaderKill},
                            {"ORGANIZATION:", kHeaderHide},
                            {"RECEIVED:", kHeaderHide},
                            {"FROM", kHeaderHide},
                            {"DATE:", kHeaderText},
                            {"MESSAGE-ID:", kHeaderHide}},
                           kHeaderKill);
  auto downlinks = zk::testing::MakeTestDownlinks();
  const std::string from_value = "\"Joe Public\" <joe@example.org>";
  TextBuffer header(kHeaderBufferSize);
  header.Assign(
      "From uuhost!joe Mon Mar  7 23:05:01 1999 remote from uuhost\r"
      "Received: from mail.example.org by uuhost\r"
      "\tid AA1234; Mon, 7 Mar 99 23:05 +0100\r"
      "From: " +
      from_value +
      "\r"
      "To: sysop@gateway.com\r"
      "Subject: Hello\r"
      "Date: Mon, 7 Mar 1999 23:05:01 +0100\r"
      "Message-Id: <1234@example.org>\r"
      "X-Mailer: Foo 1.0\r"
      "Content-Type:   text/plain\r"
      "\tcharset=us-ascii\r");
  // keep_from is off, so From: is shown by its own rule, and Date: is the only other line shown.
  EXPECT_TRUE(ApplyHeaderRules(header, false, *config));
  // The double blank in "Mar  7" stays, because only the character after the first blank decides
  // on respacing. Content-Type matches no rule and is killed, and its charset line goes with it.
  EXPECT_EQ(header.view(),
            "\x01"
            "From uuhost!joe Mon Mar  7 23:05:01 1999 remote from uuhost\r"
            "\x01Received: from mail.example.org by uuhost\r"
            "\x01\tid AA1234; Mon, 7 Mar 99 23:05 +0100\r"
            "From: " +
                from_value +
                "\r"
                "\x01To: sysop@gateway.com\r"
                "Date: Mon, 7 Mar 1999 23:05:01 +0100\r"
                "\x01Message-Id: <1234@example.org>\r");
  // The address is taken from the bare value, without the header name, and comes out without the
  // display name and angle brackets.
  EXPECT_EQ(AddressFromHeader(*config, *downlinks, from_value), "joe@example.org");
}

}  // namespace
}  // namespace zk
