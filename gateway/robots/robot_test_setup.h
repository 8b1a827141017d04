// The answers of the robots as their recipients' UUCP spools hold them
// (test code only).
#ifndef ZK_GATEWAY_ROBOTS_ROBOT_TEST_SETUP_H_
#define ZK_GATEWAY_ROBOTS_ROBOT_TEST_SETUP_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/files.h"
#include "gateway/routing/mail_test_setup.h"
#include "tests/support/test_support.h"

namespace zk::testing {

struct RobotAnswer {
  std::string to;
  std::string subject;
  std::string body;  // LF line ends, without the line the job writer adds
};

// The mail jobs in the spool of `site`, oldest first, removed once read.
// Every one must be marked as an automatic reply.
inline std::vector<RobotAnswer> TakeAnswers(MailTestSetup& setup, const std::string& site) {
  std::vector<RobotAnswer> answers;
  for (const std::string& data : setup.Jobs(site)) {
    std::string job = ReadText(data);
    RobotAnswer a;
    size_t blank = job.find("\n\n");
    std::string header = job.substr(0, blank + 1);
    a.body = blank == std::string::npos ? "" : job.substr(blank + 2);
    if (a.body.ends_with("\n\n")) a.body.pop_back();
    auto field = [&](const std::string& name) {
      size_t at = header.find("\n" + name + ": ");
      if (at == std::string::npos) return std::string();
      at += name.size() + 3;
      return header.substr(at, header.find('\n', at) - at);
    };
    a.to = field("To");
    a.subject = field("Subject");
    EXPECT_NE(header.find("\nAuto-Submitted: auto-replied\n"), std::string::npos) << header;
    answers.push_back(a);
    std::string base = data.substr(0, data.size() - 3);
    for (const char* ext : {"DAT", "XQT", "CMD"}) DeleteFile(base + ext);
  }
  return answers;
}

// A request as the mail router saves it for a robot, in WorkDir.
inline void WriteRobotRequest(MailTestSetup& setup, const std::string& name,
                              const std::string& robot, const std::string& from,
                              const std::string& subject, const std::vector<std::string>& body,
                              bool ftn = true) {
  std::string text = "To      : " + robot + "\r\nFrom    : " + from +
                     "\r\nDate    : 22 Dec 26  18:00:00\r\nSubject : " + subject +
                     "\r\nOrigin   : " + (ftn ? "FTN" : "Internet") + "\r\n" +
                     std::string(68, '-') + "\r\n";
  for (const std::string& line : body) text += line + "\r\n";
  WriteText(setup.dir.File("work/" + name), text + "\r\n");
}

}  // namespace zk::testing

#endif  // ZK_GATEWAY_ROBOTS_ROBOT_TEST_SETUP_H_
