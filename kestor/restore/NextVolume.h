#pragma once
// A restore's next volume: what the set reader's verdict on a volume offered
// as the next one means to a restore (taken, refused with "Incorrect disk",
// asked about as "Incorrect Set?"), so that the window that asks for the
// next disk (GetNext2), kestor-cli and any other restore host take and refuse
// the same volumes; and what the wait for it says, so that the window and
// the console say the same. The verdict is the reader's
// (archive::judgeVolume); nothing here reads a record.

#include <cstdint>
#include <functional>
#include <string>

#include "common/MessageBox.h"
#include "kestor/archive/SetReader.h"
#include "kestor/restore/InFile.h"
#include "platform/FileSystem.h"

namespace kestor::restore {

// What the next volume turned out to hold.
enum NextVolume : int32_t {
  kAbandoned = 0,  // the user abandoned the restore
  kData = 1,       // a data record
  kEnd = 2,        // the end record
  kHeader = 3,     // a file header
};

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

// How a host asks a question of the person.
using Ask = std::function<int(const common::MessageBox&)>;
// One try at the volume wanted: it is opened and judged, and `ask` puts the
// question a volume of another set number raises.
using VolumeTrial = std::function<VolumeTry(const Ask& ask)>;

// What the reader's verdict on a volume offered as volume `want.disk` means
// to a restore: its first record must be a continuation of the file in
// progress on that disk, or say that disk (what else it holds the reader
// refuses once it is taken); a volume whose set number is not
// `want.expectedSet` is asked about ("Incorrect Set?", through `ask`: OK goes
// on, Abort declines); a volume without a whole second record was never
// written by a backup. Refused carries the code the "Incorrect disk" box
// names: the failure opening or reading the volume, 0 for another disk's
// first record, 9002 for a continuation of another disk or file.
VolumeTry nextVolumeTry(const archive::VolumeVerdict& verdict, const WantedVolume& want, const Ask& ask);

// The same for a volume on its own: opens `name` in `in` (closing what it
// held), judges it as volume `want.disk` and says what the verdict means.
// Taken leaves the volume open in `in` with its second record in the
// buffer.
VolumeTry tryNextVolume(platform::FileSystem& fs, const std::string& name, InFile& in, const WantedVolume& want,
                        const Ask& ask);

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
