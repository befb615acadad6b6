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

  // Controls. The two tabs of the sheet (their captions):
  static constexpr const char* kFromTab = "TAB1";
  static constexpr const char* kToTab = "TAB2";
  // Tab "Restore FROM":
  static constexpr const char* kDrive = "L:DRIVE";  // option box: 1 A, 2 B, 3 another drive
  static constexpr const char* kDriveA = "L:DRIVE:RADIO1";
  static constexpr const char* kDriveB = "L:DRIVE:RADIO2";
  static constexpr const char* kDriveOther = "L:DRIVE:RADIO3";
  static constexpr const char* kOtherDrive = "OTHERDRIVE";  // the other drive's letter
  static constexpr const char* kNetworkNote = "STRING5";
  static constexpr const char* kSourcePathLabel = "STRING3";
  static constexpr const char* kPickSourcePath = "PICKPATH";  // the folder browser for the source
  static constexpr const char* kSourcePath = "GLO:PATH";
  static constexpr const char* kSourcePathExample = "STRING4";
  static constexpr const char* kSelective = "GLO:SELECTIVERESTORE";  // check box
  static constexpr const char* kDiskNote = "PROMPT1";
  static constexpr const char* kLastSetLabel = "STRING2";
  static constexpr const char* kLastSet = "TEMPSYSID";  // the set number of the last backup
  // Tab "Restore TO":
  static constexpr const char* kDestination = "GLO:OVERRIDEOPTION";  // option box: 1 original, 2 other
  static constexpr const char* kOriginalLocationRadio = "GLO:OVERRIDEOPTION:RADIO1";
  static constexpr const char* kOtherLocationRadio = "GLO:OVERRIDEOPTION:RADIO2";
  static constexpr const char* kOtherLocationLabel = "STRING6";
  static constexpr const char* kOtherLocation = "GLO:OVERRIDEPATH";
  static constexpr const char* kPickOtherLocation = "PICKOVERRIDE";
  static constexpr const char* kOtherLocationExample = "STRING7";
  static constexpr const char* kOriginalLocationNote = "PROMPT2";
  static constexpr const char* kOtherLocationNote = "PROMPT3";
  // Below the sheet:
  static constexpr const char* kDiskInfo = "INFOBUTTON";
  static constexpr const char* kStart = common::kOkButton;
  static constexpr const char* kCancel = common::kCancelButton;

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
  int drive_ = 1;           // kDrive's choice
  std::string otherDrive_;  // kOtherDrive's letter
  bool openedCfg_ = false;  // CFG was opened here (and is closed here)
  bool finished_ = false;
};

// Runs RestForm modally.
void restForm(data::Context& ctx);

}  // namespace kestor::restore
