#include "gateway/routing/function_actions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/text.h"
#include "gateway/routing/mail_router.h"
#include "gateway/routing/mail_test_setup.h"

namespace zk {
namespace {

using testing::PathExists;
using testing::ReadText;
using testing::WriteText;

TEST(TriggerMatchesTest, Patterns) {
  const struct {
    const char* row;
    const char* address;
    const char* pattern;
    bool expected;
  } cases[] = {
      {"equal, other case", "Info@Gateway.Example", "info@gateway.example", true},
      {"not equal", "info@gateway.example", "info@gateway.exampl", false},
      {"every address at a domain", "ANY.one@gateway.example", "*@gateway.EXAMPLE", true},
      {"domain must end the address", "x@gateway.example.evil", "*@gateway.example", false},
      {"word and star: beginning", "info-request@x.org", "info*", true},
      {"word and star: not at the start", "xinfo@x.org", "info*", false},
      {"a*b*c against acb: the end differs", "acb", "a*b*c", false},
      {"a*b*c against axbyc", "axbyc", "a*b*c", true},
      {"pieces in order", "a-c-b-c", "a*b*c", true},
      {"prefix and suffix may not overlap", "ab", "ab*b", false},
      {"a star alone matches everything", "whatever@x", "*", true},
      {"middle piece missing", "list-x@y", "list*req*", false},
      {"empty pattern matches nothing", "a@b", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(TriggerMatches(c.address, c.pattern), c.expected) << c.row;
}

TEST(RemapAddressTest, Targets) {
  const struct {
    const char* row;
    const char* address;
    std::string target;
    std::string expected;
  } cases[] = {
      {"plain target", "a@b.org", "c@d.org", "c@d.org"},
      {"new domain keeps the user", "john.doe@old.org", "*@new.net", "john.doe@new.net"},
      {"new user keeps the domain", "john.doe@old.org", "sales@*", "sales@old.org"},
      {"other star: target as is", "a@b.org", "x*y@z", "x*y@z"},
      {"no @ in the address: all of it is the user", "john", "*@new.net", "john@new.net"},
      {"no @ in the address: no domain to keep", "john", "sales@*", "sales"},
      {"cut to 64", "a@b", "*@" + std::string(80, 'd'),
       ("a@" + std::string(80, 'd')).substr(0, 64)},
  };
  for (const auto& c : cases) EXPECT_EQ(RemapAddress(c.address, c.target), c.expected) << c.row;
}

class SaveMessageTest : public ::testing::Test {
 protected:
  testing::MailTestSetup s_;
};

TEST_F(SaveMessageTest, ShortHeaderIntoTheDefaultDirectory) {
  s_.FtnMessage("john.doe@gateway.example", "bob@far.example", "Hello", "line 1\rline 2\r");
  ASSERT_TRUE(SaveMessage(s_.context, s_.message(),
                          {.short_header = true, .to_directory = true, .directory = "  "}));
  std::string file = s_.dir.File("spool/MSGSAVED/00000100.MSG");
  ASSERT_TRUE(PathExists(file));
  EXPECT_EQ(ReadText(file),
            "To      : bob@far.example\r\n"
            "From    : john.doe@gateway.example\r\n"
            "Date    : 22 Dec 26  18:00:00\r\n"
            "Subject : Hello\r\n" +
                std::string(68, '-') +
                "\r\n"
                "line 1\r\nline 2\r\n\r\n");
}

TEST_F(SaveMessageTest, FullHeaderAndTheNextFreeName) {
  s_.FtnMessage("a@b", "c@d", "s", "body\r");
  s_.message().header_buffer.Assign("From: a@b\r\nSubject: s\nX-Long: " + std::string(300, 'x') +
                                    "\r");
  std::string dir = s_.dir.File("saved");
  MakePath(dir);
  WriteText(dir + "/00000100.TXT", "taken");
  ASSERT_TRUE(SaveMessage(s_.context, s_.message(),
                          {.to_directory = true, .directory = dir, .extension = "TXT"}));
  EXPECT_EQ(s_.config().serial_number, 0x101);
  EXPECT_EQ(ReadText(dir + "/00000100.TXT"), "taken");
  // CR LF is one line end; a long line goes on in the next; an empty line
  // ends the header.
  EXPECT_EQ(ReadText(dir + "/00000101.TXT"),
            "From: a@b\r\nSubject: s\r\nX-Long: " + std::string(242, 'x') + "\r\n" +
                std::string(58, 'x') + "\r\n\r\nbody\r\n\r\n");
}

TEST_F(SaveMessageTest, UnwritableDirectoryFails) {
  s_.FtnMessage("a@b", "c@d", "s", "body\r");
  WriteText(s_.dir.File("plainfile"), "x");
  EXPECT_FALSE(SaveMessage(
      s_.context, s_.message(),
      {.short_header = true, .to_directory = true, .directory = s_.dir.File("plainfile")}));
}

TEST_F(SaveMessageTest, RequestFiles) {
  s_.FtnMessage("a@b.org", "run@gateway.example", "Do it", "please\r");
  ASSERT_TRUE(SaveMessage(s_.context, s_.message(), {.short_header = true}));
  EXPECT_EQ(ReadText(s_.dir.File("REQUEST.HDR")), "run@gateway.example\r\na@b.org\r\nDo it\r\n");
  EXPECT_NE(ReadText(s_.dir.File("REQUEST.TXT")).find("Subject : Do it\r\n"), std::string::npos);
}

class FunctionProgramTest : public ::testing::Test {
 protected:
  // A program that answers with the request's subject line and a fixed
  // RESPONSE.HDR.
  std::string Script(const std::string& name, const std::string& body) {
    std::string path = s_.dir.File(name);
    WriteText(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    return path;
  }
  testing::MailTestSetup s_;
};

TEST_F(FunctionProgramTest, ProgramReadsTheRequestAndItsResponseIsSent) {
  std::string program = Script("answer.sh",
                               "grep '^Subject' REQUEST.TXT > RESPONSE.TXT\n"
                               "echo 'About: %SUBJECT%' >> RESPONSE.TXT\n"
                               "printf '*\\r\\n*\\r\\nDone\\r\\n' > RESPONSE.HDR\n"
                               "echo \"$@\" > ARGS\n");
  // A request whose subject would be a shell command if it ever reached a
  // command line.
  s_.FtnMessage("joe@nina.example", "run@gateway.example", "$(touch PWNED)", "hello\r");
  ASSERT_TRUE(RunFunctionProgram(s_.context, s_.message(), true, false, program + " one two"));
  EXPECT_FALSE(PathExists(s_.dir.File("PWNED")));
  EXPECT_EQ(ReadText(s_.dir.File("ARGS")), "one two\n");
  // The answer went to the sender at downlink 1, as netmail, subject from
  // RESPONSE.HDR, text from RESPONSE.TXT.
  std::vector<std::string> sent = s_.Files("netmail/*.msg");
  ASSERT_EQ(sent.size(), 1u);
  std::string msg = ReadText(sent[0]);
  EXPECT_EQ(msg.substr(72, 4), std::string("Done"));
  EXPECT_NE(msg.find("Subject : $(touch PWNED)"), std::string::npos);
  EXPECT_NE(msg.find("About: Done\r"), std::string::npos) << msg;
  EXPECT_NE(s_.Log().find("run@gateway.example \xAF joe@nina.example"), std::string::npos)
      << s_.Log();
}

TEST_F(FunctionProgramTest, NoResponseFinishesWithoutAnswer) {
  std::string program = Script("quiet.sh", "cat REQUEST.HDR > SEEN\n");
  WriteText(s_.dir.File("RESPONSE.TXT"), "stale answer of an earlier run");
  s_.FtnMessage("joe@nina.example", "run@gateway.example", "s", "b\r");
  ASSERT_TRUE(RunFunctionProgram(s_.context, s_.message(), false, false, program));
  EXPECT_EQ(ReadText(s_.dir.File("SEEN")), "run@gateway.example\r\njoe@nina.example\r\ns\r\n");
  EXPECT_TRUE(s_.Files("netmail/*.msg").empty());
  EXPECT_FALSE(PathExists(s_.dir.File("RESPONSE.TXT")));
}

TEST_F(FunctionProgramTest, UnwritableRequestKeepsTheMessage) {
  std::string program = Script("never.sh", "touch RAN\n");
  MakePath(s_.dir.File("REQUEST.TXT"));  // a directory in the way
  s_.FtnMessage("joe@nina.example", "run@gateway.example", "s", "b\r");
  EXPECT_FALSE(RunFunctionProgram(s_.context, s_.message(), false, false, program));
  EXPECT_FALSE(PathExists(s_.dir.File("RAN")));
}

TEST_F(FunctionProgramTest, ProgramThatCannotRunOrFailsKeepsTheMessage) {
  const struct {
    const char* row;
    std::string program;
  } cases[] = {
      {"missing", s_.dir.File("no-such-program")},
      {"fails", Script("fails.sh", "echo late > RESPONSE.TXT\nexit 2\n")},
  };
  for (const auto& c : cases) {
    s_.FtnMessage("joe@nina.example", "run@gateway.example", "s", "b\r");
    EXPECT_FALSE(RunFunctionProgram(s_.context, s_.message(), false, false, c.program)) << c.row;
    EXPECT_NE(s_.Log().find("! [Exec] \"" + c.program + "\" returns "), std::string::npos)
        << c.row << "\n"
        << s_.Log();
    // Nothing is answered for a message that stays.
    EXPECT_TRUE(s_.Files("netmail/*.msg").empty()) << c.row;
  }
}

TEST_F(FunctionProgramTest, RequestFilesOfTheLastMessageNeverPairWithThisOne) {
  std::string program = Script("seen.sh", "cat REQUEST.HDR REQUEST.TXT > SEEN\n");
  // A header file that cannot be written: nothing runs, the message stays
  // and no request file of another message is left for a program.
  WriteText(s_.dir.File("REQUEST.TXT"), "the previous message's text");
  MakePath(s_.dir.File("REQUEST.HDR"));
  s_.FtnMessage("joe@nina.example", "run@gateway.example", "s", "b\r");
  EXPECT_FALSE(RunFunctionProgram(s_.context, s_.message(), false, false, program));
  EXPECT_FALSE(PathExists(s_.dir.File("SEEN")));
  EXPECT_FALSE(PathExists(s_.dir.File("REQUEST.TXT")));
  EXPECT_NE(s_.Log().find("! [Exec] Request files could not be written, message kept"),
            std::string::npos);
  // Once it can be written, the program sees this message only.
  RemoveTree(s_.dir.File("REQUEST.HDR"));
  ASSERT_TRUE(RunFunctionProgram(s_.context, s_.message(), false, false, program));
  std::string seen = ReadText(s_.dir.File("SEEN"));
  EXPECT_TRUE(seen.starts_with("run@gateway.example\r\njoe@nina.example\r\ns\r\n")) << seen;
  EXPECT_EQ(seen.find("previous"), std::string::npos) << seen;
}

TEST_F(FunctionProgramTest, AsDaemonAndHeaderLinesReplaceTheAddresses) {
  std::string program = Script("addr.sh",
                               "echo answer > RESPONSE.TXT\n"
                               "printf 'ann@nina.example\\r\\n*\\r\\n*\\r\\n' > RESPONSE.HDR\n");
  s_.FtnMessage("joe@nina.example", "run@gateway.example", "Query", "b\r");
  ASSERT_TRUE(RunFunctionProgram(s_.context, s_.message(), false, true, program));
  std::vector<std::string> sent = s_.Files("netmail/*.msg");
  ASSERT_EQ(sent.size(), 1u);
  std::string msg = ReadText(sent[0]);
  EXPECT_EQ(std::string(msg.c_str() + 72), "Query: function");
  EXPECT_NE(s_.Log().find("mailer-daemon@gateway.example \xAF ann@nina.example"), std::string::npos)
      << s_.Log();
}

TEST_F(FunctionProgramTest, DelayApplicationsRunOnceEachInTableOrder) {
  std::string program = Script("delay.sh", "echo \"$1\" >> DELAYS\n");
  s_.AddFunction("a@gateway.example", kFunctionDelayRun, program + " first");
  s_.AddFunction("b@gateway.example", kFunctionDelayRun, program + " second");
  s_.AddFunction("c@gateway.example", kFunctionDelayRun, program + " third");
  s_.AddFunction("d@gateway.example", kFunctionDelayRun, "");
  // The router marks the functions whose trigger was hit.
  for (const char* to :
       {"c@gateway.example", "a@gateway.example", "a@gateway.example", "d@gateway.example"}) {
    s_.FtnMessage("joe@nina.example", to, "s", "b\r");
    EXPECT_FALSE(RouteMail(s_.context, s_.message(), Origin::kFtn, {.check_lists = true})) << to;
  }
  EXPECT_EQ(s_.functions->records[1].function_type, kFunctionDelayRun);
  EXPECT_EQ(RunDelayApplications(s_.context), 2);
  EXPECT_EQ(ReadText(s_.dir.File("DELAYS")), "first\nthird\n");
}

}  // namespace
}  // namespace zk
