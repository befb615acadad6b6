#pragma once
// DiskInfo: shows what the first record of a volume on the restore source
// says (writer version, set number, disk number, date and time of the backup,
// the file the volume begins with). It only reads.

#include <string>

#include "common/Window.h"
#include "kestor/archive/Record.h"
#include "kestor/data/Context.h"
#include "kestor/restore/InFile.h"

namespace kestor::restore {

class DiskInfo : public common::Window {
 public:
  static constexpr const char* kProcedure = "DiskInfo";

  // Controls: the frame round the fields, each field's label and value, and
  // the one button.
  static constexpr const char* kGroup = "GROUP1";
  static constexpr const char* kVersionLabel = "PROMPT1";
  static constexpr const char* kVersion = "INF:VERSION";  // of the program that wrote the volume
  static constexpr const char* kTimeLabel = "PROMPT2";
  static constexpr const char* kTime = "INF:CTIME";
  static constexpr const char* kDiskLabel = "PROMPT3";
  static constexpr const char* kDisk = "INF:DISKNO";
  static constexpr const char* kSetLabel = "PROMPT4";
  static constexpr const char* kSet = "INF:SYSID";        // the set number
  static constexpr const char* kFirstFileLabel = "PROMPT5";
  static constexpr const char* kFirstFile = "INF:FNAME";  // the file the volume begins with
  static constexpr const char* kDateLabel = "PROMPT6";
  static constexpr const char* kDate = "INF:CDATE";
  static constexpr const char* kOk = common::kOkButton;  // Continue

  explicit DiskInfo(data::Context& ctx);

  // Finds the first volume the source's listing offers (mask from CFG:DRIVE
  // and GLO:PATH), reads its first 500 bytes over a cleared record and shows
  // them; or shows "No Backup File Found!" and closes.
  void opened() override;
  // kOk (Continue) closes the window.
  void accepted(const std::string& control) override;
  void closeRequested() override;

  // The record shown, and the name of the volume it came from.
  const archive::FHEAD& head() const { return head_; }
  const std::string& volume() const { return volume_; }

 private:
  void show();
  data::Context& ctx_;
  InFile in_;
  archive::FHEAD head_;
  std::string volume_;
};

// Runs DiskInfo modally.
void diskInfo(data::Context& ctx);

}  // namespace kestor::restore
