#pragma once
// The volume change of a backup on drive A: or B:: the "Data Back Up" window
// asks for the next disk; OK clears the old volume files from it, checks that
// at least 5000 bytes are free, makes sure the target directory exists and
// creates the new volume.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/Window.h"
#include "kestor/archive/Volume.h"
#include "kestor/backup/BackupEngine.h"
#include "kestor/backup/NextDisk.h"
#include "kestor/data/Context.h"

namespace kestor::backup {


class GetNext : public common::Window {
 public:
  static constexpr const char* kProcedure = "GetNext";
  static constexpr const char* kTitle = "Data Back Up";
  // Below this many free bytes the disk is refused with "DISK FULL".
  static constexpr int32_t kMinimumFree = backup::kMinimumFree;

  // Controls.
  static constexpr const char* kDummy = "DUMMY";         // a one-character field with no meaning
  static constexpr const char* kDiskFull = "STRING2";    // "DISK FULL", shown when a disk is refused
  static constexpr const char* kInsertDisk = "STRING1";  // "Please insert disk N"
  static constexpr const char* kSweepNote = "PROMPT1";   // OK deletes the disk's .BKP files
  static constexpr const char* kOk = common::kOkButton;
  static constexpr const char* kCancel = common::kCancelButton;

  // Asks for the disk of volume `volumeNumber` and creates that volume, open
  // for writing, in `out`. Returns the free bytes of the new disk, or 0 when
  // the person cancelled or the directory or the volume could not be created
  // (`out` is then closed). Old *.BKP files of every disk on which OK was
  // pressed are gone, whatever the outcome, except on a disk that holds a
  // volume of `written` (this run's own): that disk is refused before
  // anything is swept - a beep, "This disk already holds disk N of the
  // backup being made. Please insert a new disk." - and the window stays.
  static int32_t run(data::Context& ctx, int volumeNumber, archive::VolumeWriter& out,
                     const std::vector<WrittenVolume>& written = {});

  GetNext(data::Context& ctx, int volumeNumber, archive::VolumeWriter& out,
          std::vector<WrittenVolume> written = {});

  void opened() override;
  void accepted(const std::string& control) override;
  void closeRequested() override;  // as Cancel

  int32_t result() const { return result_; }

 private:
  void ok();

  data::Context& ctx_;
  int volumeNumber_;
  archive::VolumeWriter& out_;
  std::vector<WrittenVolume> written_;
  int32_t result_ = 0;
};

}  // namespace kestor::backup
