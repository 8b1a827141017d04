/*
 * Edits a table of mailing lists in memory and writes it only after a question. ListMailingLists
 * works on two parallel arrays, lists and descriptions, where one index stands for the same list,
 * and keeps an array of subscriber counts in step with them. EditMailingList edits one entry in a
 * form that it builds anew on each pass, and hands the subscriber file to EditSubscribers, which
 * saves under a question of its own. Checksums taken after loading and again at the end decide
 * whether a question is needed.
 */
#include "setup/maillist_editor.h"

#include <algorithm>

#include "common/crc32.h"
#include "common/fatal.h"
#include "common/files.h"
#include "common/text.h"
#include "setup/pick_list.h"
#include "setup/safe_write.h"

namespace zk {

namespace {

constexpr int kMaxSubscribers = 1000;
constexpr size_t kFileNameCapacity = 8;  // string[8]

// Runs one CRC through the encoded lists, the encoded descriptions and the count. These are the
// same images that SaveMailingListsSafely writes, so a change that is taken back gives the loaded
// value again and raises no question.
uint32_t ListsCrc(const MailingListTable& t) {
  uint32_t crc = kCrcStart;
  for (int i = 0; i < t.count; ++i) {
    auto image = t.lists[i].Encode();
    crc = Crc32(image.data(), image.size(), crc);
  }
  for (int i = 0; i < t.count; ++i) {
    auto image = t.descriptions[i].Encode();
    crc = Crc32(image.data(), image.size(), crc);
  }
  return Crc32(reinterpret_cast<const uint8_t*>(&t.count), sizeof t.count, crc);
}

std::string ListLine(const MailingListTable& t, int i, int32_t subscribers) {
  const MailingListRecord& l = t.lists[i];
  // The columns add up to 70: 2 + 34 + 2 + 26 + 2 + 4. A list that is not hosted shows a dash in
  // the four places of the count.
  return "  " + PadText(l.trigger, 34) + "  " + PadText(t.descriptions[i].text, 26) + "  " +
         (l.hosting() ? NumToText(subscribers, -4) : std::string("   -"));
}

// Removes list i with its description; the later ones move up.
void RemoveList(MailingListTable* t, int i) {
  for (int k = i; k + 1 < t->count; ++k) {
    t->lists[k] = t->lists[k + 1];
    t->descriptions[k] = t->descriptions[k + 1];
  }
  --t->count;
  // The last slot still holds a copy of the entry that moved up, so it is blanked. With three
  // lists and i = 0, entries 1 and 2 move to 0 and 1, and slot 2 is cleared.
  t->lists[t->count] = MailingListRecord();
  t->descriptions[t->count] = ListDescription();
}

// The .ML files in the current directory that no list names.
void OfferToDeleteUnusedFiles(SetupSession& session, const MailingListTable& t) {
  for (const std::string& path : FindFiles("*.ML")) {
    std::string name = NamePart(path);
    // Taking off the three characters of ".ML" leaves the name as file_name holds it; both sides
    // are in upper case, so aaa.ml matches AAA.
    std::string base = UpperCase(name.substr(0, name.size() - 3));
    bool used = false;
    for (int i = 0; i < t.count; ++i) used = used || UpperCase(t.lists[i].file_name) == base;
    if (used) continue;
    char answer =
        AskQuestion(session.screen, "Delete unused " + base + " mailing list file? ", "YN", 'N');
    if (answer == 'Y') DeleteFile(path);
  }
}

}  // namespace

void SaveMailingListsSafely(const MailingListTable& table) {
  std::vector<uint8_t> lists, descriptions;
  for (int i = 0; i < table.count; ++i) {
    auto l = table.lists[i].Encode();
    lists.insert(lists.end(), l.begin(), l.end());
    auto d = table.descriptions[i].Encode();
    descriptions.insert(descriptions.end(), d.begin(), d.end());
  }
  // The lists go first: if they cannot be written, the program ends before the descriptions are
  // touched, and the old pair stays together.
  if (!ReplaceFile(kMailListFileName, lists)) FatalError("Cannot write MAILLIST.ZK");
  // A list without its description is better than one paired with another
  // list's description.
  if (!ReplaceFile(kMailIndexFileName, descriptions)) DeleteFile(kMailIndexFileName);
}

void ListMailingLists(SetupSession& session) {
  MailingListTable t;
  LoadMailingLists(&t);
  LoadListDescriptions(&t);
  const uint32_t loaded = ListsCrc(t);
  // Sized for the largest table, so the slot of a newly inserted list exists without growing the
  // vector.
  std::vector<int32_t> subscribers(kMaxMailingLists, 0);
  for (int i = 0; i < t.count; ++i) subscribers[i] = CountSubscribers(t.lists[i]);
  PickList list(session.screen, kMaxMailingLists, 0);
  list.SetWindow(4, 6, 77, 22, 2, 15, 3, 14);
  list.SetTitle(" Mailing lists ", " Ins, Del, Enter ");
  PickListOptions o;
  o.ins_del = true;
  o.help = true;
  list.SetOptions(o);
  auto rebuild = [&] {
    list.Clear();
    for (int i = 0; i < t.count; ++i) list.AddLine(ListLine(t, i, subscribers[i]));
  };
  rebuild();
  for (;;) {
    int chosen = list.Run();
    if (list.HelpPressed()) {
      session.ShowHelp("ListMailingLists");
      continue;
    }
    if (list.InsPressed()) {
      if (t.count >= kMaxMailingLists) continue;
      // The entry is added before the form opens, because EditMailingList works on the table in
      // place; a form left without trigger and description takes it off again.
      const int i = t.count++;
      t.lists[i] = MailingListRecord();
      t.descriptions[i] = ListDescription();
      t.lists[i].errors_to = "postmaster@" + session.config->identity.domains[0];
      if (!EditMailingList(session, &t, i)) {
        RemoveList(&t, i);
      } else {
        subscribers[i] = t.lists[i].hosting() ? CountSubscribers(t.lists[i]) : 0;
        rebuild();
        // The pick list counts from 1 and the table from 0.
        list.SetCurrent(i + 1);
      }
      continue;
    }
    if (list.DelPressed()) {
      if (chosen < 1 || chosen > t.count) continue;
      RemoveList(&t, chosen - 1);
      // The counts move up with the lists, and the 0 at the end keeps the vector at
      // kMaxMailingLists elements for later insertions.
      subscribers.erase(subscribers.begin() + (chosen - 1));
      subscribers.push_back(0);
      rebuild();
      continue;
    }
    if (chosen <= 0) break;
    EditMailingList(session, &t, chosen - 1);
    subscribers[chosen - 1] =
        t.lists[chosen - 1].hosting() ? CountSubscribers(t.lists[chosen - 1]) : 0;
    list.ReplaceLine(chosen, ListLine(t, chosen - 1, subscribers[chosen - 1]));
  }
  list.Close();
  OfferToDeleteUnusedFiles(session, t);
  if (ListsCrc(t) != loaded &&
      AskQuestion(session.screen, "Save changes to mailing lists? ", "YN", 'Y') == 'Y') {
    SaveMailingListsSafely(t);
  }
}

bool EditMailingList(SetupSession& session, MailingListTable* table, int index) {
  MailingListRecord& l = table->lists[index];
  std::string& description = table->descriptions[index].text;
  uint8_t hosting = l.hosting() ? 1 : 0;
  // The two bits double as the index into the toggle text below: 0 None, 1 Subscribe, 2
  // Unsubscribe, 3 both. Reordering that text would change the flags being stored.
  uint8_t notification = ((l.list_flags & kListNotifySubscribe) ? 1 : 0) |
                         ((l.list_flags & kListNotifyUnsubscribe) ? 2 : 0);
  int current = 1;
  for (;;) {
    // Worked out on each pass, so the button shows the new number after EditSubscribers returns.
    std::string users = std::to_string(hosting ? CountSubscribers(l) : 0) + " connected users";
    FormWindow form(session.screen);
    PrepareForm(form, " Mailing list ", true, true);
    PlaceForm(form, 7, 6, 74, 22);
    form.RegisterToggle(1, "Capture|Hosting");
    form.RegisterToggle(2, "None|Subscribe|Unsubscribe|Subscribe/Unsubscribe");
    for (int y = 7; y <= 10; ++y) form.AddText(4, y, 3, "\xC3");
    form.AddText(4, 11, 3, "\xC0");
    form.AddField("Description     ", 3, 2, kKindString, 1, 60, 45, kFieldAny, &description);
    form.AddField("Trigger         ", 3, 3, kKindString, 1, 64, 45, kFieldLower, &l.trigger);
    form.AddField("Entry type      ", 3, 6, kKindToggle, 1, 8, 8, kFieldAny, &hosting, 1, 0,
                  RedrawAction(session));
    form.AddField("Moderator       ", 3, 13, kKindString, 1, 64, 45, kFieldLower, &l.moderator);
    // 0 means that the form has no Subscribers button, which is the case while the list is not
    // hosted.
    int subscribers_field = 0;
    if (hosting) {
      AddPathField(form, session, "Filename     ", 6, 7, kFileNameCapacity, 8, kFieldUpper,
                   &l.file_name);
      form.AddField("Password     ", 6, 8, kKindString, 1, 8, 8, kFieldUpper, &l.password);
      form.AddField("Errors-To    ", 6, 9, kKindString, 1, 64, 42, kFieldLower, &l.errors_to);
      form.AddField("Notification ", 6, 10, kKindToggle, 1, 42, 42, kFieldLower, &notification, 2);
      subscribers_field = form.AddField("Subscribers  ", 6, 11, kKindButton, 1, 30, 30, kFieldAny,
                                        &users, 0, 0, OpenAction(session));
      form.AddField("Header address  ", 3, 4, kKindString, 1, 64, 45, kFieldLower, &l.reply_to);
    } else {
      int y = 7;
      for (const char* label :
           {"Filename     ", "Password     ", "Errors-To    ", "Notification ", "Subscribers  "}) {
        form.AddText(6, y++, 3, std::string(label) + "\x07" + " n/a");
      }
      form.AddField("Send replies to ", 3, 4, kKindString, 1, 64, 45, kFieldLower, &l.reply_to);
    }
    form.AddField("Newsgroup       ", 3, 14, kKindString, 1, 60, 45, kFieldLower, &l.newsgroup);
    form.set_current_field(current);
    session.reason = kReasonNone;
    int result = form.Run();
    current = form.current_field();
    if (result == kFormHelp) {
      session.ShowHelp("EditMailingLists");
      continue;
    }
    if (result == kFormExitKey) {
      // A redraw needs nothing but the next pass, which lays the form out for the new entry type.
      // Otherwise the button may have been pressed, and it needs a file name to edit.
      if (session.reason != kReasonRedraw && subscribers_field != 0 &&
          current == subscribers_field && !l.file_name.empty()) {
        EditSubscribers(session, l);
      }
      continue;
    }
    // The flags are built afresh from the two toggles. A hosted list with Subscribe gets 1 | 2 | 4
    // | 8 = 15, a captured one without notification 2 | 4 = 6.
    l.list_flags =
        static_cast<uint16_t>(kListRouted | kListReserved4 | (hosting ? kListHosting : 0) |
                              ((notification & 1) ? kListNotifySubscribe : 0) |
                              ((notification & 2) ? kListNotifyUnsubscribe : 0));
    // Tested before the single checks below, which would otherwise keep reopening the form for a
    // new entry the user wants to abandon.
    if (Trim(l.trigger).empty() && Trim(description).empty()) return false;
    if (Trim(description).empty()) {
      current = 1;
    } else if (Trim(l.trigger).empty()) {
      current = 2;
    } else if ((hosting && l.file_name.empty()) || (!hosting && l.reply_to.empty())) {
      // Field 5 is Filename for a hosted list and "Send replies to" for a captured one, since
      // either is the fifth field added; a new field before them would shift this number.
      current = 5;
    } else {
      break;
    }
  }
  // Only a warning: the list is kept with the unknown newsgroup.
  if (!l.newsgroup.empty() && FindNewsGroup(*session.news, l.newsgroup) == 0) {
    ShowMessage(session.screen, "Warning, the newsgroup is not defined as a valid area", 3);
  }
  return true;
}

int32_t EditSubscribers(SetupSession& session, const MailingListRecord& l) {
  const std::string name = ResolveName(SubscriberFileName(l));
  if (!FileExists(name)) CreateEmptyFile(name);
  PickList list(session.screen, kMaxSubscribers, 0);
  {
    File file;
    if (OpenFile(file, name, "R", kSubscriberSize, 0x20)) {
      uint8_t block[20 * kSubscriberSize];
      size_t got;
      // Read counts records, not bytes, so up to 20 subscribers arrive at a time and k steps
      // through the block by kSubscriberSize.
      while ((got = file.Read(block, 20)) > 0) {
        for (size_t k = 0; k < got; ++k) {
          list.AddLine("  " +
                       DecodeSubscriber(ConstBytes(block + k * kSubscriberSize, kSubscriberSize)));
        }
      }
      CloseFile(file);
    }
  }
  auto lines_crc = [&] {
    uint32_t crc = kCrcStart;
    // The line end keeps neighbouring lines apart, so that "ab", "c" and "a", "bc" do not feed the
    // same bytes to the CRC.
    for (const std::string& s : list.lines()) crc = Crc32(s + "\n", crc);
    return crc;
  };
  const uint32_t loaded = lines_crc();
  list.SetWindow(6, 6, 75, 23, 2, 15, 3, 14);
  list.SetTitle(" Users ");
  PickListOptions o;
  o.ins_del = true;
  list.SetOptions(o);
  auto ask_address = [&](std::string* address) {
    FormWindow form(session.screen);
    PrepareForm(form, " User ", false, false);
    PlaceForm(form, 22, 15, 79, 19);
    form.AddField("Email Address ", 3, 2, kKindString, 1, 64, 37, kFieldAny, address);
    session.screen.PushKey(kKeyEnter);  // edited at once
    form.Run();
  };
  for (;;) {
    int chosen = list.Run();
    if (list.InsPressed()) {
      if (list.line_count() >= kMaxSubscribers) continue;
      std::string address;
      ask_address(&address);
      // The two blanks are only a margin on the screen; they are trimmed off again before editing
      // and before encoding.
      if (!Trim(address).empty()) list.AddLine("  " + Trim(address));
      continue;
    }
    if (list.DelPressed()) {
      if (chosen >= 1 && chosen <= list.line_count()) list.RemoveLine(chosen);
      continue;
    }
    if (chosen <= 0) break;
    std::string address = Trim(list.line(chosen));
    ask_address(&address);
    // An address left empty keeps the old line; removing a subscriber takes Del.
    if (!Trim(address).empty()) list.ReplaceLine(chosen, "  " + Trim(address));
  }
  list.Close();
  if (lines_crc() != loaded &&
      AskQuestion(session.screen, "Save changes to subscribed users?", "YN", 'Y') == 'Y') {
    std::vector<uint8_t> bytes;
    for (const std::string& line : list.lines()) {
      auto image = EncodeSubscriber(Trim(line));
      bytes.insert(bytes.end(), image.begin(), image.end());
    }
    // A failed write is only reported here, and the program goes on, unlike a failure to write the
    // lists.
    if (!ReplaceFile(name, bytes)) ShowMessage(session.screen, "Cannot write " + name);
  }
  // Counted anew instead of taken from the pick list, whose lines may not have been saved.
  return CountSubscribers(l);
}

}  // namespace zk
