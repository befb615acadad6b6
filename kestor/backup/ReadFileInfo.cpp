#include "kestor/backup/ReadFileInfo.h"

#include <algorithm>
#include <climits>

#include "common/FixedText.h"
#include "kestor/backup/BackupProcess.h"
#include "platform/Paths.h"

namespace kestor::backup {

namespace {

// Removed while the window is up, then after it: the utility's own tables and
// programs and the other files never backed up. Each name removes at most one
// row, so a table whose name appears in both lists is removed twice over when
// two spellings of it were listed.
const char* const kFirstRemovals[] = {"cfg.tps", "dmrog.tps", "zlib.dll", "dmrsels.tps",
                                      "dssw2.tps"};
const char* const kLastRemovals[] = {"BKK.EXE",      "KESTOR.EXE",   "KESTABC.EXE",
                                     "RUNBKX.PIF",   "RUNBKX.BAT",   "LSPACK.DLL",
                                     "LSUNPACK.DLL", "LSPACK32.DLL", "LSUNPA32.DLL",
                                     "ZLIB.DLL",     "DMROG.TPS",    "DMRSELS.TPS",
                                     "CFG.TPS"};

std::string withBackslash(std::string dir) {
  if (dir.empty() || dir.back() != '\\') dir += '\\';
  return dir;
}

}  // namespace

void ReadFileInfo::run(data::Context& ctx) {
  ctx.fileList.clear();
  ctx.glo.FSIZES = 0;
  ReadFileInfo window(ctx);
  ctx.desktop.runModal(window);
  if (!window.listed_.isOk()) {
    // A directory that could not be read is no empty data directory: backing
    // up "nothing" and reporting success would hide the failure.
    common::MessageBox b;
    b.id = common::BoxId::ReadDirectoryError;
    b.text = "Cannot Read Directory: " + ctx.fs.currentDir() + ".  Nothing has been backed up.";
    b.caption = "Error Reading Directory! " + window.listed_.text();
    b.buttons = common::Cancel;
    ctx.desktop.message(b);
    ctx.lastBackupCompleted = false;
    return;
  }
  for (const char* name : kLastRemovals) window.remove(name);
  window.publishTotal();
  ctx.shortDirList.clear();
  BackupProcess::run(ctx);
}

ReadFileInfo::ReadFileInfo(data::Context& ctx) : common::Window(kProcedure, kTitle), ctx_(ctx) {
  control("PROMPT1").text = "Reading in file information. Please wait ...";
  control("STRING1").text = "";
}

void ReadFileInfo::opened() {
  listMask();
  for (const char* name : kFirstRemovals) remove(name);
  publishTotal();
  close();
}

void ReadFileInfo::listMask() {
  platform::FileSystem& fs = ctx_.fs;
  ctx_.glo.SCANMASK = kMask;
  const std::string mask = common::upper(ctx_.glo.SCANMASK);
  const platform::PathParts parts = platform::splitPath(mask);
  ctx_.dirList.clear();
  auto listed = fs.list(mask, platform::ListKind::NormalFiles);
  if (!listed) {
    listed_ = listed.status();
    return;
  }
  ctx_.dirList = std::move(*listed);

  const std::string workDir = common::upper(withBackslash(fs.shortPath(fs.currentDir())));
  const std::string maskDir = parts.drive + parts.directory;
  const std::string entryDir =
      common::upper(withBackslash(maskDir.empty() ? fs.shortPath(fs.currentDir()) : fs.shortPath(maskDir)));
  for (const platform::DirEntry& e : ctx_.dirList) {
    if (e.LATTRIB & (platform::ATTR_DIRECTORY | platform::ATTR_HIDDEN | platform::ATTR_SYSTEM)) continue;
    data::FileListEntry row;
    row.FNAME = entryDir != workDir ? common::upper(maskDir + e.LNAME) : common::upper(e.LNAME);
    row.FSIZE = e.LSIZE;
    row.FDATE = e.LDATE;
    row.FTIME = e.LTIME;
    if (row.FSIZE <= 0) continue;
    row.COMPRESS = (ctx_.glo.USECOMPRESS == 1 && row.FSIZE > ctx_.glo.COMPRESSMIN) ? 1 : 0;
    total_ += row.FSIZE;
    ctx_.fileList.insert(std::move(row));
  }
}

void ReadFileInfo::remove(const char* name) {
  const long at = ctx_.fileList.find(common::upper(name));
  if (at < 0) return;
  total_ -= ctx_.fileList[static_cast<std::size_t>(at)].FSIZE;
  ctx_.fileList.erase(static_cast<std::size_t>(at));
}

void ReadFileInfo::publishTotal() {
  // GLO:FSIZES is a LONG: a total beyond its range shows as its largest value.
  ctx_.glo.FSIZES = static_cast<int32_t>(std::clamp<int64_t>(total_, 0, INT32_MAX));
}

}  // namespace kestor::backup
