#include "tests/faults/busy_gateway.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <thread>

#include "tests/support/jam_fixture.h"
#include "tests/support/sample_gateway.h"
#include "tests/support/test_support.h"

namespace zk::testing {

namespace fs = std::filesystem;

namespace {

struct Packed {
  std::string to, subject, text;
};

// A type 2 packet from the downlink 2:250/10 to the gateway 2:250/1: the
// 58-byte header (origin node 0, destination node 2, type 18, origin net
// 20, destination net 22, password 26..33, zones 46 and 48), each packed
// message (type 2, origin node 2, destination node 4, origin net 6,
// destination net 8, attribute 10, cost 12, date at 14, then to, from,
// subject and text, each ending in NUL), and the two closing zero bytes.
std::vector<uint8_t> Packet(const std::vector<Packed>& messages) {
  ByteFixture f(58);
  f.U16(0, 10).U16(2, 1).U16(18, 2).U16(20, 250).U16(22, 250).Raw(26, "SECRET");
  f.U16(34, 2).U16(36, 2).U16(46, 2).U16(48, 2);
  std::vector<uint8_t> out = f.bytes();
  const std::string from = "Nina Node";
  for (const Packed& p : messages) {
    ByteFixture m(34 + p.to.size() + from.size() + p.subject.size() + p.text.size() + 4);
    m.U16(0, 2).U16(2, 10).U16(4, 1).U16(6, 250).U16(8, 250).U16(10, 0x0001);
    m.Raw(14, "22 Dec 26  18:00:00");
    size_t at = 34;
    for (const std::string& t : {p.to, from, p.subject, p.text}) {
      m.Raw(at, t);
      at += t.size() + 1;
    }
    out.insert(out.end(), m.bytes().begin(), m.bytes().end());
  }
  out.insert(out.end(), {0, 0});
  return out;
}

Packed Netmail(const std::string& id, const std::string& text) {
  return {"friend@example.com", "Netmail " + id,
          "\x01INTL 2:250/1 2:250/10\r\x01MSGID: 2:250/10 " + id + "\r" + text + "\r"};
}

Packed Echo(const std::string& id, const std::string& text) {
  return {"All", "Echo " + id,
          "AREA:ZELKORA.GENERAL\r\x01MSGID: 2:250/10 " + id + "\r" + text +
              "\r--- \r * Origin: Nina's Point (2:250/10)\r"};
}

bool StartsWith(const std::string& data, std::string_view prefix) {
  return data.compare(0, prefix.size(), prefix) == 0;
}

// The bytes of a file as a reader at its destination sees them: ZIP
// bundles and gzip or compress batches (also behind a "#! cunbatch" line)
// unpacked.  Sets *bad when an archive does not unpack whole.
std::string Unpacked(const std::string& path, bool* bad) {
  std::string data = ReadText(path);
  *bad = false;
  if (StartsWith(data, "PK\x03\x04")) {
    CommandResult r = RunCommand({"unzip", "-p", path});
    *bad = r.exit_code != 0;
    return r.output;
  }
  size_t at = 0;
  for (std::string_view line : {"#! cunbatch\n", "#! gunbatch\n"}) {
    if (StartsWith(data, line)) at = line.size();
  }
  if (data.size() >= at + 2 && data[at] == '\x1f' &&
      (data[at + 1] == '\x8b' || data[at + 1] == '\x9d')) {
    std::string packed = path + ".check";
    WriteText(packed, data.substr(at));
    CommandResult r = RunCommand({"sh", "-c", "gzip -dc < '" + packed + "'"});
    fs::remove(packed);
    *bad = r.exit_code != 0;
    return r.output;
  }
  return data;
}

// Files that hold no delivery: the programs, the log, the gateway's own
// records.
bool Bookkeeping(const fs::path& rel) {
  std::string name = rel.filename().string();
  return name == "zk" || name == "zk_faulty" || name == "ZELKA.LOG" || name == "HISTORY.ZK" ||
         name.ends_with(".ZK") || name.ends_with(".check");
}

// The temporary file of a zip killed with the run ("zi" and six random
// characters): no name the mailer is ever told of.
bool ArchiverLitter(const fs::path& rel) {
  std::string name = rel.filename().string();
  return name.size() == 8 && name.starts_with("zi") && name.find('.') == std::string::npos;
}

std::string Place(const fs::path& rel) {
  std::string place = rel.parent_path().string();
  return place.empty() ? "." : place;
}

// A packet read from its header on: every packed message whole, then the
// closing zero bytes at the very end.
bool PacketWhole(const std::string& p) {
  if (p.size() < 60) return false;
  size_t at = 58;
  for (;;) {
    if (at + 2 > p.size()) return false;
    uint16_t type = static_cast<uint8_t>(p[at]) | static_cast<uint8_t>(p[at + 1]) << 8;
    if (type == 0) return at + 2 == p.size();
    if (type != 2 || at + 14 > p.size()) return false;
    at += 14;
    size_t date_end = p.find('\0', at);
    if (date_end == std::string::npos || date_end - at > 19) return false;
    at += 20;
    for (int field = 0; field < 4; ++field) {
      size_t end = p.find('\0', at);
      if (end == std::string::npos) return false;
      at = end + 1;
    }
  }
}

uint32_t Le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<uint8_t>(s[at + static_cast<size_t>(k)]);
  return v;
}

// A JAM base whose index, headers and texts agree: every indexed header
// starts with its signature and names text that is there.
std::string JamDamage(const std::string& base, bool killed) {
  std::string jhr = ReadText(base + ".jhr"), jdx = ReadText(base + ".jdx"),
              jdt = PathExists(base + ".jdt") ? ReadText(base + ".jdt") : "";
  if (jhr.size() < 1024 || !StartsWith(jhr, std::string("JAM\0", 4))) return "fixed header";
  if (jdx.size() % 8 != 0) return "index cut";
  uint32_t active = 0;
  for (size_t e = 0; e < jdx.size(); e += 8) {
    uint32_t header = Le32(jdx, e + 4);
    if (header == 0xFFFFFFFF) continue;
    if (header + 76 > jhr.size() || jhr.compare(header, 4, std::string("JAM\0", 4)) != 0)
      return "index names no header";
    uint32_t offset = Le32(jhr, header + 60), length = Le32(jhr, header + 64);
    if (uint64_t{offset} + length > jdt.size()) return "text missing";
    if ((Le32(jhr, header + 52) & 0x80000000u) == 0) ++active;
  }
  uint32_t counted = Le32(jhr, 12);
  if (counted != active && !(killed && counted + 1 == active))
    return "active count " + std::to_string(Le32(jhr, 12)) + " for " + std::to_string(active) +
           " messages";
  return "";
}

// The texts of the messages the index of the base names.
std::string IndexedTexts(const std::string& base) {
  std::string jhr = ReadText(base + ".jhr"), jdx = ReadText(base + ".jdx"),
              jdt = PathExists(base + ".jdt") ? ReadText(base + ".jdt") : "";
  std::string texts;
  for (size_t e = 0; e + 8 <= jdx.size(); e += 8) {
    uint32_t header = Le32(jdx, e + 4);
    if (header == 0xFFFFFFFF || header + 76 > jhr.size()) continue;
    uint32_t offset = Le32(jhr, header + 60), length = Le32(jhr, header + 64);
    if (uint64_t{offset} + length <= jdt.size()) texts += jdt.substr(offset, length) + "\n";
  }
  return texts;
}

}  // namespace

const std::vector<std::string>& BusyMarkers() {
  static const std::vector<std::string> markers = {
      "left the BBS as netmail",        // stored netmail -> rmail job
      "came in over UUCP and reached",  // rmail job -> netmail
      "came in an rnews batch",         // rnews job -> base, downlinks
      "Loose packet netmail.",          // -> rmail job
      "Loose packet echo.",             // -> base, host, UUCP downlink
      "Bundled netmail.",
      "Bundled echo.",
      "Local article from the BBS.",  // JAM base -> host, downlinks
  };
  return markers;
}

bool WriteBusyGateway(const std::string& dir) {
  if (!WriteSampleGateway(dir) || !WriteSampleNetmail(dir) || !WriteSampleRmailJob(dir) ||
      !WriteSampleNewsJob(dir))
    return false;
  WriteBytes(dir + "/inbound/0000ABCD.PKT", Packet({Netmail("1000000a", "Loose packet netmail."),
                                                    Echo("1000000b", "Loose packet echo.")}));
  std::string packet = dir + "/0000BEEF.PKT";
  WriteBytes(packet,
             Packet({Netmail("1000000c", "Bundled netmail."), Echo("1000000d", "Bundled echo.")}));
  CommandResult zip = RunCommand({"zip", "-qjm", dir + "/inbound/0000ABCE.MO0", packet});
  if (zip.exit_code != 0) return false;
  FixtureBase base;
  FixtureMessage m;
  m.from = "Sam Sysop";
  m.to = "All";
  m.subject = "From the BBS";
  m.text = "Local article from the BBS.\r";
  base.messages.push_back(m);
  fs::create_directories(dir + "/jam");
  base.Write(dir + "/jam/ZKGENERL");
  return true;
}

Deliveries CountDeliveries(const std::string& dir) {
  Deliveries seen;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    fs::path rel = fs::relative(entry.path(), dir);
    if (Bookkeeping(rel) || ArchiverLitter(rel)) continue;
    std::string path = entry.path().string(), name = rel.filename().string();
    std::string data;
    if (name.ends_with(".jdt") || name.ends_with(".jhr") || name.ends_with(".jdx")) {
      // A message is in a base once its index entry is: the texts of the
      // indexed messages, not what a killed write left after them.
      if (!name.ends_with(".jdx")) continue;
      data = IndexedTexts(path.substr(0, path.size() - 4));
    } else if (rel.parent_path().string().starts_with("spool/") &&
               (name.ends_with(".DAT") || name.ends_with(".XQT"))) {
      // The transport sends a job once its command file is there.
      std::string job = path.substr(0, path.size() - 4);
      if (name.ends_with(".XQT") || !PathExists(job + ".CMD")) continue;
      bool bad = false;
      data = Unpacked(path, &bad);
    } else {
      bool bad = false;
      data = Unpacked(path, &bad);
    }
    for (const std::string& marker : BusyMarkers()) {
      int n = 0;
      for (size_t at = data.find(marker); at != std::string::npos; at = data.find(marker, at + 1))
        ++n;
      if (n > 0) seen[Place(rel) + " " + marker] += n;
    }
  }
  return seen;
}

std::map<std::string, long> DataFileSizes(const std::string& dir) {
  std::map<std::string, long> sizes;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.ends_with(".ZK") && name != "HISTORY.ZK")
      sizes[name] = static_cast<long>(entry.file_size());
  }
  return sizes;
}

std::vector<std::string> Damage(const std::string& dir,
                                const std::map<std::string, long>& data_sizes, bool killed) {
  std::vector<std::string> found;
  if (DataFileSizes(dir) != data_sizes) found.push_back("a data file changed its size");
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    fs::path rel = fs::relative(entry.path(), dir);
    std::string name = rel.filename().string(), path = entry.path().string();
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    std::string place = Place(rel);
    // A run killed between removing a job's data file and its execute file
    // leaves the execute file waiting for data, as uuxqt would: it does
    // nothing without the data.
    if (killed && place == "spool/uuhost" && StartsWith(name, "C0") &&
        !PathExists(entry.path().parent_path().string() + "/0" + name.substr(0, 5) + ".D"))
      continue;
    if (place == "inbound" || upper.ends_with(".DLV") || upper.ends_with(".BAD") ||
        name == "LOCK.ZK" ||
        (place == "spool/uuhost" && (StartsWith(name, "C0") || StartsWith(name, "0C0")))) {
      found.push_back("left over: " + rel.string());
      continue;
    }
    if (Bookkeeping(rel) || ArchiverLitter(rel)) continue;
    bool bad = false;
    std::string data = Unpacked(path, &bad);
    if (bad) found.push_back("does not unpack: " + rel.string());
    if (upper.ends_with(".PKT") || upper.ends_with(".OUT")) {
      if (!PacketWhole(data)) found.push_back("packet damaged: " + rel.string());
    } else if (StartsWith(ReadText(path), "PK\x03\x04")) {
      CommandResult list = RunCommand({"unzip", "-Z1", path});
      std::string scratch = path + ".check";
      std::string members = list.output;
      for (size_t at = 0; at < members.size();) {
        size_t end = members.find('\n', at);
        std::string member = members.substr(at, end - at);
        at = end == std::string::npos ? members.size() : end + 1;
        if (member.empty()) continue;
        CommandResult one = RunCommand({"unzip", "-p", path, member});
        if (!PacketWhole(one.output))
          found.push_back("packet damaged: " + rel.string() + ":" + member);
      }
    } else if (upper.ends_with(".JDX")) {
      std::string base = path.substr(0, path.size() - 4);
      std::string why = JamDamage(base, killed);
      if (!why.empty()) found.push_back("JAM base " + rel.string() + ": " + why);
    }
  }
  return found;
}

std::vector<std::string> HalfWrittenJobs(const std::string& dir) {
  std::vector<std::string> found;
  if (!fs::exists(dir + "/spool")) return found;
  for (const auto& entry : fs::recursive_directory_iterator(dir + "/spool")) {
    std::string path = entry.path().string();
    if (!entry.is_regular_file() || !path.ends_with(".CMD")) continue;
    std::string job = path.substr(0, path.size() - 4);
    std::string cmd = ReadText(path);
    auto bad = [&](const std::string& why) { found.push_back(why + ": " + path); };
    if (cmd.empty() || cmd.back() != '\n') {
      bad("command file cut short");
      continue;
    }
    if (!PathExists(job + ".XQT") || !PathExists(job + ".DAT")) {
      bad("execute or data file missing");
      continue;
    }
    std::string xqt = ReadText(job + ".XQT");
    if (xqt.empty() || xqt.back() != '\n' || xqt.find("\nC ") == std::string::npos) {
      bad("execute file cut short");
      continue;
    }
    bool unpack_failed = false;
    std::string data = Unpacked(job + ".DAT", &unpack_failed);
    if (unpack_failed) {
      bad("data does not unpack");
      continue;
    }
    if (xqt.find("\nC rnews") != std::string::npos) {
      // Each "#! rnews <count>" line is followed by exactly that many bytes.
      size_t at = 0;
      while (at < data.size()) {
        if (data.compare(at, 9, "#! rnews ") != 0) break;
        size_t eol = data.find('\n', at);
        if (eol == std::string::npos) break;
        size_t count = std::stoul(data.substr(at + 9, eol - at - 9));
        at = eol + 1 + count;
      }
      if (at != data.size()) bad("news batch cut short");
    } else {
      bool whole = false;
      for (const std::string& marker : BusyMarkers())
        whole = whole || data.find(marker) != std::string::npos;
      if (!whole || data.back() != '\n') bad("mail cut short");
    }
  }
  return found;
}

bool PrepareBusyGateway(const std::string& to, const std::string& bin_dir) {
  // The sample is written from inside its directory: one at a time.
  static std::mutex mu;
  std::lock_guard<std::mutex> lock(mu);
  if (!WriteBusyGateway(to)) return false;
  std::error_code ec;
  for (const char* program : {"zk", "zk_faulty"}) {
    std::string target = to + "/" + program;
    fs::remove(target, ec);
    fs::create_hard_link(bin_dir + "/" + program, target, ec);
    if (ec && !InstallProgram(bin_dir, program, to)) return false;
  }
  return true;
}

void RunTrials(size_t count, int threads, const std::function<void(size_t)>& trial) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (size_t i = next++; i < count; i = next++) trial(i);
    });
  }
  for (std::thread& t : pool) t.join();
}

std::string Describe(const Deliveries& seen, const Deliveries* expected) {
  std::string out;
  auto add = [&out](const std::string& key, int got, int want) {
    out += "\n  " + key + ": " + std::to_string(got);
    if (want >= 0) out += " (want " + std::to_string(want) + ")";
  };
  if (expected == nullptr) {
    for (const auto& [key, n] : seen) add(key, n, -1);
    return out;
  }
  for (const auto& [key, n] : seen) {
    auto it = expected->find(key);
    int want = it == expected->end() ? 0 : it->second;
    if (n != want) add(key, n, want);
  }
  for (const auto& [key, n] : *expected)
    if (!seen.contains(key)) add(key, 0, n);
  return out;
}

}  // namespace zk::testing
