/*
 * Does the work behind address triggers and functions: it matches and rewrites addresses, saves
 * messages as text files and runs programs on them. RunFunctionProgram has SaveMessage write the
 * request files, runs the program and turns any response files into a mailed answer. Those files
 * have fixed names, so one message must be finished before the next begins. Saves into a
 * directory, robot requests included, go through SaveInDirectory and take their names from the
 * configuration's serial number.
 */
#include "gateway/routing/function_actions.h"

#include <vector>

#include "common/files.h"
#include "common/text.h"
#include "gateway/message/ftn_date.h"
#include "gateway/routing/reply_templates.h"

namespace zk {

namespace {

constexpr size_t kMaxSavedLine = 250;
constexpr int kRuleLength = 68;
constexpr std::string_view kCrLf = "\r\n";

// Appends the lines of `text` (ended by CR, LF, CR LF or NUL) to `out`,
// each with CR LF; a line longer than 250 characters goes on in the next
// line.  Returns whether the last line written was empty (true when
// nothing was written).
bool AppendLines(std::string_view text, std::string* out) {
  // Starts true so that MessageText adds no separator after an empty header.
  bool last_empty = true;
  size_t pos = 0;
  while (pos < text.size()) {
    // The explicit length 3 is needed because the NUL would otherwise end the set of characters.
    size_t end = text.find_first_of(std::string_view("\r\n\0", 3), pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // The test comes last so that an empty line still writes its CR LF. A line of 600 characters
    // gives pieces of 250, 250 and 100; one of exactly 250 gives a single piece and no empty line
    // after it.
    do {
      std::string_view piece = line.substr(0, kMaxSavedLine);
      *out += piece;
      *out += kCrLf;
      last_empty = piece.empty();
      line.remove_prefix(piece.size());
    } while (!line.empty());
    pos = end;
    if (pos < text.size()) {
      // CR LF is one line end.
      if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ++pos;
      ++pos;
    }
  }
  return last_empty;
}

std::string MessageText(const GatewayMessage& message, bool short_header) {
  std::string out;
  if (short_header) {
    out += "To      : " + message.to_address.str() + "\r\n";
    out += "From    : " + message.from_address.str() + "\r\n";
    out += "Date    : " + FtnDateText(message.date) + "\r\n";
    out += "Subject : " + message.subject.str() + "\r\n";
    out += std::string(kRuleLength, '-') + "\r\n";
  } else if (!AppendLines(message.header_buffer.view(), &out)) {
    // The header did not end in an empty line, so one is added to part it from the body.
    out += kCrLf;
  }
  AppendLines(message.body_buffer.view(), &out);
  out += kCrLf;
  return out;
}

// A header value on one line of its own: a line end inside would start a
// header line of the sender's choosing.
std::string OneLine(std::string_view text) {
  std::string value(text);
  for (char& c : value) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return value;
}

// Creates `name` (a new file when `must_be_new`) and writes `text`; a
// file that could not be written completely is removed.
bool WriteWholeFile(std::string_view name, std::string_view text, bool must_be_new) {
  File file;
  if (!OpenFile(file, name, must_be_new ? "N" : "W", 1, kReadWriteExclusive)) return false;
  bool ok = file.WriteBytes(text.data(), text.size());
  // Close stands first so that the file is closed even after a failed write; an error on closing
  // counts as a failed write as well.
  ok = file.Close() && ok;
  if (!ok) DeleteFile(file.path());
  return ok;
}

// Writes `text` into `directory` under the first free name SerialNumber +
// "." + `extension`.
bool SaveInDirectory(GatewayConfig& config, std::string_view text, std::string_view directory,
                     std::string_view extension) {
  std::string dir = Trim(directory);
  dir = dir.empty() ? AddBackslash(config.spool_dir) + std::string(kSavedDirName) + "/"
                    : AddBackslash(dir);
  std::string ext = extension.empty() ? std::string("MSG") : std::string(extension);
  MakePath(dir);
  for (int tries = 0; tries < kSaveNameTries; ++tries) {
    std::string name = dir + HexText(static_cast<uint32_t>(config.serial_number), 8) + "." + ext;
    // The serial number advances only past a name already taken. A failed write ends the search at
    // once instead of trying the next name.
    if (!FileExists(name)) return WriteWholeFile(name, text, true);
    AdvanceSerial(config);
  }
  return false;
}

}  // namespace

bool TriggerMatches(std::string_view address_text, std::string_view pattern_text) {
  std::string address = UpperCase(address_text);
  std::string pattern = UpperCase(pattern_text);
  size_t first_star = pattern.find('*');
  // Without a star the whole address must match, apart from case.
  if (first_star == std::string::npos) return address == pattern;

  // The text before the first star and after the last one is tied to the ends of the address here;
  // the scan below then looks at those pieces again together with the middle ones.
  if (!address.starts_with(std::string_view(pattern).substr(0, first_star))) return false;
  if (pattern.back() != '*') {
    std::string_view suffix = std::string_view(pattern).substr(pattern.rfind('*') + 1);
    if (!address.ends_with(suffix)) return false;
  }
  // The pieces between the stars, in order and without overlapping.
  size_t from = 0;
  // Each piece is searched for from the end of the one before, which rejects ends that share
  // characters. For "AB*BA" and the address "ABA" both end checks pass, but "AB" is found at 0 and
  // moves `from` to 2, where no "BA" is left. A blank in the pattern separates pieces just as a
  // star does.
  size_t pos = 0;
  while (pos < pattern.size()) {
    size_t end = pattern.find_first_of("* ", pos);
    if (end == std::string::npos) end = pattern.size();
    if (end > pos) {
      size_t found = address.find(std::string_view(pattern).substr(pos, end - pos), from);
      if (found == std::string::npos) return false;
      from = found + (end - pos);
    }
    pos = end + 1;
  }
  return true;
}

std::string RemapAddress(std::string_view address, std::string_view target) {
  std::string result;
  size_t at = address.find('@');
  if (target.find('*') == std::string_view::npos) {
    // A target without a star replaces the address entirely.
    result = target;
  } else if (target.starts_with("*@")) {
    std::string_view user = at == std::string_view::npos ? address : address.substr(0, at);
    result = std::string(user) + "@" + std::string(target.substr(2));
  } else if (target.ends_with("@*")) {
    std::string_view user = target.substr(0, target.find('@'));
    result = std::string(user);
    if (at != std::string_view::npos) result += "@" + std::string(address.substr(at + 1));
  } else {
    // A star in another position has no special meaning and is copied as it stands.
    result = target;
  }
  if (result.size() > kMaxRemappedAddress) result.resize(kMaxRemappedAddress);
  return result;
}

bool SaveMessage(MailContext& context, const GatewayMessage& message, SaveOptions options) {
  GatewayConfig& config = *context.config;
  std::string text = MessageText(message, options.short_header);
  if (!options.to_directory) {
    std::string request = message.to_address.str() + "\r\n" + message.from_address.str() + "\r\n" +
                          message.subject.str() + "\r\n";
    // The files of the previous message go first: a program must never
    // see one message's sender with another's text.
    DeleteFile(kRequestHeaderFile);
    DeleteFile(kRequestTextFile);
    if (!WriteWholeFile(kRequestHeaderFile, request, false)) return false;
    if (WriteWholeFile(kRequestTextFile, text, false)) return true;
    // A header file without its text would be half a request, so it goes too.
    DeleteFile(kRequestHeaderFile);
    return false;
  }

  return SaveInDirectory(config, text, options.directory, options.extension);
}

bool SaveRobotRequest(MailContext& context, const GatewayMessage& message,
                      std::string_view extension, Origin origin) {
  std::string text;
  text += "To      : " + OneLine(message.to_address) + "\r\n";
  text += "From    : " + OneLine(message.from_address) + "\r\n";
  text += "Date    : " + OneLine(FtnDateText(message.date)) + "\r\n";
  text += "Subject : " + OneLine(message.subject) + "\r\n";
  // Written after the sender's values and read back by ReadRobotRequest, where a later field wins
  // over an earlier one. OneLine above keeps those values from adding an origin line or an early
  // rule line.
  text += std::string(kRobotOriginField) + " : " +
          std::string(origin == Origin::kFtn ? kRobotOriginFtn : kRobotOriginInternet) + "\r\n";
  text += std::string(kRuleLength, '-') + "\r\n";
  AppendLines(message.body_buffer.view(), &text);
  text += kCrLf;
  return SaveInDirectory(*context.config, text, context.config->work_dir, extension);
}

bool RunFunctionProgram(MailContext& context, GatewayMessage& message, bool short_header,
                        bool as_daemon, std::string_view program, Origin origin) {
  // An answer left from an earlier run would otherwise be taken for this program's and sent to the
  // wrong person.
  DeleteFile(kResponseTextFile);
  DeleteFile(kResponseHeaderFile);
  // With no program to run there is nothing to keep the message for, so this counts as success.
  if (Trim(program).empty()) return true;
  if (!SaveMessage(context, message, {.short_header = short_header})) {
    context.log('!', "[Exec] Request files could not be written, message kept");
    return false;
  }
  int result = context.run_program(program);
  // The program may have left another current directory, so it is set back before the result is
  // looked at, on failure too.
  if (!context.program_dir.empty()) ChangeDir(context.program_dir);
  // The program is the message's only destination: one that did not run,
  // or failed, has not dealt with it.
  if (result != 0) {
    context.log('!', "[Exec] \"" + std::string(program) + "\" returns " + NumToText(result) +
                         ", message kept");
    return false;
  }
  // No response text means that the program dealt with the message and wants no answer sent.
  if (!FileExists(kResponseTextFile)) return true;

  message.header_buffer.Clear();
  // Set before the response header is read, so an address given there still takes precedence over
  // the daemon's.
  if (as_daemon) message.to_address = MailerDaemonAddress(*context.config);
  std::string subject = message.subject.str() + ": function";

  TextFile header;
  if (OpenText(header, kResponseHeaderFile, 'R', kReadDenyNone)) {
    std::vector<std::string> lines;
    std::string line;
    while (lines.size() < 3 && header.ReadLine(&line)) lines.push_back(Trim(line));
    header.Close();
    if (lines.size() == 3) {
      if (lines[2] != "*") subject = lines[2];
      if (lines[0] != "*") message.from_address = lines[0];
      if (lines[1] != "*") message.to_address = lines[1];
    }
  }
  // The answer's variables show the answer's subject.
  message.subject = subject;
  SendTemplateReply(context, message, kResponseTextFile, subject,
                    {.from_recipient = true, .answered_origin = origin});
  return true;
}

int RunDelayApplications(MailContext& context) {
  int started = 0;
  const FunctionTable& functions = *context.functions;
  for (int i = 0; i < functions.count; ++i) {
    const FunctionRecord& f = functions.records[i];
    if (f.function_type != kFunctionDelayFired || Trim(f.argument).empty()) continue;
    // Shown before the first program only, and not at all when no record qualifies.
    if (started == 0) context.show_info("Running delay applications");
    context.run_program(f.argument);
    ++started;
  }
  if (started > 0 && !context.program_dir.empty()) ChangeDir(context.program_dir);
  return started;
}

}  // namespace zk
