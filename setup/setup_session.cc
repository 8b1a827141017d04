/*
 * Holds what the setup screens have in common: a session object that owns freshly made tables,
 * plus helpers that style forms, end a form run and show messages. An action ends a run by pushing
 * F2, so it works together with PrepareForm, which makes F2 the exit key on request; the screen
 * then reads the reason left in the session. The newsgroup checksums are kept as three separate
 * values, so that a change in one part can be told from a change in another.
 */
#include "setup/setup_session.h"

#include "common/crc32.h"
#include "setup/help_viewer.h"

namespace zk {

SetupSession::SetupSession(Screen& s)
    : screen(s),
      config(std::make_unique<GatewayConfig>()),
      downlinks(std::make_unique<DownlinkTable>()),
      functions(std::make_unique<FunctionTable>()),
      news(std::make_unique<NewsGroupTable>()) {}

void SetupSession::ShowHelp(std::string_view topic) { zk::ShowHelp(screen, topic, help_path); }

// Slot 0 takes the UUCP name and domain i goes to slot 1 + i, so domains[4] lands in slot 5.
// StoreIdentity relies on the same layout.
void SetupSession::LoadIdentity(const LinkIdentity& identity) {
  identity_buffer[0] = identity.uucp_name;
  for (int i = 0; i < LinkIdentity::kDomainCount; ++i) identity_buffer[1 + i] = identity.domains[i];
}

// Copies back every slot, edited or not, so LoadIdentity must have run for this identity first;
// otherwise strings of another one are written.
void SetupSession::StoreIdentity(LinkIdentity* identity) const {
  identity->uucp_name = identity_buffer[0];
  for (int i = 0; i < LinkIdentity::kDomainCount; ++i)
    identity->domains[i] = identity_buffer[1 + i];
}

uint32_t NewsChecksumsCrc(const NewsGroupTable& news) {
  uint32_t crc = kCrcStart;
  for (const NewsGroup& g : news.groups) {
    // Low byte first whatever the host's byte order: 0x12345678 is fed in as 78 56 34 12.
    uint8_t b[4] = {static_cast<uint8_t>(g.name_crc), static_cast<uint8_t>(g.name_crc >> 8),
                    static_cast<uint8_t>(g.name_crc >> 16), static_cast<uint8_t>(g.name_crc >> 24)};
    crc = Crc32(b, sizeof b, crc);
  }
  return crc;
}

uint32_t NewsLinksCrc(const NewsGroupTable& news) {
  uint32_t crc = kCrcStart;
  // Each result seeds the next call, so the order of the groups counts as well as their links.
  for (const NewsGroup& g : news.groups) crc = Crc32(g.links.data(), g.links.size(), crc);
  return crc;
}

uint32_t NewsRecordsCrc(const NewsGroupTable& news) {
  uint32_t crc = kCrcStart;
  for (const NewsGroup& g : news.groups) {
    auto image = g.record.Encode();
    crc = Crc32(image.data(), image.size(), crc);
  }
  // The directory table belongs to the records it is named by.
  for (const NewsDirectory& d : news.directories) {
    auto image = d.Encode();
    crc = Crc32(image.data(), image.size(), crc);
  }
  return crc;
}

void PrepareForm(FormWindow& form, std::string_view title, bool help, bool exit_key) {
  form.SetTitle(title, 11);
  form.SetColors(3, 14, 7, 3);
  form.SetSeparator(" ");
  form.EnableHelp(help);
  if (exit_key) form.SetExitKey(kScanF2);
}

void PlaceForm(FormWindow& form, int x1, int y1, int x2, int y2) {
  form.Place(x1, y1, x2, y2, kFrameColor, kFrameStyle);
}

// The lambda keeps a reference, so the session must outlive the form.
FieldAction RedrawAction(SetupSession& session) {
  return [&session](FormField&) {
    session.reason = kReasonRedraw;
    session.screen.PushKey(kKeyF2);
    return true;
  };
}

FieldAction OpenAction(SetupSession& session) {
  return [&session](FormField&) {
    session.reason = kReasonOpen;
    session.screen.PushKey(kKeyF2);
    return true;
  };
}

// Leaves session.reason as it was; a value from an earlier action stays until something resets it.
FieldAction PressAction(SetupSession& session) {
  return [&session](FormField&) {
    session.screen.PushKey(kKeyF2);
    return true;
  };
}

void ShowMessage(Screen& screen, std::string_view text, int seconds) {
  ScreenState saved = screen.SaveState();
  screen.MessageBox1(text, true);
  // Without a time limit exactly one key is taken, so that keys typed
  // ahead stay for what comes next.
  if (seconds > 0) {
    screen.WaitKeyOrTime(seconds);
  } else {
    screen.ReadKeyCode();
  }
  screen.RestoreState(saved);
}

char AskQuestion(Screen& screen, std::string_view text, std::string_view allowed,
                 char default_answer) {
  ScreenState saved = screen.SaveState();
  screen.MessageBox1(text, false);
  char answer = screen.AskChoice(allowed, default_answer);
  screen.RestoreState(saved);
  return answer;
}

bool CheckFits(Screen& screen, const std::string& value, size_t capacity) {
  if (value.size() <= capacity) return true;
  ShowMessage(screen, "Too long: at most " + std::to_string(capacity) +
                          " characters fit here, nothing was cut");
  return false;
}

int AddPathField(FormWindow& form, SetupSession& session, std::string_view label, int x, int y,
                 size_t capacity, int width, int input_class, std::string* data, FieldAction then) {
  Screen* screen = &session.screen;
  return form.AddField(
      label, x, y, kKindString, 1, 255, width, input_class, data, 0, 0,
      [screen, capacity, input_class, then](FormField& f) {
        std::string& value = *std::get<std::string*>(f.data);
        // The editor ends a directory with "/" when it can; a
        // directory that fits without it is the same directory.
        if (input_class == kFieldDirectory && value.size() == capacity + 1 && value.back() == '/') {
          // With capacity 8, "/gate/in/" has 9 characters and becomes "/gate/in", which fits.
          value.pop_back();
        }
        // Returning false here skips `then`, so it runs only on values that fit.
        if (!CheckFits(*screen, value, capacity)) return false;
        return then ? then(f) : true;
      });
}

}  // namespace zk
