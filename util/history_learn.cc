/*
 * Walks the JAM base of each locally stored newsgroup header by header, makes up to two keys per
 * message and adds those the history does not hold yet. One DupeHistory stays open across all
 * bases and is flushed once at the end; the result turns ok only after that flush. A base that
 * fails partway does not stop the others, and the keys already taken from it stay.
 */
#include "util/history_learn.h"

#include <algorithm>
#include <array>
#include <vector>

#include "common/bits.h"
#include "common/coding.h"
#include "common/dupe_history.h"
#include "common/fatal.h"
#include "common/jam_base.h"
#include "common/newsgroups.h"
#include "common/text.h"

namespace zk {

namespace {

// Subfields and text longer than this are not looked into.
constexpr uint32_t kLearnSubfieldLimit = 65536;
constexpr uint32_t kLearnTextLimit = 64 * 1024;

// "Message-ID: <x>" (any letter case) gives "<x>".
bool MessageIdLine(std::string_view line, std::string* id) {
  constexpr std::string_view kName = "MESSAGE-ID:";
  // A line with nothing after the colon is refused here, one with only blanks by the test after
  // trimming.
  if (line.size() <= kName.size() || UpperCase(line.substr(0, kName.size())) != kName) return false;
  *id = Trim(line.substr(kName.size()));
  return !id->empty();
}

// The Message-ID among the header lines at the start of the text (up to
// the first empty line); empty when there is none.
std::string MessageIdInText(std::string_view text) {
  size_t pos = 0;
  std::string id;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    // The last line needs no line end.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // Stopping here keeps a Message-ID quoted in the body from being taken for the message's own.
    if (line.empty()) break;
    if (MessageIdLine(line, &id)) return id;
    pos = end + 1;
  }
  return {};
}

// Learns the messages of one base; false when it cannot be opened or read.
bool LearnBase(DupeHistory& history, const std::string& path, const std::string& group, int32_t now,
               LearnResult* result) {
  JamBase base(path);
  if (!base.OpenBase()) return false;
  File& headers = base.headers();
  const int64_t size = headers.SizeBytes();
  int64_t at = JamFixedHeader::kSize;
  std::vector<uint8_t> subfields;
  std::string text;
  bool ok = true;
  while (at < size) {
    std::array<uint8_t, JamMessageHeader::kSize> image;
    if (size - at < static_cast<int64_t>(image.size()) ||
        base.SeekHandle(headers, SeekOrigin::kStart, at) != at ||
        base.ReadHandle(headers, image.data(), image.size()) !=
            static_cast<int64_t>(image.size()) ||
        !std::equal(kJamSignature.begin(), kJamSignature.end(), image.begin())) {
      ok = false;
      break;
    }
    JamMessageHeader h = JamMessageHeader::Decode(image);
    // Advanced before the skip below, so that continue moves on to the next header; the loop seeks
    // afresh each time, wherever the reads left the file.
    at += static_cast<int64_t>(image.size()) + h.subfield_length;
    // A message skipped here is not counted and does not make the base fail.
    if ((h.attribute & kJamDeleted) || h.subfield_length > kLearnSubfieldLimit) continue;
    subfields.assign(h.subfield_length, 0);
    base.SetSubfieldBuffer(Bytes(subfields));
    if (base.ReadSubfields(h.subfield_length) != static_cast<int64_t>(h.subfield_length)) {
      base.SetSubfieldBuffer({});
      ok = false;
      break;
    }
    ++result->messages;
    std::vector<HistoryKey> keys;
    HistoryKey key;
    if (MsgidKey(group, base.SubfieldText(kJamMsgId, h.subfield_length), &key)) keys.push_back(key);
    std::string id;
    // Ends at the first kludge that yields an ID; the return value can be ignored because the loop
    // tests id itself.
    for (uint32_t position = 1;
         id.empty() && base.FindSubfield(kJamFtsKludge, position, h.subfield_length);) {
      const JamSubfield& f = base.found_subfield();
      MessageIdLine(std::string_view(reinterpret_cast<const char*>(f.data.data()), f.data.size()),
                    &id);
      position = static_cast<uint32_t>(f.data.data() - subfields.data() + f.data.size() + 1);
    }
    // The buffer is declared after the base and destroyed before it, so the base's view of it is
    // withdrawn on each way out, and before the next assign can move it.
    base.SetSubfieldBuffer({});
    // The text is read only when no kludge gave an ID.
    if (id.empty() && h.text_length > 0) {
      // Longer text is cut, not skipped: of 100000 bytes the first 65536 are searched.
      text.assign(std::min(h.text_length, kLearnTextLimit), '\0');
      // A failed seek or short read is no error for the base: the ID stays empty and the message
      // can still be learnt by its MSGID.
      if (base.SeekHandle(base.texts(), SeekOrigin::kStart, h.text_offset) ==
              static_cast<int64_t>(h.text_offset) &&
          base.ReadHandle(base.texts(), text.data(), text.size()) ==
              static_cast<int64_t>(text.size()))
        id = MessageIdInText(text);
    }
    if (MessageIdKey(id, &key)) keys.push_back(key);
    for (const HistoryKey& k : keys) {
      // An article held in two groups has the same Message-ID key in both, so it is added and
      // counted once. A message with two new keys counts twice.
      if (history.Contains(k)) continue;
      history.Add(k, now);
      ++result->learnt;
    }
  }
  base.CloseBase();
  return ok;
}

}  // namespace

LearnResult LearnJamHistory(int32_t now) {
  LearnResult result;
  NewsGroupTable table;
  std::vector<NewsAreaRecord> areas;
  // Only the corrupted status stops the run; any other status of the table is accepted.
  if (LoadNewsTable(&table) == NewsTableStatus::kCorrupted || !LoadNewsList(&areas)) {
    PrintLine("Learn; cannot read the newsgroup files");
    return result;
  }
  int32_t days = kDefaultExpireDays;
  std::string problem;
  // A problem in the settings is reported but does not end the run. This must come before the
  // history is opened, which takes the days as seconds: 14 days are 1209600.
  if (!LoadHistorySettings("", &days, &problem))
    PrintLine("Learn; " + std::string(kHistorySettingsName) + " " + problem);
  DupeHistory history;
  if (!history.Open("", now, days * 86400)) {
    PrintLine("Learn; cannot use " + std::string(kHistoryFileName));
    return result;
  }
  // The two files are loaded separately here and their counts not compared, so the shorter one
  // sets the limit and i is valid in both.
  size_t count = std::min(table.groups.size(), areas.size());
  for (size_t i = 0; i < count; ++i) {
    int number = static_cast<int>(i + 1);
    std::string path = GroupStoragePath(table, number);
    // Groups not stored locally have no base to read.
    if (!TestBit(kLinkLocalBit, table.group(number).links) || path.empty()) continue;
    int64_t before = result.learnt;
    if (!LearnBase(history, path, LowerCase(areas[i].name), now, &result)) {
      // Keys added before the failure remain in the total, though the base is not counted.
      PrintLine("Learn; cannot read JAM base " + path);
      continue;
    }
    ++result.bases;
    PrintLine("Learn; " + areas[i].name + ": " + std::to_string(result.learnt - before) +
              " messages learnt");
  }
  if (!history.Flush()) {
    // The counters keep their values here, but ok stays false.
    PrintLine("Learn; cannot write " + history.path());
    return result;
  }
  PrintLine("Learn; " + std::to_string(result.learnt) + " messages learnt from " +
            std::to_string(result.bases) + " bases");
  result.ok = true;
  return result;
}

}  // namespace zk
