// zk-bench-corpus: writes and checks the corpora of the toss benchmark
// (bench/toss_bench.sh, `make bench`).
//
//   news DIR N GROUPS     a gateway directory DIR/zk whose GROUPS newsgroups
//                         are stored locally only, with one rnews batch of N
//                         articles from the UUCP host, the groups taking
//                         turns; and DIR/cm, a crashmail setup with the same
//                         articles as echomail of one packet (crashmail.prefs
//                         for all bases open, crashmail-stock.prefs with its
//                         default number of open bases)
//   check-news BASES N GROUPS
//                         every article once in its group's base BASES/gNN:
//                         the count of each base and every subject
//   netmail DIR N         a gateway directory with N stored netmails for
//                         Internet addresses
//   check-netmail DIR N   N rmail jobs for the host, no netmail left
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/bits.h"
#include "common/coding.h"
#include "common/config.h"
#include "common/downlinks.h"
#include "common/files.h"
#include "common/jam_base.h"
#include "common/newsgroups.h"
#include "common/text.h"
#include "tests/support/sample_gateway.h"

namespace {

namespace fs = std::filesystem;
using namespace zk;

// At least two digits: group 7 is bench.group.07 and group 100 is bench.group.100. WriteGateway,
// Packet, CrashmailPrefs and News all take the name from here, which keeps the two setups on the
// same groups.
std::string GroupName(int g) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "bench.group.%02d", g);
  return buf;
}

// File name of a group's message base, such as g07 for group 7. It is shared by the gateway's
// table and the crashmail areas, so CheckNews can examine the bases of either program.
std::string BaseName(int g) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "g%02d", g);
  return buf;
}

// The number makes each subject unique within a corpus. CheckNews relies on that, as the subject
// is its only means of telling articles apart.
std::string Subject(int i) { return "Benchmark article " + std::to_string(i); }

// About 1.2 KB of body, the size of an ordinary article.
std::string Body(int i) {
  std::string body;
  for (int line = 0; line < 18; ++line) {
    // The article number in every line keeps the bodies of different articles from being equal.
    body += "Line " + std::to_string(line) + " of article " + std::to_string(i) +
            ": the quick brown fox jumps over the lazy dog, again and again.\n";
  }
  return body;
}

bool Write(const std::string& path, std::string_view text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose comes first in the condition so that the file is closed even after a short write. Its
  // result counts too, because buffered text may only reach the disk at that point.
  return std::fclose(f) == 0 && ok;
}

// A gateway without downlinks; `groups` newsgroups stored locally only.
bool WriteGateway(const std::string& dir, int groups) {
  if (!testing::WriteSampleGateway(dir)) return false;
  std::string old = CurrentDir();
  // The save functions below get no path, so the gateway's directory has to be the current one
  // while they run.
  if (!ChangeDir(dir)) return false;
  // An empty table replaces the downlinks of the sample gateway, leaving nobody to forward
  // articles to.
  SaveDownlinks(DownlinkTable{});
  NewsGroupTable news;
  NewsDirectory jam;
  jam.path = dir + "/jam/";
  news.directories.push_back(jam);
  std::vector<NewsAreaRecord> areas;
  for (int g = 0; g < groups; ++g) {
    NewsGroup group;
    // The group entry is given only a checksum of the name; the readable name goes into the area
    // list. Both lists are filled in the same pass and so have the same order.
    group.name_crc = NameCrc(GroupName(g));
    SetBit(kLinkLocalBit, group.links);
    group.record.file_name = BaseName(g);
    group.record.path_index = 1;
    group.record.letter = 1;
    news.groups.push_back(group);
    NewsAreaRecord a;
    a.name = GroupName(g);
    // The flags are derived from the links, so the local bit must already be set here.
    a.area_flags = DerivedAreaFlags(0, group.links);
    areas.push_back(a);
  }
  // The list is not written when the table fails, but the old directory is restored either way.
  bool ok = SaveNewsTable(news) && SaveNewsList(areas);
  ChangeDir(old);
  return ok;
}

// Strings in a packet end with a zero byte and carry no length, so the text itself must not
// contain one.
void PutString(std::string& out, std::string_view text) {
  out += text;
  out.push_back('\0');
}

// Low byte first, whatever the byte order of the machine: 2026 is 0x07EA and is written as EA 07.
void PutU16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

// A type 2 packet (FTS-0001 with the 2+ header fields) from 2:250/1 to
// 2:250/10 with the articles as echomail.
std::string Packet(int n, int groups) {
  // The header is built purely by appending, 58 bytes in all. A field added, dropped or changed in
  // width shifts everything behind it, and the messages would no longer start where a reader
  // expects them.
  std::string p;
  PutU16(p, 1);     // origin node
  PutU16(p, 10);    // destination node
  PutU16(p, 2026);  // year
  PutU16(p, 11);    // month, 0-based
  PutU16(p, 26);
  PutU16(p, 6);
  PutU16(p, 0);
  PutU16(p, 0);
  PutU16(p, 0);                          // baud
  PutU16(p, 2);                          // packet version
  PutU16(p, 250);                        // origin net
  PutU16(p, 250);                        // destination net
  p.push_back(static_cast<char>(0xFE));  // product code
  p.push_back(0);                        // revision
  p.append(8, '\0');                     // password
  PutU16(p, 2);                          // origin zone
  PutU16(p, 2);                          // destination zone
  PutU16(p, 0);                          // aux net
  // PutU16 writes this as 00 01 and the capability word below as 01 00. Readers compare the two
  // copies to recognise the extended header, so they have to be changed together.
  PutU16(p, 0x0100);                     // capability word, swapped
  p.push_back(0);
  p.push_back(0);
  PutU16(p, 0x0001);  // capability word
  PutU16(p, 2);
  PutU16(p, 2);
  PutU16(p, 0);  // origin point
  PutU16(p, 0);  // destination point
  p.append(4, '\0');
  for (int i = 0; i < n; ++i) {
    // The same turn as in News, so article i goes to the same group in both corpora. With 3
    // groups, article 7 goes to group 1. The remainder needs at least one group.
    int g = i % groups;
    PutU16(p, 2);  // packed message
    PutU16(p, 1);
    PutU16(p, 10);
    PutU16(p, 250);
    PutU16(p, 250);
    PutU16(p, 0);  // attribute
    PutU16(p, 0);  // cost
    // The date field has a fixed length of 20 bytes: these 19 characters and the zero byte after
    // them. A date of another length would shift the names that follow.
    std::string date = "26 Dec 26  06:00:00";
    p += date;
    p.push_back('\0');
    PutString(p, "All");
    PutString(p, "A Friend");
    PutString(p, Subject(i));
    // The area name is in upper case here and in CrashmailPrefs; the two must agree for the
    // message to find its area.
    std::string text = "AREA:" + UpperCase(GroupName(g)) + "\r";
    // Counts from 1, so article 0 gets serial number 1. A different serial for each article keeps
    // them from looking like duplicates of one another.
    text += "\x01MSGID: 2:250/1 " + HexText(static_cast<uint32_t>(i + 1), 8) + "\r";
    std::string body = Body(i);
    // FTN message text ends its lines with a carriage return, while Body uses line feeds as the
    // news article needs them.
    for (char& c : body) {
      if (c == '\n') c = '\r';
    }
    text += body;
    text += "--- bench\r * Origin: Benchmark (2:250/1)\rSEEN-BY: 250/1 10\r\x01PATH: 250/1\r";
    PutString(p, text);
  }
  // A zero word where the type word of another message would stand ends the packet.
  PutU16(p, 0);
  return p;
}

std::string CrashmailPrefs(const std::string& cm, int groups, bool all_open) {
  std::string c;
  c += "SYSOP \"Bench Sysop\"\n";
  c += "LOGFILE \"" + cm + "/crashmail.log\"\n";
  c += "LOGLEVEL 1\n";
  c += "DUPEFILE \"" + cm + "/dupes\" 200\n";
  c += "DUPEMODE IGNORE\n";
  c += "INBOUND \"" + cm + "/inbound\"\n";
  c += "OUTBOUND \"" + cm + "/outbound\"\n";
  c += "TEMPDIR \"" + cm + "/tmp\"\n";
  c += "CREATEPKTDIR \"" + cm + "/tmp\"\n";
  c += "PACKETDIR \"" + cm + "/packets\"\n";
  c += "STATSFILE \"" + cm + "/crashmail.stats\"\n";
  // This line is the only difference between the two configurations. Without it crashmail uses its
  // own default for the number of open bases.
  if (all_open) c += "JAM_MAXOPEN " + std::to_string(groups) + "\n";
  // Our address and the node below are the destination and origin that Packet writes into its
  // header and messages.
  c += "AKA 2:250/10\n";
  c += "NODE 2:250/1 \"\" \"\"\n";
  c += "NETMAIL \"NETMAIL\" 2:250/10 MSG \"" + cm + "/netmail\"\n";
  c += "AREA \"BAD\" 2:250/10 MSG \"" + cm + "/bad\"\n";
  for (int g = 0; g < groups; ++g) {
    c += "AREA \"" + UpperCase(GroupName(g)) + "\" 2:250/10 JAM \"" + cm + "/jam/" + BaseName(g) +
         "\"\n";
    c += "EXPORT 2:250/1\n";
  }
  return c;
}

// Creates both setups from the same article numbers, subjects and bodies, so that the two programs
// toss equal content. It stops with 1 at the first file that cannot be written.
int News(const std::string& dir, int n, int groups) {
  std::string gw = dir + "/zk", cm = dir + "/cm";
  if (!WriteGateway(gw, groups)) return 1;
  std::string batch;
  for (int i = 0; i < n; ++i) {
    std::string article =
        "Path: uuhost!example.com!not-for-mail\n"
        "From: A Friend <friend@example.com>\n"
        "Newsgroups: " +
        GroupName(i % groups) + "\nSubject: " + Subject(i) +
        "\nDate: Sat, 26 Dec 2026 06:00:00 +0000\n"
        "Message-ID: <bench." +
        std::to_string(i) + "@example.com>\n\n" + Body(i);
    // The count covers header and body in bytes and has to be exact, since the reader finds the
    // next "#! rnews" line by skipping that many.
    batch += "#! rnews " + std::to_string(article.size()) + "\n" + article;
  }
  std::string spool = gw + "/spool/uuhost/";
  fs::create_directories(spool);
  if (!Write(spool + "C0001.X", "U news uuhost\nF D.uuhostC0001\nC rnews\n") ||
      !Write(spool + "0C0001.D", batch))
    return 1;
  // These are the directories that CrashmailPrefs names; they are made before the packet is put
  // into the inbound one.
  for (const char* d : {"inbound", "outbound", "tmp", "packets", "netmail", "bad", "jam"})
    fs::create_directories(cm + "/" + d);
  if (!Write(cm + "/inbound/00000001.PKT", Packet(n, groups)) ||
      !Write(cm + "/crashmail.prefs", CrashmailPrefs(cm, groups, true)) ||
      !Write(cm + "/crashmail-stock.prefs", CrashmailPrefs(cm, groups, false)))
    return 1;
  return 0;
}

// Ticks subjects off against the set each base should hold. A surplus or repeated article ends the
// check at once, while missing ones are added up over all bases and reported at the end.
int CheckNews(const std::string& bases, int n, int groups) {
  int missing = 0;
  for (int g = 0; g < groups; ++g) {
    std::set<std::string> expected;
    // The inverse of i % groups: with 3 groups and 8 articles, group 1 expects articles 1, 4 and
    // 7.
    for (int i = g; i < n; i += groups) expected.insert(Subject(i));
    JamBase base(bases + "/" + BaseName(g));
    if (!base.OpenBase()) {
      std::fprintf(stderr, "%s: no base\n", base.path().c_str());
      return 1;
    }
    std::vector<uint8_t> subfields(4096);
    // ReadSubfields and SubfieldText work on this buffer, so it must be set before the loop and
    // outlive it.
    base.SetSubfieldBuffer(subfields);
    const uint32_t first = base.fixed_header().base_number;
    // Numbers start at the base's own first number, and the loop ends when no further index entry
    // can be read.
    for (uint32_t number = first;; ++number) {
      if (!base.ReadIndex(number)) break;
      uint32_t at = base.index_entry().header_offset;
      // An index slot without a message is passed over; it does not end the base.
      if (at == kJamNoMessage) continue;
      // A damaged entry only ends the reading. The subjects not yet seen stay in the set and are
      // counted as missing below.
      if (base.SeekHandle(base.headers(), SeekOrigin::kStart, at) != at ||
          !base.ReadMessageHeader())
        break;
      int64_t got = base.ReadSubfields(base.message_header().subfield_length);
      if (got < 0) break;
      std::string subject = base.SubfieldText(kJamSubject, static_cast<uint32_t>(got));
      // Nothing is erased either for a subject that belongs elsewhere or for the second copy of
      // one already seen, so one test catches both.
      if (expected.erase(subject) == 0) {
        std::fprintf(stderr, "%s: unexpected or repeated \"%s\"\n", base.path().c_str(),
                     subject.c_str());
        return 1;
      }
    }
    missing += static_cast<int>(expected.size());
  }
  if (missing > 0) {
    std::fprintf(stderr, "%s: %d articles missing\n", bases.c_str(), missing);
    return 1;
  }
  return 0;
}

// Stored netmail to the gateway (2:250/1) for an Internet address.
int Netmail(const std::string& dir, int n) {
  std::string gw = dir + "/zk";
  if (!WriteGateway(gw, 1)) return 1;
  for (int i = 1; i <= n; ++i) {
    std::string text = "Hello,\r\rthis is benchmark message " + std::to_string(i) + ".\r";
    // A stored message is a header of 190 bytes with the text behind it. The zero fill ends the
    // header strings and leaves the fields not set below at 0.
    std::vector<uint8_t> m(190 + text.size(), 0);
    // Copies without a length check, so each value must fit its field and end within the vector.
    auto put = [&m](size_t offset, std::string_view value) {
      std::copy(value.begin(), value.end(), m.begin() + offset);
    };
    put(0, "Sam Sysop");
    put(36, "friend" + std::to_string(i) + "@example.com");
    put(72, "Benchmark message " + std::to_string(i));
    put(144, "26 Dec 26  06:00:00");
    // Destination and origin node, then origin and destination net: both ends are 250/1.
    PutU16LE(m, 166, 1);
    PutU16LE(m, 168, 1);
    PutU16LE(m, 172, 250);
    PutU16LE(m, 174, 250);
    // The attribute word, with the bits for private and for locally created mail.
    PutU16LE(m, 186, 0x0101);
    put(190, text);
    if (!Write(gw + "/netmail/" + std::to_string(i) + ".msg",
               std::string_view(reinterpret_cast<const char*>(m.data()), m.size())))
      return 1;
  }
  return 0;
}

// Counts files only: one job file per netmail and an empty netmail directory. Jobs already in the
// spool before the run would count as well.
int CheckNetmail(const std::string& dir, int n) {
  std::string gw = dir + "/zk";
  size_t jobs = FindFiles(gw + "/spool/uuhost/PM*.CMD").size();
  size_t left = FindFiles(gw + "/netmail/*.msg").size();
  if (jobs != static_cast<size_t>(n) || left != 0) {
    std::fprintf(stderr, "%zu rmail jobs of %d, %zu netmails left\n", jobs, n, left);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The program name is dropped, so a[0] is the command. Command word and argument count must both
  // match, otherwise the usage text is shown with exit code 2; failed work returns 1.
  std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 4 && a[0] == "news") return News(a[1], std::stoi(a[2]), std::stoi(a[3]));
  if (a.size() == 4 && a[0] == "check-news")
    return CheckNews(a[1], std::stoi(a[2]), std::stoi(a[3]));
  if (a.size() == 3 && a[0] == "netmail") return Netmail(a[1], std::stoi(a[2]));
  if (a.size() == 3 && a[0] == "check-netmail") return CheckNetmail(a[1], std::stoi(a[2]));
  std::fprintf(stderr,
               "usage: zk-bench-corpus news DIR N GROUPS | check-news BASES N GROUPS |\n"
               "       netmail DIR N | check-netmail DIR N\n");
  return 2;
}
