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
  static constexpr const char* kOk = "OKBUTTON";  // Continue

  // Controls: "GROUP1" (the frame round the fields), labels "PROMPT1" ..
  // "PROMPT6", values "INF:VERSION", "INF:CTIME", "INF:DISKNO", "INF:SYSID",
  // "INF:FNAME", "INF:CDATE", button "OKBUTTON".
  explicit DiskInfo(data::Context& ctx);

  // Finds the first volume the source's listing offers (mask from CFG:DRIVE
  // and GLO:PATH), reads its first 500 bytes over a cleared record and shows
  // them; or shows "No Backup File Found!" and closes.
  void opened() override;
  // "OKBUTTON" (Continue) closes the window.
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
