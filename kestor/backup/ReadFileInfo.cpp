#include "kestor/backup/ReadFileInfo.h"

#include <algorithm>
#include <climits>
#include <optional>

#include "kestor/backup/BackupProcess.h"

namespace kestor::backup {

void ReadFileInfo::run(data::Context& ctx, const std::function<void()>& backup) {
  ctx.fileList.clear();
  ctx.glo.FSIZES = 0;
  ctx.lastBackupRefused = false;
  ctx.lastBackupLeftOut.clear();
  ctx.lastBackupEmpty.clear();
  ctx.lastBackupNotLogged = false;
  ctx.lastBackupNotes.clear();
  ctx.lastBackupFigures = {};
  ctx.lastOffsite = {};
  ReadFileInfo window(ctx);
  ctx.desktop.runModal(window);
  if (!window.scan_.listed.isOk()) {
    ctx.desktop.message(readErrorBox(ctx.fs.currentDir(), window.scan_.listed));
    ctx.lastBackupCompleted = false;
    return;
  }
  // "Backup Refused!": nothing is swept, nothing backed up.
  if (std::optional<common::MessageBox> refusal = refusalBox(window.scan_)) {
    ctx.desktop.message(*refusal);
    ctx.fileList.clear();
    ctx.glo.FSIZES = 0;
    ctx.lastBackupCompleted = false;
    ctx.lastBackupRefused = true;
    return;
  }
  ctx.fileList = window.scan_.files;
  window.publishTotal();
  ctx.shortDirList.clear();
  ctx.lastBackupLeftOut = window.scan_.leftOut;
  ctx.lastBackupEmpty = window.scan_.empty;
  if (backup) {
    backup();
  } else {
    BackupProcess::run(ctx);
  }
  // The files left out are named once more at the end: the set is not the
  // whole data directory.
  if (ctx.lastBackupCompleted && !ctx.lastBackupLeftOut.empty()) ctx.desktop.message(leftOutBox(ctx.lastBackupLeftOut));
}

ReadFileInfo::ReadFileInfo(data::Context& ctx) : common::Window(kProcedure, kTitle), ctx_(ctx) {
  control(kPrompt).text = "Reading in file information. Please wait ...";
  control(kBlankField).text = "";
}

void ReadFileInfo::opened() {
  // The scan's settings come from the globals, here and nowhere else.
  ctx_.glo.SCANMASK = kMask;
  ScanJob job;
  job.mask = ctx_.glo.SCANMASK;
  job.useCompression = ctx_.glo.USECOMPRESS == 1;
  job.compressMin = ctx_.glo.COMPRESSMIN;
  scan_ = scanDataDirectory(ctx_.fs, job);
  ctx_.dirList = scan_.listing;
  publishTotal();
  close();
}

void ReadFileInfo::publishTotal() {
  // GLO:FSIZES is a LONG: a total beyond its range shows as its largest value.
  ctx_.glo.FSIZES = static_cast<int32_t>(std::clamp<int64_t>(scan_.total, 0, INT32_MAX));
}

}  // namespace kestor::backup
