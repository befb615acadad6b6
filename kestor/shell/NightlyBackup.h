#pragma once
// "Nightly Backup" (Setup menu): whether the data directory is backed up every
// night, at what time, to which drive and directory, how many sets are kept
// and whether each is read back. OK writes the choices to the data
// directory's kestor.ini (section "setup": "nightly", "nightly_time",
// "target", "keep", "verify": the nightly run reads all of them from there)
// and the user service manager's drop-ins beside the packaged units: the
// timer's time (kestor-backup.timer.d/kestor.conf, OnCalendar) and the data
// directory and drive mapping of the backup and the daily age check
// (kestor-backup.service.d/, kestor-check-age.service.d/). Then it has the
// manager reload them and enables (or disables) both timers.
//
// Where no user service manager runs (a container, a server with nobody
// logged in), the window says so and shows the two commands that turn the
// timers on once one does; the files are written all or none. The window
// also shows when the last complete set was made and when the next run is due.

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/Status.h"
#include "common/Window.h"
#include "kestor/data/Context.h"

namespace kestor::shell {

// Where the window writes the drop-ins and how it reaches the service
// manager.
struct NightlyPlaces {
  std::string unitDirectory;             // the user's own units: $XDG_CONFIG_HOME/systemd/user
  std::vector<std::string> systemctl;    // the program and its first arguments: systemctl --user
  std::function<std::time_t()> clock;    // now (for the next run); the system's clock when empty
};

// The places of this user: $XDG_CONFIG_HOME (else ~/.config) /systemd/user and
// "systemctl --user".
NightlyPlaces defaultNightlyPlaces();

class NightlyBackup : public common::Window {
 public:
  static constexpr const char* kProcedure = "NightlyBackup";
  static constexpr const char* kTitle = "Nightly Backup";

  // Controls.
  static constexpr const char* kEnabled = "NIGHTLY";                 // check box: back up every night
  static constexpr const char* kTimeLabel = "NIGHTLYTIME:PROMPT";
  static constexpr const char* kTime = "NIGHTLYTIME";                // "22:30"
  static constexpr const char* kDriveLabel = "NIGHTLYDRIVE:PROMPT";
  static constexpr const char* kDrive = "NIGHTLYDRIVE";              // one letter
  static constexpr const char* kPathLabel = "NIGHTLYPATH:PROMPT";
  static constexpr const char* kPath = "NIGHTLYPATH";                // "\NIGHTLY\"
  static constexpr const char* kKeepLabel = "NIGHTLYKEEP:PROMPT";
  static constexpr const char* kKeep = "NIGHTLYKEEP";                // 0 to 999
  static constexpr const char* kReadBack = "NIGHTLYVERIFY";          // check box
  static constexpr const char* kLastSet = "LASTSET";                 // the last complete set
  static constexpr const char* kNextRun = "NEXTRUN";                 // when the next run is due
  static constexpr const char* kNote = "NOTE";                       // what went wrong, what to run
  static constexpr const char* kOk = common::kOkButton;
  static constexpr const char* kCancel = common::kCancelButton;

  // The names of the packaged units the window sets up.
  static constexpr const char* kBackupTimer = "kestor-backup.timer";
  static constexpr const char* kBackupService = "kestor-backup.service";
  static constexpr const char* kCheckTimer = "kestor-check-age.timer";
  static constexpr const char* kCheckService = "kestor-check-age.service";
  static constexpr const char* kDropInName = "kestor.conf";

  NightlyBackup(data::Context& ctx, NightlyPlaces places = defaultNightlyPlaces());

  // The controls show kestor.ini's choices (off, 23:30, E:, \NIGHTLY\, 0, off
  // where missing), the last set and the next run; the note says whether a
  // user service manager answers.
  void opened() override;
  // A check box or an entry: the next run follows.
  void changed(const std::string& control) override;
  // kOk: checks the entries (a wrong one is named in the note and gets the
  // focus; nothing is written), writes the files, then turns the timers on or
  // off; the window closes when all of that worked. kCancel closes.
  void accepted(const std::string& control) override;

  // "22:30" or "7:05" as hour and minute; nothing for anything else.
  static std::optional<std::pair<int, int>> parseTime(const std::string& text);
  // The next moment at `hour`:`minute` after `now` (local time).
  static std::time_t nextRun(int hour, int minute, std::time_t now);
  // A value for Environment= in a unit file: NAME=value in double quotes,
  // with \ and " escaped and % doubled.
  static std::string environmentAssignment(const std::string& name, const std::string& value);

 private:
  struct Choice {
    bool on = false;
    int hour = 23, minute = 30;
    char drive = 'E';
    std::string path;  // "\NIGHTLY\"
    int keep = 0;
    bool readBack = false;
  };
  std::optional<Choice> readControls();
  void showLastSet();
  void showNextRun();
  bool managerRuns();
  // Writes kestor.ini and the drop-ins, all or none.
  common::Status save(const Choice& c);
  std::string commandsText(bool on) const;

  data::Context& ctx_;
  NightlyPlaces places_;
};

}  // namespace kestor::shell
