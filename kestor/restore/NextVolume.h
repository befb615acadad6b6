#pragma once
// The judge of a restore's next volume: whether the volume now at its name
// is the one the set goes on with. The window that asks for the next disk
// (GetNext2), kestor-cli and any other restore host take a volume through it,
// so that every one of them takes and refuses the same volumes; and what the
// wait for it says, so that the window and the console say the same.

#include <cstdint>
#include <functional>
#include <string>

#include "common/MessageBox.h"
#include "kestor/restore/InFile.h"
#include "platform/FileSystem.h"

namespace kestor::restore {

// The volume a restore asks for next.
struct WantedVolume {
  int32_t disk = 0;         // its number in the set
  int32_t expectedSet = 0;  // the set number it should carry
  // The set number of volume 1 of the set being read (-1: not known): a
  // volume of that set is safe to go on with whatever the stored set number
  // says.
  int32_t firstVolumeSet = -1;
  // FNAME of the last file header read: a volume that goes on from another
  // place of the set (or of another set) is refused.
  std::string lastHeaderName;
};

// How a try went.
struct VolumeTry {
  enum class Verdict {
    Taken,     // the volume is open in `in`, its second record in the buffer
    Refused,   // not the volume asked for: "Incorrect disk" with `code`
    Declined,  // the person answered Abort to "Incorrect Set?": ask again
  };
  Verdict verdict = Verdict::Refused;
  int32_t next = 0;  // Taken: what the second record is (NextVolume: kHeader, kEnd or kData)
  int code = 0;      // Refused: the error code the "Incorrect disk" box names
};

// Opens the volume `name` in `in` (closing what it held) and judges it as
// volume `want.disk`: its first record must be a continuation of the file in
// progress on that disk, or say that disk; a volume of another set number
// is asked about ("Incorrect Set?", through `ask`: OK goes on, Abort
// declines); a volume without a whole second record was never written by a
// backup. Taken leaves the volume open at its second record.
VolumeTry tryNextVolume(platform::FileSystem& fs, const std::string& name, InFile& in, const WantedVolume& want,
                        const std::function<int(const common::MessageBox&)>& ask);

// The box that refuses a volume: "Error: CODE: Incorrect disk - please
// insert disk  N".
common::MessageBox incorrectDiskBox(int code, int32_t disk);

// What the wait for the next volume shows, in the window and on kestor-cli's
// console alike.
constexpr const char* kNextVolumeTitle = "Restoring Data";
constexpr const char* kNoDiskText = "DISK FULL OR NO DISK INSERTED";
std::string insertDiskText(int32_t disk);  // "Please insert disk N"

// "CAUTION!": abandoning a restore part-way leaves data files half restored;
// Yes abandons, No waits on.
common::MessageBox cancelRestoreBox();

// The help on bringing set numbers into sync ("Help on Re-synching Set
// Numbers"): its title and its two paragraphs.
constexpr const char* kSyncHelpTitle = "Help on Re-synching Set Numbers";
extern const char* const kSyncHelpText1;
extern const char* const kSyncHelpText2;

}  // namespace kestor::restore
