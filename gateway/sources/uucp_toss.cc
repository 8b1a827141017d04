#include "gateway/sources/uucp_toss.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "common/files.h"
#include "common/jam_base.h"
#include "common/text.h"
#include "gateway/message/spool_file_name.h"
#include "gateway/routing/recipient_lists.h"
#include "gateway/routing/uucp_jobs.h"

namespace zk {

namespace {

// Read and write, other writers denied: the transport must not change the
// job while it is tossed.
constexpr uint8_t kReadWriteDenyWrite = 0x22;

size_t SkipBlanks(std::string_view text, size_t pos, size_t end) {
  while (pos < end && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  return pos;
}

size_t WordEnd(std::string_view text, size_t pos, size_t end) {
  while (pos < end && text[pos] != ' ' && text[pos] != '\t') ++pos;
  return pos;
}

int CountWords(std::string_view text) {
  int count = 0;
  std::string rest = Trim(text);
  while (!rest.empty()) {
    std::string word, tail;
    SplitFirstWord(rest, &word, &tail);
    ++count;
    rest = tail;
  }
  return count;
}

// The job again, its recipient list replaced by `recipients`; written to a
// new file that then takes the old one's name, so the job is whole at
// every moment.
bool RewriteRecipients(const std::string& path, const std::string& text, const ExecuteFile& job,
                       const std::vector<std::string>& recipients) {
  std::string updated = text.substr(0, job.recipients_begin) + RecipientText(recipients) +
                        text.substr(job.recipients_end);
  std::string temp = path + ".new";
  File out;
  if (!OpenFile(out, temp, "W", 1, kReadWriteExclusive)) return false;
  bool ok = out.WriteBytes(updated.data(), updated.size());
  ok = out.Close() && ok;
  std::error_code ec;
  if (ok) std::filesystem::rename(temp, path, ec);
  if (!ok || ec) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

void TossMailJob(UucpTossContext& context, File& execute, const std::string& text,
                 const ExecuteFile& job, const std::string& dir, const std::string& data,
                 std::string_view site) {
  std::string path = execute.path();
  if (Trim(job.recipients).empty()) {
    context.log('!', "[Scan] No recipient in " + path + ", job kept");
    return;
  }
  std::vector<std::string> undelivered;
  if (!TossInboundFile(context.inbound, dir + data, site, InboundMode::kMail, job.recipients,
                       &undelivered)) {
    context.log('!', "[Scan] Cannot read " + dir + data + ", job kept: " + path);
    return;
  }
  if (undelivered.empty()) {
    DeleteFile(dir + data);
    execute.Close();
    DeleteWithRetry(path);
    return;
  }
  // Nobody got it: the job stays as it came.
  if (static_cast<int>(undelivered.size()) >= CountWords(job.recipients)) return;
  std::string names = RecipientText(undelivered);
  // The others have their copies: only these wait for the next run.
  if (execute.SizeBytes() <= static_cast<int64_t>(text.size()) &&
      RewriteRecipients(path, text, job, undelivered)) {
    context.log('!', "[Scan] " + path + " kept for " + names);
  } else {
    context.log('!', "[Scan] " + path + " kept whole, could not rewrite it for " + names);
  }
}

void TossNewsJob(UucpTossContext& context, File& execute, const std::string& dir,
                 const std::string& data, std::string_view site) {
  std::string path = execute.path();
  if (!TossInboundFile(context.inbound, dir + data, site, InboundMode::kNews, "", nullptr)) {
    context.log('!', "[Scan] News job kept: " + path);
    return;
  }
  DeleteFile(dir + data);
  execute.Close();
  DeleteWithRetry(path);
}

}  // namespace

ExecuteFile ParseExecuteFile(std::string_view text) {
  ExecuteFile job;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    size_t use_end = std::min(end, pos + kMaxExecuteLine);
    size_t first_end = WordEnd(text, pos, use_end);
    std::string_view first = text.substr(pos, first_end - pos);
    size_t rest_begin = SkipBlanks(text, first_end, use_end);
    std::string rest = Trim(text.substr(rest_begin, use_end - rest_begin));
    if (first == "F") {
      job.data_name = rest;
    } else if (first == "I") {
      if (job.data_name.empty()) job.data_name = rest;
    } else if (first == "C") {
      size_t command_end = WordEnd(text, rest_begin, use_end);
      std::string command = UpperCase(text.substr(rest_begin, command_end - rest_begin));
      if (command == "RMAIL") {
        size_t list_begin = SkipBlanks(text, command_end, use_end);
        job.recipients =
            Trim(text.substr(list_begin, use_end - list_begin)).substr(0, kMaxRecipientList);
        job.recipients_begin = list_begin;
        job.recipients_end = end;
      } else if (command == "RNEWS") {
        job.news = true;
      }
    }
    // CR LF is one line end.
    pos = end + 1;
    if (end < text.size() && text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
  }
  return job;
}

void TossUucpSpool(UucpTossContext& context, std::string_view site) {
  const GatewayConfig& config = *context.config;
  std::string dir = SiteSpoolDir(config, site);
  if (dir.empty()) return;
  MakePath(dir);
  context.log('&', "[Scan] UucpStart for " + std::string(site));
  for (const std::string& path : FindFiles(dir + "*.X", FindKind::kFiles)) {
    if (context.check_abort()) break;
    File execute;
    if (!OpenFile(execute, path, "R", 1, kReadWriteDenyWrite)) continue;
    std::string text(kMaxExecuteFile, '\0');
    text.resize(execute.ReadBytes(text.data(), text.size()));
    ExecuteFile job = ParseExecuteFile(text);
    std::string name = path.substr(DirPart(path).size());
    std::string data = SpoolFileName(dir, name, job.data_name, site, config.uucp_site_name);
    if (data.empty()) {
      context.log('!', "[Scan] No usable data file name in " + path + ", job kept");
      continue;
    }
    if (job.news) {
      // With /NONEWS news jobs wait untouched.
      if (context.news_switch) TossNewsJob(context, execute, dir, data, site);
      continue;
    }
    TossMailJob(context, execute, text, job, dir, data, site);
  }
  context.log('&', "[Scan] UucpComplete");
  for (const std::string& path : FindFiles(dir + "*.BAG", FindKind::kFiles)) {
    if (context.check_abort()) break;
    if (TossInboundFile(context.inbound, path, site, InboundMode::kNews, "", nullptr))
      DeleteFile(path);
  }
  // The BBS may want the bases the toss posted into.
  ReleaseCachedBase();
}

}  // namespace zk
