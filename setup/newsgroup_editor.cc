/*
 * Edits two files whose records belong together by position. EditNewsgroups loads the list records
 * beside the session's group table, shows one line for each pair, and keeps lines, records and
 * groups in step while groups are added, renamed and sorted. EditNewsgroup runs the form of one
 * group, mostly on local copies that are stored once the name and path pass its checks. At the end
 * the lines are read back into the records, and both files are written if checksums show a change
 * or an earlier one is still flagged.
 */
#include "setup/newsgroup_editor.h"

#include <algorithm>

#include "common/bits.h"
#include "common/files.h"
#include "common/text.h"
#include "setup/pick_list.h"
#include "setup/safe_write.h"
#include "setup/site_selection.h"

namespace zk {

namespace {

constexpr char kMiddleDot = static_cast<char>(250);
constexpr int kCapacity = kMaxNewsGroups;
constexpr std::string_view kDeletedName = "<deleted>";

// The NameCrc a group gets from its I flag.
uint32_t CrcFor(const NewsAreaRecord& area) {
  // An inactive group gets a fixed value in place of its name's checksum, so the duplicate check
  // passes over it and another group can take the name.
  return (area.area_flags & kAreaInactive) ? kInactiveNameCrc : NameCrc(area.name);
}

std::string GroupText(const GatewayConfig& c, int letter) {
  return (std::string(1, static_cast<char>('A' + letter - 1)) + " - " + c.group_name(letter))
      .substr(0, 60);
}

// The group letter list: Enter chooses, Esc keeps the old letter.
void ChooseLetter(SetupSession& session, int* letter) {
  PickList list(session.screen, GatewayConfig::kGroupCount, 30);
  list.SetWindow(50, 8, 79, 21, 2, 15, 3, 14);
  list.SetTitle(" Group ");
  PickListOptions o;
  o.search = SearchMode::kSingleLetter;
  o.search_length = 1;
  list.SetOptions(o);
  for (int l = 1; l <= GatewayConfig::kGroupCount; ++l) {
    list.AddLine(std::string("  ") + static_cast<char>('A' + l - 1) + " - " +
                 session.config->group_name(l));
  }
  list.SetCurrent(*letter);
  int chosen = list.Run();
  if (chosen > 0) *letter = chosen;
  list.Close();
}

}  // namespace

std::string NewsAreaLine(const NewsAreaRecord& area, bool news_on) {
  std::string line = "  " + PadText(area.name, 61);
  line.push_back((area.area_flags & kAreaInactive) ? 'I' : kMiddleDot);
  if (news_on) {
    line.push_back((area.area_flags & kAreaNoLocal) ? 'P' : kMiddleDot);
    line.push_back((area.area_flags & kAreaLinked) ? 'F' : kMiddleDot);
    line.push_back((area.area_flags & kAreaHost) ? 'U' : kMiddleDot);
  } else {
    line += "   ";
  }
  return line;
}

void ReadNewsAreaLine(const std::string& line, NewsAreaRecord* area) {
  auto at = [&line](size_t position) { return position <= line.size() ? line[position - 1] : ' '; };
  area->name = Trim(line.substr(2, 60));
  uint8_t flags = 0;
  if (at(64) == 'I') flags |= kAreaInactive;
  if (at(65) == 'P') flags |= kAreaNoLocal;
  if (at(66) == 'F') flags |= kAreaLinked;
  if (at(67) == 'U') flags |= kAreaHost;
  area->area_flags = flags;
}

void EditNewsgroups(SetupSession& session) {
  NewsGroupTable& news = *session.news;
  const bool news_on = session.config->no_direct_news == 0;
  const uint32_t records_crc = NewsRecordsCrc(news);
  if (news.groups.empty() && !FileExists(kNewsListFileName)) CreateEmptyFile(kNewsListFileName);
  std::vector<NewsAreaRecord> areas;
  if (!LoadNewsList(&areas)) return;
  // Records are paired by index alone, so with different counts names could end up on the wrong
  // groups.
  if (areas.size() != news.groups.size()) {
    ShowMessage(session.screen, "NEWSLIST.ZK does not match NEWS.ZK, nothing was changed");
    return;
  }
  if (news.groups.size() > static_cast<size_t>(kCapacity)) {
    news.groups.resize(kCapacity);
    areas.resize(kCapacity);
  }
  PickList list(session.screen, kCapacity, 67);
  list.SetWindow(6, 6, 76, 23, 2, 15, 3, 14);
  list.SetTitle(" Newsgroups (Debug: " + std::to_string(kCapacity) + " supported) ",
                std::string(" ") + '\x18' + '\x19' + " ");
  PickListOptions o;
  o.ins_del = true;
  o.search = SearchMode::kAppend;
  o.search_length = 20;
  o.search_box_x = 53;
  o.search_box_y = 23;
  list.SetOptions(o);
  const int downlinks = session.downlinks->count;
  for (size_t j = 0; j < areas.size(); ++j) {
    if (news_on) {
      const DownlinkSet& links = news.groups[j].links;
      uint8_t flags = areas[j].area_flags & kAreaInactive;
      if (!TestBit(kLinkLocalBit, links)) flags |= kAreaNoLocal;
      if (TestBit(kLinkHostBit, links)) flags |= kAreaHost;
      for (int n = 1; n <= downlinks; ++n)
        if (TestBit(n, links)) flags |= kAreaLinked;
      areas[j].area_flags = flags;
    }
    list.AddLine(NewsAreaLine(areas[j], news_on));
  }
  // Keeps the lines in name order; the groups and their records follow.
  auto sort = [&](int track) {
    std::vector<std::string>& lines = list.lines();
    for (bool swapped = true; swapped;) {
      swapped = false;
      for (size_t i = 0; i + 1 < lines.size(); ++i) {
        // Whole lines are compared as unsigned bytes, so with equal names an I (73) sorts before a
        // middle dot (250). The strict comparison leaves equal lines alone; swapping them would
        // keep the loop running forever.
        if (lines[i + 1] < lines[i]) {
          std::swap(lines[i], lines[i + 1]);
          std::swap(areas[i], areas[i + 1]);
          std::swap(news.groups[i], news.groups[i + 1]);
          if (track == static_cast<int>(i) + 1) {
            ++track;
          } else if (track == static_cast<int>(i) + 2) {
            --track;
          }
          swapped = true;
        }
      }
    }
    return track;
  };
  for (;;) {
    int chosen = list.Run();
    if (list.InsPressed()) {
      if (static_cast<int>(news.groups.size()) >= kCapacity) {
        ShowMessage(session.screen, "Not enough memory to insert another area");
        continue;
      }
      NewsGroup g;
      g.record.path_index = 1;
      SetBit(kLinkHostBit, g.links);
      SetBit(kLinkLocalBit, g.links);
      // Added before the form opens, since EditNewsgroup reaches the group by its number; group
      // and record are dropped again when no name is kept.
      news.groups.push_back(g);
      areas.emplace_back();
      const int n = static_cast<int>(news.groups.size());
      if (EditNewsgroup(session, n, &areas.back())) {
        // The line joins the list only now, as number n like its group, so sort finds lines,
        // records and groups equally long.
        list.AddLine(NewsAreaLine(areas.back(), news_on));
        list.SetCurrent(sort(n));
      } else {
        news.groups.pop_back();
        areas.pop_back();
      }
      continue;
    }
    if (list.DelPressed()) {
      if (chosen < 1 || chosen > list.line_count()) continue;
      NewsAreaRecord& a = areas[chosen - 1];
      ReadNewsAreaLine(list.line(chosen), &a);
      a.area_flags ^= kAreaInactive;
      news.groups[chosen - 1].name_crc = CrcFor(a);
      list.ReplaceLine(chosen, NewsAreaLine(a, news_on));
      continue;
    }
    if (chosen <= 0) break;
    NewsAreaRecord& a = areas[chosen - 1];
    ReadNewsAreaLine(list.line(chosen), &a);
    const std::string old_name = a.name;
    // The result isn't needed: an existing group whose name was cleared stays as an inactive
    // entry, so the numbering of the others holds.
    EditNewsgroup(session, chosen, &a);
    // The new line has to be in place before sort, which compares lines. After sort, the reference
    // a may belong to another group's record.
    list.ReplaceLine(chosen, NewsAreaLine(a, news_on));
    if (a.name != old_name) list.SetCurrent(sort(chosen));
  }
  list.Close();
  // Every checksum follows its line's I flag.
  for (size_t j = 0; j < areas.size(); ++j) {
    ReadNewsAreaLine(list.line(static_cast<int>(j) + 1), &areas[j]);
    news.groups[j].name_crc = CrcFor(areas[j]);
  }
  // Checksums and links are compared with values held in the session, records with the value taken
  // on entry. While news_changed is set, the files are written even without new edits.
  if (NewsChecksumsCrc(news) == session.news_checksums_crc &&
      NewsLinksCrc(news) == session.news_links_crc && NewsRecordsCrc(news) == records_crc &&
      !session.news_changed) {
    return;
  }
  session.news_changed = true;
  std::vector<uint8_t> bytes;
  for (const NewsAreaRecord& a : areas) {
    auto image = a.Encode();
    bytes.insert(bytes.end(), image.begin(), image.end());
  }
  // NEWSLIST.ZK goes first; if that fails, the || stops before NEWS.ZK is written.
  if (!ReplaceFile(kNewsListFileName, bytes) || !SaveNewsTable(news)) {
    ShowMessage(session.screen, "Error saving NEWS.ZK, restore from backup!");
  }
}

bool EditNewsgroup(SetupSession& session, int g, NewsAreaRecord* area) {
  NewsGroupTable& news = *session.news;
  const bool news_on = session.config->no_direct_news == 0;
  // Takes this group out of the duplicate check, which would otherwise refuse its own unchanged
  // name. If the name ends up empty, this value stays.
  news.group(g).name_crc = kInactiveNameCrc;
  SiteSelection sites;
  sites.local = TestBit(kLinkLocalBit, news.group(g).links);
  sites.host = TestBit(kLinkHostBit, news.group(g).links);
  sites.LoadDownlinks(news.group(g).links, session.downlinks->count);
  const bool inactive = (area->area_flags & kAreaInactive) != 0;
  GroupRecord& record = news.group(g).record;
  std::string name = area->name == kDeletedName ? std::string() : area->name;
  std::string path;
  // path_index counts from 1; 0 or a number past the table leaves the path empty, and the last
  // directory used is offered instead.
  if (record.path_index >= 1 && record.path_index <= news.directories.size() &&
      record.path_index <= kMaxNewsDirectories) {
    path = AddBackslash(news.directories[record.path_index - 1].path) + record.file_name;
  }
  if (path.empty()) path = session.last_group_path;
  // The low 7 bits hold the letter, and the top bit is kept when it is stored: 0x83 shows C, and
  // choosing D stores 0x84. A stored 0 shows as A.
  int letter = std::clamp(record.letter & 0x7F, 1, GatewayConfig::kGroupCount);
  uint8_t path_index = record.path_index;
  std::string file_name = record.file_name;
  int current = 1;
  for (;;) {
    std::string group_text = GroupText(*session.config, letter);
    FormWindow form(session.screen);
    PrepareForm(form, " Edit Newsgroup ", true, news_on);
    int links_field = 0;
    if (!news_on) {
      PlaceForm(form, 2, 13, 61, 17);
      form.AddField("Name ", 3, 2, kKindString, 1, 60, 48, kFieldLower, &name);
    } else {
      PlaceForm(form, 2, 12, 61, 19);
      form.AddField("Name  ", 3, 2, kKindString, 1, 60, 47, kFieldLower, &name);
      if (sites.local) {
        form.AddField("Path  ", 3, 3, kKindString, 1, 255, 47, kFieldFileName, &path);
      } else {
        form.AddText(3, 3, 3, "Path");
        form.AddText(10, 3, 7, "n/a");
      }
      form.AddField("Group ", 3, 4, kKindButton, 1, 36, 36, kFieldUpper, &group_text, 0, 0,
                    [&](FormField&) {
                      ChooseLetter(session, &letter);
                      group_text = GroupText(*session.config, letter);
                      return true;
                    });
      links_field = form.AddField("Links ", 3, 5, kKindButton, 1, 0, 0, kFieldAny, {}, 0, 0,
                                  PressAction(session));
    }
    form.set_current_field(current);
    session.reason = kReasonNone;
    int result = form.Run();
    current = form.current_field();
    form.Close();
    record.letter = static_cast<uint8_t>((record.letter & 0x80) | letter);
    if (result == kFormHelp) session.ShowHelp("EditNewsgroup");
    if (result == kFormExitKey && current == links_field) RunSiteSelection(session, &sites);
    name = Trim(name);
    if (!name.empty() && FindNewsGroup(news, name) != 0) {
      ShowMessage(session.screen, "Newsgroup name already exists");
      continue;
    }
    if (!name.empty() && news_on && sites.local) {
      // For example, /news/comp/LANGC splits into /news/comp/ and LANGC. Without a slash the
      // directory is empty and the whole text is the base name.
      const size_t slash = path.rfind('/');
      std::string directory = slash == path.npos ? std::string() : path.substr(0, slash + 1);
      std::string base = slash == path.npos ? path : path.substr(slash + 1);
      // A cut directory or base name would name another message base.
      if (base.empty()) {
        ShowMessage(session.screen, "The path needs a message base name after the last /");
        continue;
      }
      if (base.size() > GroupRecord::kFileNameSize) {
        ShowMessage(session.screen, "The message base name may have at most 8 characters");
        continue;
      }
      if (!CheckFits(session.screen, directory, NewsDirectory::kCapacity)) continue;
      session.last_group_path = directory;
      size_t entry = 0;
      // An entry stored without its final "/" names the same directory.
      while (entry < news.directories.size() &&
             AddBackslash(news.directories[entry].path) != directory) {
        ++entry;
      }
      if (entry == news.directories.size()) {
        if (news.directories.size() >= kMaxNewsDirectories) {
          ShowMessage(session.screen, "!! (Pack) Too many unique paths defined");
          continue;
        }
        NewsDirectory d;
        d.path = directory;
        news.directories.push_back(d);
      }
      path_index = static_cast<uint8_t>(entry + 1);
      file_name = base;
    }
    // Reached only when the checks above passed or did not apply, so Esc can't leave with a
    // refused name or path. An empty name skips the checks.
    if (result == kFormEscape) break;
  }
  if (name.empty()) {
    area->name = std::string(kDeletedName);
    area->area_flags = kAreaInactive;
    return false;
  }
  area->name = name;
  NewsGroup& group = news.group(g);
  if (sites.local) {
    record.path_index = path_index;
    record.file_name = file_name;
  }
  // Set even for an inactive group; EditNewsgroups puts the inactive value back at the end for a
  // line that shows I.
  group.name_crc = NameCrc(name);
  sites.StoreDownlinks(&group.links);
  SetBit(kLinkLocalBit, group.links, sites.local);
  SetBit(kLinkHostBit, group.links, sites.host);
  if (news_on) {
    bool linked = false;
    for (uint8_t s : sites.downlinks) linked = linked || s != 0;
    area->area_flags =
        static_cast<uint8_t>((sites.local ? 0 : kAreaNoLocal) | (sites.host ? kAreaHost : 0) |
                             (linked ? kAreaLinked : 0) | (inactive ? kAreaInactive : 0));
  }
  return true;
}

}  // namespace zk
