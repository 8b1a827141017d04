// Deterministic fuzzing of the routines that read text from outside:
// header lines, kludges, message text, addresses and spool names.  A fixed
// seed and a fixed number of rounds keep it part of the ordinary test run,
// where the sanitizer build catches any read or write outside a buffer;
// each round also checks the invariants that must hold for every input.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "common/text.h"
#include "gateway/message/address_conversion.h"
#include "gateway/message/body_text.h"
#include "gateway/message/domain_route.h"
#include "gateway/message/ftn_address.h"
#include "gateway/message/header_rules.h"
#include "gateway/message/kludges.h"
#include "gateway/message/spool_file_name.h"
#include "gateway/message/test_tables.h"
#include "tests/support/test_support.h"

namespace zk {
namespace {

// Rounds per test. Each test has its own seed, so one can be changed without shifting the inputs
// of the others.
constexpr int kRounds = 3000;

// Pieces that steer the inputs into the interesting branches.
constexpr std::string_view kTokens[] = {
    " ",
    "\t",
    "\r",
    "\n",
    "\x8D",
    std::string_view("\0", 1),
    "\x01",
    "\b",
    ":",
    "/",
    "\\",
    ".",
    "!",
    "@",
    "<",
    ">",
    "\"",
    "(",
    ")",
    "[",
    "]",
    ",",
    ";",
    "*",
    "?",
    "..",
    "D.",
    "X.",
    "/var/",
    "fido%",
    "AREA:",
    "TO:",
    "\rTO:",
    "SEEN-BY:",
    "--- ",
    " * Origin:",
    "From: ",
    "Subject:\t",
    "X-",
    "Received:  ",
    "\x01INTL ",
    "\x01"
    "FLAGS ",
    "\x01MSGID: ",
    "\x01TOPT ",
    "\x01"
    "FMPT ",
    "\x01REPLYADDR ",
    "2:250/1",
    "65535",
    "99999",
    "mysite",
    "example.org",
    ".sub.net",
    "gateway.com",
    "uucp",
    "\xE1",
    ".<\xE1>",
};

// Source of all random choices in a test. Each call advances one shared generator, so adding,
// removing or moving a call changes every input after it.
class Fuzzer {
 public:
  explicit Fuzzer(uint32_t seed) : random_(seed) {}

  // Gives 0 to bound - 1; bound must not be 0, as it is the divisor.
  uint32_t Next(uint32_t bound) { return static_cast<uint32_t>(random_() % bound); }

  // A text of up to max_size bytes: tokens, random bytes and runs.
  std::string Text(size_t max_size) {
    std::string s;
    // One is added because Next leaves out its bound: a text of max_size and an empty one are both
    // possible.
    size_t target = Next(static_cast<uint32_t>(max_size) + 1);
    while (s.size() < target) {
      // One draw in four adds a random byte, one in four a run, and the other two a token, so
      // keywords turn up often enough to reach the parsers.
      switch (Next(4)) {
        case 0:
          s += static_cast<char>(Next(256));
          break;
        case 1:
          // A run of 0 to 119 equal characters, enough to pass the 80 and 97 character limits. The
          // index 0 to 4 picks one of the five characters and never the closing zero.
          s.append(static_cast<size_t>(Next(120)), "ab Z\x01"[Next(5)]);
          break;
        default:
          s += kTokens[Next(std::size(kTokens))];
          break;
      }
    }
    // The last piece may overshoot the target: a target of 10 can end as a run of 119. Only what
    // exceeds max_size is cut off.
    if (s.size() > max_size) s.resize(max_size);
    return s;
  }

 private:
  std::mt19937 random_;  // its output sequence is fixed by the standard
};

// The tables are built anew for each test, so rules changed in one do not reach another.
class MessageFuzzTest : public ::testing::Test {
 protected:
  std::unique_ptr<GatewayConfig> config_ = zk::testing::MakeTestConfig();
  std::unique_ptr<DownlinkTable> downlinks_ = zk::testing::MakeTestDownlinks();
};

TEST_F(MessageFuzzTest, ApplyHeaderRules) {
  Fuzzer f(1);
  config_->header_rules[0] = {"X-*", kHeaderHide};
  config_->header_rules[1] = {"SUBJECT:", kHeaderText};
  config_->header_rules[2] = {"RECEIVED:", kHeaderKill};
  config_->header_rules[3] = {"*", 5};  // damaged action
  for (int round = 0; round < kRounds; ++round) {
    config_->unknown_header_action = static_cast<uint8_t>(f.Next(4));
    // The catch-all rule is active in about a quarter of the rounds; otherwise it would keep the
    // unknown-header action from being used.
    config_->header_rules[3].name = f.Next(4) == 0 ? "*" : "";
    // Small buffers exercise the lines that no longer fit.
    TextBuffer header(f.Next(2) ? 1 + f.Next(300) : kHeaderBufferSize);
    // The text may be up to 3000 bytes and the buffer as small as 1, so input that does not fit is
    // common.
    header.Assign(f.Text(3000));
    ApplyHeaderRules(header, f.Next(2) == 1, *config_);
    // Hiding a line adds a byte, so the text can grow; it must still stay within the buffer's
    // limit.
    ASSERT_LE(header.size(), header.limit()) << round;
  }
}

TEST_F(MessageFuzzTest, ReadKludges) {
  Fuzzer f(2);
  auto message = std::make_unique<GatewayMessage>();
  for (int round = 0; round < kRounds; ++round) {
    message->Clear();
    // Half of the rounds use "UUCP", the name that makes any TO: line replace it; random names
    // rarely match the text.
    message->to_name = f.Next(2) ? "UUCP" : f.Text(40);
    std::string body = f.Text(4000);
    message->body_buffer.Assign(body);
    // Lengths from 0 to 200 lie on both sides of the 190-byte header, so padding and surplus bytes
    // are both met.
    std::string header = f.Text(200);
    ConstBytes header_bytes(reinterpret_cast<const uint8_t*>(header.data()), header.size());
    ReadKludges(*config_, *downlinks_, header_bytes, message.get());
    // ReadKludges may overwrite one byte of the body, but must not insert or remove any.
    ASSERT_EQ(message->body_buffer.size(), body.size()) << round;
    FtnAddress a;
    // Whatever numbers the input held, the formatted addresses must be readable again by the
    // parser.
    ASSERT_TRUE(ParseFtnAddress(message->to_address, &a)) << round;
    ASSERT_TRUE(ParseFtnAddress(message->from_address, &a)) << round;
    ASSERT_LE(message->to_name.size(), kFieldMax);
  }
}

TEST_F(MessageFuzzTest, WrapLinesAndTheOtherBodyConversions) {
  Fuzzer f(3);
  for (int round = 0; round < kRounds; ++round) {
    std::string text = f.Text(3000);
    TextBuffer body(f.Next(2) ? 1 + f.Next(400) : kBodyBufferSize);
    body.Assign(text);
    size_t soft = 0;
    // Counted in the buffer and not in text, because a small buffer may have cut the text short.
    for (char c : body.view()) soft += (c == '\n' || c == kSoftCr);
    size_t before = body.size();
    WrapLines(body);
    // Lines are broken by replacing a blank, not by inserting, so the size falls by exactly the
    // number of soft line ends.
    ASSERT_EQ(body.size(), before - soft) << round;
    // A line that ends with CR is longer than 80 characters only when it
    // has no blank to break at.
    std::string_view out = body.view();
    size_t start = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      if (out[i] == '\n' || out[i] == kSoftCr) FAIL() << "soft line end left, round " << round;
      if (out[i] != '\r') continue;
      std::string_view line = out.substr(start, i - start);
      if (line.size() > kWrapColumn) {
        ASSERT_EQ(line.find(' '), std::string_view::npos) << round << ": " << line;
      }
      // The next line starts after the CR. Text after the last CR is never measured, as the rule
      // holds for finished lines only.
      start = i + 1;
    }

    // Each conversion changes the buffer in place, so the same text is loaded again before the
    // next one.
    body.Assign(text);
    StripKludges(body);
    ASSERT_EQ(body.view().find(kKludgeByte), std::string_view::npos) << round;
    if (body.limit() > 0) {  // a buffer that holds nothing cannot hold the CR
      ASSERT_FALSE(body.empty()) << round;
      ASSERT_EQ(body.view().back(), '\r') << round;
    }
    body.Assign(text);
    // Nothing is asserted for this call; it runs so that the sanitizer build can watch its reads
    // and writes.
    StripEchoLines(body);
    body.Assign(text);
    CleanControls(body);
    ASSERT_EQ(body.view().find(kKludgeByte), std::string_view::npos) << round;
  }
}

TEST_F(MessageFuzzTest, Addresses) {
  Fuzzer f(4);
  for (int round = 0; round < kRounds; ++round) {
    std::string text = f.Text(400);
    std::string normalized = NormalizeAddress(*config_, *downlinks_, text, f.Next(2) == 1);
    ASSERT_LE(normalized.size(), kMaxText) << round;
    ASSERT_LE(AddressFromHeader(*config_, *downlinks_, text).size(), kMaxText) << round;
    std::string user, domain;
    InternetToUser(*config_, *downlinks_, text, &user, &domain);

    std::string target;
    int code = RouteOfDomain(*config_, *downlinks_, text, &target);
    // A code is either one of the four named destinations or a downlink number from 1 to count.
    ASSERT_TRUE(code == kHostDestination || code == kLocalDestination || code == kFidoDestination ||
                code == kNoRouteDestination || (code >= 1 && code <= downlinks_->count))
        << round;
    // The marker wins over the rest of the text: wherever it stands, there must be no route.
    if (text.find(kUnknownSiteMarker) != std::string::npos) {
      ASSERT_EQ(code, kNoRouteDestination) << round;
    }

    FtnAddress a;
    if (ParseFtnAddress(text, &a)) {
      FtnAddress b;
      ASSERT_TRUE(ParseFtnAddress(FormatFtnAddress(a), &b)) << round;
      // The formatted forms are compared, not the input: a text such as "2:250/1.0" is valid but
      // is written back without its point.
      ASSERT_EQ(FormatFtnAddress(a), FormatFtnAddress(b)) << round;
    }
    ASSERT_LE(DomainOfFtnAddress(*config_, *downlinks_, text, true).size(), kMaxText) << round;
  }
}

TEST_F(MessageFuzzTest, SpoolFileNamesStayInTheSpool) {
  Fuzzer f(5);
  zk::testing::TempDir dir;
  for (int round = 0; round < kRounds; ++round) {
    // Half of the names start with "D.", so both the usual form and arbitrary text are tried.
    std::string given = (f.Next(2) ? "D." : "") + f.Text(100);
    std::string name = SpoolFileName(dir.path(), "job.X", given, "hosta", "mysite");
    // An empty result means that there is no name to check.
    if (name.empty()) continue;
    ASSERT_EQ(name.find('/'), std::string::npos) << round;
    ASSERT_NE(name, ".") << round;
    ASSERT_NE(name, "..") << round;
    // The cast matters where char is signed: a byte such as 0xE1 would be negative there and fail
    // the comparison.
    for (char c : name) ASSERT_GE(static_cast<unsigned char>(c), 0x20) << round;
  }
}

}  // namespace
}  // namespace zk
