#include "kestor/backup/BackupProcess.h"

#include "common/FixedText.h"
#include "kestor/data/Drive.h"
#include "kestor/archive/Codec.h"
#include "kestor/backup/GetNext.h"
#include "kestor/backup/JobSettings.h"
#include "kestor/backup/Target.h"
#include "kestor/compressing/Compressing.h"

namespace kestor::backup {

using common::Icon;
using common::MessageBox;

namespace {

const char* kDiskPrompt =
    "You will need to have the above diskettes ready and formatted before you start.  Any "
    "existing .BKP files on the diskettes will be deleted. All other files will be left intact. "
    "Disks should be dated and numbered from 1 up to the total shown above";

// The controls shown only once the run has begun.
const char* const kProgressBlock[] = {BackupProcess::kFileLabel,     BackupProcess::kFile,
                                      BackupProcess::kThisDisk,      BackupProcess::kTotalBytes,
                                      BackupProcess::kThisDiskLabel, BackupProcess::kTotalBytesLabel};

// CFG DRIVE for the drive letter of an unattended run.
std::string driveOfLetter(const std::string& letter) {
  return letter.empty() ? std::string() : data::Drive::ofLetter(letter.front()).choice();
}

}  // namespace

bool BackupProcess::takeBackupId(data::Context& ctx, common::BoxId id) {
  ctx.glo.BACKUPID = backupIdOf(ctx.backupIdentity);
  if (!common::isBlank(ctx.glo.BACKUPID)) return true;
  ctx.desktop.message(noBackupIdBox(id));
  return false;
}

std::optional<BackupJob> BackupProcess::prepare(data::Context& ctx) {
  data::Globals& glo = ctx.glo;
  ctx.lastBackupCompleted = false;
  ctx.lastBackupFigures = {};
  ctx.lastOffsite = {};
  if (!takeBackupId(ctx, common::BoxId::NoBackupIdStop)) return std::nullopt;
  BackupJob job;
  // The job from the globals and the frame's settings, here and nowhere else.
  setFiles(job, ctx.fileList, glo.COMPRESSPCT);
  if (glo.USECOMPRESS == 1) glo.FSIZES = compressedEstimate(glo.FSIZES, glo.COMPRESSPCT);
  job.unattended = glo.AUTOMODE == 1;
  job.drive = job.unattended ? driveOfLetter(glo.AUTODRIVE) : ctx.CFG.DRIVE;
  job.path = glo.PATH;
  job.leftOutEmpty = ctx.lastBackupEmpty;
  job.compressMethod = glo.COMPRESSMETHOD;
  job.stampId = glo.STAMPID == 1 ? glo.BACKUPID : std::string();
  applyChoices(job, ctx.settings, {ctx.compressionLevel, ctx.readBack, ctx.keep, ctx.offsite, ctx.offsiteKeep});
  return job;
}

void BackupProcess::run(data::Context& ctx) {
  std::optional<BackupJob> job = prepare(ctx);
  if (!job) return;
  const int32_t disks = disksRequired(ctx.glo.FSIZES, ctx.glo.DMRFLOPPYSIZE);
  BackupProcess window(ctx, std::move(*job), disks);
  ctx.desktop.runModal(window);
  keep(ctx, window.job_, window.report());
}

void BackupProcess::keep(data::Context& ctx, const BackupJob& job, const BackupReport& report) {
  ctx.lastBackupCompleted = report.completed();
  ctx.lastBackupNotLogged = report.completed() && !report.logged;
  ctx.lastBackupChanged = report.changed;
  for (const std::string& note : report.notes) ctx.lastBackupNotes.push_back(note);
  data::BackupFigures& f = ctx.lastBackupFigures;
  f = {};
  // The number the set's volumes carry, whether or not it completed.
  f.set = report.setNumber;
  if (report.completed()) {
    f.files = static_cast<int32_t>(job.files.size());
    f.bytes = job.logTotal;
    f.volumes = report.volumes;
  }
  ctx.lastOffsite = {};
  if (report.offsite) {
    ctx.lastOffsite.remote = report.offsite->remote;
    ctx.lastOffsite.text = offsiteLine(*report.offsite);
    ctx.lastOffsite.failed = report.offsite->failed();
    ctx.lastOffsite.damaged = report.offsite->damaged;
  }
}

BackupProcess::BackupProcess(data::Context& ctx, BackupJob job, int32_t disks)
    : common::Window(kProcedure, kTitle), ctx_(ctx), job_(std::move(job)) {
  control(kGroup).text = "";
  control(kVariesNote).text =
      "If compression has been selected these figures may vary because compression is dependent "
      "on the type of data.";
  control(kTotal).text = std::to_string(ctx.glo.FSIZES);
  control(kDummy).text = "";
  control(kTotalLabel).text = "Total Bytes to Back Up:";
  control(kDisksLabel).text =
      ctx.glo.DMRFLOPPYSIZE == 2 ? "120 MB Disks required" : "1.4MB Disks Required";
  control(kDisks).text = std::to_string(disks);
  control(kPrompt).text = kDiskPrompt;
  control(kCompressing).text = "COMPRESSING...";
  control(kCompressing).visible = false;
  control(kFileLabel).text = "Backing Up:";
  control(kFile).text = "";
  control(kThisDisk).text = "0";
  control(kTotalBytes).text = "0";
  control(kThisDiskLabel).text = "This Disk";
  control(kTotalBytesLabel).text = "Total Bytes";
  control(kOk).text = "C&ontinue";
  control(kCancel).text = "&Cancel";
  showProgress(false);
}

void BackupProcess::showProgress(bool on) {
  for (const char* name : kProgressBlock) control(name).visible = on;
}

void BackupProcess::opened() {
  if (ctx_.glo.AUTOMODE == 1) {
    accepted(kOk);
    return;
  }
  if (!isRemovableChoice(ctx_.CFG.DRIVE)) {
    control(kPrompt).visible = false;
    control(kDisks).visible = false;
    control(kDisksLabel).visible = false;
    // Kept generations never replace the last set.
    bool lastSetThere = false;
    if (job_.keep == 0 &&
        !BackupEngine::keepsLastSet(ctx_.fs, ctx_.CFG.DRIVE, ctx_.glo.PATH, job_.estimate, &lastSetThere) &&
        lastSetThere) {
      control(kPrompt).text = kNoRoomText;
      control(kPrompt).visible = true;
    }
  }
  setFocus(kOk);
}

void BackupProcess::accepted(const std::string& name) {
  if (state_ == State::Closed || (state_ == State::Running && name != kCancel)) return;
  if (name == kOk) {
    state_ = State::Running;
    control(kOk).enabled = false;
    // Cancel stays: it stops the run at its next record.
    cancel_.reset();
    report_ = runJob();
    control(kCancel).enabled = false;  // nothing left to stop
    cancelled_ = report_.outcome == BackupReport::Outcome::Cancelled;
    state_ = State::Closed;
    if (!isClosed()) close();
  } else if (name == kCancel && state_ == State::Running) {
    cancel_.request();
    control(kCancel).enabled = false;
  } else if (name == kCancel) {
    cancelled_ = true;
    state_ = State::Closed;
    close();
  }
}

BackupReport BackupProcess::runJob() {
  // The job's drive and path stand in CFG DRIVE and GLO:PATH while it runs:
  // the next-disk window works from them.
  const std::string drive = ctx_.CFG.DRIVE;
  ctx_.CFG.DRIVE = common::cut(job_.drive, data::len::CFG_DRIVE);
  ctx_.glo.PATH = job_.path;
  BackupEngine engine(ctx_, *this);
  BackupReport report = engine.run(job_);
  // The engine leaves the table open: the frame's buffer holds its row again
  // (the set number taken, the last backup's date). Where the row cannot be
  // read the buffer gets its own drive back and the number the table was
  // given when the set's number was taken.
  std::optional<data::CFGRecord> row;
  if (ctx_.cfg.isOpen()) {
    if (auto read = ctx_.cfg.first()) row = read.value();
  }
  if (row) {
    ctx_.CFG = *row;
  } else {
    ctx_.CFG.DRIVE = drive;
    if (report.setNumber > 0) ctx_.CFG.setSetNumber(report.setNumber + 1);
  }
  return report;
}

void BackupProcess::closeRequested() {
  if (state_ == State::Checking) accepted(kCancel);
}

int BackupProcess::ask(const common::MessageBox& box) { return ctx_.desktop.message(box); }

int32_t BackupProcess::nextVolume(int number, archive::VolumeWriter& out, const std::vector<WrittenVolume>& written) {
  return GetNext::run(ctx_, number, out, written);
}

bool BackupProcess::compress(const std::string& shortName, const archive::CodecOptions& options) {
  return archive::zcomp(ctx_, shortName, options, &cancel_);
}

void BackupProcess::progress(const BackupProgress& p) {
  ctx_.desktop.dataMoved();
  if (!p.offsite.empty()) {
    // The set is complete: the file field follows its off-site copy, which
    // runs to its end (rclone's own limits bound it).
    control(kCancel).enabled = false;
    control(kFile).text = common::cut("Off-site: " + p.offsite + " " + std::to_string(p.sent) + " of " +
                                          std::to_string(p.toSend) + " bytes",
                                      80);
    ctx_.desktop.refresh(*this);
    return;
  }
  if (p.writing) showProgress(true);
  control(kFile).text = common::cut(p.file, 80);
  control(kCompressing).visible = p.compressing;
  control(kThisDisk).text = std::to_string(p.thisVolume);
  control(kTotalBytes).text = std::to_string(p.total);
  ctx_.desktop.refresh(*this);
}

void BackupProcess::busy(bool on) { ctx_.desktop.busy(on); }
void BackupProcess::play(const std::string& wavFile) { ctx_.desktop.play(wavFile); }

}  // namespace kestor::backup
