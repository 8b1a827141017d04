// CONFIG.ZK: the whole system configuration, one little-endian record of
// 6202 bytes in the program directory.  Strings are string[N] fields (a
// length byte and N character bytes; the bytes after the text are
// undefined and kept as read); booleans are bytes 0/1.
//
// Every record of the data files is held decoded, together with the raw
// image it was decoded from.  Encoding writes the fields into a copy of that
// image at their offsets, so reserved areas and the filler after a string's
// text survive a load and save unchanged, and a record that was not edited
// encodes to exactly the bytes that were read (its CRC does not change).
#ifndef ZK_COMMON_CONFIG_H_
#define ZK_COMMON_CONFIG_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/coding.h"
#include "common/traffic.h"

namespace zk {

// Message formats of a link (LinkFormat).
inline constexpr uint8_t kFormatNetmail = 1;
inline constexpr uint8_t kFormatUucp = 2;
inline constexpr uint8_t kFormatJam = 4;

// Compression codes, one numbering for the system; 2..10 index the
// archiver table.
inline constexpr int kCompressNone = 0;
inline constexpr int kCompressPacket = 1;  // uncompressed packets
inline constexpr int kCompressArc = 2;
inline constexpr int kCompressArj = 3;
inline constexpr int kCompressLzh = 4;
inline constexpr int kCompressPak = 5;
inline constexpr int kCompressRar = 6;
inline constexpr int kCompressZip = 7;
inline constexpr int kCompressExt = 8;  // user-defined archiver
inline constexpr int kCompressGzip = 9;
inline constexpr int kCompressCompress = 10;
inline constexpr int kFirstArchiver = kCompressArc;
inline constexpr int kLastArchiver = kCompressCompress;
inline constexpr int kArchiverCount = kLastArchiver - kFirstArchiver + 1;

// Header rule actions (also UnknownHeaderAction).
inline constexpr uint8_t kHeaderKill = 0;
inline constexpr uint8_t kHeaderHide = 1;
inline constexpr uint8_t kHeaderText = 2;

// MailerType.
inline constexpr uint8_t kMailerNone = 0;
inline constexpr uint8_t kMailerFrontDoor = 1;
inline constexpr uint8_t kMailerInterMail = 2;
// A BinkleyTerm-style outbound (flow files and .bsy flags) for binkd,
// rooted at ArcmailOutbound.
inline constexpr uint8_t kMailerBinkley = 3;

// AttachOptions bits.
inline constexpr uint8_t kGateJamAttaches = 1;
inline constexpr uint8_t kGateNetmailAttaches = 2;

// ConfigVersion steps.
inline constexpr uint16_t kConfigVersion368 = 368;
inline constexpr uint16_t kConfigVersionCurrent = 4096;

inline constexpr std::string_view kConfigFileName = "CONFIG.ZK";
// The log-line marks from the most to the least important.
inline constexpr std::string_view kLogMarkList = "=!*-^&";

// Field helpers shared by the record codecs of the data files.  They write
// only what changed, so an unedited field keeps its exact bytes (a damaged
// length byte, a boolean stored as 2).
namespace record {
inline void PutText(Bytes b, size_t off, size_t capacity, std::string_view text) {
  if (GetPString(b, off, capacity) != text) PutPString(b, off, capacity, text);
}
inline bool GetBool(ConstBytes b, size_t off) { return b[off] != 0; }
inline void PutBool(Bytes b, size_t off, bool v) {
  if ((b[off] != 0) != v) b[off] = v ? 1 : 0;
}
}  // namespace record

// The common head of GatewayConfig and DownlinkRecord: one system as a mail
// link.  361 bytes.
struct LinkIdentity {
  static constexpr size_t kSysopNameOffset = 0;      // string[25]
  static constexpr size_t kOrganizationOffset = 26;  // string[70]
  static constexpr size_t kLinkFormatOffset = 97;    // byte: 1 Netmail, 2 Uucp, 4 Jam
  static constexpr size_t kLinkAddressOffset = 98;   // string[64]
  static constexpr size_t kUucpNameOffset = 163;     // string[32]
  static constexpr size_t kDomainsOffset = 196;      // 5 x string[32]
  static constexpr size_t kDomainSize = 33;
  static constexpr int kDomainCount = 5;
  static constexpr size_t kSize = 361;

  std::string sysop_name;
  std::string organization;
  uint8_t link_format = 0;
  // Netmail: the FTN address; Uucp: a copy of uucp_name; Jam: the base path.
  std::string link_address;
  std::string uucp_name;
  std::array<std::string, kDomainCount> domains;  // [0] = entry 1, the primary domain

  // REQUIRES: head.size() >= kSize.
  static LinkIdentity Decode(ConstBytes head);
  void EncodeTo(Bytes head) const;
};
static_assert(LinkIdentity::kOrganizationOffset == LinkIdentity::kSysopNameOffset + 26);
static_assert(LinkIdentity::kLinkFormatOffset == LinkIdentity::kOrganizationOffset + 71);
static_assert(LinkIdentity::kUucpNameOffset == LinkIdentity::kLinkAddressOffset + 65);
static_assert(LinkIdentity::kDomainsOffset == LinkIdentity::kUucpNameOffset + 33);
static_assert(LinkIdentity::kSize == LinkIdentity::kDomainsOffset +
                                         LinkIdentity::kDomainCount * LinkIdentity::kDomainSize);

// One header rule, 42 bytes.  The name includes its colon, or is a prefix
// ending in "*"; stored in upper case; an empty name matches nothing.
struct HeaderRule {
  static constexpr size_t kNameOffset = 0;     // string[40]
  static constexpr size_t kActionOffset = 41;  // byte: 0 Kill, 1 Hide, 2 Text
  static constexpr size_t kSize = 42;

  std::string name;
  uint8_t action = kHeaderKill;
};

// One archiver or compressor, 164 bytes.  File names are appended to the
// commands after a blank.
struct ArchiverEntry {
  static constexpr size_t kPackCommandOffset = 0;     // string[80]
  static constexpr size_t kUnpackCommandOffset = 81;  // string[80]
  static constexpr size_t kShowOutputOffset = 162;    // byte: 0 = output to NUL
  static constexpr size_t kSwapOutOffset = 163;       // byte: 0 = no swapping
  static constexpr size_t kSize = 164;

  std::string pack_command;
  std::string unpack_command;
  uint8_t show_output = 0;
  uint8_t swap_out = 0;
};

struct GatewayConfig {
  static constexpr size_t kGatewayAddressOffset = 361;  // string[23]
  static constexpr size_t kUucpHostNameOffset = 385;    // string[16]
  static constexpr size_t kUucpSiteNameOffset = 402;    // string[16]
  static constexpr size_t kSiteAddressesOffset = 419;   // 10 x string[23]
  static constexpr size_t kSiteAddressSize = 24;
  static constexpr int kSiteAddressCount = 10;
  static constexpr size_t kSpoolDirOffset = 659;         // string[60]
  static constexpr size_t kNetmailDirOffset = 720;       // string[60]
  static constexpr size_t kArcmailInboundOffset = 781;   // string[60]
  static constexpr size_t kArcmailOutboundOffset = 842;  // string[60]
  static constexpr size_t kJobSequenceOffset = 903;      // longint
  static constexpr size_t kTimeZoneOffset = 907;         // string[5]
  static constexpr size_t kToLineAlwaysOffset = 913;     // byte
  static constexpr size_t kHeaderRulesOffset = 914;      // 50 x HeaderRule
  static constexpr int kHeaderRuleCount = 50;
  static constexpr size_t kDeleteSentJamMailOffset = 3014;      // byte
  static constexpr size_t kWorkDirOffset = 3015;                // string[60]
  static constexpr size_t kMailerTypeOffset = 3076;             // byte
  static constexpr size_t kSemaphorePathOffset = 3077;          // string[60]
  static constexpr size_t kKeepSentNetmailOffset = 3138;        // boolean
  static constexpr size_t kSerialNumberOffset = 3139;           // longint
  static constexpr size_t kLogFileNameOffset = 3143;            // string[60]
  static constexpr size_t kAttachOptionsOffset = 3204;          // byte (bits)
  static constexpr size_t kReserved1Offset = 3205;              // 5 bytes
  static constexpr size_t kSaveAttachesOffset = 3210;           // boolean
  static constexpr size_t kSentAttachDirOffset = 3211;          // string[60]
  static constexpr size_t kAttachDirOffset = 3272;              // string[60]
  static constexpr size_t kReserved2Offset = 3333;              // 286 bytes
  static constexpr size_t kListservNameOffset = 3619;           // string[16]
  static constexpr size_t kNewsfixNameOffset = 3636;            // string[16]
  static constexpr size_t kMinCompressKbOffset = 3653;          // longint
  static constexpr size_t kNoDirectNewsOffset = 3657;           // byte
  static constexpr size_t kModifiedCompressOffset = 3658;       // boolean
  static constexpr size_t kModifiedDecompressOffset = 3659;     // boolean
  static constexpr size_t kHostNewsCompressionOffset = 3660;    // byte: 0, 9 or 10
  static constexpr size_t kConfigVersionOffset = 3661;          // word
  static constexpr size_t kUnknownHeaderActionOffset = 3663;    // byte
  static constexpr size_t kFunctionQualificationOffset = 3664;  // byte
  static constexpr size_t kReserved3Offset = 3665;              // 61 bytes
  static constexpr size_t kArchiversOffset = 3726;              // 9 x ArchiverEntry, codes 2..10
  static constexpr size_t kGroupNamesOffset = 5202;             // 26 x string[20]
  static constexpr size_t kGroupNameSize = 21;
  static constexpr int kGroupCount = 26;
  static constexpr size_t kMainTrafficOffset = 5748;   // 4 x TrafficBlock
  static constexpr size_t kTrafficSinceOffset = 5876;  // longint
  static constexpr size_t kLogLevelOffset = 5880;      // byte: 0..3
  static constexpr size_t kReserved4Offset = 5881;     // 321 bytes
  static constexpr size_t kSize = 6202;

  // Local system as a link.  identity.uucp_name mirrors uucp_site_name so
  // that the six 33-byte names from offset 163 list every name the local
  // system answers to.
  LinkIdentity identity;
  std::string gateway_address;
  std::string uucp_host_name;
  std::string uucp_site_name;
  std::array<std::string, kSiteAddressCount> site_addresses;  // [0] = entry 1
  std::string spool_dir;
  std::string netmail_dir;
  std::string arcmail_inbound;
  std::string arcmail_outbound;
  int32_t job_sequence = 0;
  std::string time_zone;
  uint8_t to_line_always = 0;
  std::array<HeaderRule, kHeaderRuleCount> header_rules;  // [0] = entry 1
  uint8_t delete_sent_jam_mail = 0;
  std::string work_dir;
  uint8_t mailer_type = kMailerNone;
  std::string semaphore_path;
  bool keep_sent_netmail = false;
  // The serial of MSGIDs, Received ids and saved-message names; moved on
  // with AdvanceSerial.
  int32_t serial_number = 0;
  std::string log_file_name;
  uint8_t attach_options = 0;
  bool save_attaches = false;
  std::string sent_attach_dir;
  std::string attach_dir;
  std::string listserv_name;
  std::string newsfix_name;
  int32_t min_compress_kb = 0;
  uint8_t no_direct_news = 0;
  bool modified_compress = false;
  bool modified_decompress = false;
  uint8_t host_news_compression = kCompressNone;
  uint16_t config_version = 0;
  uint8_t unknown_header_action = kHeaderKill;
  uint8_t function_qualification = 0;
  std::array<ArchiverEntry, kArchiverCount> archivers;        // [0] = code 2; see archiver()
  std::array<std::string, kGroupCount> group_names;           // [0] = letter A
  std::array<TrafficBlock, kTrafficCategories> main_traffic;  // [0] = category 1 local
  int32_t traffic_since = 0;
  uint8_t log_level = 0;

  // The image the fields were decoded from (zeros for a new record).
  std::array<uint8_t, kSize> raw{};

  // Derived when loaded, not part of the file.
  // "SEEN-BY: " + addresses + CR + NUL (see BuildOwnSeenBy).
  std::string own_seen_by;
  // The log-line marks that are written (see CutLogMarks).
  std::string log_marks;
  // CRC-32 of the image as loaded (or as ApplyConfigDefaults found it).
  uint32_t loaded_crc = 0;

  // REQUIRES: kFirstArchiver <= code <= kLastArchiver.
  ArchiverEntry& archiver(int code) { return archivers[code - kFirstArchiver]; }
  const ArchiverEntry& archiver(int code) const { return archivers[code - kFirstArchiver]; }
  // REQUIRES: 1 <= letter <= 26 (A = 1).
  std::string& group_name(int letter) { return group_names[letter - 1]; }
  const std::string& group_name(int letter) const { return group_names[letter - 1]; }
  // REQUIRES: 1 <= category <= 4.
  TrafficBlock& traffic(int category) { return main_traffic[category - 1]; }
  const TrafficBlock& traffic(int category) const { return main_traffic[category - 1]; }

  // REQUIRES: image.size() >= kSize.
  static GatewayConfig Decode(ConstBytes image);
  // The raw image with every field written at its offset.
  std::array<uint8_t, kSize> Encode() const;
};
static_assert(GatewayConfig::kGatewayAddressOffset == LinkIdentity::kSize);
static_assert(GatewayConfig::kUucpHostNameOffset == GatewayConfig::kGatewayAddressOffset + 24);
static_assert(GatewayConfig::kSiteAddressesOffset == GatewayConfig::kUucpSiteNameOffset + 17);
static_assert(GatewayConfig::kSpoolDirOffset ==
              GatewayConfig::kSiteAddressesOffset +
                  GatewayConfig::kSiteAddressCount * GatewayConfig::kSiteAddressSize);
static_assert(GatewayConfig::kJobSequenceOffset == GatewayConfig::kArcmailOutboundOffset + 61);
static_assert(GatewayConfig::kDeleteSentJamMailOffset ==
              GatewayConfig::kHeaderRulesOffset +
                  GatewayConfig::kHeaderRuleCount * HeaderRule::kSize);
static_assert(GatewayConfig::kSerialNumberOffset == GatewayConfig::kKeepSentNetmailOffset + 1);
static_assert(GatewayConfig::kAttachOptionsOffset == GatewayConfig::kLogFileNameOffset + 61);
static_assert(GatewayConfig::kListservNameOffset == GatewayConfig::kReserved2Offset + 286);
static_assert(GatewayConfig::kConfigVersionOffset == GatewayConfig::kHostNewsCompressionOffset + 1);
static_assert(GatewayConfig::kArchiversOffset == GatewayConfig::kReserved3Offset + 61);
static_assert(GatewayConfig::kGroupNamesOffset ==
              GatewayConfig::kArchiversOffset + kArchiverCount * ArchiverEntry::kSize);
static_assert(GatewayConfig::kMainTrafficOffset ==
              GatewayConfig::kGroupNamesOffset +
                  GatewayConfig::kGroupCount * GatewayConfig::kGroupNameSize);
static_assert(GatewayConfig::kTrafficSinceOffset ==
              GatewayConfig::kMainTrafficOffset + kTrafficCategories * TrafficBlock::kSize);
static_assert(GatewayConfig::kSize == GatewayConfig::kReserved4Offset + 321);

// CRC-32 (from 0xFFFFFFFF) of the encoded 6202-byte image.
uint32_t ConfigCrc(const GatewayConfig& config);

// Loads CONFIG.ZK from the current directory into `config` (all zeros
// first; a short file leaves the rest zero), then sets loaded_crc,
// own_seen_by and log_marks.  A file that cannot be opened: with
// `must_exist` FatalError("Cannot open CONFIG.ZK"), otherwise the record
// stays all zeros and the result is false.
bool LoadConfig(GatewayConfig* config, bool must_exist);

// Writes the 6202 bytes to CONFIG.ZK (created or truncated).  False when the
// file cannot be opened or written; nothing is reported here.
bool SaveConfig(const GatewayConfig& config);

// The SEEN-BY line of the gateway's own FTN news: GatewayAddress and the
// ten SiteAddresses, each shortened against the last full reference token
// (node only within the same net, net/node within the same zone), as long
// as the address list stays within 116 characters; an address already in
// the list is not added again.  "SEEN-BY: " + list + CR + NUL, at most 128.
std::string BuildOwnSeenBy(const GatewayConfig& config);

// Moves SerialNumber on by one (wrapping as the stored 32 bits do) and
// returns the new value.
inline uint32_t AdvanceSerial(GatewayConfig& config) {
  uint32_t next = static_cast<uint32_t>(config.serial_number) + 1;
  config.serial_number = static_cast<int32_t>(next);
  return next;
}

// The first log_level + 3 marks of "=!*-^&" (all six from level 3 on).
std::string CutLogMarks(uint8_t log_level);

// Setup program, right after loading: header-rule names to display case,
// loaded_crc taken, then the upgrade steps for records below version 368
// and below 4096 (defaults of a new file).  `program_dir` (with or without
// its trailing '/') is where the default log file goes; `now` is the new TrafficSince.
void ApplyConfigDefaults(GatewayConfig* config, std::string_view program_dir, int32_t now);
// The same with ProgramDir() and NowSeconds().
void ApplyConfigDefaults(GatewayConfig* config);

// Before the setup program saves: every header-rule name in upper case
// (code page 437).  Compare ConfigCrc with loaded_crc before this step.
void UpperCaseHeaderRules(GatewayConfig* config);

// The default archiver commands of a new configuration, codes 2..10.
struct ArchiverDefault {
  int code;
  std::string_view label;  // row label of the setup screen
  std::string_view pack_command;
  std::string_view unpack_command;
  uint8_t show_output;
  uint8_t swap_out;
};
extern const std::array<ArchiverDefault, kArchiverCount> kDefaultArchivers;

}  // namespace zk

#endif  // ZK_COMMON_CONFIG_H_
