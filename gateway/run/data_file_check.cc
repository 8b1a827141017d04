/*
 * Compares the size of each data file with its record size and tries to copy a file that does not
 * fit before reporting it. CheckDataFileSizes walks a table of five files, and FreeBackupName
 * picks a name for the copy that is not taken. A failed copy changes only the end of the message.
 */
#include "gateway/run/data_file_check.h"

#include <sys/stat.h>

#include <cstdint>
#include <string_view>

#include "common/config.h"
#include "common/downlinks.h"
#include "common/files.h"
#include "common/functions.h"
#include "common/maillists.h"
#include "common/newsgroups.h"
#include "common/text.h"

namespace zk {

namespace {

constexpr int kBackupNames = 100;

// "CONFIG.ZK" -> "CONFIG.BAK", then "CONFIG.B01" ... when that is taken;
// empty when all are.
std::string FreeBackupName(std::string_view name) {
  std::string base(name.substr(0, name.rfind('.')));
  // Here 0 gives .BAK and 1 to 99 give .B01 to .B99, so up to a hundred names are tried.
  for (int i = 0; i < kBackupNames; ++i) {
    std::string candidate = base + (i == 0 ? ".BAK" : ".B" + NumToText(i, 2));
    if (!FileExists(candidate)) return candidate;
  }
  return "";
}

}  // namespace

std::vector<std::string> CheckDataFileSizes(const std::string& dir) {
  struct Entry {
    std::string_view name;
    size_t record;
    bool single;  // one record exactly
  };
  const Entry entries[] = {
      {kConfigFileName, GatewayConfig::kSize, true},
      {kDownlinkFileName, DownlinkRecord::kSize, false},
      {kFunctionFileName, FunctionRecord::kSize, false},
      {kMailListFileName, MailingListRecord::kSize, false},
      {kNewsListFileName, NewsAreaRecord::kSize, false},
  };
  std::string where = dir;
  if (where.size() > 1 && where.back() == '/') where.pop_back();
  std::vector<std::string> messages;
  for (const Entry& e : entries) {
    std::string path = ResolveName(e.name);
    struct stat info {};
    // A file that is missing or not a regular file is passed over without a message.
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    uint64_t size = static_cast<uint64_t>(info.st_size);
    // 500 bytes in records of 408 leave 92 and are reported. An empty file has a remainder of 0
    // and passes, except where exactly one record is required.
    bool whole = e.single ? size == e.record : size % e.record == 0;
    if (whole) continue;
    std::string text = std::string(e.name) + " in " + where + " has " + std::to_string(size) +
                       " bytes, " +
                       (e.single ? "not " + std::to_string(e.record)
                                 : "not whole records of " + std::to_string(e.record) + " bytes");
    std::string backup = FreeBackupName(e.name);
    if (!backup.empty() && CopyFile(path, backup))
      text += "; kept as " + backup;
    else
      text += "; no copy could be kept";
    messages.push_back(text);
  }
  return messages;
}

}  // namespace zk
