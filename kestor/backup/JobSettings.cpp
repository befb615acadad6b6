#include "kestor/backup/JobSettings.h"

#include <algorithm>

#include "common/FixedText.h"
#include "kestor/data/Globals.h"

namespace kestor::backup {

namespace {

const char* kNoBackupIdText =
    "DEVELOPER NOTE:||Each copy of Draymoor that is compiled must have an ID string.  This is "
    "entered in the global extension template for KESTOR.APP";

}  // namespace

std::string backupIdOf(const std::string& identity) { return common::cut(identity, data::glolen::BACKUPID); }

common::MessageBox noBackupIdBox(common::BoxId id) {
  common::MessageBox b =
      common::MessageBox::of(id, kNoBackupIdText, "No Backup ID has been set!", common::Icon::Stop, common::Abort);
  return b;
}

void setFiles(BackupJob& job, const data::FileList& files, int compressPercent) {
  job.files = files;
  // The log's total in 64 bits: GLO:FSIZES, a LONG, stops at 2 GB; the room
  // decision counts in 64 bits too.
  job.logTotal = 0;
  job.estimate = 0;
  for (const data::FileListEntry& f : job.files) {
    job.logTotal += f.FSIZE;
    job.estimate += f.COMPRESS == 1 ? int64_t{f.FSIZE} * compressPercent / 100 : int64_t{f.FSIZE};
  }
}

void applyChoices(BackupJob& job, data::Settings& settings, const BackupChoices& choices) {
  job.level = choices.level;
  // kestor.ini (section "setup"): "verify=1" reads every set back, "keep=N"
  // keeps the last N sets; the command line's own choices come first.
  job.readBack = choices.readBack || data::Settings::parseNumber(settings.get("verify")) == 1;
  const int keep = choices.keep ? *choices.keep : data::Settings::parseNumber(settings.get("keep"));
  job.keep = std::clamp(keep, 0, BackupEngine::kMaxKeep);
  // "offsite=REMOTE:PATH" copies the complete sets there once the set is
  // complete, keeping "offsite_keep=N" of them.
  job.offsite = offsiteJob(settings, choices.offsite, choices.offsiteKeep, keep);
}

}  // namespace kestor::backup
