#include "kestor/restore/GetNext2.h"

#include "common/FixedText.h"
#include "kestor/archive/SetReader.h"
#include "kestor/restore/DiskInfo.h"
#include "kestor/restore/Source.h"
#include "platform/Errors.h"

namespace kestor::restore {

namespace {

constexpr const char* kIncorrectSetText =
    "This disk appears to be from the wrong backup set. However, if you are restoring after a "
    "complete hard disk failure then the stored set number might not correspond with this disk.  "
    "In this case, and if you are sure all disks ARE from the correct set, press OK. Otherwise "
    "press Abort.";

constexpr const char* kCautionText =
    "If you abandon a restore part-way through you will not be able to run the application.  "
    "Data files will only be partly restored and half a data file is useless."
    "                        CONTINUE with cancellation?";

}  // namespace

GetNext2::GetNext2(data::Context& ctx, InFile& in, int32_t disk, int32_t expectedSet, int32_t firstVolumeSet,
                   std::string lastHeaderName)
    : Window(kProcedure, "Restoring Data"),
      ctx_(ctx),
      in_(in),
      disk_(disk),
      expectedSet_(expectedSet),
      firstVolumeSet_(firstVolumeSet),
      lastHeaderName_(std::move(lastHeaderName)) {
  control(kDummy).text = "";
  control(kDiskFull).text = "DISK FULL OR NO DISK INSERTED";
  control(kInsertDisk).text = "Please insert disk " + std::to_string(disk_);
  control(kDiskInfo).text = "&Disk Info";
  control(kOk).text = "C&ontinue";
  control(kCancel).text = "&Cancel";
}

void GetNext2::opened() {
  ctx_.desktop.beep();
  ctx_.desktop.busy(false);
}

void GetNext2::accepted(const std::string& name) {
  if (name == kOk) {
    tryVolume();
  } else if (name == kDiskInfo) {
    diskInfo(ctx_);
  } else if (name == kCancel) {
    cancel();
  }
}

void GetNext2::incorrectDisk(int code) {
  ctx_.desktop.busy(false);
  ctx_.desktop.beep();
  ctx_.desktop.message(common::MessageBox::plain(
      common::BoxId::IncorrectDisk, "Error: " + std::to_string(code) + ": Incorrect disk - please insert disk " + " " +
      std::to_string(disk_)));
}

void GetNext2::tryVolume() {
  ctx_.desktop.busy(true);
  const std::string name = volumeName(ctx_.CFG.DRIVE, ctx_.glo.PATH, disk_);
  ctx_.glo.INFILENAME = common::cut(name, data::glolen::INFILENAME);
  in_.close();
  if (!in_.open(ctx_.fs, name)) {
    incorrectDisk(in_.last().code());
    return;
  }
  // A volume of this set after the first starts with a continuation record.
  in_.record() = archive::encode(archive::FHEAD{});
  in_.read(1);
  archive::FHEAD first = in_.head();
  if (!first.isContinuation() && first.DISKNO != disk_) {
    incorrectDisk(in_.last().code());
    return;
  }
  // A continuation must be the disk asked for and go on with the file of
  // the last header read: any other is another set's, or this set's in the
  // wrong place.
  if (first.isContinuation() && !archive::checkContinuation(first, disk_, lastHeaderName_)) {
    incorrectDisk(archive::err::OutOfSequence);
    return;
  }
  if (first.SYSID != expectedSet_) {
    ctx_.desktop.busy(false);
    ctx_.desktop.beep();
    common::MessageBox box;
    box.id = common::BoxId::IncorrectSet;
    box.text = kIncorrectSetText;
    box.caption = "Incorrect Set?";
    box.icon = common::Icon::Question;
    box.buttons = common::OK | common::Abort;
    box.defaultButton = common::OK;
    box.goOnIsSafe = firstVolumeSet_ >= 0 && first.SYSID == firstVolumeSet_;
    if (ctx_.desktop.message(box) == common::Abort) return;
  }
  // The second record says how the volume goes on. A volume that holds no
  // whole second record cannot have been written by a backup: it is refused
  // like a wrong disk rather than read as data.
  common::Status st = in_.read(1025);
  if (!st || in_.bytes() < archive::kRecordSize) {
    incorrectDisk(st ? platform::err::HandleEof : st.code());
    return;
  }
  archive::FHEAD second = in_.head();
  // The volume was read: a question about the next one is a new question.
  ctx_.desktop.dataMoved();
  result_ = second.isHeader() ? kHeader : second.isEnd() ? kEnd : kData;
  close();
}

void GetNext2::closeRequested() { cancel(); }

void GetNext2::cancel() {
  common::MessageBox box;
  box.id = common::BoxId::CancelRestore;
  box.text = kCautionText;
  box.caption = "CAUTION!";
  box.icon = common::Icon::Exclamation;
  box.buttons = common::Yes | common::No;
  box.defaultButton = common::No;
  if (ctx_.desktop.message(box) == common::No) return;
  result_ = kAbandoned;
  close();
}

int32_t getNext2(data::Context& ctx, InFile& in, int32_t disk, int32_t expectedSet, int32_t firstVolumeSet,
                 const std::string& lastHeaderName) {
  GetNext2 window(ctx, in, disk, expectedSet, firstVolumeSet, lastHeaderName);
  ctx.desktop.runModal(window);
  return window.result();
}

const char* const SyncHelp::kText1 =
    "Every time you make a backup a unique number is allocated by this program and stored on the "
    "backup disks.  This number is also stored on hard disk (the system set no.) so if you need to "
    "do a restore a check can be made that you are using the latest disks.";
const char* const SyncHelp::kText2 =
    "Following a hard disk failure it is possible that the stored set number does not correspond "
    "with the diskette number.  In this case you can choose to get the two numbers back into "
    "synchronization. At the same time you should also purge the Log File.";

SyncHelp::SyncHelp() : Window(kProcedure, "Help on Re-synching Set Numbers") {
  control(kSetNumberNote).text = kText1;
  control(kResyncNote).text = kText2;
  control(kOk).text = "&OK";
}

void SyncHelp::accepted(const std::string& name) {
  if (name == kOk) close();
}

void syncHelp(data::Context& ctx) {
  SyncHelp window;
  ctx.desktop.runModal(window);
}

}  // namespace kestor::restore
