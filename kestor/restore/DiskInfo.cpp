/*
 * Shows the header fields of a source volume's first record in a modal window. The constructor
 * fills the labels and shows a cleared record; opened() then reads the real one and shows it
 * again, or reports that no backup was found and closes. head_ holds what is displayed, and show()
 * must be called after each change to it.
 */
#include "kestor/restore/DiskInfo.h"

#include "common/FixedText.h"
#include "kestor/restore/Source.h"
#include "kestor/restore/VolumeInfo.h"

namespace kestor::restore {

namespace {
// A record as it stands after being cleared: blank texts, zero numbers.
archive::Record clearedRecord() { return archive::encode(archive::FHEAD{}); }
}  // namespace

DiskInfo::DiskInfo(data::Context& ctx) : Window(kProcedure, kDiskInfoTitle), ctx_(ctx) {
  // Decoding a cleared record gives head_ the same form as one read from a volume, so show() needs
  // no special case for "nothing read yet".
  head_ = archive::decode(clearedRecord().data());
  control(kGroup).text = "";
  control(kVersionLabel).text = FirstRecordTexts::kVersionLabel;
  control(kTimeLabel).text = FirstRecordTexts::kTimeLabel;
  control(kDiskLabel).text = FirstRecordTexts::kDiskLabel;
  control(kSetLabel).text = FirstRecordTexts::kSetLabel;
  control(kFirstFileLabel).text = FirstRecordTexts::kFirstFileLabel;
  control(kDateLabel).text = FirstRecordTexts::kDateLabel;
  control(kOk).text = "C&ontinue";
  show();
}

void DiskInfo::show() {
  const FirstRecordTexts t = firstRecordTexts(head_);
  control(kVersion).text = t.version;
  control(kTime).text = t.time;
  control(kDisk).text = t.disk;
  control(kSet).text = t.set;
  control(kFirstFile).text = t.firstFile;
  control(kDate).text = t.date;
}

void DiskInfo::opened() {
  in_.close();
  FirstRecord first = readFirstRecord(ctx_.fs, ctx_.CFG.DRIVE, ctx_.glo.PATH);
  ctx_.dirList.clear();
  volume_ = first.volume;
  // Set even when no volume could be opened, so the shared name changes either way.
  ctx_.glo.INFILENAME = common::cut(volume_, data::glolen::INFILENAME);
  if (!first.opened) {
    ctx_.desktop.message(noBackupFoundBox(first));
    close();
    return;
  }
  head_ = first.head;
  show();
}

void DiskInfo::accepted(const std::string& name) {
  if (name == kOk) {
    in_.close();
    close();
  }
}

void DiskInfo::closeRequested() {
  in_.close();
  close();
}

void diskInfo(data::Context& ctx) {
  DiskInfo window(ctx);
  ctx.desktop.runModal(window);
}

}  // namespace kestor::restore
