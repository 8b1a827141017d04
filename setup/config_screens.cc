/*
 * Builds four full-screen forms that edit the session's GatewayConfig in place. Each screen sets
 * up a window, binds fields to members of the record and passes the form to RunSimpleForm, which
 * keeps it running until Esc and shows help in between. A value that the form cannot edit
 * directly, such as the inverted Jam flag, goes through a local variable and is written back once
 * the form has closed.
 */
#include "setup/config_screens.h"

#include "common/files.h"
#include "common/text.h"

namespace zk {

namespace {

constexpr size_t kConfigPathCapacity = 60;  // string[60] in CONFIG.ZK
constexpr size_t kCommandCapacity = 80;     // string[80]

// Runs a simple screen: the form until Esc, with F1 showing `topic`.
void RunSimpleForm(SetupSession& session, FormWindow& form, std::string_view topic) {
  for (;;) {
    int result = form.Run();
    if (result == kFormHelp) {
      session.ShowHelp(topic);
      continue;
    }
    if (result == kFormEscape) break;
  }
  form.Close();
}

}  // namespace

// The action keeps a reference to session, which must outlive each form that uses it. It finds out
// whether the directory exists by trying to change into it, and works on a copy of the path, so
// the stored text keeps its trailing slash.
FieldAction PathCheck(SetupSession& session) {
  return [&session](FormField& f) {
    std::string path = *std::get<std::string*>(f.data);
    if (Trim(path).empty()) return true;
    std::string old = CurrentDir();
    // A lone "/" must stay, or the root would become an empty path; "/gw/spool/" becomes
    // "/gw/spool".
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    if (!ChangeDir(path)) {
      char answer = AskQuestion(session.screen, "Path does not exist, do you wish to create it?",
                                "YN\x1B", 0);
      if (answer == 'Y' && !MakePath(path)) ShowMessage(session.screen, "Could not create path!");
    }
    // A successful probe has moved the process into that directory; going back keeps relative
    // paths elsewhere valid.
    ChangeDir(old);
    return true;
  };
}

void PathSetup(SetupSession& session) {
  GatewayConfig& c = *session.config;
  FormWindow form(session.screen);
  PrepareForm(form, " Path configuration ", true, false);
  PlaceForm(form, 8, 6, 73, 22);
  form.RegisterToggle(1, "None|FrontDoor|Intermail");
  // In each call x plus pad is 21, as 3 + 18 or 6 + 15, so the edit areas of indented and plain
  // rows line up.
  auto dir = [&](std::string_view label, int x, int y, int pad, std::string* data) {
    AddPathField(form, session, PadText(label, pad), x, y, kConfigPathCapacity, 41, kFieldDirectory,
                 data, PathCheck(session));
  };
  AddPathField(form, session, PadText("Log file", 18), 3, 2, kConfigPathCapacity, 41,
               kFieldFileName, &c.log_file_name);
  dir("Spool directory", 3, 3, 18, &c.spool_dir);
  dir("Netmail directory", 3, 4, 18, &c.netmail_dir);
  dir("Work directory", 3, 5, 18, &c.work_dir);
  dir("Arcmail inbound", 3, 6, 18, &c.arcmail_inbound);
  dir("Arcmail outbound", 3, 7, 18, &c.arcmail_outbound);
  form.AddField(PadText("Mailer type", 18), 3, 9, kKindToggle, 1, 20, 20, kFieldAny, &c.mailer_type,
                1);
  dir("Semaphore path", 6, 10, 15, &c.semaphore_path);
  dir("Attach directory", 3, 12, 18, &c.attach_dir);
  dir("Sent attaches", 3, 13, 18, &c.sent_attach_dir);
  form.AddField(PadText("Save attaches", 15), 6, 14, kKindBoolean, 1, 3, 3, 0, &c.save_attaches);
  form.AddText(4, 10, 3, "\xC0");
  form.AddText(4, 14, 3, "\xC0");
  RunSimpleForm(session, form, "PathSetup");
}

void Archivers(SetupSession& session) {
  GatewayConfig& c = *session.config;
  FormWindow form(session.screen);
  PrepareForm(form, " Archivers ", true, false);
  PlaceForm(form, 3, 6, 78, 23);
  form.AddText(3, 2, 11, "Compression");
  form.AddText(32, 2, 11, "Decompression");
  form.AddText(61, 2, 11, "Swap");
  form.AddText(68, 2, 11, "Show");
  for (const ArchiverDefault& d : kDefaultArchivers) {
    ArchiverEntry& a = c.archiver(d.code);
    // Code 2 goes to row 4, under the headings on row 2. Rows 14 and 15 hold the compress fields
    // below, so a code above 11 would collide with them.
    const int row = d.code + 2;
    AddPathField(form, session, d.label, 3, row, kCommandCapacity, 22, kFieldFileName,
                 &a.pack_command);
    AddPathField(form, session, d.label, 32, row, kCommandCapacity, 22, kFieldFileName,
                 &a.unpack_command);
    form.AddField("\x04", 61, row, kKindBoolean, 1, 3, 3, 0, &a.swap_out);
    form.AddField("\x04", 68, row, kKindBoolean, 1, 3, 3, 0, &a.show_output);
  }
  form.AddField("Using modified UUCP compress programs  ", 3, 14, kKindBoolean, 1, 3, 3, 0,
                &c.modified_compress);
  form.AddField("Using modified UUCP decompress programs", 3, 15, kKindBoolean, 1, 3, 3, 0,
                &c.modified_decompress);
  RunSimpleForm(session, form, "Archivers");
}

void Preferences(SetupSession& session) {
  GatewayConfig& c = *session.config;
  // The record stores the opposite sense, so the form edits this local flag. A stored 5 reads as
  // false and, left alone, stays 5; turned on, it becomes 0.
  bool keep_jam = c.delete_sent_jam_mail == 0;
  FormWindow form(session.screen);
  PrepareForm(form, " Other preferences ", true, false);
  PlaceForm(form, 8, 11, 73, 18);
  form.RegisterToggle(1, "Low|Standard|Detailed|Debugging");
  form.AddField(PadText("Listserv robot name", 29), 3, 2, kKindString, 1, 16, 16, kFieldLower,
                &c.listserv_name);
  form.AddField(PadText("Keep sent netmail messages", 29), 3, 3, kKindBoolean, 1, 3, 3, 0,
                &c.keep_sent_netmail);
  form.AddField(PadText("Keep sent Jam email messages", 29), 3, 4, kKindBoolean, 1, 3, 3, 0,
                &keep_jam);
  form.AddField(PadText("Logging level", 29), 3, 5, kKindToggle, 1, 12, 12, kFieldAny, &c.log_level,
                1);
  RunSimpleForm(session, form, "Preferences");
  // A stored value other than 0 or 1 stays as it was unless the flag flipped.
  if (keep_jam != (c.delete_sent_jam_mail == 0)) c.delete_sent_jam_mail = keep_jam ? 0 : 1;
}

void Headers(SetupSession& session) {
  GatewayConfig& c = *session.config;
  static const std::string kUnknown = "\"Unknown headers\"";
  std::string unknown = kUnknown;
  FormWindow form(session.screen);
  PrepareForm(form, " Headers ", true, false);
  PlaceForm(form, 2, 6, 79, 23);
  // The column divider in the frame's 39th column.
  const int divider = 2 + 38;
  session.screen.PutCell(divider, 6, 194, kFrameColor);
  for (int y = 7; y <= 22; ++y) session.screen.PutCell(divider, y, 179, kFrameColor);
  session.screen.PutCell(divider, 23, 193, kFrameColor);
  form.RegisterToggle(1, "Kill|Hide|Text");
  auto proper = [](FormField& f) {
    std::string* s = std::get<std::string*>(f.data);
    *s = ProperCase(*s);
    return true;
  };
  for (int rule = 1; rule <= 28; ++rule) {
    // Slots 1 to 14 fill the left column and 15 to 28 the right, both from row 2 to 15: slot 14
    // gets row 15, slot 15 row 2.
    const int j = rule <= 14 ? 1 : 2;
    const int row = rule <= 14 ? rule + 1 : rule - 13;
    const std::string label = PadText(std::to_string(rule), -2);
    // The last slot is no rule of its own but holds the action for unknown headers, so
    // header_rules is read only at 0 to 26.
    if (rule == 28) {
      form.AddField(label, 38 * j - 35, row, kKindButton, 1, 23, 23, kFieldAny, &unknown);
      form.AddField("\x04", 39 * j - 9, row, kKindToggle, 1, 4, 4, kFieldAny,
                    &c.unknown_header_action, 1);
      break;
    }
    HeaderRule& r = c.header_rules[rule - 1];
    form.AddField(label, 38 * j - 35, row, kKindString, 1, 40, 22 + j, kFieldCapitalized, &r.name,
                  0, 0, proper);
    form.AddField("\x04", 39 * j - 9, row, kKindToggle, 1, 4, 4, kFieldAny, &r.action, 1);
  }
  // Fields count in the order they were added, two per slot, so slot n has 2n - 1 and 2n. The
  // pairs tie slot 14 (27, 28) to slot 15 (29, 30), and slot 28 (55, 56) to slot 1. Adding a field
  // above shifts these numbers.
  form.SetNavigation("27-29 55-1 28-30 56-2");
  RunSimpleForm(session, form, "Headers");
}

}  // namespace zk
