/*
 * Edits the news settings through a form that is built anew on each pass, so a changed group count
 * shows at once. A flag with reversed meaning and a compression code are edited as local values
 * and go back to the configuration only when changed; the other settings are edited in place. A
 * button ends the run of the form, its window opens, and the loop goes round with the cursor on
 * the same field.
 */
#include "setup/news_config_screen.h"

#include "common/text.h"
#include "setup/newsgroup_editor.h"

namespace zk {

void NewsConfiguration(SetupSession& session) {
  GatewayConfig& c = *session.config;
  const uint8_t stored_compression = c.host_news_compression;
  uint8_t compression = c.host_news_compression == kCompressGzip       ? 1
                        : c.host_news_compression == kCompressCompress ? 2
                                                                       : 0;
  bool direct = c.no_direct_news == 0;
  int current = 1;
  for (;;) {
    std::string groups_text = std::to_string(session.news->groups.size()) + " groups defined";
    FormWindow form(session.screen);
    PrepareForm(form, " News configuration ", true, true);
    PlaceForm(form, 16, 9, 64, 19);
    form.RegisterToggle(3, "None|GZIP|COMPRESS");
    auto label = [](std::string_view text) { return PadText(text, 23); };
    form.AddField(label("Direct news processing"), 3, 2, kKindBoolean, 1, 3, 3, 0, &direct, 0, 0,
                  RedrawAction(session));
    form.AddField(label("Host news compression"), 3, 3, kKindToggle, 1, 20, 20, kFieldAny,
                  &compression, 3);
    form.AddField(label("Minimum compress size"), 3, 4, kKindLongint, 1, 4, 4, kFieldDigits,
                  &c.min_compress_kb, 0, 10000);
    form.AddField(label("Newsfix robot name"), 3, 5, kKindString, 1, 16, 16, kFieldLower,
                  &c.newsfix_name);
    const int names_field = form.AddField(label("Group descriptions"), 3, 7, kKindButton, 1, 0, 0,
                                          kFieldAny, {}, 0, 0, OpenAction(session));
    const int edit_field = form.AddField(label("Edit Newsgroups"), 3, 8, kKindButton, 1, 40, 40,
                                         kFieldAny, &groups_text, 0, 0, PressAction(session));
    form.AddText(27, 7, 7, "Edit");
    form.set_current_field(current);
    // Cleared so that a reason left by an earlier pass can't pass for a redraw below and keep a
    // button from opening its window.
    session.reason = kReasonNone;
    int result = form.Run();
    current = form.current_field();
    // A value other than 0 or 1 stays unless the flag was flipped.
    if (direct != (c.no_direct_news == 0)) c.no_direct_news = direct ? 0 : 1;
    if (result == kFormHelp) {
      session.ShowHelp("NewsConfiguration");
      continue;
    }
    if (result == kFormExitKey) {
      if (session.reason != kReasonRedraw && current == names_field) GroupNamesPopup(session);
      if (session.reason != kReasonRedraw && current == edit_field) EditNewsgroups(session);
      continue;
    }
    break;
  }
  // Works out again what the toggle showed at the start: a code that is neither GZIP nor COMPRESS
  // showed as None (0) and stays as stored if the toggle ends on 0. A changed toggle stores its
  // index plus 8, so 2 becomes 10, or 0 for None.
  uint8_t shown = stored_compression == kCompressGzip       ? 1
                  : stored_compression == kCompressCompress ? 2
                                                            : 0;
  // An untouched toggle keeps whatever was stored.
  if (compression != shown) c.host_news_compression = compression ? compression + 8 : 0;
}

// The fields point straight into the configuration and the result of Run isn't looked at, so this
// function takes nothing back on Esc.
void GroupNamesPopup(SetupSession& session) {
  GatewayConfig& c = *session.config;
  FormWindow form(session.screen);
  PrepareForm(form, " Group names ", false, false);
  PlaceForm(form, 14, 6, 67, 22);
  for (int i = 1; i <= 13; ++i) {
    form.AddField(std::string(1, static_cast<char>('A' + i - 1)) + ")", 3, i + 1, kKindString, 1,
                  20, 20, kFieldAny, &c.group_name(i));
    // The second column runs 13 letters ahead: row 1 pairs A with N, row 13 pairs M with Z.
    form.AddField(std::string(1, static_cast<char>('A' + i + 12)) + ")", 28, i + 1, kKindString, 1,
                  20, 20, kFieldAny, &c.group_name(i + 13));
  }
  form.SetNavigation("25-2");
  form.Run();
  form.Close();
}

}  // namespace zk
