/*
 * Fills the project's record types with fixed sample values and lets the Save routines turn them
 * into data files, then adds hand-built input: a netmail message and two UUCP jobs.
 * WriteSampleGateway has to come first, because the other writers place their files in the tree it
 * makes. The records refer to one another by number and name: group 1, downlink 1 and the host
 * name uuhost must agree between the configuration, the downlinks, the newsgroups and the spool
 * paths. Routines that take no path work on the current directory, so the callers here change into
 * the gateway and back, which affects the whole process.
 */
#include "tests/support/sample_gateway.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "common/bits.h"
#include "common/coding.h"
#include "common/dates.h"
#include "common/files.h"
#include "common/functions.h"
#include "common/maillists.h"
#include "common/newsgroups.h"

namespace zk::testing {

namespace fs = std::filesystem;

GatewayConfig SampleConfig(const std::string& dir) {
  GatewayConfig c;
  // Defaults go in first, so the assignments below override them; moved to the end, this call
  // could undo the sample values.
  ApplyConfigDefaults(&c, dir + "/", NowSeconds());
  c.identity.sysop_name = "Sam Sysop";
  c.identity.organization = "Zelkora Sample BBS";
  c.identity.link_format = kFormatNetmail;
  c.identity.link_address = "2:250/1";
  c.identity.uucp_name = "zelkora";
  c.identity.domains[0] = "zelkora.example.org";
  c.gateway_address = "2:250/1";
  c.uucp_host_name = "uuhost";
  c.uucp_site_name = "zelkora";
  c.site_addresses[0] = "2:250/1";
  c.site_addresses[1] = "2:250/2";
  // The directory names here must match the list that WriteSampleGateway creates, and
  // uucp_host_name must match the spool/uuhost directory that the job writers use.
  c.spool_dir = dir + "/spool/";
  c.netmail_dir = dir + "/netmail/";
  c.arcmail_inbound = dir + "/inbound/";
  c.arcmail_outbound = dir + "/outbound/";
  c.work_dir = dir + "/work/";
  c.attach_dir = dir + "/attach/";
  c.sent_attach_dir = dir + "/sent/";
  c.semaphore_path = dir + "/";
  c.log_file_name = dir + "/ZELKA.LOG";
  c.time_zone = "";  // the system's own offset
  c.mailer_type = kMailerNone;
  c.log_level = 3;
  // The same number 1 is the group bit set for both downlinks and the letter given to both sample
  // newsgroups.
  c.group_name(1) = "General";
  // Stored as zksetup stores them.
  UpperCaseHeaderRules(&c);
  return c;
}

namespace {

// A path that does not fit its field would be cut by the record code and
// name another directory: refuse it instead.
bool Fits(std::string_view what, const std::string& path, size_t capacity) {
  // The limit is inclusive: with a capacity of 60, a path of 60 characters passes and one of 61 is
  // refused.
  if (path.size() <= capacity) return true;
  std::fprintf(stderr, "zk-sample: the %.*s %s is %zu characters long; its field holds %zu\n",
               static_cast<int>(what.size()), what.data(), path.c_str(), path.size(), capacity);
  return false;
}

// Checks the paths that SampleConfig builds from the directory name. The longest additions,
// "/outbound/" and "/ZELKA.LOG", have 10 characters, so a directory name of 50 just fits the limit
// of 60.
bool ConfigPathsFit(const GatewayConfig& c) {
  constexpr size_t kPath = 60;  // string[60] in CONFIG.ZK
  bool ok = true;
  for (const std::string* p :
       {&c.spool_dir, &c.netmail_dir, &c.arcmail_inbound, &c.arcmail_outbound, &c.work_dir,
        &c.attach_dir, &c.sent_attach_dir, &c.semaphore_path, &c.log_file_name}) {
    // Fits stands before ok so that it still runs after a failure, and one call reports all the
    // paths that are too long.
    ok = Fits("path", *p, kPath) && ok;
  }
  return ok;
}

}  // namespace

// Entries count from 1, so count = 2 goes with t[1] and t[2]. The link format decides what the
// link address holds: an FTN address for the first, a UUCP site name for the second.
DownlinkTable SampleDownlinks() {
  DownlinkTable t;
  t.count = 2;
  DownlinkRecord& nina = t[1];
  nina.identity.sysop_name = "Nina Node";
  nina.identity.organization = "Nina's Point";
  nina.identity.link_format = kFormatNetmail;
  nina.identity.link_address = "2:250/10";
  nina.identity.uucp_name = "nina";
  nina.identity.domains[0] = "nina.example.org";
  nina.password = "SECRET";
  nina.compression = kCompressZip;
  SetBit(1, nina.groups);  // letter A
  DownlinkRecord& uu = t[2];
  uu.identity.sysop_name = "Uli Uucp";
  uu.identity.link_format = kFormatUucp;
  uu.identity.link_address = "uusite";
  uu.identity.uucp_name = "uusite";
  uu.identity.domains[0] = "uusite.example.com";
  uu.flags = kAllowSubdomains;
  uu.compression = kCompressGzip;
  SetBit(1, uu.groups);
  return t;
}

bool EditGatewayConfig(const std::string& dir, const std::function<void(GatewayConfig&)>& change) {
  std::string old = CurrentDir();
  // LoadConfig and SaveConfig get no path, so the gateway must be the current directory while they
  // run.
  if (!ChangeDir(dir)) return false;
  GatewayConfig c;
  bool ok = LoadConfig(&c, true);
  // After a failed load the change is not applied and nothing is saved; the old directory is
  // restored either way.
  if (ok) {
    change(c);
    ok = SaveConfig(c);
  }
  ChangeDir(old);
  return ok;
}

bool WriteSampleGateway(const std::string& dir) {
  const GatewayConfig config = SampleConfig(dir);
  // Both checks come before the first directory is made, so a refusal leaves the disk untouched.
  // The JAM path is the tighter one: with a field of 40 and the 5 characters of "/jam/", the
  // directory name may have at most 35.
  if (!ConfigPathsFit(config) || !Fits("JAM directory", dir + "/jam/", NewsDirectory::kCapacity))
    return false;
  for (const char* sub :
       {"spool", "netmail", "inbound", "outbound", "work", "attach", "sent", "jam"}) {
    std::error_code ec;
    // A directory that already exists is no error here, so the sample can be written again over an
    // earlier one.
    fs::create_directories(dir + "/" + sub, ec);
    if (ec) return false;
  }
  std::string old = CurrentDir();
  if (!ChangeDir(dir)) return false;
  bool ok = SaveConfig(config);
  SaveDownlinks(SampleDownlinks());

  FunctionTable functions;
  functions.count = 1;
  FunctionRecord& f = functions.records[0];
  f.trigger = "info@zelkora.example.org";
  f.argument = "INFO.TXT";
  f.function_type = kFunctionReply;
  f.qualification = kQualifyAll;
  SaveFunctions(functions);

  MailingListTable lists;
  lists.count = 1;
  MailingListRecord& l = lists.lists[0];
  l.trigger = "users@zelkora.example.org";
  l.reply_to = "users@zelkora.example.org";
  l.errors_to = "postmaster@zelkora.example.org";
  l.file_name = "USERS";
  l.list_flags = 6 | kListHosting;
  // Descriptions sit in an array of their own and belong to the list with the same index, here 0.
  lists.descriptions[0].text = "Zelkora users";
  SaveMailingLists(lists);

  NewsGroupTable news;
  NewsDirectory jam;
  jam.path = dir + "/jam/";
  news.directories.push_back(jam);
  std::vector<NewsAreaRecord> areas;
  struct SampleGroup {
    const char* name;
    const char* base;  // JAM base name in the jam directory
  };
  for (const SampleGroup& sg :
       {SampleGroup{"comp.lang.c", "COMPLANC"}, SampleGroup{"zelkora.general", "ZKGENERL"}}) {
    std::string name = sg.name;
    NewsGroup g;
    // The group entry is given only the checksum of the name; the name itself goes into the area
    // list below. Both must therefore be made from the same string.
    g.name_crc = NameCrc(name);
    SetBit(kLinkHostBit, g.links);
    SetBit(kLinkLocalBit, g.links);
    // Downlink 2 gets no bit, so of the two downlinks only the first is linked to the sample
    // groups.
    SetBit(1, g.links);  // downlink 1
    g.record.file_name = sg.base;
    // Refers to the jam directory pushed above, the only one in the table.
    g.record.path_index = 1;
    g.record.letter = 1;
    news.groups.push_back(g);
    NewsAreaRecord a;
    a.name = name;
    // Worked out from the link bits, so it must follow the SetBit calls above.
    a.area_flags = DerivedAreaFlags(0, g.links);
    areas.push_back(a);
  }
  // The save stands before ok in both lines, so both news files are attempted even when an earlier
  // save failed, and the failure still reaches the result.
  ok = SaveNewsTable(news) && ok;
  ok = SaveNewsList(areas) && ok;
  ChangeDir(old);
  return ok;
}

bool WriteSampleTemplates(const std::string& dir, const std::string& from) {
  std::vector<std::string> names = FindFiles(from + "/*.MSG");
  // Finding no templates counts as a failure, so a wrong source directory does not pass unnoticed.
  if (names.empty()) return false;
  for (const std::string& path : names) {
    std::string name = fs::path(path).filename().string();
    if (name == "LSLIST.MSG") continue;
    std::error_code ec;
    fs::copy_file(path, dir + "/" + name, fs::copy_options::overwrite_existing, ec);
    // Stops at the first failure; templates copied before it stay in place.
    if (ec) return false;
  }
  return true;
}

bool WriteSampleNetmail(const std::string& dir) {
  // Stored message header: from-name at 0, to-name at 36, subject at 72,
  // date at 144, destination node 166, origin node 168, origin net 172,
  // destination net 174, attribute 186 (Private, Local); text from 190.
  std::string_view text =
      "Hello,\r\rthis message left the BBS as netmail and the gateway sent it on.\r";
  // The zero fill ends the header strings and leaves the fields not set below at 0. The text takes
  // up the rest of the buffer exactly, with no zero byte after it.
  std::vector<uint8_t> m(190 + text.size(), 0);
  auto put = [&m](size_t offset, std::string_view value) {
    // Copies without a length check, so a value must be shorter than its field: the 19 characters
    // of the date at 144 end at 163, before the node number at 166.
    std::copy(value.begin(), value.end(), m.begin() + offset);
  };
  put(0, "Sam Sysop");
  put(36, "friend@example.com");
  put(72, "Hello from the BBS");
  put(144, "22 Dec 26  18:00:00");
  // Node 1 and net 250 on both sides make the message go from 2:250/1 to itself; 250 is stored as
  // the bytes FA 00.
  PutU16LE(m, 166, 1);
  PutU16LE(m, 168, 1);
  PutU16LE(m, 172, 250);
  PutU16LE(m, 174, 250);
  PutU16LE(m, 186, 0x0101);
  put(190, text);
  std::error_code ec;
  fs::create_directories(dir + "/netmail", ec);
  FILE* f = std::fopen((dir + "/netmail/1.msg").c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(m.data(), 1, m.size(), f) == m.size();
  // fclose comes first so that the file is closed even after a short write, and because buffered
  // data may fail to reach the disk only at that point.
  return std::fclose(f) == 0 && ok;
}

bool WriteSampleRmailJob(const std::string& dir) {
  std::string spool = dir + "/spool/uuhost/";
  std::error_code ec;
  fs::create_directories(spool, ec);
  auto write = [](const std::string& path, std::string_view text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
  };
  // The X file names the user and host (U), the data file (F) and the command to run (C).
  // D.uuhostC0001 on the F line is the file stored as 0C0001.D in the directory of uuhost, so the
  // two names must change together.
  return write(spool + "C0001.X",
               "U uucp uuhost\nF D.uuhostC0001\nC rmail sam.sysop@zelkora.example.org\n") &&
         write(spool + "0C0001.D",
               "From friend Tue Dec 22 17:55:00 2026 remote from uuhost\n"
               "From: A Friend <friend@example.com>\n"
               "To: sam.sysop@zelkora.example.org\n"
               "Subject: Hello from the Internet\n"
               "Date: Tue, 22 Dec 2026 17:55:00 +0100\n"
               "Message-ID: <20261222175500.1@example.com>\n"
               "\n"
               "Hi Sam,\n\nthis came in over UUCP and reached your BBS as netmail.\n");
}

bool WriteSampleNewsJob(const std::string& dir) {
  std::string spool = dir + "/spool/uuhost/";
  std::error_code ec;
  fs::create_directories(spool, ec);
  std::string article =
      "Path: uuhost!example.com!not-for-mail\n"
      "From: A Friend <friend@example.com>\n"
      "Newsgroups: zelkora.general\n"
      "Subject: Welcome to the group\n"
      "Date: Tue, 22 Dec 2026 17:50:00 +0100\n"
      "Message-ID: <20261222175000.2@example.com>\n"
      "\n"
      "This article came in an rnews batch from the UUCP host.\n";
  // The count must be the exact number of bytes after the header line, as a reader of the batch
  // uses it to find the end of the article. Taking it from the string keeps it right when the
  // article is edited.
  std::string batch = "#! rnews " + std::to_string(article.size()) + "\n" + article;
  auto write = [](const std::string& path, std::string_view text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
  };
  // Number 0002 keeps this job apart from the rmail job 0001, so both can wait in the same spool
  // directory.
  return write(spool + "C0002.X", "U news uuhost\nF D.uuhostC0002\nC rnews\n") &&
         write(spool + "0C0002.D", batch);
}

bool InstallProgram(const std::string& bin_dir, const std::string& name, const std::string& dir) {
  std::error_code ec;
  fs::copy_file(bin_dir + "/" + name, dir + "/" + name, fs::copy_options::overwrite_existing, ec);
  if (ec) return false;
  // Sets the mode explicitly, so the copy is executable whatever mode the source or an overwritten
  // file had.
  return chmod((dir + "/" + name).c_str(), 0755) == 0;
}

}  // namespace zk::testing
