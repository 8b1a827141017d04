// What the functions of FUNCTION.ZK do besides routing: matching a trigger
// pattern against a recipient, rewriting an address, saving a message as a
// text file, and running a user program on a message with an optional
// answer.  The mail router decides which function applies (mail_router.h).
#ifndef ZK_GATEWAY_ROUTING_FUNCTION_ACTIONS_H_
#define ZK_GATEWAY_ROUTING_FUNCTION_ACTIONS_H_

#include <string>
#include <string_view>

#include "gateway/message/gateway_message.h"
#include "gateway/routing/mail_context.h"
#include "gateway/routing/mail_router.h"

namespace zk {

// Files of a function program, in the current (the program) directory.
// The program gets the message only through the request files.
inline constexpr std::string_view kRequestTextFile = "REQUEST.TXT";
inline constexpr std::string_view kRequestHeaderFile = "REQUEST.HDR";
inline constexpr std::string_view kResponseTextFile = "RESPONSE.TXT";
inline constexpr std::string_view kResponseHeaderFile = "RESPONSE.HDR";
// Subdirectory of SpoolDir for saves without a directory of their own.
inline constexpr std::string_view kSavedDirName = "MSGSAVED";
// Longest result of RemapAddress.
inline constexpr size_t kMaxRemappedAddress = 64;
// Names SaveMessage tries (SerialNumber counting up) before it gives up.
inline constexpr int kSaveNameTries = 1000;

// True when `address` matches the trigger `pattern`, both compared in
// upper case.  Without "*" the two must be equal.  Otherwise the text
// before the first "*" must begin the address, the text after the last
// "*" (unless the pattern ends with "*") must end it, and the pieces
// between the stars must occur in the address in order, each searched
// from the end of the previous one: "*@example.org" matches every
// address at that domain, "info*" every address that begins so, and
// "a*b*c" does not match "acb".
bool TriggerMatches(std::string_view address, std::string_view pattern);

// The recipient after a Remap or Forward function with `target`: without
// "*" the target itself; "*@domain" keeps the address's user part and
// puts the new domain behind it; "user@*" puts the new user part in front
// of the address's domain; any other "*" leaves the target as it is.  An
// address without "@" counts as a user part with no domain.  Cut to 64
// characters.
std::string RemapAddress(std::string_view address, std::string_view target);

// Where SaveMessage writes a message and in what form.
struct SaveOptions {
  bool short_header = false;
  // Into `directory` as a numbered file; else REQUEST.HDR/REQUEST.TXT.
  bool to_directory = false;
  std::string_view directory = {};
  std::string_view extension = {};
};

// Writes the message as a text file with CR LF line ends: with
// options.short_header the five-line block (To, From, Date as FTN date text,
// Subject, a rule of 68 "-"), otherwise every header line of
// header_buffer followed by an empty line; then every body line and an
// empty line.  Lines longer than 250 characters continue on the next line.
//
// With options.to_directory the file goes into options.directory (trimmed; empty means
// SpoolDir + "MSGSAVED"; created when missing) as SerialNumber in eight
// upper-case hex digits + "." + options.extension (empty means "MSG"); the
// serial counts up until the name is free.  Otherwise the file is
// REQUEST.TXT in the current directory, after REQUEST.HDR with the
// recipient address, the sender address and the subject; both files of
// an earlier message are removed first.  False when a file could not be
// created or written completely (then nothing of it is left behind, and of
// the request files neither).
bool SaveMessage(MailContext& context, const GatewayMessage& message, SaveOptions options);

// The field of a robot request that tells where the mail came from, and
// its two values.  Only mail from the FTN side was checked by the scans;
// the From: of Internet mail is whatever its sender wrote.
inline constexpr std::string_view kRobotOriginField = "Origin  ";
inline constexpr std::string_view kRobotOriginFtn = "FTN";
inline constexpr std::string_view kRobotOriginInternet = "Internet";

// Mail for a robot, saved into WorkDir for it (SerialNumber in eight hex
// digits + "." + `extension`): the short header block with an "Origin  : "
// line (FTN for Origin::kFtn, else Internet) before its rule, then the body
// as SaveMessage writes it.  Control bytes in the header values become
// blanks, so no value can end the header block or add a field.  False
// when the file could not be written completely.
bool SaveRobotRequest(MailContext& context, const GatewayMessage& message,
                      std::string_view extension, Origin origin);

// A Run function: deletes RESPONSE.TXT and RESPONSE.HDR, writes the
// request files and runs `program` (the function's command line; the
// message never appears on it).  When the program left a RESPONSE.TXT,
// it is sent back as a reply (SendTemplateReply, from the recipient, as
// an answer to mail of `origin`): the subject gets ": function",
// `as_daemon` makes the recipient "mailer-daemon@" + the primary domain,
// and a complete RESPONSE.HDR replaces the recipient of the answer (line
// 1), its sender (line 2) and its subject (line 3), each unless it is
// "*".  True when the message is finished: an empty program, or the
// program ran and returned 0.  False, logged at "!", when the request
// files could not be written or the program could not be started or
// returned another code: the message stays for the next run instead of
// being dropped unseen.
bool RunFunctionProgram(MailContext& context, GatewayMessage& message, bool short_header,
                        bool as_daemon, std::string_view program, Origin origin = Origin::kFtn);

// The delay applications at the end of the phases: for every function the
// router marked as fired (type 255) with a program line, in table order,
// runs the line once; "Running delay applications" is shown before the
// first.  Returns the number of programs started.
int RunDelayApplications(MailContext& context);

}  // namespace zk

#endif  // ZK_GATEWAY_ROUTING_FUNCTION_ACTIONS_H_
