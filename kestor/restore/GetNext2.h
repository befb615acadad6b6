#pragma once
// The restore's volume change (GetNext2) and the help on set numbers
// (SyncHelp). GetNext2 only asks: the volume it is told of is opened and
// judged by the try it is given (the restore engine's, over the set
// reader's verdict).

#include <cstdint>
#include <string>

#include "common/Window.h"
#include "kestor/data/Context.h"
#include "kestor/restore/InFile.h"
#include "kestor/restore/NextVolume.h"

namespace kestor::restore {

// What GetNext2 found as the second record of the new volume.

class GetNext2 : public common::Window {
 public:
  static constexpr const char* kProcedure = "GetNext2";

  // Controls.
  static constexpr const char* kDummy = "DUMMY";         // a one-character field with no meaning
  static constexpr const char* kDiskFull = "STRING2";    // "DISK FULL OR NO DISK INSERTED"
  static constexpr const char* kInsertDisk = "STRING1";  // "Please insert disk N"
  static constexpr const char* kDiskInfo = "BUTTON4";
  static constexpr const char* kOk = common::kOkButton;  // Continue
  static constexpr const char* kCancel = common::kCancelButton;

  // Asks for volume `disk`; each Continue is a try at it (`tryIt`).
  GetNext2(data::Context& ctx, int32_t disk, VolumeTrial tryIt);
  // The same over the source's volume `disk` on its own (tryNextVolume): the
  // set numbered `expectedSet`, whose volume 1 is numbered `firstVolumeSet`
  // (-1: not known), and the file in progress `lastHeaderName`; a volume
  // taken is left open in `in` with its second record in the buffer.
  GetNext2(data::Context& ctx, InFile& in, int32_t disk, int32_t expectedSet, int32_t firstVolumeSet = -1,
           std::string lastHeaderName = {});

  // Beeps and puts the normal cursor back.
  void opened() override;
  // kOk: tries the volume; a refused one is said ("Incorrect disk") and the
  // window stays open; once one is taken the window closes with what its
  // second record is. kDiskInfo: DiskInfo.
  // kCancel: "CAUTION!", Yes abandons.
  void accepted(const std::string& control) override;
  // Esc and the close box: as kCancel ("CAUTION!").
  void closeRequested() override;

  int32_t result() const { return result_; }

 private:
  void tryVolume();
  void incorrectDisk(int code);
  void cancel();

  data::Context& ctx_;
  int32_t disk_;
  VolumeTrial tryIt_;
  int32_t result_ = kAbandoned;
};

// Runs GetNext2 modally and returns its result (0 to 3).
int32_t getNext2(data::Context& ctx, int32_t disk, VolumeTrial tryIt);
int32_t getNext2(data::Context& ctx, InFile& in, int32_t disk, int32_t expectedSet, int32_t firstVolumeSet = -1,
                 const std::string& lastHeaderName = {});

class SyncHelp : public common::Window {
 public:
  static constexpr const char* kProcedure = "SyncHelp";
  static const char* const kText1;
  static const char* const kText2;

  // Controls.
  static constexpr const char* kSetNumberNote = "PROMPT1";  // kText1
  static constexpr const char* kResyncNote = "PROMPT2";     // kText2
  static constexpr const char* kOk = common::kOkButton;     // closes

  SyncHelp();
  void accepted(const std::string& control) override;
};

void syncHelp(data::Context& ctx);

}  // namespace kestor::restore
