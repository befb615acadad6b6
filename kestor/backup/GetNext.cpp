#include "kestor/backup/GetNext.h"

#include "common/FixedText.h"

namespace kestor::backup {

using common::MessageBox;

int32_t GetNext::run(data::Context& ctx, int volumeNumber, archive::VolumeWriter& out,
                     const std::vector<WrittenVolume>& written) {
  GetNext window(ctx, volumeNumber, out, written);
  ctx.desktop.runModal(window);
  return window.result();
}

GetNext::GetNext(data::Context& ctx, int volumeNumber, archive::VolumeWriter& out,
                 std::vector<WrittenVolume> written)
    : common::Window(kProcedure, kTitle),
      ctx_(ctx),
      volumeNumber_(volumeNumber),
      out_(out),
      written_(std::move(written)) {
  control(kDummy).text = "";
  control(kDiskFull).text = kDiskFullText;
  control(kDiskFull).visible = false;  // shown when an inserted disk is refused
  control(kInsertDisk).text = insertDiskText(volumeNumber);
  control(kSweepNote).text = kSweepNoteText;
  control(kOk).text = "&OK";
  control(kCancel).text = "&Cancel";
}

void GetNext::opened() {
  setFocus(kOk);
  ctx_.desktop.beep();
}

void GetNext::accepted(const std::string& name) {
  if (name == kOk) {
    ok();
  } else if (name == kCancel) {
    result_ = 0;
    close();
  }
}

void GetNext::closeRequested() {
  result_ = 0;
  close();
}

void GetNext::ok() {
  ctx_.desktop.busy(true);
  const DiskOffered offered = offerDisk(ctx_.fs, ctx_.CFG.DRIVE, ctx_.glo.PATH, volumeNumber_, out_, written_,
                                        [this](const MessageBox& box) {
                                          ctx_.desktop.busy(false);
                                          return ctx_.desktop.message(box);
                                        });
  if (!offered.volume.empty()) ctx_.glo.OUTFILENAME = common::cut(offered.volume, data::glolen::OUTFILENAME);
  switch (offered.outcome) {
    case DiskOffered::Outcome::AlreadyUsed:
      // The disk that holds this set's own volumes is never swept: pressing
      // OK without changing the disk would leave only the last volume of the
      // set. The window stays open for another disk.
      ctx_.desktop.busy(false);
      ctx_.desktop.beep();
      ctx_.desktop.message(alreadyUsedBox(offered.heldDisk));
      return;
    case DiskOffered::Outcome::Full:
      control(kDiskFull).visible = true;
      ctx_.desktop.busy(false);
      ctx_.desktop.beep();
      return;  // the window stays open for another disk
    case DiskOffered::Outcome::Failed:
      ctx_.desktop.busy(false);
      result_ = 0;
      close();
      return;
    case DiskOffered::Outcome::Taken:
      break;
  }
  ctx_.desktop.busy(false);
  control(kDiskFull).visible = false;
  result_ = offered.free;
  close();
}

}  // namespace kestor::backup
