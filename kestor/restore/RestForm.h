#pragma once
// RestForm: the restore options window "Restoring Data". The user chooses
// where the volumes are (drive A:, B: or another drive, and a directory),
// where the files go (the original location or another directory) and
// whether only selected files are restored. Start stores the choices, runs
// the picker when a selection was asked for, runs the engine and closes;
// Disk Info shows the header of a volume on the chosen source.

#include <functional>
#include <string>

#include "common/Window.h"
#include "kestor/data/Context.h"

namespace kestor::restore {

class RestForm : public common::Window {
 public:
  static constexpr const char* kProcedure = "RestForm";

  // What Start runs; by default the picker and the engine.
  struct Steps {
    std::function<int()> pick;      // PickRestoreFiles: 1 go on, 0 cancel
    std::function<void()> restore;  // RestProc
    std::function<void()> diskInfo; // DiskInfo
  };

  // Controls of tab "Restore FROM" ("TAB1"): option box "L:DRIVE" (radios
  // "L:DRIVE:RADIO1" .. "L:DRIVE:RADIO3"), "OTHERDRIVE", "STRING5",
  // "PICKPATH", "GLO:PATH", "STRING4", "GLO:SELECTIVERESTORE", "STRING3",
  // "PROMPT1", "STRING2", "TEMPSYSID". Tab "Restore TO" ("TAB2"): option box
  // "GLO:OVERRIDEOPTION" (radios "GLO:OVERRIDEOPTION:RADIO1", ":RADIO2"),
  // "STRING6", "GLO:OVERRIDEPATH", "PICKOVERRIDE", "STRING7", "PROMPT2",
  // "PROMPT3". Buttons "INFOBUTTON", "OKBUTTON", "CANCELBUTTON".
  explicit RestForm(data::Context& ctx);
  RestForm(data::Context& ctx, Steps steps);
  ~RestForm() override;

  void opened() override;
  void accepted(const std::string& control) override;
  void changed(const std::string& control) override;
  void selected(const std::string& control) override;
  void closeRequested() override;

  // Tooltips of the controls that have one (the view shows them).
  static const char* tooltip(const std::string& control);

  int drive() const { return drive_; }
  const std::string& otherDrive() const { return otherDrive_; }

 private:
  void applyRules();
  void showValues();
  void storeDrive();
  void start();
  void finish();

  data::Context& ctx_;
  Steps steps_;
  int drive_ = 1;           // L:DRIVE
  std::string otherDrive_;  // OTHERDRIVE
  bool openedCfg_ = false;  // CFG was opened here (and is closed here)
  bool finished_ = false;
};

// Runs RestForm modally.
void restForm(data::Context& ctx);

}  // namespace kestor::restore
