#include "gateway/run/packet_shutdown.h"

#include <array>
#include <exception>

#include "common/dates.h"
#include "common/files.h"
#include "common/text.h"
#include "gateway/message/ftn_address.h"
#include "gateway/message/ftn_records.h"
#include "gateway/run/run_contexts.h"
#include "gateway/services/archives.h"
#include "gateway/services/binkley_outbound.h"
#include "gateway/services/busy_flags.h"
#include "gateway/services/external_programs.h"
#include "gateway/writers/ftn_writer.h"
#include "gateway/writers/news_batch.h"
#include "gateway/writers/packet_files.h"

namespace zk {

namespace {

// The shutdown goes on whatever a log write does.
void Log(GatewayRun& run, char level, const std::string& text) {
  try {
    run.log.Write(level, text);
  } catch (const std::exception&) {
  }
}

void ShowInfo(GatewayRun& run, const std::string& text) {
  try {
    run.status.ShowInfo(text);
  } catch (const std::exception&) {
  }
}

// RunArchiver for the shutdown, which goes on whatever a log write does.
// Only a failure is logged, so a log that throws means a failed run.
int ArchiveInShutdown(GatewayRun& run, const std::string& command_line,
                      const ArchiverEntry& entry) {
  try {
    return RunArchiver(command_line, entry, run.program_screen(), run.log);
  } catch (const std::exception&) {
    return kRunStartFailed;
  }
}

// What the batch writer needs of the run.
NewsBatchContext BatchContextOf(GatewayRun& run) {
  NewsBatchContext c;
  c.config = run.config.get();
  c.downlinks = run.downlinks.get();
  c.output = [&run](int slot) -> DestinationOutput& { return run.output(slot); };
  c.log = [&run](char level, std::string_view text) { Log(run, level, std::string(text)); };
  c.show_progress = [&run](std::string_view text) { run.status.ShowProgressLine(text); };
  c.run_archiver = [&run](const std::string& command_line, const ArchiverEntry& entry) {
    return ArchiveInShutdown(run, command_line, entry);
  };
  return c;
}

void FinishNewsBatch(GatewayRun& run, const std::string& job, int compression) {
  try {
    NewsBatchContext context = BatchContextOf(run);
    CloseNewsBatch(context, job, compression);
  } catch (const std::exception& e) {
    // The batch stays in the spool unreleased; the next run does not
    // lose it either.
    Log(run, '!', std::string("[Shut] ") + e.what());
  }
}

std::string WorkName(uint32_t number) { return PacketFileName(number, kWorkPacketExtension); }

// Tells the mailer about a file for downlink j: binkd reads the flow file
// (under the busy flag the caller holds), the others an attach message.
bool AnnounceFile(GatewayRun& run, int j, const std::string& path) {
  if (run.config->mailer_type == kMailerBinkley) {
    return AddToFlowFile(*run.config, (*run.downlinks)[j].identity.link_address,
                         kAttachNoticeAttributes, path);
  }
  return SendFileAttachNotice(run, j, path);
}

// Moves the packets of an uncompressed link into the outbound directory.
void MoveToOutbound(GatewayRun& run, int j, PendingPacket& p) {
  const GatewayConfig& config = *run.config;
  const DownlinkRecord& d = (*run.downlinks)[j];
  std::string name = WorkName(p.number);
  Log(run, '&', "[Shut] Pkt " + name + " for " + d.identity.link_address);
  uint32_t final_number = 0;
  if (!MovePacket(config, name, kFinishedPacketExtension, OutboundDirOf(config), &final_number)) {
    return;
  }
  if (final_number != p.number) NotePacketNumber(config, final_number);
  p.number = final_number;
  // The gateway's own site needs no announcement: the mailer finds the
  // packet by its name.
  if (j == 0) return;
  std::string moved =
      OutboundDirOf(config) + PacketFileName(final_number, kFinishedPacketExtension);
  if (AnnounceFile(run, j, moved)) return;
  // Unannounced, the mailer would never send it: back to the work
  // directory, where the next run takes it up again.
  if (RenameFile(moved, WorkDirOf(config) + WorkName(final_number)))
    Log(run, '!', "[Shut] No attach message for " + moved + ", packet kept for the next run");
  else
    Log(run, '!', "[Shut] No attach message for " + moved + ", it waits unannounced");
}

// Packs the ".PKT" packets of downlink j (already renamed in WorkDir) into
// its bundle.  `packed` lists their numbers.
void PackIntoBundle(GatewayRun& run, int j, const std::vector<uint32_t>& packed) {
  const GatewayConfig& config = *run.config;
  const DownlinkRecord& d = (*run.downlinks)[j];
  DestinationOutput& slot = run.output(j);
  Log(run, '^', "[Shut] Compression required (cached=" + slot.name + ")");
  bool new_bundle = true;
  std::string bundle;
  if (!slot.name.empty()) {
    std::string cached = OutboundDirOf(config) + slot.name;
    if (FileExists(cached) && SizeOfFile(cached) > 0) {
      bundle = cached;
      new_bundle = false;
    }
  }
  if (bundle.empty()) bundle = NewBundleName(config, *run.downlinks, j, NowSeconds());
  Log(run, '^', "[Shut] Bundle name is " + bundle);
  ShowInfo(run, "Adding mail for " + d.identity.link_address);

  int code = d.compression;
  int result = 0x200;
  if (code >= kFirstArchiver && code <= kLastArchiver) {
    const ArchiverEntry& entry = config.archiver(code);
    // Not cut at 128 characters: a cut line would name another file.
    std::string command = entry.pack_command + " " + bundle + " " + WorkDirOf(config) + "*." +
                          std::string(kFinishedPacketExtension);
    result = ArchiveInShutdown(run, command, entry);
  }
  // An archiver that claims success but left no bundle has not taken the
  // mail either.
  if (result == 0 && SizeOfFile(bundle) <= 0) {
    Log(run, '!', "[Shut] Archiver left no bundle " + bundle);
    result = -1;
  }
  if (result != 0) {
    RestoreLoosePackets(config);
    return;
  }
  for (uint32_t n : packed) {
    DeleteFile(WorkDirOf(config) + PacketFileName(n, kFinishedPacketExtension));
  }
  if (new_bundle) {
    Log(run, '^', "[Shut] Creating attach");
    ShowInfo(run, "Creating file attach for " + d.identity.link_address);
    if (!AnnounceFile(run, j, bundle))
      Log(run, '!', "[Shut] No attach message for " + bundle + ", it waits unannounced");
  }
}

void HandOverDownlink(GatewayRun& run, int j, std::vector<PendingPacket>& pending) {
  const GatewayConfig& config = *run.config;
  const DownlinkRecord& d = (*run.downlinks)[j];
  if (!SetBusyFlag(config, *run.downlinks, j)) {
    Log(run, '-', "[Shut] Skipping mail for busy system " + d.identity.link_address);
    return;
  }
  std::vector<uint32_t> packed;
  for (PendingPacket& p : pending) {
    if (p.downlink != j) continue;
    if (d.compression <= kCompressPacket) {
      MoveToOutbound(run, j, p);
      continue;
    }
    std::string name = WorkName(p.number);
    Log(run, '&', "[Shut] Pkt " + name + " for " + d.identity.link_address + " (comp)");
    uint32_t final_number = 0;
    if (MovePacket(config, name, kFinishedPacketExtension, WorkDirOf(config), &final_number)) {
      if (final_number != p.number) NotePacketNumber(config, final_number);
      p.number = final_number;
      packed.push_back(final_number);
    }
  }
  if (!packed.empty()) PackIntoBundle(run, j, packed);
  ClearBusyFlag(config, *run.downlinks, j);
}

}  // namespace

void CloseDestinationOutputs(GatewayRun& run) {
  // Only the writers open slots, and they run with both tables.
  if (!run.config || !run.downlinks) return;
  // Every slot, not only those up to the number of downlinks: a packet
  // left open anywhere would otherwise never get its end.
  for (int i = GatewayRun::kFirstSlot; i <= GatewayRun::kLastSlot; ++i) {
    DestinationOutput& out = run.output(i);
    if (out.state == kOutputClosed) continue;
    if (out.state == kOutputPacket) {
      std::string path = out.file.path();
      if (!ClosePacket(out)) Log(run, '!', "[Shut] Cannot end packet " + path);
      if (i == 0) {
        Log(run, '&', "[Shut] Closed packet for global news");
      } else if (i > 0) {
        Log(run, '&', "[Shut] Closed packet for " + (*run.downlinks)[i].identity.link_address);
      }
    } else if (out.state == kOutputNewsBatch) {
      out.file.Close();
      if (i == -1) {
        Log(run, '&', "[Shut] Closed uucp batch for host");
        FinishNewsBatch(run, out.name, run.config->host_news_compression);
      } else {
        const DownlinkRecord& d = (*run.downlinks)[i];
        Log(run, '&', "[Shut] Closed uucp batch for " + d.identity.link_address);
        FinishNewsBatch(run, out.name, d.compression);
      }
    } else {
      Log(run, '!',
          "[Shut] PLEASE REPORT St=Bad Val=" + std::to_string(static_cast<int>(out.state)));
      out.file.Close();
    }
    out.state = kOutputClosed;
  }
  try {
    NewsBatchContext context = BatchContextOf(run);
    ReleaseOrphanedNewsBatches(context);
  } catch (const std::exception& e) {
    Log(run, '!', std::string("[Shut] ") + e.what());
  }
}

void FillOwnSiteEntry(GatewayRun& run) {
  DownlinkRecord& own = (*run.downlinks)[0];
  own.identity.sysop_name = run.config->identity.sysop_name;
  own.identity.link_address = run.config->site_addresses[0];
  own.identity.link_format = kFormatNetmail;
  own.compression = kCompressPacket;
  own.password.clear();
}

std::vector<PendingPacket> CollectFinishedPackets(GatewayRun& run) {
  std::vector<PendingPacket> pending;
  const DownlinkTable& downlinks = *run.downlinks;
  std::string work = WorkDirOf(*run.config);
  for (const std::string& path :
       FindFiles(work + "*." + std::string(kWorkPacketExtension), FindKind::kFiles)) {
    if (static_cast<int>(pending.size()) >= kMaxPendingPackets) break;
    File file;
    if (!OpenFile(file, path, "R", 1, kReadDenyNone)) continue;
    std::array<uint8_t, PacketHeader::kSize> image{};
    size_t got = file.ReadBytes(image.data(), image.size());
    file.Close();
    if (got < image.size()) continue;
    PacketHeader header = PacketHeader::Decode(image);
    std::string dest = FormatFtnAddress(header.dest);
    for (int j = 0; j <= downlinks.count; ++j) {
      if (downlinks[j].identity.link_address == dest) {
        if (FinishCutPacket(path) == PacketCheck::kMended) {
          Log(run, '!', "[Shut] Ended unfinished packet " + path);
        }
        pending.push_back({HexValue(path.substr(DirPart(path).size())), j});
        break;
      }
    }
  }
  return pending;
}

void HandOverPackets(GatewayRun& run, std::vector<PendingPacket>& pending) {
  for (int j = 0; j <= run.downlinks->count; ++j) {
    try {
      HandOverDownlink(run, j, pending);
    } catch (const std::exception& e) {
      // One downlink's trouble (a full disk for its attach message) must
      // not keep the others' mail back; its packets stay for the next run.
      Log(run, '!', std::string("[Shut] ") + e.what());
      RestoreLoosePackets(*run.config);
      ClearBusyFlag(*run.config, *run.downlinks, j);
    }
  }
}

void BundleFinishedPackets(GatewayRun& run) {
  // Without a configuration WorkDir reads as the program directory, whose
  // files are not packets.
  if (!run.config || !run.downlinks || !run.config_loaded()) return;
  try {
    RestoreLoosePackets(*run.config);
    FillOwnSiteEntry(run);
    std::vector<PendingPacket> pending = CollectFinishedPackets(run);
    HandOverPackets(run, pending);
  } catch (const std::exception& e) {
    // Whatever is left lies in WorkDir for the next run; the shutdown
    // goes on.
    Log(run, '!', std::string("[Shut] ") + e.what());
  }
}

void LogJamCacheStatus(GatewayRun& run, const JamCacheCounters& counters) {
  int32_t total = counters.hits + counters.misses;
  if (total <= 0) return;
  int32_t percent = static_cast<int32_t>(static_cast<int64_t>(counters.hits) * 100 / total);
  Log(run, '^',
      "[Shut] JamCache Status; Hits=" + std::to_string(counters.hits) + ", Misses=" +
          std::to_string(counters.misses) + " (" + std::to_string(percent) + "% successful)");
}

void RemoveOldZeroByteAttaches(GatewayRun& run) {
  if (!run.config || !run.config_loaded()) return;
  try {
    DeleteOldZeroByteAttaches(*run.config, run.log, NowSeconds());
  } catch (const std::exception&) {
  }
}

}  // namespace zk
