/*
 * Stores one incoming mail or news batch in a site's spool as pairs of a ".D" data file and a ".X"
 * execute file. WriteInboundJobs splits the recipients into lists, copies the input to a temporary
 * file and then places one pair for each list. Every file is written and synced under a temporary
 * name before it is linked to its final one. The names placed so far are remembered, so a failure
 * at any step takes back the whole request. RemoveStaleTemporaries clears what a killed run left
 * behind.
 */
#include "bridge/inbound_jobs.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <system_error>

#include "bridge/durable_file.h"
#include "common/files.h"
#include "common/text.h"
#include "gateway/message/spool_file_name.h"

namespace zk {

namespace {

constexpr int kNameTries = 1000;
constexpr uint32_t kTokenMask = 0x0FFFFFFF;  // seven hex digits

constexpr char kTempPrefix[] = ".zkuucp-";

// A hidden name the toss never lists.
std::string TempName(const std::string& dir, int n) {
  // The process id keeps programs running at the same time apart, and n keeps the files of one run
  // apart.
  return dir + kTempPrefix + std::to_string(getpid()) + "-" + std::to_string(n);
}

// The letter that begins the job id: one that neither the site's name nor
// ours begins with, so the naming rule strips nothing from the id.
char IdLetter(const std::string& site, const std::string& own) {
  // Two names can rule out only two of the four letters, so the loop always finds one. With
  // "Quest" and "Wolf" it is Y.
  for (char c : std::string_view("QWYZ")) {
    if ((site.empty() || site[0] != c) && (own.empty() || own[0] != c)) return c;
  }
  return 'Q';
}

uint32_t FirstToken() {
  auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  uint64_t seed = static_cast<uint64_t>(now) ^ (static_cast<uint64_t>(getpid()) << 20);
  seed *= 0x9E3779B97F4A7C15ull;
  // Shifting 64 bits by 36 leaves 28, which are the seven hex digits of a token. Clock and process
  // id make it likely that two runs start at different names.
  return static_cast<uint32_t>(seed >> 36) & kTokenMask;
}

bool WriteTemp(const std::string& path, std::string_view text, int copy_from_fd,
               std::string* error) {
  File out;
  if (!OpenFile(out, path, "N", 1, kReadWriteExclusive)) {
    *error = "cannot create " + path;
    return false;
  }
  bool ok = copy_from_fd >= 0 ? CopyStream(copy_from_fd, out.fd())
                              : out.WriteBytes(text.data(), text.size());
  // Synced before the file gets its final name, so that a crash cannot leave that name on contents
  // that never reached the disk.
  ok = ok && SyncWithMode(out.fd(), kSpoolFileMode);
  // Close stands first so that it runs even when writing has already failed.
  ok = out.Close() && ok;
  if (!ok) {
    *error = "cannot write " + path;
    RemoveName(path);
  }
  return ok;
}

std::string ExecuteText(const InboundJobRequest& request, const std::string& given,
                        const std::vector<std::string>& recipients) {
  std::string text = (request.news ? "U rnews " : "U uucp ") + request.site + "\n";
  text += "F " + given + "\n";
  if (request.news) return text + "C rnews\n";
  std::string list;
  // The recipients of one job share the rmail line, separated by single blanks.
  for (const std::string& r : recipients) list += (list.empty() ? "" : " ") + r;
  return text + "C rmail " + list + "\n";
}

}  // namespace

bool IsJobRecipient(std::string_view address) {
  if (address.empty()) return false;
  for (char c : address) {
    // Without the cast, bytes above 0x7F could be negative and would be refused as control
    // characters. Blanks and line ends must be refused because they would add words or lines to
    // the execute file.
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= ' ' || u == 0x7F) return false;
  }
  return true;
}

std::vector<std::vector<std::string>> SplitRecipients(const std::vector<std::string>& recipients,
                                                      size_t max_list) {
  std::vector<std::vector<std::string>> lists;
  size_t length = 0;
  for (const std::string& r : recipients) {
    if (r.size() > max_list) return {};
    // The 1 stands for the blank between two recipients. With a limit of 10, lengths 4 and 5 fill
    // a list exactly (4+1+5), and a third of length 3 starts a new one.
    if (lists.empty() || length + 1 + r.size() > max_list) {
      lists.emplace_back();
      length = r.size();
    } else {
      length += 1 + r.size();
    }
    lists.back().push_back(r);
  }
  return lists;
}

bool WriteInboundJobs(const InboundJobRequest& request, int input_fd, std::string* error) {
  // File names are appended directly, so the directory must end with a slash.
  const std::string& dir = request.spool_dir;
  std::vector<std::vector<std::string>> lists;
  if (request.news) {
    // One empty list makes the loop below run once for a news batch.
    lists.emplace_back();
  } else {
    for (const std::string& r : request.recipients) {
      if (!IsJobRecipient(r)) {
        *error = "unusable recipient";
        return false;
      }
    }
    lists = SplitRecipients(request.recipients);
    // An empty result has two causes, no recipients or one over the limit, and the message tells
    // them apart.
    if (lists.empty()) {
      *error = request.recipients.empty() ? "no recipient" : "recipient too long";
      return false;
    }
  }
  MakePath(dir);
  if (!DirExists(dir)) {
    *error = "cannot create " + dir;
    return false;
  }

  int temp_number = 0;
  std::string input_temp = TempName(dir, temp_number++);
  // The input may be a pipe that can be read only once, so it is stored before any job is built.
  if (!WriteTemp(input_temp, {}, input_fd, error)) return false;

  std::vector<std::string> placed;  // final names, removed again on failure
  std::vector<std::string> temps = {input_temp};
  auto fail = [&]() {
    // Execute files first, so that no half job is ever listed.
    for (auto it = placed.rbegin(); it != placed.rend(); ++it) RemoveName(*it);
    for (const std::string& t : temps) RemoveName(t);
    return false;
  };

  char letter = IdLetter(request.site, request.own_site);
  uint32_t token = FirstToken();
  for (size_t i = 0; i < lists.size(); ++i) {
    std::string data_temp = input_temp;
    // The last job uses the input file itself, so three lists need only two copies.
    if (i + 1 < lists.size()) {
      // Each job gets its own data file: the toss removes a job's data
      // file once it is delivered.
      data_temp = TempName(dir, temp_number++);
      File in;
      if (!OpenFile(in, input_temp, "R", 1, kReadDenyNone)) {
        *error = "cannot read " + input_temp;
        return fail();
      }
      temps.push_back(data_temp);
      if (!WriteTemp(data_temp, {}, in.fd(), error)) return fail();
    }
    bool done = false;
    for (int attempt = 0; attempt < kNameTries && !done; ++attempt) {
      // The token carries on from one job to the next and wraps to 0 after 0FFFFFFF.
      token = (token + 1) & kTokenMask;
      std::string hex = HexText(token, 7);
      std::string base = "0" + hex;
      // Token 0x1234 gives the files 00001234.D and 00001234.X and, with letter Q, the id
      // D.Q0001234.
      std::string given = std::string("D.") + letter + hex;
      std::string data_path = dir + base + ".D";
      std::string execute_path = dir + base + ".X";
      // The toss finds names in any letter case.
      if (FileExists(data_path) || FileExists(execute_path)) continue;
      LinkResult linked = LinkIntoPlace(data_temp, data_path);
      // Another program can take the name after the check above, so the link itself has the last
      // word.
      if (linked == LinkResult::kExists) continue;
      if (linked == LinkResult::kFailed) {
        *error = "cannot link " + data_path;
        return fail();
      }
      placed.push_back(data_path);
      // Checks that the id in the execute file leads back to this data file, before anything
      // refers to it.
      if (SpoolFileName(dir, base + ".X", given, request.site, request.own_site) != base + ".D") {
        *error = "job name " + base + " does not name its data file";
        return fail();
      }
      std::string execute_temp = TempName(dir, temp_number++);
      temps.push_back(execute_temp);
      if (!WriteTemp(execute_temp, ExecuteText(request, given, lists[i]), -1, error)) {
        return fail();
      }
      // The execute file is linked last, so whoever finds it also finds its data file in place.
      linked = LinkIntoPlace(execute_temp, execute_path);
      if (linked == LinkResult::kExists) {
        RemoveName(data_path);
        // The data file is linked again under the next name. Its temporary is still there, and
        // placed must list only names that remain ours.
        placed.pop_back();
        continue;
      }
      if (linked == LinkResult::kFailed) {
        *error = "cannot link " + execute_path;
        return fail();
      }
      placed.push_back(execute_path);
      done = true;
    }
    if (!done) {
      *error = "no free job name in " + dir;
      return fail();
    }
  }
  // The new names count as stored only after this, so a failure here withdraws all the jobs and
  // the caller can report that none was taken.
  if (!SyncDirectory(dir)) {
    *error = "cannot sync " + dir;
    return fail();
  }
  for (const std::string& t : temps) RemoveName(t);
  return true;
}

int RemoveStaleTemporaries(const std::string& dir, int max_age_seconds) {
  namespace fs = std::filesystem;
  int removed = 0;
  std::error_code ec;
  auto now = fs::file_time_type::clock::now();
  // A directory that cannot be read gives an empty loop and a result of 0.
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    std::string name = e.path().filename().string();
    if (!name.starts_with(kTempPrefix) || !e.is_regular_file(ec)) continue;
    auto age = now - e.last_write_time(ec);
    // A file that vanished meanwhile sets ec and is passed over. One exactly max_age_seconds old
    // is already removed.
    if (ec || age < std::chrono::seconds(max_age_seconds)) continue;
    if (fs::remove(e.path(), ec)) ++removed;
  }
  return removed;
}

}  // namespace zk
