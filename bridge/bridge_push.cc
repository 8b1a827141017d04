/*
 * Hands the outbound jobs in the spool to sendmail, rnews or uux. For each site PushJobs clears
 * old temporaries, restores claims left behind and passes every command file to HandOver. HandOver
 * reads the job, checks that its files are complete, has TransportCommand build the argument list,
 * and claims the job by renaming its command file before it starts the child. Exit code 0 removes
 * the job; another code gives the command file its name back. The recovery of claims relies on the
 * caller holding the run lock, since a second push would take a claim still in use for an
 * abandoned one.
 */
#include "bridge/bridge_push.h"

#include <unistd.h>

#include "bridge/bridge_sites.h"
#include "bridge/child_process.h"
#include "bridge/inbound_jobs.h"
#include "common/files.h"
#include "common/text.h"
#include "gateway/writers/uucp_jobs.h"
#include "platform/file_system.h"

namespace pf = zk::platform;

namespace zk {

namespace {

constexpr int kStaleTemporarySeconds = 24 * 3600;

// Read access, other writers denied: fails at once while the gateway still
// has the file open for writing.
constexpr uint8_t kReadDenyWriteMode = 0x20;

// Opens `path` without the retries of the file layer: a file another
// program writes is simply not ready.  -1 with *busy set when it is.
int OpenIfNotBeingWritten(const std::string& path, bool* busy) {
  int fd = -1;
  // Only a sharing violation counts as busy. A missing or unreadable file also gives -1, but with
  // busy false, and HandOver words its log line by that difference.
  int code = pf::OpenShared(path, pf::Disposition::kOpenExisting, kReadDenyWriteMode, &fd);
  *busy = code == pf::kDosSharingViolation;
  return code == pf::kDosOk ? fd : -1;
}

// A recipient uux passes on as one literal argument inside "( )".
bool IsUuxSafe(const std::string& address) {
  // A leading '-' could be taken for an option by the program that receives the address.
  if (address.empty() || address[0] == '-') return false;
  for (char c : address) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and the
    // comparison with the space would reject them.
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= ' ' || u == 0x7F || c == '(' || c == ')') return false;
  }
  return true;
}

std::string JobName(const OutboundJob& job) {
  std::string name = job.command_path.substr(DirPart(job.command_path).size());
  // A command path ending in PM000001.CMD gives PM000001. For a name without a dot, rfind returns
  // npos and the whole name is kept.
  return name.substr(0, name.rfind('.'));
}

void RemoveJob(PushContext& context, const OutboundJob& job, const std::string& claim) {
  // The claim first: without it the job is never handed over again.
  for (const std::string* p : {&claim, &job.execute_path, &job.data_path}) {
    // A file that cannot be removed is logged, and the remaining ones are still tried.
    if (!DeleteFile(*p)) context.log('!', "[Uucp] Cannot remove " + *p);
  }
}

// Hands one job over.  True when the transport took it.
bool HandOver(PushContext& context, const std::string& site, const std::string& command_path,
              PushTotals* totals) {
  OutboundJob job;
  std::string reason;
  if (!ReadOutboundJob(command_path, &job, &reason)) {
    context.log('!', "[Uucp] Job " + command_path + " left alone: " + reason);
    ++totals->skipped;
    return false;
  }
  std::string name = JobName(job);
  bool busy = false;
  int other = -1;
  // These two are opened only to learn whether somebody is still writing them, and are closed
  // again at once. The data file below stays open because it becomes the input of the child.
  for (const std::string* p : {&job.command_path, &job.execute_path}) {
    other = OpenIfNotBeingWritten(*p, &busy);
    if (other >= 0) pf::CloseShared(other);
    if (busy) break;
  }
  int data = busy ? -1 : OpenIfNotBeingWritten(job.data_path, &busy);
  if (busy || data < 0) {
    if (data >= 0) pf::CloseShared(data);
    context.log('-', "[Uucp] Job " + name + (busy ? " is still being written" : " unreadable") +
                         ", left for the next push");
    ++totals->skipped;
    return false;
  }

  SiteTransport transport = context.settings->For(site);
  FromLine from;
  // Only sendmail needs the envelope sender as an argument, so the From line is read for that
  // transport alone.
  if (!job.news && transport.mail == MailTransport::kSendmail) from = ReadFromLine(data);
  // Built before the claim, so a job that is refused here still has its command file under the
  // usual name and needs nothing undone.
  std::vector<std::string> argv = TransportCommand(job, site, transport, from.sender, &reason);
  if (argv.empty()) {
    pf::CloseShared(data);
    context.log('!', "[Uucp] Job " + name + " kept: " + reason);
    ++totals->skipped;
    return false;
  }

  // The rename takes the job out of the list of command files while the child runs. If the push
  // dies in between, the claim remains and PushJobs finds it next time.
  std::string claim = WithExtension(job.command_path, kClaimExtension);
  if (!RenameFile(job.command_path, claim)) {
    pf::CloseShared(data);
    context.log('!', "[Uucp] Cannot claim job " + name + ", left for the next push");
    ++totals->skipped;
    return false;
  }
  // The MTA gets the message without the UUCP "From " line; the envelope
  // carries the sender.
  int64_t position = 0;
  // Reading the From line may have moved the position, and the child reads on from wherever the
  // descriptor stands, so it is set explicitly.
  pf::SeekFd(data, from.next_line, SEEK_SET, &position);
  int code = RunChild(argv, data);
  pf::CloseShared(data);
  if (code != 0) {
    // Under its old name the job is found by the next push. If this rename fails, the claim stays
    // and the next PushJobs tries to restore it.
    if (RenameFile(claim, job.command_path)) {
      context.log('!', "[Uucp] " + argv[0] + " returns " + std::to_string(code) + " for job " +
                           name + ", kept for the next push");
    } else {
      context.log('!', "[Uucp] " + argv[0] + " returns " + std::to_string(code) + " for job " +
                           name + ", claim " + claim + " stays");
    }
    ++totals->failed;
    return false;
  }
  // Reached only after exit code 0; until then all files of the job are kept.
  RemoveJob(context, job, claim);
  context.log('*', "[Uucp] Job " + name + " for " + site + " handed to " + argv[0] +
                       (job.news ? " (news)" : " (mail)"));
  ++totals->handed_over;
  return true;
}

}  // namespace

// Returns the program and its arguments as separate strings. An empty list means the job is
// refused, with the cause in *reason.
std::vector<std::string> TransportCommand(const OutboundJob& job, const std::string& site,
                                          const SiteTransport& transport, const std::string& sender,
                                          std::string* reason) {
  // The site becomes part of the "site!rnews" or "site!rmail" argument, so its form is checked for
  // every transport.
  if (!IsUucpName(site)) {
    *reason = "not a UUCP site name: " + site;
    return {};
  }
  if (job.news) {
    if (transport.news == NewsTransport::kRnews) {
      // With -N, rnews reports a failed batch by its exit code and does not respool it, so the job
      // stays in this spool for another try.
      std::vector<std::string> argv = {"rnews", "-N"};
      if (!transport.server.empty()) {
        argv.insert(argv.end(), {"-r", transport.server});
        // The port is passed only together with a server; alone it is ignored.
        if (transport.port > 0) argv.insert(argv.end(), {"-P", std::to_string(transport.port)});
      }
      return argv;
    }
    // -r queues the job without starting a transfer, and "-" makes uux read the batch from
    // standard input.
    return {"uux", "-r", std::string("-g") + job.grade, "-n", "-", site + "!rnews"};
  }
  // One unusable recipient refuses the job for all of them, whichever mail transport is set.
  for (const std::string& r : job.recipients) {
    if (!IsUuxSafe(r)) {
      *reason = "unusable recipient " + r;
      return {};
    }
  }
  if (transport.mail == MailTransport::kSendmail) {
    if (!IsUuxSafe(sender)) {
      *reason = "no usable sender in the From line";
      return {};
    }
    // -oi keeps a line with a single dot from ending the message, and "--" ends the options ahead
    // of the addresses.
    std::vector<std::string> argv = {"sendmail", "-oi", "-f", sender, "--"};
    argv.insert(argv.end(), job.recipients.begin(), job.recipients.end());
    return argv;
  }
  std::vector<std::string> argv = {"uux", "-r", std::string("-g") + job.grade,
                                   "-z",  "-",  site + "!rmail"};
  for (const std::string& r : job.recipients) argv.push_back("(" + r + ")");
  return argv;
}

// The order within a site matters: claims are renamed back before the command files are listed, so
// an interrupted job goes out in this same push.
PushTotals PushJobs(PushContext& context) {
  PushTotals totals;
  for (const std::string& site : BridgeSites(*context.config, *context.downlinks)) {
    std::string dir = SiteSpoolDir(*context.config, site);
    if (dir.empty() || !DirExists(dir)) continue;
    // A day is far longer than any delivery takes.
    int stale = RemoveStaleTemporaries(dir, kStaleTemporarySeconds);
    if (stale > 0) {
      context.log(
          '-', "[Uucp] Removed " + std::to_string(stale) + " unfinished inbound file(s) in " + dir);
    }
    // Claims left by a push that died: the job goes again.
    for (const std::string& claim : ListClaimFiles(dir)) {
      std::string command = WithExtension(claim, kCommandExtension);
      if (RenameFile(claim, command)) {
        context.log('!',
                    "[Uucp] " + claim + " was claimed by an interrupted push, handed over again");
      }
    }
    for (const std::string& command : ListCommandFiles(dir)) {
      // The result is not needed, as the totals are already updated; a job that fails does not
      // hold up those after it.
      HandOver(context, site, command, &totals);
    }
  }
  return totals;
}

}  // namespace zk
