/*
 * Reads CONFIG.ZK into a GatewayConfig, writes it back, and brings older or empty records up to
 * the current version. LoadConfig fills a zeroed image from the file and decodes it. Encode later
 * lays the fields over the kept raw image, so bytes that no field covers come back unchanged.
 * ConfigCrc runs over that encoded image, and a difference from loaded_crc shows an edit. The
 * setup path is LoadConfig, ApplyConfigDefaults, the edits, the CRC comparison,
 * UpperCaseHeaderRules, then SaveConfig. The SEEN-BY line and the log marks are derived from the
 * fields and never stored, so they must be rebuilt when their sources change.
 */
#include "common/config.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/crc32.h"
#include "common/dates.h"
#include "common/fatal.h"
#include "common/file_replace.h"
#include "common/files.h"
#include "common/text.h"

namespace zk {

using record::GetBool;
using record::PutBool;
using record::PutText;

// Linux equivalents of the DOS archivers.  Every command runs unattended, so
// extractors must never stop on a prompt, and they drop stored paths
// (ARCmail bundles are flat).  Where the tool can, a second member of the
// same name is written under a name of its own instead of replacing the
// first (unzip -B, arj -jo1): each is a packet of its own.
// PAK and RAR have no packing tool in Debian: their pack commands keep
// plausible names; RAR bundles are unpacked with unar.  compress needs -f:
// without it, a batch that would not shrink is refused with exit code 2.
const std::array<ArchiverDefault, kArchiverCount> kDefaultArchivers = {{
    {kCompressArc, "ARC ", "arc a", "arc eo", 0, 1},
    {kCompressArj, "ARJ ", "arj a -e -y", "arj e -jo1 -y", 0, 1},
    {kCompressLzh, "LZH ", "lha a", "lha efi", 1, 1},  // lhasa only unpacks
    {kCompressPak, "PAK ", "pak a /wn", "pak e /i /wa", 0, 1},
    {kCompressRar, "RAR ", "rar a -ep -y", "unar -f -D", 0, 1},
    {kCompressZip, "ZIP ", "zip -j", "unzip -B -j", 0, 1},
    {kCompressExt, "EXT ", "", "", 0, 1},
    {kCompressGzip, "GZIP", "gzip", "gzip -d", 0, 1},
    {kCompressCompress, "COMP", "compress -f", "compress -d", 0, 1},
}};

namespace {

// The kStrN values are text capacities without the length byte, so a field takes one byte more: a
// domain name holds 32 characters but steps by kDomainSize, 33. Decode and encode must use the
// same capacity for a field.
constexpr size_t kStr16 = 16;
constexpr size_t kStr20 = 20;
constexpr size_t kStr23 = 23;
constexpr size_t kStr25 = 25;
constexpr size_t kStr32 = 32;
constexpr size_t kStr40 = 40;
constexpr size_t kStr5 = 5;
constexpr size_t kStr60 = 60;
constexpr size_t kStr64 = 64;
constexpr size_t kStr70 = 70;
constexpr size_t kStr80 = 80;

// The header rules of a new file, entries 1 to 9, in display case.
struct DefaultRule {
  std::string_view name;
  uint8_t action;
};
// ApplyConfigDefaults copies these over the first nine rules only; later entries keep what was
// loaded. "From:" and "From" are separate entries with different actions, so the colon matters.
constexpr DefaultRule kDefaultHeaderRules[] = {
    {"To:", kHeaderHide},      {"Cc:", kHeaderHide},           {"From:", kHeaderText},
    {"Subject:", kHeaderKill}, {"Organization:", kHeaderHide}, {"Received:", kHeaderHide},
    {"From", kHeaderHide},     {"Date:", kHeaderText},         {"Message-Id:", kHeaderHide},
};

// The check in AddSeenBy counts the old list and the new address but not the blank between them,
// so a list can reach 117 characters. With the 9 characters of "SEEN-BY: " and the closing CR and
// NUL that makes 9 + 117 + 2 = 128, exactly kMaxSeenByLine.
constexpr size_t kMaxSeenByList = 116;
constexpr size_t kMaxSeenByLine = 128;

// The index counts from 0. The last rule, 49, starts at 914 + 49 * 42 = 2972 and ends at 3014,
// where the next field begins.
size_t HeaderRuleOffset(int index) {
  return GatewayConfig::kHeaderRulesOffset + static_cast<size_t>(index) * HeaderRule::kSize;
}
// The index is the compression code less kFirstArchiver, not the code itself. ZIP, code 7, has
// index 5 and starts at 3726 + 5 * 164 = 4546.
size_t ArchiverOffset(int index) {
  return GatewayConfig::kArchiversOffset + static_cast<size_t>(index) * ArchiverEntry::kSize;
}

// 1-based position of `c` in `text`, 0 when absent.
size_t Pos(char c, std::string_view text) {
  // Counting from 1 makes the result double as a length: substr(0, Pos) is the prefix including
  // the separator, and 0 for an absent one gives an empty prefix.
  size_t p = text.find(c);
  return p == std::string_view::npos ? 0 : p + 1;
}

// Adds one address to the SEEN-BY list, shortened against the last token
// that is a full (zone or net) address.
void AddSeenBy(std::string* list, std::string_view address) {
  // A view into the list's own buffer, so it must not be used once the list has been assigned.
  std::string_view reference;
  size_t start = 0;
  // Walks all the tokens and lets the last match win. Bare node numbers are passed over, because
  // they carry no net to compare with.
  while (start < list->size()) {
    size_t end = list->find(' ', start);
    if (end == std::string::npos) end = list->size();
    std::string_view token(list->data() + start, end - start);
    if (token.find(':') != std::string_view::npos || token.find('/') != std::string_view::npos)
      reference = token;
    start = end + 1;
  }
  // With the reference 2:280/100, s is 6 and c is 2. Address 2:280/205 shares "2:280/" and is cut
  // to 205; 2:281/1 shares only "2:" and is cut to 281/1. With an empty list both are 0, the empty
  // prefixes match, and the address goes in whole.
  size_t s = Pos('/', reference);
  size_t c = Pos(':', reference);
  std::string_view a = address;
  if (a.substr(0, s) == reference.substr(0, s)) {
    a = a.substr(std::min(s, a.size()));
  } else if (a.substr(0, c) == reference.substr(0, c)) {
    a = a.substr(std::min(c, a.size()));
  }
  // An address that does not fit leaves the list untouched, which the caller notices by the
  // unchanged size. A shorter one may still fit later. For the first address, Trim takes off the
  // joining blank.
  if (list->size() + a.size() > kMaxSeenByList) return;
  *list = Trim(*list + " " + std::string(a));
}

}  // namespace

LinkIdentity LinkIdentity::Decode(ConstBytes b) {
  LinkIdentity id;
  id.sysop_name = GetPString(b, kSysopNameOffset, kStr25);
  id.organization = GetPString(b, kOrganizationOffset, kStr70);
  id.link_format = GetU8(b, kLinkFormatOffset);
  id.link_address = GetPString(b, kLinkAddressOffset, kStr64);
  id.uucp_name = GetPString(b, kUucpNameOffset, kStr32);
  // Entry i starts at 196 + i * 33; the fifth starts at 328 and ends at 361, the size of the whole
  // head.
  for (int i = 0; i < kDomainCount; ++i)
    id.domains[i] = GetPString(b, kDomainsOffset + i * kDomainSize, kStr32);
  return id;
}

// The buffer must already hold the record's old image, since PutText compares with the bytes there
// and writes only a changed text. Offsets and capacities must mirror those of Decode.
void LinkIdentity::EncodeTo(Bytes b) const {
  PutText(b, kSysopNameOffset, kStr25, sysop_name);
  PutText(b, kOrganizationOffset, kStr70, organization);
  PutU8(b, kLinkFormatOffset, link_format);
  PutText(b, kLinkAddressOffset, kStr64, link_address);
  PutText(b, kUucpNameOffset, kStr32, uucp_name);
  for (int i = 0; i < kDomainCount; ++i)
    PutText(b, kDomainsOffset + i * kDomainSize, kStr32, domains[i]);
}

GatewayConfig GatewayConfig::Decode(ConstBytes b) {
  GatewayConfig c;
  // Encode starts from this copy. Without it the reserved areas and the filler behind the strings
  // would be lost on the next save.
  std::copy_n(b.begin(), kSize, c.raw.begin());
  c.identity = LinkIdentity::Decode(b);
  c.gateway_address = GetPString(b, kGatewayAddressOffset, kStr23);
  c.uucp_host_name = GetPString(b, kUucpHostNameOffset, kStr16);
  c.uucp_site_name = GetPString(b, kUucpSiteNameOffset, kStr16);
  for (int i = 0; i < kSiteAddressCount; ++i)
    c.site_addresses[i] = GetPString(b, kSiteAddressesOffset + i * kSiteAddressSize, kStr23);
  c.spool_dir = GetPString(b, kSpoolDirOffset, kStr60);
  c.netmail_dir = GetPString(b, kNetmailDirOffset, kStr60);
  c.arcmail_inbound = GetPString(b, kArcmailInboundOffset, kStr60);
  c.arcmail_outbound = GetPString(b, kArcmailOutboundOffset, kStr60);
  c.job_sequence = GetI32LE(b, kJobSequenceOffset);
  c.time_zone = GetPString(b, kTimeZoneOffset, kStr5);
  c.to_line_always = GetU8(b, kToLineAlwaysOffset);
  for (int i = 0; i < kHeaderRuleCount; ++i) {
    size_t off = HeaderRuleOffset(i);
    c.header_rules[i].name = GetPString(b, off + HeaderRule::kNameOffset, kStr40);
    c.header_rules[i].action = GetU8(b, off + HeaderRule::kActionOffset);
  }
  c.delete_sent_jam_mail = GetU8(b, kDeleteSentJamMailOffset);
  c.work_dir = GetPString(b, kWorkDirOffset, kStr60);
  c.mailer_type = GetU8(b, kMailerTypeOffset);
  c.semaphore_path = GetPString(b, kSemaphorePathOffset, kStr60);
  // Any nonzero byte reads as true. PutBool writes only when the truth value changes, so a stored
  // 2 stays 2.
  c.keep_sent_netmail = GetBool(b, kKeepSentNetmailOffset);
  c.serial_number = GetI32LE(b, kSerialNumberOffset);
  c.log_file_name = GetPString(b, kLogFileNameOffset, kStr60);
  c.attach_options = GetU8(b, kAttachOptionsOffset);
  c.save_attaches = GetBool(b, kSaveAttachesOffset);
  c.sent_attach_dir = GetPString(b, kSentAttachDirOffset, kStr60);
  c.attach_dir = GetPString(b, kAttachDirOffset, kStr60);
  c.listserv_name = GetPString(b, kListservNameOffset, kStr16);
  c.newsfix_name = GetPString(b, kNewsfixNameOffset, kStr16);
  c.min_compress_kb = GetI32LE(b, kMinCompressKbOffset);
  c.no_direct_news = GetU8(b, kNoDirectNewsOffset);
  c.modified_compress = GetBool(b, kModifiedCompressOffset);
  c.modified_decompress = GetBool(b, kModifiedDecompressOffset);
  c.host_news_compression = GetU8(b, kHostNewsCompressionOffset);
  c.config_version = GetU16LE(b, kConfigVersionOffset);
  c.unknown_header_action = GetU8(b, kUnknownHeaderActionOffset);
  c.function_qualification = GetU8(b, kFunctionQualificationOffset);
  for (int i = 0; i < kArchiverCount; ++i) {
    size_t off = ArchiverOffset(i);
    ArchiverEntry& a = c.archivers[i];
    a.pack_command = GetPString(b, off + ArchiverEntry::kPackCommandOffset, kStr80);
    a.unpack_command = GetPString(b, off + ArchiverEntry::kUnpackCommandOffset, kStr80);
    a.show_output = GetU8(b, off + ArchiverEntry::kShowOutputOffset);
    a.swap_out = GetU8(b, off + ArchiverEntry::kSwapOutOffset);
  }
  for (int i = 0; i < kGroupCount; ++i)
    c.group_names[i] = GetPString(b, kGroupNamesOffset + i * kGroupNameSize, kStr20);
  for (int i = 0; i < kTrafficCategories; ++i)
    c.main_traffic[i] =
        TrafficBlock::Decode(b.subspan(kMainTrafficOffset + i * TrafficBlock::kSize));
  c.traffic_since = GetI32LE(b, kTrafficSinceOffset);
  c.log_level = GetU8(b, kLogLevelOffset);
  // own_seen_by, log_marks and loaded_crc are still at their initial values here; LoadConfig sets
  // them after decoding.
  return c;
}

// A field added to the record needs a line both here and in Decode. If it is missing here, its
// edits are dropped without notice, because the old bytes from raw are written instead.
std::array<uint8_t, GatewayConfig::kSize> GatewayConfig::Encode() const {
  // Works on a copy, so raw keeps the loaded image and repeated calls give the same result for the
  // same fields.
  std::array<uint8_t, kSize> image = raw;
  Bytes b(image);
  identity.EncodeTo(b);
  PutText(b, kGatewayAddressOffset, kStr23, gateway_address);
  PutText(b, kUucpHostNameOffset, kStr16, uucp_host_name);
  PutText(b, kUucpSiteNameOffset, kStr16, uucp_site_name);
  for (int i = 0; i < kSiteAddressCount; ++i)
    PutText(b, kSiteAddressesOffset + i * kSiteAddressSize, kStr23, site_addresses[i]);
  PutText(b, kSpoolDirOffset, kStr60, spool_dir);
  PutText(b, kNetmailDirOffset, kStr60, netmail_dir);
  PutText(b, kArcmailInboundOffset, kStr60, arcmail_inbound);
  PutText(b, kArcmailOutboundOffset, kStr60, arcmail_outbound);
  PutI32LE(b, kJobSequenceOffset, job_sequence);
  PutText(b, kTimeZoneOffset, kStr5, time_zone);
  PutU8(b, kToLineAlwaysOffset, to_line_always);
  for (int i = 0; i < kHeaderRuleCount; ++i) {
    size_t off = HeaderRuleOffset(i);
    PutText(b, off + HeaderRule::kNameOffset, kStr40, header_rules[i].name);
    PutU8(b, off + HeaderRule::kActionOffset, header_rules[i].action);
  }
  PutU8(b, kDeleteSentJamMailOffset, delete_sent_jam_mail);
  PutText(b, kWorkDirOffset, kStr60, work_dir);
  PutU8(b, kMailerTypeOffset, mailer_type);
  PutText(b, kSemaphorePathOffset, kStr60, semaphore_path);
  PutBool(b, kKeepSentNetmailOffset, keep_sent_netmail);
  PutI32LE(b, kSerialNumberOffset, serial_number);
  PutText(b, kLogFileNameOffset, kStr60, log_file_name);
  PutU8(b, kAttachOptionsOffset, attach_options);
  PutBool(b, kSaveAttachesOffset, save_attaches);
  PutText(b, kSentAttachDirOffset, kStr60, sent_attach_dir);
  PutText(b, kAttachDirOffset, kStr60, attach_dir);
  PutText(b, kListservNameOffset, kStr16, listserv_name);
  PutText(b, kNewsfixNameOffset, kStr16, newsfix_name);
  PutI32LE(b, kMinCompressKbOffset, min_compress_kb);
  PutU8(b, kNoDirectNewsOffset, no_direct_news);
  PutBool(b, kModifiedCompressOffset, modified_compress);
  PutBool(b, kModifiedDecompressOffset, modified_decompress);
  PutU8(b, kHostNewsCompressionOffset, host_news_compression);
  PutU16LE(b, kConfigVersionOffset, config_version);
  PutU8(b, kUnknownHeaderActionOffset, unknown_header_action);
  PutU8(b, kFunctionQualificationOffset, function_qualification);
  for (int i = 0; i < kArchiverCount; ++i) {
    size_t off = ArchiverOffset(i);
    const ArchiverEntry& a = archivers[i];
    PutText(b, off + ArchiverEntry::kPackCommandOffset, kStr80, a.pack_command);
    PutText(b, off + ArchiverEntry::kUnpackCommandOffset, kStr80, a.unpack_command);
    PutU8(b, off + ArchiverEntry::kShowOutputOffset, a.show_output);
    PutU8(b, off + ArchiverEntry::kSwapOutOffset, a.swap_out);
  }
  for (int i = 0; i < kGroupCount; ++i)
    PutText(b, kGroupNamesOffset + i * kGroupNameSize, kStr20, group_names[i]);
  for (int i = 0; i < kTrafficCategories; ++i)
    main_traffic[i].EncodeTo(b.subspan(kMainTrafficOffset + i * TrafficBlock::kSize));
  PutI32LE(b, kTrafficSinceOffset, traffic_since);
  PutU8(b, kLogLevelOffset, log_level);
  return image;
}

uint32_t ConfigCrc(const GatewayConfig& config) {
  std::array<uint8_t, GatewayConfig::kSize> image = config.Encode();
  return Crc32(image.data(), image.size(), kCrcStart);
}

bool LoadConfig(GatewayConfig* config, bool must_exist) {
  std::array<uint8_t, GatewayConfig::kSize> image{};
  File file;
  bool opened =
      static_cast<bool>(OpenFile(file, kConfigFileName, "R", GatewayConfig::kSize, kReadDenyNone));
  if (opened) {
    // A short file leaves the rest of the record zero; a failed read is a
    // file that cannot be used, never an empty configuration that the
    // shutdown would write over the real one.
    file.ReadBytes(image.data(), image.size());
    // Kept in a local because the file is closed before the result is acted on.
    bool failed = file.last_error() != 0;
    CloseFile(file);
    if (failed) {
      if (must_exist) FatalError("Cannot open CONFIG.ZK");
      // A read that broke off may have filled part of the image. Clearing it makes the outcome the
      // same as for a file that did not open: a zero record and a false result.
      image.fill(0);
      opened = false;
    }
  } else if (must_exist) {
    FatalError("Cannot open CONFIG.ZK");
  }
  *config = GatewayConfig::Decode(image);
  // Taken over the bytes as read, before anything can edit the fields, so that a later ConfigCrc
  // has the loaded state to compare with.
  config->loaded_crc = Crc32(image.data(), image.size(), kCrcStart);
  config->own_seen_by = BuildOwnSeenBy(*config);
  config->log_marks = CutLogMarks(config->log_level);
  return opened;
}

// The record is not touched: raw and loaded_crc still describe the image that was loaded, even
// after a successful save. Header-rule names are written in whatever case they have at this point.
bool SaveConfig(const GatewayConfig& config) {
  // The image contains zero bytes, so it is handed on with an explicit size and not as a C string.
  std::array<uint8_t, GatewayConfig::kSize> image = config.Encode();
  // Through a new file: a full disk or a crash leaves the old one whole.
  return ReplaceFileContents(
      kConfigFileName, std::string(kConfigFileName) + ".new",
      std::string_view(reinterpret_cast<const char*>(image.data()), image.size()));
}

std::string BuildOwnSeenBy(const GatewayConfig& config) {
  // Holds the full addresses, because the list itself may contain only a shortened form such as
  // 205. The views point into config's strings, which outlive this call.
  std::vector<std::string_view> added;
  std::string list;
  auto add = [&](std::string_view address) {
    // The same address twice (a site address equal to the gateway address)
    // would put a duplicate into every SEEN-BY line.
    if (address.empty() || std::find(added.begin(), added.end(), address) != added.end()) return;
    // AddSeenBy returns nothing, so growth of the list is the sign that the address went in.
    size_t before = list.size();
    AddSeenBy(&list, address);
    if (list.size() != before) added.push_back(address);
  };
  // The gateway address goes first and so is written in full. With 2:280/100 here and the sites
  // 2:280/205 and 2:281/1, the line reads "SEEN-BY: 2:280/100 205 281/1". Changing the order
  // changes the shortening.
  add(config.gateway_address);
  for (const std::string& site : config.site_addresses) add(site);
  std::string line = "SEEN-BY: " + list;
  line.push_back('\r');
  line.push_back('\0');
  // The list limit already keeps the line at 128 or less, so this cuts nothing with the present
  // constants. Were the list limit raised, the cut would take the NUL and CR off first.
  if (line.size() > kMaxSeenByLine) line.resize(kMaxSeenByLine);
  return line;
}

std::string CutLogMarks(uint8_t log_level) {
  // Level 0 gives "=!*", level 1 gives "=!*-", and level 3 gives all six. A higher stored byte, up
  // to 255, is held to the length of the list.
  size_t n = std::min<size_t>(kLogMarkList.size(), static_cast<size_t>(log_level) + 3);
  return std::string(kLogMarkList.substr(0, n));
}

void ApplyConfigDefaults(GatewayConfig* config, std::string_view program_dir, int32_t now) {
  // Must come before the CRC is taken. The new case alone changes the encoded image, and an
  // unedited configuration would otherwise seem edited.
  for (HeaderRule& rule : config->header_rules) rule.name = ProperCase(rule.name);
  // The upgrade steps below come after this, so what they change counts as an edit against
  // loaded_crc.
  config->loaded_crc = ConfigCrc(*config);

  // The steps run in order and each raises the version. A new all-zero record goes from 0 to 368
  // and then to 4096; a record at 368 takes only the second step, and one at 4096 takes neither.
  if (config->config_version < kConfigVersion368) {
    config->config_version = kConfigVersion368;
    config->function_qualification = 2;
    config->mailer_type = kMailerNone;
    config->semaphore_path.clear();
    config->modified_compress = false;
    config->modified_decompress = false;
    config->min_compress_kb = 0;
    config->newsfix_name = "newsfix";
    config->serial_number = 0;
    config->keep_sent_netmail = false;
    config->unknown_header_action = kHeaderKill;
    for (size_t i = 0; i < std::size(kDefaultHeaderRules); ++i) {
      config->header_rules[i].name = std::string(kDefaultHeaderRules[i].name);
      config->header_rules[i].action = kDefaultHeaderRules[i].action;
    }
    // Zeroed first: no filler of the old commands stays behind.
    std::fill_n(config->raw.begin() + GatewayConfig::kArchiversOffset,
                kArchiverCount * ArchiverEntry::kSize, 0);
    for (const ArchiverDefault& d : kDefaultArchivers) {
      // Looked up by code, so the order of the default table does not matter. Zeroing raw is not
      // enough by itself, because Encode writes these fields over it.
      ArchiverEntry& a = config->archiver(d.code);
      a.pack_command = std::string(d.pack_command);
      a.unpack_command = std::string(d.unpack_command);
      a.show_output = d.show_output;
      a.swap_out = d.swap_out;
    }
    for (TrafficBlock& block : config->main_traffic) block = TrafficBlock();
    // Moves together with the counters reset above, since it marks when their counting began.
    config->traffic_since = now;
    config->listserv_name = "listserv";
    config->log_file_name = AddBackslash(program_dir) + "ZELKA.LOG";
  }
  if (config->config_version < kConfigVersionCurrent) {
    config->config_version = kConfigVersionCurrent;
    // Level 1 writes the marks "=!*-".
    config->log_level = 1;
    // Sets all eight bits, which includes kGateJamAttaches and kGateNetmailAttaches.
    config->attach_options = 255;
  }
  // Both derived values are rebuilt last, as the steps above may have changed the log level they
  // had been computed from.
  config->own_seen_by = BuildOwnSeenBy(*config);
  config->log_marks = CutLogMarks(config->log_level);
}

void ApplyConfigDefaults(GatewayConfig* config) {
  ApplyConfigDefaults(config, GatewayDir(), NowSeconds());
}

// Undoes the display case set by ApplyConfigDefaults, as the file holds the names in upper case.
// It changes the encoded image, so a CRC comparison made after it would report an edit that nobody
// made.
void UpperCaseHeaderRules(GatewayConfig* config) {
  for (HeaderRule& rule : config->header_rules) rule.name = UpperCase(rule.name);
}

}  // namespace zk
