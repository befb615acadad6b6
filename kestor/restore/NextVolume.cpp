#include "kestor/restore/NextVolume.h"

#include "kestor/archive/SetReader.h"
#include "kestor/restore/RestoreEngine.h"
#include "platform/Errors.h"

namespace kestor::restore {

namespace {

constexpr const char* kIncorrectSetText =
    "This disk appears to be from the wrong backup set. However, if you are restoring after a "
    "complete hard disk failure then the stored set number might not correspond with this disk.  "
    "In this case, and if you are sure all disks ARE from the correct set, press OK. Otherwise "
    "press Abort.";

VolumeTry refused(int code) { return {VolumeTry::Verdict::Refused, 0, code}; }

constexpr const char* kCautionText =
    "If you abandon a restore part-way through you will not be able to run the application.  "
    "Data files will only be partly restored and half a data file is useless."
    "                        CONTINUE with cancellation?";

}  // namespace

const char* const kSyncHelpText1 =
    "Every time you make a backup a unique number is allocated by this program and stored on the "
    "backup disks.  This number is also stored on hard disk (the system set no.) so if you need to "
    "do a restore a check can be made that you are using the latest disks.";
const char* const kSyncHelpText2 =
    "Following a hard disk failure it is possible that the stored set number does not correspond "
    "with the diskette number.  In this case you can choose to get the two numbers back into "
    "synchronization. At the same time you should also purge the Log File.";

std::string insertDiskText(int32_t disk) { return "Please insert disk " + std::to_string(disk); }

common::MessageBox cancelRestoreBox() {
  common::MessageBox box = common::MessageBox::of(common::BoxId::CancelRestore, kCautionText, "CAUTION!",
                                                  common::Icon::Exclamation, common::Yes | common::No, common::No);
  return box;
}

VolumeTry tryNextVolume(platform::FileSystem& fs, const std::string& name, InFile& in, const WantedVolume& want,
                        const std::function<int(const common::MessageBox&)>& ask) {
  in.close();
  if (!in.open(fs, name)) return refused(in.last().code());
  // A volume of this set after the first starts with a continuation record.
  in.record() = archive::encode(archive::FHEAD{});
  in.read(1);
  const archive::FHEAD first = in.head();
  if (!first.isContinuation() && first.DISKNO != want.disk) return refused(in.last().code());
  // A continuation must be the disk asked for and go on with the file of
  // the last header read: any other is another set's, or this set's in the
  // wrong place.
  if (first.isContinuation() && !archive::checkContinuation(first, want.disk, want.lastHeaderName))
    return refused(archive::err::OutOfSequence);
  if (first.SYSID != want.expectedSet) {
    common::MessageBox box = common::MessageBox::of(common::BoxId::IncorrectSet, kIncorrectSetText, "Incorrect Set?",
                                                    common::Icon::Question, common::OK | common::Abort, common::OK);
    box.goOnIsSafe = want.firstVolumeSet >= 0 && first.SYSID == want.firstVolumeSet;
    if (ask(box) == common::Abort) return {VolumeTry::Verdict::Declined, 0, 0};
  }
  // The second record says how the volume goes on. A volume that holds no
  // whole second record cannot have been written by a backup: it is refused
  // like a wrong disk rather than read as data.
  const common::Status st = in.read(1025);
  if (!st || in.bytes() < archive::kRecordSize) return refused(st ? platform::err::HandleEof : st.code());
  const archive::FHEAD second = in.head();
  return {VolumeTry::Verdict::Taken, second.isHeader() ? kHeader : second.isEnd() ? kEnd : kData, 0};
}

common::MessageBox incorrectDiskBox(int code, int32_t disk) {
  return common::MessageBox::plain(common::BoxId::IncorrectDisk, "Error: " + std::to_string(code) +
                                                                     ": Incorrect disk - please insert disk " + " " +
                                                                     std::to_string(disk));
}

}  // namespace kestor::restore
