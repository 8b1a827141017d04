// JAM message bases written byte by byte from the record layouts, as
// another program (a BBS, a tosser) leaves them, for the tests of the
// readers and writers of bases (test code only).  Nothing here uses the
// system's own JAM code.
//
//   .jhr  fixed part: "JAM\0", date created 4, modification counter 8,
//         active messages 12, password CRC 16, base number 20, 1000
//         reserved bytes; then per message a 76-byte header ("JAM\0",
//         revision 4, subfield length 8, times read 12, MSGID CRC 16,
//         REPLY CRC 20, reply links 24..35, dates 36/40/44, number 48,
//         attribute 52, attribute 2 56, text offset 60, text length 64,
//         password CRC 68, cost 72) directly followed by its subfields
//         (u16 id, u16 0, u32 length, data)
//   .jdt  the texts
//   .jdx  8 bytes per number from the base number on: receiver CRC,
//         header offset (0xFFFFFFFF for no message)
//   .jlr  16-byte last-read records
#ifndef ZK_TESTS_SUPPORT_JAM_FIXTURE_H_
#define ZK_TESTS_SUPPORT_JAM_FIXTURE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace zk::testing {

// JAM's CRC-32 (reflected 0xEDB88320, from 0xFFFFFFFF, no final
// inversion) over the text with A-Z lower-cased.
inline uint32_t FixtureJamCrc(std::string_view text) {
  uint32_t crc = 0xFFFFFFFF;
  for (char c : text) {
    auto byte = static_cast<uint8_t>(c);
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<uint8_t>(byte + 32);
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xEDB88320u : 0u);
  }
  return crc;
}

inline void PutLE(std::vector<uint8_t>& out, size_t at, uint32_t value, int bytes) {
  if (out.size() < at + static_cast<size_t>(bytes)) out.resize(at + static_cast<size_t>(bytes));
  for (int k = 0; k < bytes; ++k)
    out[at + static_cast<size_t>(k)] = static_cast<uint8_t>(value >> (8 * k));
}
inline uint32_t GetLE32(const std::vector<uint8_t>& in, size_t at) {
  uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = (v << 8) | in.at(at + static_cast<size_t>(k));
  return v;
}

struct FixtureMessage {
  uint32_t attribute = 0x00000001;  // local
  uint32_t password_crc = 0xFFFFFFFF;
  uint32_t times_read = 0;
  std::string from = "John Doe", to = "UUCP", subject = "Hello";
  std::vector<std::pair<uint16_t, std::string>> extra;  // after the three above
  std::string text = "TO: bob@far.example\rHi Bob.\r";
  // The index entry says "no message" (the BBS deleted it); the header
  // stays in the chain.
  bool indexed = true;
  // Damage: the first four bytes, a subfield length other than the true
  // one (-1: true), a text offset other than where the text went (-1:
  // true), a text length other than its size (-1: true), a subfield whose
  // own length runs past the block.
  std::string signature = std::string("JAM\0", 4);
  int64_t subfield_length = -1;
  int64_t text_offset = -1;
  int64_t text_length = -1;
  bool overrunning_subfield = false;
};

// A base at `path` (without extension).  Returns the header offsets in
// ".jhr", one per message.
struct FixtureBase {
  uint32_t base_number = 1;
  uint32_t mod_counter = 7;
  std::vector<FixtureMessage> messages;
  std::vector<std::vector<uint8_t>> last_read;  // 16-byte records

  std::vector<uint32_t> Write(const std::string& path) const {
    std::vector<uint8_t> jhr(1024, 0), jdt, jdx, jlr;
    jhr[0] = 'J';
    jhr[1] = 'A';
    jhr[2] = 'M';
    PutLE(jhr, 8, mod_counter, 4);
    uint32_t active = 0;
    for (const FixtureMessage& m : messages) active += (m.attribute & 0x80000000u) ? 0 : 1;
    PutLE(jhr, 12, active, 4);
    PutLE(jhr, 16, 0xFFFFFFFF, 4);
    PutLE(jhr, 20, base_number, 4);
    std::vector<uint32_t> offsets;
    uint32_t number = base_number;
    for (const FixtureMessage& m : messages) {
      std::vector<uint8_t> sub;
      auto add = [&sub](uint16_t id, std::string_view data, uint32_t length) {
        size_t at = sub.size();
        PutLE(sub, at, id, 2);
        PutLE(sub, at + 2, 0, 2);
        PutLE(sub, at + 4, length, 4);
        sub.insert(sub.end(), data.begin(), data.end());
      };
      add(2, m.from, static_cast<uint32_t>(m.from.size()));
      add(3, m.to, static_cast<uint32_t>(m.to.size()));
      add(6, m.subject, static_cast<uint32_t>(m.subject.size()));
      for (const auto& [id, data] : m.extra) add(id, data, static_cast<uint32_t>(data.size()));
      if (m.overrunning_subfield) add(2000, "CHRS: IBMPC 2", 200);

      auto header = static_cast<uint32_t>(jhr.size());
      offsets.push_back(header);
      std::vector<uint8_t> h(76, 0);
      for (size_t k = 0; k < 4 && k < m.signature.size(); ++k)
        h[k] = static_cast<uint8_t>(m.signature[k]);
      PutLE(h, 4, 1, 2);
      PutLE(h, 8,
            m.subfield_length >= 0 ? static_cast<uint32_t>(m.subfield_length)
                                   : static_cast<uint32_t>(sub.size()),
            4);
      PutLE(h, 12, m.times_read, 4);
      PutLE(h, 16, 0xFFFFFFFF, 4);
      PutLE(h, 20, 0xFFFFFFFF, 4);
      PutLE(h, 36, 1800000000, 4);
      PutLE(h, 40, 1800000000, 4);
      PutLE(h, 48, number, 4);
      PutLE(h, 52, m.attribute, 4);
      PutLE(h, 60,
            m.text_offset >= 0 ? static_cast<uint32_t>(m.text_offset)
                               : static_cast<uint32_t>(jdt.size()),
            4);
      PutLE(h, 64,
            m.text_length >= 0 ? static_cast<uint32_t>(m.text_length)
                               : static_cast<uint32_t>(m.text.size()),
            4);
      PutLE(h, 68, m.password_crc, 4);
      jhr.insert(jhr.end(), h.begin(), h.end());
      jhr.insert(jhr.end(), sub.begin(), sub.end());
      jdt.insert(jdt.end(), m.text.begin(), m.text.end());

      size_t entry = jdx.size();
      PutLE(jdx, entry, m.indexed ? FixtureJamCrc(m.to) : 0xFFFFFFFF, 4);
      PutLE(jdx, entry + 4, m.indexed ? header : 0xFFFFFFFF, 4);
      ++number;
    }
    for (const std::vector<uint8_t>& r : last_read) jlr.insert(jlr.end(), r.begin(), r.end());
    WriteBytes(path + ".jhr", jhr);
    WriteBytes(path + ".jdt", jdt);
    WriteBytes(path + ".jdx", jdx);
    WriteBytes(path + ".jlr", jlr);
    return offsets;
  }
};

// A ".jlr" record.
inline std::vector<uint8_t> FixtureLastRead(uint32_t user_crc, uint32_t user_id, uint32_t last,
                                            uint32_t high) {
  std::vector<uint8_t> r;
  PutLE(r, 0, user_crc, 4);
  PutLE(r, 4, user_id, 4);
  PutLE(r, 8, last, 4);
  PutLE(r, 12, high, 4);
  return r;
}

}  // namespace zk::testing

#endif  // ZK_TESTS_SUPPORT_JAM_FIXTURE_H_
