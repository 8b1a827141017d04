/*
 * Takes the program through one session: enter the directory, load the tables, back up the
 * newsgroup files, then alternate between the main menu and the save step until the latter is
 * done. A change is found by comparing checksums from loading with fresh ones, together with the
 * news_changed flag, so LoadSession has to come before either save function. The backups serve the
 * answer N and an interruption, both of which put the newsgroup files back.
 */
#include "setup/setup_program.h"

#include "common/dates.h"
#include "common/fatal.h"
#include "common/files.h"
#include "setup/interrupt_backend.h"
#include "setup/main_menu.h"

namespace zk {

namespace {

// Deletes the backups on every way out of RunSetup, an interruption
// included, so that the next start makes fresh ones.
class BackupGuard {
 public:
  ~BackupGuard() {
    DeleteFile(kNewsBackupName);
    DeleteFile(kNewsListBackupName);
  }
};

// Changes back to the start directory on every way out.
class DirGuard {
 public:
  explicit DirGuard(std::string dir) : dir_(std::move(dir)) {}
  ~DirGuard() { ChangeDir(dir_); }

 private:
  std::string dir_;
};

}  // namespace

void LoadSession(SetupSession& session, const std::string& dir, int32_t now) {
  LoadConfig(session.config.get(), /*must_exist=*/false);
  LoadDownlinks(session.downlinks.get());
  if (LoadNewsTable(session.news.get()) == NewsTableStatus::kCorrupted) {
    // A damaged table is not edited: the editors would write back a table
    // without groups over it.
    FatalError("NEWS.ZK is corrupted; zksetup leaves it as it is");
  }
  LoadFunctions(session.functions.get());
  ApplyConfigDefaults(session.config.get(), dir, now);
  // This is the checksum from loading, not one taken after the defaults were applied. Defaults
  // that alter the configuration therefore count as a change and lead to the save question.
  session.config_crc = session.config->loaded_crc;
  session.downlinks_crc = session.downlinks->loaded_crc;
  session.functions_crc = session.functions->loaded_crc;
  session.news_checksums_crc = NewsChecksumsCrc(*session.news);
  session.news_links_crc = NewsLinksCrc(*session.news);
  session.news_changed = false;
}

void SaveChangedFiles(SetupSession& session, bool all) {
  GatewayConfig& c = *session.config;
  // The comparison comes before the upper-casing, so lower-case rule names alone do not cause a
  // write.
  if (all || ConfigCrc(c) != session.config_crc) {
    UpperCaseHeaderRules(&c);
    if (!SaveConfig(c)) FatalError("Cannot write CONFIG.ZK");
  }
  if (all || DownlinksCrc(*session.downlinks) != session.downlinks_crc)
    SaveDownlinks(*session.downlinks);
  if (all || FunctionsCrc(*session.functions) != session.functions_crc)
    SaveFunctions(*session.functions);
  if (all || session.news_changed ||
      NewsChecksumsCrc(*session.news) != session.news_checksums_crc ||
      NewsLinksCrc(*session.news) != session.news_links_crc) {
    if (!SaveNewsTable(*session.news)) {
      ShowMessage(session.screen, "Error saving NEWS.ZK, restore from backup!");
    }
  }
}

void RestoreNewsBackups() {
  // Deleting first means that a file without a backup, because it was absent at start-up, ends up
  // absent again.
  DeleteFile(kNewsTableFileName);
  DeleteFile(kNewsListFileName);
  if (FileExists(kNewsBackupName)) CopyFile(kNewsBackupName, kNewsTableFileName);
  if (FileExists(kNewsListBackupName)) CopyFile(kNewsListBackupName, kNewsListFileName);
}

SaveResult SaveOnExit(SetupSession& session) {
  // These tests mirror those in SaveChangedFiles. A table added there but not here would lose its
  // changes without a question.
  if (ConfigCrc(*session.config) == session.config_crc &&
      DownlinksCrc(*session.downlinks) == session.downlinks_crc &&
      NewsChecksumsCrc(*session.news) == session.news_checksums_crc &&
      NewsLinksCrc(*session.news) == session.news_links_crc &&
      FunctionsCrc(*session.functions) == session.functions_crc && !session.news_changed) {
    return SaveResult::kDone;
  }
  char answer = AskQuestion(session.screen, "Save configuration changes? ", "YN\x1B", 0);
  if (answer == 'Y') {
    SaveChangedFiles(session);
    return SaveResult::kDone;
  }
  if (answer == 'N') {
    RestoreNewsBackups();
    return SaveResult::kDone;
  }
  return SaveResult::kStay;
}

int RunSetup(Screen& screen, const std::string& dir, const std::string& help_path) {
  DirGuard back_to(CurrentDir());
  if (!ChangeDir(dir)) FatalError("Cannot change to the directory " + dir);
  SetupSession session(screen);
  session.dir = AddBackslash(dir);
  session.help_path = help_path;
  if (!FileExists(ResolveName(std::string(kConfigFileName)))) {
    DrawTitleScreen(screen);
    char answer = AskQuestion(screen, "Configuration file not found, create a new one? ", "YN", 0);
    if (answer != 'Y') {
      screen.SetWindow(1, 1, 80, 25);
      screen.SetColor(7);
      screen.ClearWindow();
      return kExitOk;
    }
  }
  LoadSession(session, session.dir, NowSeconds());
  // Created once loading has succeeded and before the copies are made. Locals are destroyed in
  // reverse order, so the backups are deleted before back_to leaves their directory.
  BackupGuard backups;
  // A leftover backup must go even when its newsgroup file is missing, or a restore would bring
  // back a file that this session never had.
  DeleteFile(kNewsBackupName);
  DeleteFile(kNewsListBackupName);
  if (FileExists(kNewsTableFileName)) CopyFile(kNewsTableFileName, kNewsBackupName);
  if (FileExists(kNewsListFileName)) CopyFile(kNewsListFileName, kNewsListBackupName);
  // Kept outside the loop so that its value survives a return to the menu.
  int menu_line = 1;
  try {
    do {
      MainMenu(session, &menu_line);
    } while (SaveOnExit(session) == SaveResult::kStay);
  } catch (const SetupInterrupted&) {
    // Nothing is saved: the newsgroup files go back to their start-up state.
    RestoreNewsBackups();
    // The guard deletes the backups only as this exception leaves the function, so they still
    // existed for the restore above.
    throw;
  }
  screen.SetWindow(1, 1, 80, 25);
  screen.SetColor(7);
  screen.ClearWindow();
  screen.NormalCursor();
  return kExitOk;
}

}  // namespace zk
