#pragma once
// The restore's change to its next volume, without a window: what the person
// is asked ("Please insert disk N"), the check of the volume offered, and the
// boxes of both. The "Restoring Data" window (GetNext2) and kestor-cli's
// restore host ask through their own faces and check through here.

#include <cstdint>
#include <functional>
#include <string>

#include "common/MessageBox.h"
#include "kestor/restore/InFile.h"
#include "kestor/restore/RestoreEngine.h"
#include "platform/FileSystem.h"

namespace kestor::restore {

// What the wait for the next volume shows.
constexpr const char* kNextVolumeTitle = "Restoring Data";
constexpr const char* kNoDiskText = "DISK FULL OR NO DISK INSERTED";
std::string insertDiskText(int32_t disk);  // "Please insert disk N"

// How the volume offered turned out.
struct VolumeOffered {
  enum class Outcome {
    Taken,      // open in the InFile, its second record in the buffer: `kind` says what it is
    WrongDisk,  // not the volume asked for: say incorrectDiskBox(code, disk) and wait on
    Refused,    // the person refused a volume of another set: wait on
  };
  Outcome outcome = Outcome::WrongDisk;
  int code = 0;               // WrongDisk: the error code the box shows
  int32_t kind = kAbandoned;  // Taken: kHeader, kEnd or kData
};

// Opens the volume `name` in `in` for volume `disk` of the set numbered
// `expectedSet` and judges its first two records. A volume after the first
// starts with a continuation record for `disk` that goes on with the file of
// the last header read (`lastHeaderName`); one that does not, or that cannot
// be opened or holds no whole second record, is the wrong disk. A volume of
// a set other than `expectedSet` is asked about through `ask` ("Incorrect
// Set?", OK or Abort; going on is safe when it is of the set of volume 1,
// `firstVolumeSet`, -1 when not known); Abort refuses it.
VolumeOffered offerVolume(platform::FileSystem& fs, InFile& in, const std::string& name, int32_t disk,
                          int32_t expectedSet, int32_t firstVolumeSet, const std::string& lastHeaderName,
                          const std::function<int(const common::MessageBox&)>& ask);

// "Error: CODE: Incorrect disk - please insert disk  N".
common::MessageBox incorrectDiskBox(int code, int32_t disk);
// "CAUTION!": abandoning a restore part-way leaves data files half restored;
// Yes abandons, No waits on.
common::MessageBox cancelRestoreBox();

// The help on bringing set numbers into sync ("Help on Re-synching Set
// Numbers"): its title and its two paragraphs.
constexpr const char* kSyncHelpTitle = "Help on Re-synching Set Numbers";
extern const char* const kSyncHelpText1;
extern const char* const kSyncHelpText2;

}  // namespace kestor::restore
