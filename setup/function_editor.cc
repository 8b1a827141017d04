/*
 * Edits the function table in memory: a pick list shows one line per record, and a form changes
 * one record at a time. EditModifier owns the list and the record count, and calls EditFunction
 * with a 0-based index for a new or chosen record. EditFunction binds trigger and argument
 * straight to the record, but unpacks type, options and qualification into locals and packs them
 * again once the form is left. Its form is rebuilt on each round of a loop, because the fields
 * shown depend on the type and on the Systems setting.
 */
#include "setup/function_editor.h"

#include "common/text.h"
#include "setup/pick_list.h"
#include "setup/site_selection.h"

namespace zk {

namespace {

// An encoded record keeps the argument as one length byte and up to 64 characters, so path fields
// must not take more.
constexpr size_t kArgumentCapacity = 64;  // string[64]

// Labels are padded to seven characters to keep the argument column straight, and their order must
// follow the type numbers from 0. A type above kFunctionSave reads as Disable, which also keeps
// the index inside the array.
std::string TypeLabel(uint8_t type) {
  static const char* kLabels[] = {"Disable", "Bounce ", "Reply  ", "Remap  ", "Forward",
                                  "Run    ", "Delay  ", "Kill   ", "Save   "};
  return type <= kFunctionSave ? kLabels[type] : kLabels[0];
}

}  // namespace

std::string FunctionLine(const FunctionRecord& f) {
  return "  " + PadText(f.trigger, 25) + "  " + TypeLabel(f.function_type) + "  " +
         PadText(f.argument, 24);
}

void EditModifier(SetupSession& session) {
  FunctionTable& t = *session.functions;
  PickList list(session.screen, kMaxFunctions, 0);
  list.SetWindow(8, 6, 73, 22, 2, 15, 3, 14);
  list.SetTitle(" Functions ", " Ins, Del, Enter ");
  PickListOptions o;
  o.ins_del = true;
  o.help = true;
  list.SetOptions(o);
  // Needed after an insert or delete, when the number of lines changes; a plain edit replaces just
  // its own line.
  auto rebuild = [&] {
    list.Clear();
    for (int i = 0; i < t.count; ++i) list.AddLine(FunctionLine(t.records[i]));
  };
  rebuild();
  for (;;) {
    // `chosen` counts from 1, the records from 0. The key flags are tested before `chosen`, so
    // that a help, Ins or Del key is not mistaken for leaving the list.
    int chosen = list.Run();
    if (list.HelpPressed()) {
      session.ShowHelp("EditModifier");
      continue;
    }
    if (list.InsPressed()) {
      if (t.count >= kMaxFunctions) continue;
      FunctionRecord& f = t.records[t.count];
      f = FunctionRecord();
      f.qualification = kQualifyAll | kQualifyDefault;
      // The new record is counted before it is edited and taken back if the form ends without a
      // trigger. With two records, slot 2 is filled, the count becomes 3 and the form gets index
      // 2.
      ++t.count;
      if (!EditFunction(session, t.count - 1)) {
        --t.count;
        t.records[t.count] = FunctionRecord();
      } else {
        rebuild();
        // The new record is the last one, so the count is also its 1-based line number.
        list.SetCurrent(t.count);
      }
      continue;
    }
    if (list.DelPressed()) {
      if (chosen < 1 || chosen > t.count) continue;
      for (int i = chosen - 1; i + 1 < t.count; ++i) t.records[i] = t.records[i + 1];
      --t.count;
      t.records[t.count] = FunctionRecord();
      rebuild();
      continue;
    }
    if (chosen <= 0) break;
    // The result is not used here: an existing record whose trigger was cleared stays in the list,
    // with its type set to Disable.
    EditFunction(session, chosen - 1);
    list.ReplaceLine(chosen, FunctionLine(t.records[chosen - 1]));
  }
  list.Close();
}

// The index is not checked, so the caller has to pass a slot of the table. Leaving with Esc keeps
// the edits; there is no way to cancel.
bool EditFunction(SetupSession& session, int index) {
  FunctionRecord& f = session.functions->records[index];
  // Below 2 the downlink part is left out and the frame starts four rows lower; the qualification
  // flags then pass through unchanged.
  const bool qualified = session.config->function_qualification >= 2;
  uint8_t type = f.function_type <= kFunctionSave ? f.function_type : kFunctionDisable;
  uint8_t option1 = (f.options & 1) ? 1 : 0;
  uint8_t option2 = (f.options & 2) ? 1 : 0;
  uint8_t all = (f.qualification & kQualifyAll) ? 1 : 0;
  bool by_default = (f.qualification & kQualifyDefault) != 0;
  // The Define window works on this copy, which reaches the record after the loop.
  SiteSelection sites;
  sites.local = (f.qualification & kQualifyLocal) != 0;
  sites.host = (f.qualification & kQualifyHost) != 0;
  sites.LoadDownlinks(f.downlinks, session.downlinks->count);
  // Kept outside the loop so the cursor returns to the same field after a rebuild.
  int current = 1;
  for (;;) {
    FormWindow form(session.screen);
    PrepareForm(form, " Edit ", true, true);
    if (qualified) {
      PlaceForm(form, 3, 11, 59, 23);
    } else {
      PlaceForm(form, 3, 15, 59, 23);
    }
    form.RegisterToggle(1, "Disable|Bounce|Reply|Remap|Forward|Run|Delay run|Kill|Save");
    form.RegisterToggle(2, "Selected|All");
    // List 3 words the first option by type, while the same flag is stored for each of them.
    if (type == kFunctionRun) {
      form.RegisterToggle(3, "Use full headers in dropfile|Use short headers in dropfile");
    } else {
      form.RegisterToggle(3,
                          "Do not quote original message in reply|Quote original message in reply");
    }
    form.RegisterToggle(4, "Reply as \"trigger address\"|Reply as \"mailer-daemon\"");
    form.AddField("Type     ", 3, 2, kKindToggle, 1, 20, 20, kFieldLower, &type, 1, 0,
                  RedrawAction(session));
    form.AddField("Trigger  ", 3, 3, kKindString, 1, 64, 41, kFieldLower, &f.trigger);
    // Each variant binds the same argument, so text already entered survives a change of type.
    switch (type) {
      case kFunctionBounce:
      case kFunctionReply:
        AddPathField(form, session, "Filename ", 3, 4, kArgumentCapacity, 41, kFieldFileName,
                     &f.argument);
        break;
      case kFunctionRemap:
      case kFunctionForward:
        form.AddField("Address  ", 3, 4, kKindString, 1, 64, 41, kFieldLower, &f.argument);
        break;
      case kFunctionRun:
      case kFunctionDelayRun:
        AddPathField(form, session, "Program  ", 3, 4, kArgumentCapacity, 41, kFieldFileName,
                     &f.argument);
        break;
      case kFunctionSave:
        AddPathField(form, session, "Pathname ", 3, 4, kArgumentCapacity, 41, kFieldDirectory,
                     &f.argument);
        break;
      // Types without an argument get a static text here, which keeps the rows below in place.
      default:
        form.AddText(3, 4, 8, "Option");
        break;
    }
    const bool has_option1 =
        type == kFunctionBounce || type == kFunctionReply || type == kFunctionRun;
    const bool has_option2 = type == kFunctionReply || type == kFunctionRun;
    if (has_option1) {
      form.AddField("Option   ", 3, 5, kKindToggle, 1, 41, 41, 0, &option1, 3);
    } else {
      form.AddText(3, 5, 8, "Option");
    }
    if (has_option2) {
      form.AddField("Option   ", 3, 6, kKindToggle, 1, 41, 41, 0, &option2, 4);
    } else {
      form.AddText(3, 6, 8, "Option");
    }
    // Field numbers start at 1, so 0 stands for "no Define button on this form".
    int define_field = 0;
    if (qualified) {
      form.AddText(3, 8, 3, "Downlink qualification");
      form.AddText(4, 9, 3, "\xC3");
      form.AddText(4, 10, 3, "\xC0");
      form.AddField("Systems ", 6, 9, kKindToggle, 1, 8, 8, 0, &all, 2, 0, RedrawAction(session));
      if (all == 0) {
        form.AddText(24, 9, 3, "\x10");
        define_field =
            form.AddField("Define", 26, 9, kKindButton, 1, 0, 0, 0, {}, 0, 0, PressAction(session));
      }
      form.AddField("Default ", 6, 10, kKindBoolean, 1, 3, 3, 0, &by_default);
    }
    form.set_current_field(current);
    // Cleared before each run, or an earlier redraw request would hide a press of Define.
    session.reason = kReasonNone;
    int result = form.Run();
    current = form.current_field();
    if (result == kFormHelp) {
      session.ShowHelp("EditModifier");
      continue;
    }
    if (result == kFormExitKey) {
      // A redraw also ends the form with this result, so the reason tells the two apart. Both
      // cases go round the loop and rebuild the form.
      if (session.reason != kReasonRedraw && define_field != 0 && current == define_field)
        RunSiteSelection(session, &sites);
      continue;
    }
    break;
  }
  sites.StoreDownlinks(&f.downlinks);
  // Replaces the two lowest bits and keeps the others: both options on gives 1 | 2 = 3. Options
  // not shown for the type keep their value.
  f.options = static_cast<uint8_t>((f.options & ~3) | option1 | (option2 << 1));
  f.qualification =
      static_cast<uint8_t>((all ? kQualifyAll : 0) | (by_default ? kQualifyDefault : 0) |
                           (sites.local ? kQualifyLocal : 0) | (sites.host ? kQualifyHost : 0));
  // Trimmed before the tests below, so a text of blanks counts as empty.
  f.trigger = Trim(f.trigger);
  f.argument = Trim(f.argument);
  f.function_type = type;
  // Bounce, Kill and Save keep their type without an argument; the types named here fall back to
  // Disable.
  const bool needs_argument = type == kFunctionReply || type == kFunctionRemap ||
                              type == kFunctionForward || type == kFunctionRun ||
                              type == kFunctionDelayRun;
  if (f.trigger.empty() || (needs_argument && f.argument.empty())) {
    f.function_type = kFunctionDisable;
  }
  return !f.trigger.empty();
}

}  // namespace zk
