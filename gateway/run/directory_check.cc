/*
 * Looks at the configured directories and returns one line of text for each that cannot be used.
 * The fixed settings come first, then the newsgroup directories when a table is passed; both go
 * through the check lambda, which trims the value and asks Problem. It only reports and creates
 * nothing.
 */
#include "gateway/run/directory_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/text.h"

namespace zk {

namespace {

// "" when the directory can be used, else what is wrong with it.
std::string Problem(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    return errno == ENOENT ? "does not exist"
                           : std::string("cannot be used (") + std::strerror(errno) + ")";
  }
  if (!S_ISDIR(info.st_mode)) return "is not a directory";
  // Making files in a directory takes both write and search permission, so both are asked for.
  if (access(path.c_str(), W_OK | X_OK) != 0)
    return std::string("cannot be written (") + std::strerror(errno) + ")";
  return "";
}

}  // namespace

std::vector<std::string> CheckConfiguredDirectories(const GatewayConfig& config,
                                                    const NewsGroupTable* news) {
  struct Entry {
    const char* label;
    const std::string* path;
    bool used;
  };
  // The semaphore path matters only with a mailer and the sent directory only when attaches are
  // saved; an unused one gives no message even when it is wrong.
  const Entry entries[] = {
      {"Spool directory", &config.spool_dir, true},
      {"Netmail directory", &config.netmail_dir, true},
      {"Arcmail inbound", &config.arcmail_inbound, true},
      {"Arcmail outbound", &config.arcmail_outbound, true},
      {"Work directory", &config.work_dir, true},
      {"Semaphore path", &config.semaphore_path, config.mailer_type != kMailerNone},
      {"Attach directory", &config.attach_dir, true},
      {"Sent attaches", &config.sent_attach_dir, config.save_attaches},
  };
  std::vector<std::string> problems;
  auto check = [&problems](const std::string& label, const std::string& value) {
    std::string path = Trim(value);
    // A blank setting counts as not configured and is not reported.
    if (path.empty()) return;
    std::string problem = Problem(path);
    if (!problem.empty()) problems.push_back(label + " " + path + " " + problem);
  };
  for (const Entry& e : entries) {
    if (e.used) check(e.label, *e.path);
  }
  if (news != nullptr) {
    // Only the directories that hold a group's base.
    for (size_t i = 0; i < news->directories.size(); ++i) {
      bool used = false;
      // path_index counts from 1: a group with 3 uses directories[2], and 0 matches no directory.
      for (const NewsGroup& g : news->groups) used = used || g.record.path_index == i + 1;
      if (used) check("Newsgroup directory", news->directories[i].path);
    }
  }
  return problems;
}

}  // namespace zk
