#pragma once
// The backup options window "Back Up Data": the drive (A:, B: or another
// letter), the disk size for A: and B:, an optional path and compression;
// Start stores the choices and runs the scan and the backup.

#include <string>

#include "common/Window.h"
#include "kestor/data/Context.h"

namespace kestor::backup {

class BackForm : public common::Window {
 public:
  static constexpr const char* kProcedure = "BackForm";
  static constexpr const char* kTitle = "Back Up Data";
  static constexpr const char* kPickTitle = "Select Directory to back up to";

  // Controls, in the order the window shows them.
  static constexpr const char* kDrive = "L:DRIVE";              // option box: 1 A, 2 B, 3 another drive
  static constexpr const char* kDriveA = "OPTION1:RADIO1";
  static constexpr const char* kDriveB = "CFG:DRIVE:RADIO2";
  static constexpr const char* kDriveOther = "L:DRIVE:RADIO3";
  static constexpr const char* kDiskSize = "GLO:DMRFLOPPYSIZE";  // option box: 1 1.4MB, 2 120MB
  static constexpr const char* kDiskSizeHd = "L:DRIVE:RADIO4";
  static constexpr const char* kDiskSizeLs120 = "L:DRIVE:RADIO5";
  static constexpr const char* kOtherDrive = "OTHERDRIVE";       // the other drive's letter
  static constexpr const char* kNetworkNote = "STRING3";
  static constexpr const char* kPickPath = "PICKPATH";           // the folder browser
  static constexpr const char* kPathLabel = "STRING1";
  static constexpr const char* kPath = "GLO:PATH";               // the optional path
  static constexpr const char* kPathExample = "STRING2";
  static constexpr const char* kCompress = "USECOMPRESS";        // check box
  static constexpr const char* kStart = "STARTBUTTON";
  static constexpr const char* kCancel = common::kCancelButton;

  // Opens the window and returns when it has closed: after Cancel or the
  // close box, or after Start has run the scan and the backup.
  static void run(data::Context& ctx);

  explicit BackForm(data::Context& ctx);

  // Choices from CFG DRIVE, compression on, GLO:DATADIR, the disk size from
  // "floppy"; "Drive B" disabled unless B: is a removable drive.
  void opened() override;
  // kPickPath opens the folder browser (on a press as on the focus); a press
  // of kStart starts the backup as its focus does.
  void accepted(const std::string& control) override;
  // kStart starts the backup as soon as it gets the focus; kPickPath opens
  // the folder browser.
  void selected(const std::string& control) override;
  void changed(const std::string& control) override;
  void closeRequested() override;

  // The path as Start stores it: a backslash appended and one put in front
  // when missing ("BACKUP" -> "\BACKUP\"), cut to 60; blank stays blank. Start
  // and the folder button refuse a path whose normalised form would not fit.
  static std::string normalisedPath(const std::string& path);
  // The text of the "Invalid Path!" box.
  static const char* invalidPathText();
  // The text of the "Invalid Path!" box for a path over 60 characters (also
  // for a /PATH switch that gives one).
  static const char* tooLongText();

 private:
  // Takes the entries' values into the variables they are bound to.
  void take();
  // Shows the variables in the entries and applies the show/hide rule of the
  // drive choice.
  void show();
  void pickPath();
  void start();
  void finish();

  data::Context& ctx_;
  int drive_ = 1;           // kDrive's choice: 1 A, 2 B, 3 other drive
  std::string otherDrive_;  // kOtherDrive's letter
  bool running_ = false;
  bool open_ = false;       // events before opened() find no state to take

};

}  // namespace kestor::backup
