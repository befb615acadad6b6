#include "kestor/restore/DiskInfo.h"

#include <algorithm>
#include <cstring>

#include "common/FixedText.h"
#include "common/Pictures.h"
#include "kestor/restore/Source.h"

namespace kestor::restore {

namespace {
// A record as it stands after being cleared: blank texts, zero numbers.
archive::Record clearedRecord() { return archive::encode(archive::FHEAD{}); }
}  // namespace

DiskInfo::DiskInfo(data::Context& ctx) : Window(kProcedure, "Disk Information"), ctx_(ctx) {
  head_ = archive::decode(clearedRecord().data());
  control(kGroup).text = "";
  control(kVersionLabel).text = "Backed up with version:";
  control(kTimeLabel).text = "Time of backup:";
  control(kDiskLabel).text = "Disk #:";
  control(kSetLabel).text = "Backup set:";
  control(kFirstFileLabel).text = "First file on this disk:";
  control(kDateLabel).text = "Date of backup:";
  control(kOk).text = "C&ontinue";
  show();
}

void DiskInfo::show() {
  control(kVersion).text = common::cut(head_.VERSION, 5);
  control(kTime).text = common::formatHourMinute(head_.CTIME);
  control(kDisk).text = std::to_string(head_.DISKNO);
  control(kSet).text = std::to_string(head_.SYSID);
  control(kFirstFile).text = common::cut(head_.FNAME, 80);
  control(kDate).text = common::formatLongDate(head_.CDATE);
}

void DiskInfo::opened() {
  in_.close();
  const std::string& drive = ctx_.CFG.DRIVE;
  const std::string& path = ctx_.glo.PATH;
  auto listed = ctx_.fs.list(volumeMask(drive, path), platform::ListKind::NormalFiles);
  ctx_.dirList = listed ? listed.value() : data::DirList{};
  const std::string candidate = chooseVolume(ctx_.dirList, 15);
  ctx_.dirList.clear();
  volume_ = candidateName(drive, path, candidate);
  ctx_.glo.INFILENAME = common::cut(volume_, data::glolen::INFILENAME);
  common::Status st = in_.open(ctx_.fs, volume_);
  if (!st) {
    common::MessageBox box;
    box.id = common::BoxId::NoBackupFound;
    box.text = std::string(kNoBackupText) + volume_ + ")";
    box.caption = std::string(kNoBackupCaption) + std::string(common::rtrim(st.text()));
    box.icon = common::Icon::Exclamation;
    box.buttons = common::OK;
    box.defaultButton = common::OK;
    ctx_.desktop.message(box);
    in_.close();
    close();
    return;
  }
  // The read is not checked: a short volume shows what could be read over
  // the cleared record.
  archive::Record rec = clearedRecord();
  if (in_.read(1)) {
    std::memcpy(rec.data(), in_.record().data(), std::min<std::size_t>(500, in_.bytes()));
  }
  head_ = archive::decode(rec.data());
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
