/*
 * Shows the downlink table as a pick list and edits one record at a time in a form, with check
 * lists for its group letters and newsgroups. A downlink is known by its 1-based number, which is
 * also its line in the list and its bit in the newsgroups' link sets. Adding, deleting and sorting
 * therefore work on the downlink, function and news tables together. The form edits partly the
 * record itself and partly local copies and the session's identity buffer, which are written back
 * on leaving.
 */
#include "setup/downlink_editor.h"

#include <algorithm>

#include "common/bits.h"
#include "common/text.h"
#include "setup/downlink_bits.h"
#include "setup/general_screen.h"
#include "setup/pick_list.h"

namespace zk {

namespace {

constexpr char kMiddleDot = static_cast<char>(250);
// Maximum length of the Jam path field; the Fido address field, stored in the same link_address,
// repeats the 64 as a literal, so both must change together.
constexpr size_t kLinkAddressCapacity = 64;  // string[64]

// Gathers plain pointers to the three tables that must agree on downlink numbers; the session goes
// on owning them.
DownlinkSets Sets(SetupSession& s) { return {s.downlinks.get(), s.functions.get(), s.news.get()}; }

// Each label is four characters long, unknown formats included, which keeps the columns of
// DownlinkLine aligned.
std::string FormatLabel(uint8_t format) {
  switch (format) {
    case kFormatNetmail:
      return "Fido";
    case kFormatUucp:
      return "Uucp";
    case kFormatJam:
      return "Jamb";
    default:
      return "????";
  }
}

// Bit numbers start at 1, so bit 1 is A and bit 2 is B; bits 1 and 3 give "AC".
std::string GroupLetters(const DownlinkRecord& d) {
  std::string letters;
  for (int l = 1; l <= GatewayConfig::kGroupCount; ++l)
    if (TestBit(l, d.groups)) letters.push_back(static_cast<char>('A' + l - 1));
  return letters;
}

std::string NewsgroupsText(int count) {
  return (count == 0 ? std::string("No") : std::to_string(count)) + " group" +
         (count == 1 ? "" : "s") + " selected";
}

}  // namespace

std::string DownlinkLine(const SetupSession& session, int n, bool linked) {
  const DownlinkRecord& d = (*session.downlinks)[n];
  std::string address = d.identity.link_address;
  // A Jam address is a path, so the list shows its tail. Trailing slashes go first, or nothing
  // would be left after the last one; a lone "/" is kept.
  if (d.identity.link_format == kFormatJam) {
    std::string trimmed = address;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    address = trimmed.substr(LastPos('/', trimmed));
  }
  const std::string format = FormatLabel(d.identity.link_format);
  if (session.config->no_direct_news != 0) {
    return "  " + PadText(d.name(), 16) + " " + format + "@" + PadText(address, 24) + " " +
           (d.allow_subdomains() ? "(Sub)" : "     ");
  }
  std::string line = "  " + PadText(d.name(), 13) + " " + format + "@" + PadText(address, 20) +
                     " (" + (linked ? 'N' : kMiddleDot) +
                     (d.allow_subdomains() ? 'S' : kMiddleDot) + (d.passive() ? 'P' : kMiddleDot) +
                     ") ";
  // Unlike GroupLetters, each letter has a fixed column here: with only B set the text is a dot,
  // B, then dots to the end.
  for (int l = 1; l <= GatewayConfig::kGroupCount; ++l)
    line.push_back(TestBit(l, d.groups) ? static_cast<char>('A' + l - 1) : kMiddleDot);
  return line;
}

void ListDownlink(SetupSession& session) {
  DownlinkTable& t = *session.downlinks;
  const bool news = session.config->no_direct_news == 0;
  PickList list(session.screen, kMaxDownlinks, 0);
  list.SetWindow(news ? 2 : 12, 6, news ? 79 : 69, 23, 2, 15, 3, 14);
  list.SetTitle(" Downlinks ", " Ins, Del, Enter ");
  PickListOptions o;
  o.ins_del = true;
  o.help = true;
  o.search = SearchMode::kAppend;
  o.search_length = 10;
  o.search_box_x = news ? 66 : 56;
  o.search_box_y = 23;
  list.SetOptions(o);
  // Line i is made from downlink i, so the number returned by the list serves directly as a table
  // index.
  auto rebuild = [&] {
    list.Clear();
    for (int n = 1; n <= t.count; ++n)
      list.AddLine(DownlinkLine(session, n, LinkedGroupCount(*session.news, n) > 0));
    // An empty table still gets one blank line. It is no record, so the checks of chosen against
    // t.count below ignore it.
    if (t.count == 0) list.AddLine("");
  };
  rebuild();
  for (;;) {
    int chosen = list.Run();
    // The keys are tested before chosen, which means edit or leave only when none of them ended
    // the run.
    if (list.HelpPressed()) {
      session.ShowHelp("ListDownlink");
      continue;
    }
    if (list.InsPressed()) {
      // The table has a fixed size, so this must be tested before a record is appended.
      if (t.count >= kMaxDownlinks) {
        ShowMessage(session.screen, "Sorry, but the connection list table is full", 3);
        continue;
      }
      // The record is appended before editing because the form and its check lists need a real
      // number to work on. If no Uucp name was given it is removed again, and the lines on display
      // are still right.
      int n = AppendDownlink(Sets(session));
      if (!EditDownlink(session, n)) {
        RemoveDownlink(Sets(session), n);
      } else {
        // Sorting can move the new record and returns its new number: "aaa" added to "bbb" and
        // "ccc" is appended as 3 and ends as 1, which moves the others up by one.
        n = SortDownlinks(Sets(session), n);
        rebuild();
        list.SetCurrent(n);
      }
      continue;
    }
    if (list.DelPressed()) {
      if (chosen < 1 || chosen > t.count) continue;
      char answer =
          AskQuestion(session.screen, "Confirm delete " + t[chosen].name() + "? ", "YN", 'N');
      if (answer == 'Y') {
        RemoveDownlink(Sets(session), chosen);
        // Deletion renumbers what follows (of three records, deleting 2 turns 3 into 2), so the
        // whole list is made anew.
        rebuild();
      }
      continue;
    }
    if (chosen <= 0) break;
    if (chosen > t.count) continue;
    EditDownlink(session, chosen);
    list.ReplaceLine(chosen,
                     DownlinkLine(session, chosen, LinkedGroupCount(*session.news, chosen) > 0));
  }
  list.Close();
}

// There is no cancel: Esc in the form ends the loop and the values are stored. Sysop,
// organization, password and the check list bits are changed directly in the record or the news
// table; the other values wait in locals or the identity buffer until the end.
bool EditDownlink(SetupSession& session, int n) {
  DownlinkRecord& d = (*session.downlinks)[n];
  const bool news = session.config->no_direct_news == 0;
  // Each format keeps its own compression item, so that switching formats
  // never shows one format's code as another's.
  uint8_t format = 0, netmail_compression = 0, uucp_compression = 0;
  std::string fido_address, base_path;
  switch (d.identity.link_format) {
    case kFormatUucp:
      format = 1;
      // Uucp codes are stored 8 above their toggle item: 9 is item 1, GZIP. A code of 8 or less is
      // shown as None.
      uucp_compression = d.compression > 8 ? d.compression - 8 : 0;
      break;
    case kFormatJam:
      format = 2;
      base_path = d.identity.link_address;
      break;
    // An unknown format is opened as Netmail too, and is stored as Netmail on leaving.
    default:
      netmail_compression = d.compression <= kCompressExt ? d.compression : 0;
      fido_address = d.identity.link_address;
      break;
  }
  bool allow_subdomains = d.allow_subdomains();
  bool passive = d.passive();
  session.LoadIdentity(d.identity);
  int current = 1;
  // The form is built anew on each pass, since its fields depend on the format and its button
  // texts on the links. Its destructor gives back the screen at the end of a pass, and the field
  // number is carried over in current.
  for (;;) {
    std::string groups_text = NewsgroupsText(LinkedGroupCount(*session.news, n));
    std::string letters = GroupLetters(d);
    FormWindow form(session.screen);
    PrepareForm(form, " Editing downlink ", true, true);
    if (news) {
      PlaceForm(form, 9, 6, 71, 23);
    } else {
      PlaceForm(form, 9, 8, 71, 20);
    }
    form.RegisterToggle(1, "Netmail|Uucp|Jam");
    form.RegisterToggle(2, "None|PKT (Uncompressed)|ARC|ARJ|LZH|PAK|RAR|ZIP|EXT");
    form.RegisterToggle(3, "None|GZIP|COMPRESS");
    // Main labels start at column 3 with width 17 and sub-labels at column 6 with width 14; both
    // end before column 20, so the values line up.
    auto label = [](std::string_view text) { return PadText(text, 17); };
    auto sub = [](std::string_view text) { return PadText(text, 14); };
    form.AddField(label("Sysop"), 3, 2, kKindString, 1, 25, 25, kFieldAny, &d.identity.sysop_name);
    form.AddField(label("Organization"), 3, 3, kKindString, 1, 70, 39, kFieldAny,
                  &d.identity.organization);
    const int domain_field = form.AddField(label("Domain"), 3, 4, kKindButton, 1, 32, 32, kFieldAny,
                                           &session.identity_buffer[1], 0, 0, OpenAction(session));
    form.AddField(label("Uucp name"), 3, 5, kKindString, 1, 32, 16, kFieldLower,
                  &session.identity_buffer[0]);
    form.AddField(label("Allow subdomains"), 3, 6, kKindBoolean, 1, 3, 3, 0, &allow_subdomains);
    form.AddField(label("Message format"), 3, 8, kKindToggle, 1, 10, 10, kFieldAny, &format, 1, 0,
                  RedrawAction(session));
    if (format == 0) {
      form.AddField(sub("Fido address"), 6, 9, kKindString, 1, 64, 38, kFieldAddress, &fido_address,
                    0, 0, AddressCompletion(session));
      form.AddField(sub("Compression"), 6, 10, kKindToggle, 1, 20, 20, kFieldAny,
                    &netmail_compression, 2);
      form.AddText(4, 9, 3, "\xC3");
      form.AddText(4, 10, 3, "\xC0");
    } else if (format == 1) {
      form.AddField(sub("Compression"), 6, 9, kKindToggle, 1, 20, 20, kFieldAny, &uucp_compression,
                    3);
      form.AddText(4, 9, 3, "\xC0");
    } else {
      AddPathField(form, session, sub("Message base"), 6, 9, kLinkAddressCapacity, 38,
                   kFieldFileName, &base_path);
      form.AddText(4, 9, 3, "\xC0");
    }
    // Zero marks a button this form does not have; real field numbers start at 1.
    int newsgroups_field = 0, groups_field = 0;
    if (news) {
      if (format != 2) {
        newsgroups_field = form.AddField(label("Newsgroups"), 3, 12, kKindButton, 1, 32, 32,
                                         kFieldAny, &groups_text, 0, 0, PressAction(session));
      } else {
        form.AddText(3, 12, 3, PadText("Newsgroups", 18) + "\x07" + "Not available");
      }
      form.AddField(sub("Password"), 6, 13, kKindString, 1, 8, 8, kFieldUpper, &d.password);
      form.AddField(sub("Passive"), 6, 14, kKindBoolean, 1, 3, 3, 0, &passive);
      groups_field = form.AddField(sub("Groups"), 6, 15, kKindButton, 1, 30, 30, 0, &letters, 0, 0,
                                   OpenAction(session));
      form.AddText(4, 13, 3, "\xC3");
      form.AddText(4, 14, 3, "\xC3");
      form.AddText(4, 15, 3, "\xC0");
    }
    form.set_current_field(current);
    // Cleared before each run, so that a redraw asked for in an earlier pass is not taken for a
    // new one.
    session.reason = kReasonNone;
    int result = form.Run();
    current = form.current_field();
    if (result == kFormHelp) {
      session.ShowHelp("EditDownlink");
      continue;
    }
    if (result == kFormExitKey) {
      // A change of format needs no popup, only another pass that lays out the fields of the new
      // format.
      if (session.reason == kReasonRedraw) continue;
      if (current == domain_field) {
        session.domains_x = 30;
        session.domains_y = 15;
        DomainsPopup(session);
      } else if (current == newsgroups_field && newsgroups_field != 0) {
        RunNewsgroupCheckList(session, n);
      } else if (current == groups_field && groups_field != 0) {
        RunGroupsCheckList(session, &d);
      }
      continue;
    }
    break;
  }
  // This must come before the code below, which copies uucp_name into link_address for Uucp and
  // tests it for the result.
  session.StoreIdentity(&d.identity);
  // Only the chosen format's address is stored; what was typed for another format is lost here.
  if (format == 0) {
    d.identity.link_format = kFormatNetmail;
    d.compression = netmail_compression;
    d.identity.link_address = fido_address;
  } else if (format == 1) {
    d.identity.link_format = kFormatUucp;
    d.compression = uucp_compression ? uucp_compression + 8 : 0;
    d.identity.link_address = d.identity.uucp_name;
  } else {
    d.identity.link_format = kFormatJam;
    d.identity.link_address = base_path;
  }
  // The flags are built from the two answers alone, so any other bit in the old byte is cleared.
  d.flags =
      static_cast<uint8_t>((passive ? kPassive : 0) | (allow_subdomains ? kAllowSubdomains : 0));
  return !d.identity.uucp_name.empty();
}

void RunGroupsCheckList(SetupSession& session, DownlinkRecord* downlink) {
  const int kLetters = GatewayConfig::kGroupCount;
  CheckList check(session.screen, kLetters, 27);
  check.SetMarks(kCheckMarks);
  check.SetLabelWidth(25);
  uint8_t states[GatewayConfig::kGroupCount];
  // Bits count from 1 and states from 0, hence the l - 1 here and when the marks are written back.
  for (int l = 1; l <= kLetters; ++l) states[l - 1] = TestBit(l, downlink->groups) ? 1 : 0;
  check.LoadStates(states, kLetters);
  for (int l = 1; l <= kLetters; ++l) {
    check.AddCheckItem(std::string("  ") + static_cast<char>('A' + l - 1) + ") " +
                       session.config->group_name(l));
  }
  check.list().options().search = SearchMode::kSingleLetter;
  check.list().options().search_length = 1;
  check.RunCheckList(47, 9, 77, 23, 3, 14, " Groups ");
  check.StoreStates(states);
  for (int l = 1; l <= kLetters; ++l) SetBit(l, downlink->groups, states[l - 1] != 0);
}

void RunNewsgroupCheckList(SetupSession& session, int n) {
  std::vector<NewsAreaRecord> areas;
  // Without the list of names nothing is shown and the links stay as they are.
  if (!LoadNewsList(&areas)) return;
  std::vector<NewsGroup>& groups = session.news->groups;
  // Names and link sets are paired by position. The shorter length keeps both indexes in range,
  // and groups beyond it keep their links.
  const int count = static_cast<int>(std::min(areas.size(), groups.size()));
  CheckList check(session.screen, std::max(count, 1), 52);
  check.SetMarks(kCheckMarks);
  check.SetLabelWidth(50);
  std::vector<uint8_t> states(count);
  for (int i = 0; i < count; ++i) states[i] = TestBit(n, groups[i].links) ? 1 : 0;
  check.LoadStates(states.data(), count);
  for (int i = 0; i < count; ++i) check.AddCheckItem("  " + areas[i].name);
  // The window grows with the list from row 9: three groups end it at row 15, ten or more at row
  // 22. The search box sits on that bottom row.
  const int y2 = std::min(count + 12, 22);
  PickListOptions& o = check.list().options();
  o.search = SearchMode::kAppend;
  o.search_length = 20;
  o.search_box_x = 54;
  o.search_box_y = y2;
  check.RunCheckList(22, 9, 77, y2, 3, 14, " Newsgroups ");
  check.StoreStates(states.data());
  // Only bit n of each set is written, so the links of other downlinks and the host bit survive.
  for (int i = 0; i < count; ++i) SetBit(n, groups[i].links, states[i] != 0);
}

}  // namespace zk
