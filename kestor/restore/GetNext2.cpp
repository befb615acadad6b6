#include "kestor/restore/GetNext2.h"

#include "common/FixedText.h"
#include "kestor/archive/SetReader.h"
#include "kestor/restore/DiskInfo.h"
#include "kestor/restore/NextVolume.h"
#include "kestor/restore/Source.h"
#include "platform/Errors.h"

namespace kestor::restore {

namespace {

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
  ctx_.desktop.message(incorrectDiskBox(code, disk_));
}

void GetNext2::tryVolume() {
  ctx_.desktop.busy(true);
  const std::string name = volumeName(ctx_.CFG.DRIVE, ctx_.glo.PATH, disk_);
  ctx_.glo.INFILENAME = common::cut(name, data::glolen::INFILENAME);
  const WantedVolume want{disk_, expectedSet_, firstVolumeSet_, lastHeaderName_};
  const VolumeTry got = tryNextVolume(ctx_.fs, name, in_, want, [this](const common::MessageBox& box) {
    ctx_.desktop.busy(false);
    ctx_.desktop.beep();
    return ctx_.desktop.message(box);
  });
  switch (got.verdict) {
    case VolumeTry::Verdict::Refused:
      incorrectDisk(got.code);
      return;
    case VolumeTry::Verdict::Declined:
      return;  // the window stays open for another disk
    case VolumeTry::Verdict::Taken:
      break;
  }
  // The volume was read: a question about the next one is a new question.
  ctx_.desktop.dataMoved();
  result_ = got.next;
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
