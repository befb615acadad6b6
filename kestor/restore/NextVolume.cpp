#include "kestor/restore/NextVolume.h"

#include "kestor/archive/SetReader.h"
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

VolumeTry nextVolumeTry(const archive::VolumeVerdict& v, const WantedVolume& want, const Ask& ask) {
  using archive::VolumeFault;
  if (v.has(VolumeFault::Missing)) return refused(v.opened.code());
  // Nothing to judge: the volume holds no record, or it cannot be read.
  if (!v.read) return refused(v.readCode);
  // A volume of this set after the first starts with a continuation record
  // of the disk asked for going on with the file of the last header read:
  // any other is another set's, or this set's in the wrong place. One that
  // says the disk asked for is taken and judged by the reader.
  const archive::FHEAD& first = v.first;
  if (!first.isContinuation() && v.has(VolumeFault::WrongDisk)) return refused(v.readCode);
  if (first.isContinuation() && (v.has(VolumeFault::WrongDisk) || v.has(VolumeFault::OtherFile)))
    return refused(archive::err::OutOfSequence);
  if (first.SYSID != want.expectedSet) {
    common::MessageBox box = common::MessageBox::of(common::BoxId::IncorrectSet, kIncorrectSetText, "Incorrect Set?",
                                                    common::Icon::Question, common::OK | common::Abort, common::OK);
    box.goOnIsSafe = want.firstVolumeSet >= 0 && first.SYSID == want.firstVolumeSet;
    if (ask(box) == common::Abort) return {VolumeTry::Verdict::Declined, 0, 0};
  }
  // A volume that holds no whole second record cannot have been written by
  // a backup: it is refused like a wrong disk rather than read as data.
  if (v.has(VolumeFault::NoSecondRecord)) return refused(v.secondCode);
  const archive::FHEAD& second = v.second;
  return {VolumeTry::Verdict::Taken, second.isHeader() ? kHeader : second.isEnd() ? kEnd : kData, 0};
}

VolumeTry tryNextVolume(platform::FileSystem& fs, const std::string& name, InFile& in, const WantedVolume& want,
                        const Ask& ask) {
  in.close();
  common::Result<archive::VolumeReader> opened = archive::VolumeReader::open(fs, name);
  archive::VolumeExpect expect;
  expect.number = want.disk;
  expect.inProgressName = want.lastHeaderName;
  archive::Record first = archive::encode(archive::FHEAD{});
  const archive::VolumeVerdict verdict = archive::judgeVolume(opened, expect, first, false);
  const VolumeTry got = nextVolumeTry(verdict, want, ask);
  if (opened) in.adopt(name, std::move(opened.value()));
  // Taken: the second record in the buffer, as a reader of the volume goes on.
  if (got.verdict == VolumeTry::Verdict::Taken) in.read(1 + static_cast<int64_t>(archive::kRecordSize));
  return got;
}

common::MessageBox incorrectDiskBox(int code, int32_t disk) {
  return common::MessageBox::plain(common::BoxId::IncorrectDisk, "Error: " + std::to_string(code) +
                                                                     ": Incorrect disk - please insert disk " + " " +
                                                                     std::to_string(disk));
}

}  // namespace kestor::restore
