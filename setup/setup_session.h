// What every screen of zksetup shares: the screen, the tables of the data
// files as loaded (all screens edit these copies; only the save step writes
// them, apart from the newsgroup and mailing-list editors, which write their
// own files), the checksums taken at start-up, and the few working values
// that pass between screens.
#ifndef ZK_SETUP_SETUP_SESSION_H_
#define ZK_SETUP_SETUP_SESSION_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/config.h"
#include "common/downlinks.h"
#include "common/functions.h"
#include "common/newsgroups.h"
#include "common/screen.h"
#include "setup/form_window.h"

namespace zk {

inline constexpr std::string_view kNewsBackupName = "NEWS.$$$";
inline constexpr std::string_view kNewsListBackupName = "NEWSLIST.$$$";

// Reasons a form run ended with the exit key (SetupSession::reason).
inline constexpr uint8_t kReasonNone = 0;
inline constexpr uint8_t kReasonRedraw = 1;  // rebuild the form
inline constexpr uint8_t kReasonOpen = 2;    // open what the current field names

struct SetupSession {
  explicit SetupSession(Screen& s);

  Screen& screen;
  std::string help_path;
  // The gateway directory, where the data files are (the current directory
  // while the program runs), ending in '/'.
  std::string dir;

  std::unique_ptr<GatewayConfig> config;
  std::unique_ptr<DownlinkTable> downlinks;
  std::unique_ptr<FunctionTable> functions;
  std::unique_ptr<NewsGroupTable> news;

  // Checksums at start-up, for the save step.
  uint32_t config_crc = 0;
  uint32_t downlinks_crc = 0;
  uint32_t functions_crc = 0;
  uint32_t news_checksums_crc = 0;
  uint32_t news_links_crc = 0;
  // Set when an editor changed the news tables.
  bool news_changed = false;

  uint8_t reason = kReasonNone;
  // The UUCP name and the five domains of the identity being edited.
  std::array<std::string, 1 + LinkIdentity::kDomainCount> identity_buffer;
  int domains_x = 30, domains_y = 11;
  // The directory of the last newsgroup path entered in this run.
  std::string last_group_path;

  void ShowHelp(std::string_view topic);
  void LoadIdentity(const LinkIdentity& identity);
  void StoreIdentity(LinkIdentity* identity) const;
};

// Checksums of the newsgroup table's parts.
uint32_t NewsChecksumsCrc(const NewsGroupTable& news);
uint32_t NewsLinksCrc(const NewsGroupTable& news);
uint32_t NewsRecordsCrc(const NewsGroupTable& news);

// The conventions of every form: frame colour 15, style 2, title colour 11,
// separator " ", colours 3/14/7/3; help and the F2 exit key when asked.
void PrepareForm(FormWindow& form, std::string_view title, bool help, bool exit_key);
inline constexpr uint8_t kFrameColor = 15;
inline constexpr int kFrameStyle = 2;
void PlaceForm(FormWindow& form, int x1, int y1, int x2, int y2);

// The actions that end a form run with F2 so that the screen can act: the
// redraw action (reason 1), the open action (reason 2) and the press action
// (no reason: the screen looks at its current field).
FieldAction RedrawAction(SetupSession& session);
FieldAction OpenAction(SetupSession& session);
FieldAction PressAction(SetupSession& session);

// A message box that stays until a key is pressed (or `seconds` passed),
// then the screen under it comes back.
void ShowMessage(Screen& screen, std::string_view text, int seconds = 0);
// A question in a message box; returns the upper-cased answer.
char AskQuestion(Screen& screen, std::string_view text, std::string_view allowed,
                 char default_answer);

// Fields that hold a path or a file name: typed text is not limited by the
// editor, but a value longer than `capacity` characters (what the record
// holds) is refused with a message and edited again, so that no path is
// ever cut to fit.  `then` runs on accepted values.
int AddPathField(FormWindow& form, SetupSession& session, std::string_view label, int x, int y,
                 size_t capacity, int width, int input_class, std::string* data,
                 FieldAction then = nullptr);
// The refusal itself: true when `value` fits, else the message.
bool CheckFits(Screen& screen, const std::string& value, size_t capacity);

}  // namespace zk

#endif  // ZK_SETUP_SETUP_SESSION_H_
