/*
 * Runs the modal window that asks for the next volume of a restore, and a plain help window. Each
 * Continue goes through tryVolume, which calls the trial given to the constructor and acts on its
 * verdict: a refused or declined volume leaves the window open, a taken one stores its code and
 * closes it. getNext2 runs the window and then reads result(), which stays kAbandoned unless a
 * volume was taken.
 */
#include "kestor/restore/GetNext2.h"

#include "common/FixedText.h"
#include "kestor/restore/DiskInfo.h"
#include "kestor/restore/NextVolume.h"
#include "kestor/restore/Source.h"

namespace kestor::restore {

GetNext2::GetNext2(data::Context& ctx, int32_t disk, VolumeTrial tryIt)
    : Window(kProcedure, kNextVolumeTitle), ctx_(ctx), disk_(disk), tryIt_(std::move(tryIt)) {
  control(kDummy).text = "";
  control(kDiskFull).text = kNoDiskText;
  control(kInsertDisk).text = insertDiskText(disk_);
  control(kDiskInfo).text = "&Disk Info";
  control(kOk).text = "C&ontinue";
  control(kCancel).text = "&Cancel";
}

// The trial built here holds `ctx` and `in` by reference, so both must outlive the window, while
// the wanted set is kept by value. The volume name is worked out at each try, so a drive or path
// changed in between takes effect.
GetNext2::GetNext2(data::Context& ctx, InFile& in, int32_t disk, int32_t expectedSet, int32_t firstVolumeSet,
                   std::string lastHeaderName)
    : GetNext2(ctx, disk,
               [&ctx, &in, want = WantedVolume{disk, expectedSet, firstVolumeSet, std::move(lastHeaderName)}](
                   const Ask& ask) {
                 return tryNextVolume(ctx.fs, volumeName(ctx.CFG.DRIVE, ctx.glo.PATH, want.disk), in, want, ask);
               }) {}

void GetNext2::opened() {
  ctx_.desktop.beep();
  ctx_.desktop.busy(false);
}

void GetNext2::accepted(const std::string& name) {
  if (name == kOk) {
    tryVolume();
  } else if (name == kDiskInfo) {
    // DiskInfo overwrites the shared INFILENAME; tryVolume sets it again from disk_ at the next
    // Continue.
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
  // The trial puts its questions to the user through this callback. The busy state is lifted
  // before the box appears, and the answer goes back to the trial, which settles the verdict.
  const VolumeTry got = tryIt_([this](const common::MessageBox& box) {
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
  // Only No keeps the window open; any other answer abandons the restore.
  if (ctx_.desktop.message(cancelRestoreBox()) == common::No) return;
  result_ = kAbandoned;
  close();
}

int32_t getNext2(data::Context& ctx, int32_t disk, VolumeTrial tryIt) {
  GetNext2 window(ctx, disk, std::move(tryIt));
  ctx.desktop.runModal(window);
  return window.result();
}

int32_t getNext2(data::Context& ctx, InFile& in, int32_t disk, int32_t expectedSet, int32_t firstVolumeSet,
                 const std::string& lastHeaderName) {
  GetNext2 window(ctx, in, disk, expectedSet, firstVolumeSet, lastHeaderName);
  ctx.desktop.runModal(window);
  return window.result();
}

const char* const SyncHelp::kText1 = kSyncHelpText1;
const char* const SyncHelp::kText2 = kSyncHelpText2;

SyncHelp::SyncHelp() : Window(kProcedure, kSyncHelpTitle) {
  control(kSetNumberNote).text = kText1;
  control(kResyncNote).text = kText2;
  control(kOk).text = "&OK";
}

// closeRequested is not overridden here, so closing by other means is left to the base Window.
void SyncHelp::accepted(const std::string& name) {
  if (name == kOk) close();
}

void syncHelp(data::Context& ctx) {
  SyncHelp window;
  ctx.desktop.runModal(window);
}

}  // namespace kestor::restore
