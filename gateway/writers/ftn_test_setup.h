// The gateway's tables over a temporary directory for the tests of the FTN
// writer and the packet shutdown, and readers of what they write (test
// code only).
#ifndef ZK_GATEWAY_WRITERS_FTN_TEST_SETUP_H_
#define ZK_GATEWAY_WRITERS_FTN_TEST_SETUP_H_

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "common/coding.h"
#include "common/config.h"
#include "common/dates.h"
#include "common/downlinks.h"
#include "common/files.h"
#include "common/jam_base.h"
#include "gateway/writers/ftn_writer.h"
#include "gateway/writers/run_services_fake.h"
#include "tests/support/test_support.h"

namespace zk::testing {

// A stored message as a reader sees it, read at the offsets of the
// FTS-0001 table.
struct StoredView {
  std::vector<uint8_t> header;
  std::string text;  // everything after the 190 bytes
  std::string from() const { return GetFixedText(header, 0, 36); }
  std::string to() const { return GetFixedText(header, 36, 36); }
  std::string subject() const { return GetFixedText(header, 72, 72); }
  uint16_t attribute() const { return GetU16LE(header, 186); }
};

inline StoredView ReadStored(const std::string& path) {
  std::vector<uint8_t> bytes = ReadBytes(path);
  StoredView v;
  if (bytes.size() < 190) return v;
  v.header.assign(bytes.begin(), bytes.begin() + 190);
  v.text.assign(bytes.begin() + 190, bytes.end());
  return v;
}

// A packet as a tosser sees it.
struct PackedView {
  std::vector<uint8_t> fixed;  // 34 bytes
  std::string to, from, subject, text;
};
struct PacketView {
  std::vector<uint8_t> header;  // 58 bytes
  std::vector<PackedView> messages;
  bool terminated = false;
};

inline std::string ReadZeroString(const std::vector<uint8_t>& b, size_t* pos) {
  std::string s;
  while (*pos < b.size() && b[*pos] != 0) s.push_back(static_cast<char>(b[(*pos)++]));
  ++*pos;
  return s;
}

inline PacketView ReadPacket(const std::string& path) {
  std::vector<uint8_t> b = ReadBytes(path);
  PacketView p;
  if (b.size() < 58) return p;
  p.header.assign(b.begin(), b.begin() + 58);
  size_t pos = 58;
  while (pos + 2 <= b.size()) {
    uint16_t type = GetU16LE(b, pos);
    if (type == 0) {
      p.terminated = pos + 2 == b.size();
      break;
    }
    if (type != 2 || pos + 34 > b.size()) break;
    PackedView m;
    m.fixed.assign(b.begin() + pos, b.begin() + pos + 34);
    pos += 34;
    m.to = ReadZeroString(b, &pos);
    m.from = ReadZeroString(b, &pos);
    m.subject = ReadZeroString(b, &pos);
    m.text = ReadZeroString(b, &pos);
    p.messages.push_back(m);
  }
  return p;
}

// The gateway 2:250/1 ("Gate Keeper"), site addresses 2:250/1 and
// 2:250/2, serial 0x00C0FFEE, with netmail/, work/, outbound/, attach/
// and sema/ below the temporary directory.  Downlinks:
//  1 "Nina Node" at 2:250/10, password "Secret", ZIP bundles;
//  2 "Otto Point" at 2:250/20.5, uncompressed packets, no password.
// The clock stands at 22 Dec 2026 18:30:15 until the object goes.
// `context` writes into the members below through a FakeRunServices:
// slots, log lines ("L text"), attach directories attach/ZK_1, ZK_2, ...
// and the rescan flag.
class FtnTestSetup {
 public:
  FtnTestSetup() {
    now = DateToSeconds(2026, 12, 22, 18, 30, 15);
    int32_t fixed = now;
    SetClockForTesting([fixed] { return fixed; });
    for (const char* d : {"netmail", "work", "outbound", "attach", "sema"}) {
      MakePath(dir.File(d));
    }
    config = std::make_unique<GatewayConfig>();
    GatewayConfig& c = *config;
    c.identity.sysop_name = "Gate Keeper";
    c.identity.link_format = kFormatNetmail;
    c.identity.link_address = "2:250/1";
    c.identity.domains = {"gateway.example", "", "", "", ""};
    c.identity.uucp_name = "gatesite";
    c.uucp_site_name = "gatesite";
    c.uucp_host_name = "uuhost";
    c.gateway_address = "2:250/1";
    c.site_addresses[0] = "2:250/1";
    c.site_addresses[1] = "2:250/2";
    c.netmail_dir = dir.File("netmail");
    c.work_dir = dir.File("work") + "/";
    c.arcmail_outbound = dir.File("outbound");
    c.attach_dir = dir.File("attach") + "/";
    c.semaphore_path = dir.File("sema") + "/";
    c.serial_number = 0x00C0FFEE;
    c.archiver(kCompressZip).pack_command = "zip -j";
    c.archiver(kCompressZip).unpack_command = "unzip -o -j";
    c.own_seen_by = BuildOwnSeenBy(c);

    downlinks = std::make_unique<DownlinkTable>();
    DownlinkTable& t = *downlinks;
    t[1].identity.sysop_name = "Nina Node";
    t[1].identity.link_format = kFormatNetmail;
    t[1].identity.link_address = "2:250/10";
    t[1].password = "Secret";
    t[1].compression = kCompressZip;
    t[2].identity.sysop_name = "Otto Point";
    t[2].identity.link_format = kFormatNetmail;
    t[2].identity.link_address = "2:250/20.5";
    t[2].compression = kCompressPacket;
    t.count = 2;
    message = std::make_unique<GatewayMessage>();

    context.config = config.get();
    context.downlinks = downlinks.get();
    ConnectRunServices(services, &context);
    context.mailer_rescan_needed = &rescan;
    context.jam_pool = &jam_pool;
  }
  ~FtnTestSetup() { SetClockForTesting(nullptr); }

  DestinationOutput& output(int slot) { return services.Output(slot); }

  std::string Netmail(const std::string& name) const { return dir.File("netmail/" + name); }
  std::string Work(const std::string& name) const { return dir.File("work/" + name); }
  std::string Outbound(const std::string& name) const { return dir.File("outbound/" + name); }

  // The file names (no directory) in a subdirectory, sorted.
  std::vector<std::string> Names(const std::string& sub, const std::string& pattern = "*") const {
    std::vector<std::string> names;
    for (const std::string& p : FindFiles(dir.File(sub) + "/" + pattern, FindKind::kFiles)) {
      names.push_back(p.substr(p.rfind('/') + 1));
    }
    return names;
  }

  TempDir dir;
  int32_t now = 0;
  FakeRunServices services{dir.path(), dir.File("attach")};
  std::unique_ptr<GatewayConfig> config;
  std::unique_ptr<DownlinkTable> downlinks;
  std::unique_ptr<GatewayMessage> message;
  std::array<DestinationOutput, kMaxDownlinks + 2>& outputs = services.outputs;
  std::vector<std::string>& log_lines = services.log_lines;
  int& attach_dirs = services.attach_dirs;
  bool rescan = false;
  JamBasePool jam_pool;
  FtnWriterContext context;
};

}  // namespace zk::testing

#endif  // ZK_GATEWAY_WRITERS_FTN_TEST_SETUP_H_
