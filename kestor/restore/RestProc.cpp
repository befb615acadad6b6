#include "kestor/restore/RestProc.h"

#include <algorithm>
#include <optional>

#include "common/Answers.h"
#include "common/FixedText.h"
#include "common/Pictures.h"
#include "kestor/restore/GetNext2.h"

namespace kestor::restore {

namespace {

std::string figure(int64_t v) { return common::trimmed(common::formatPicture("@n14", v)); }

}  // namespace

RestProc::RestProc(data::Context& ctx, RestProcOptions options)
    : Window(kProcedure, "Restoring Data"), ctx_(ctx), options_(options), engine_(ctx, *this, options.codec) {
  control(kTotalLabel).text = "Total Bytes Restored";
  control(kDiskLabel).text = "This Disk";
  control(kFileLabel).text = "This File";
  control(kTotalBytes).text = "";
  control(kDiskBytes).text = "";
  control(kFileBytes).text = "";
  control(kStatus).text = "Reading file data ...";
  setTimerInterval(std::max(1, options_.timerMs));
}

RestProc::~RestProc() = default;

RestoreJob RestProc::job() const {
  const data::Globals& glo = ctx_.glo;
  RestoreJob job;
  job.drive = ctx_.CFG.DRIVE;
  job.path = glo.PATH;
  if (glo.OVERRIDEOPTION == data::OverrideOption::Elsewhere) job.otherLocation = std::string(common::rtrim(glo.OVERRIDEPATH));
  job.selective = glo.SELECTIVERESTORE != 0;
  job.compressMethod = glo.COMPRESSMETHOD;
  job.backupId = glo.BACKUPID;
  job.setNumber = ctx_.CFG.setNumber();
  return job;
}

void RestProc::closeIfEnded() {
  if (!engine_.ended() || isClosed()) return;
  // The globals take what the restore did: the frame's CFG buffer the
  // table's row (the set numbers may have been brought into line), and the
  // frame's restore commands stay off where the restore said so.
  const RestoreReport& report = engine_.report();
  std::optional<data::CFGRecord> row;
  if (ctx_.cfg.isOpen()) {
    if (auto read = ctx_.cfg.first()) row = read.value();
  }
  if (row) {
    ctx_.CFG = *row;
  } else if (report.syncedSetNumber > 0) {
    ctx_.CFG.setSetNumber(report.syncedSetNumber);
  }
  if (report.restoreOff) ctx_.glo.RESTOREOFF = 1;
  // The end is said before the window goes: a restore that left files out
  // has said which ("Restore Incomplete!"); one that restored every file
  // says how many.
  if (report.complete()) {
    common::MessageBox done = common::MessageBox::of(
        common::BoxId::RestoreCompleted,
        "Restore Completed: " + std::to_string(report.files) + (report.files == 1 ? " file" : " files") + " restored",
        "Restore Completed", common::Icon::None, common::OK);
    // A floppy set's manifest on its last disk judged only the files from there on.
    if (!report.unchecked.empty())
      done.text += ". Restored before the set's manifest was read, not checked: " +
                   common::nameList(report.unchecked);
    done.icon = common::Icon::Information;
    done.buttons = common::OK;
    ctx_.desktop.message(done);
  }
  close();
}

void RestProc::opened() {
  if (started_) return;
  started_ = true;
  inside_ = true;
  engine_.start(job());
  inside_ = false;
  closeIfEnded();
}

void RestProc::timer() {
  if (!started_ || inside_ || engine_.ended()) return;
  inside_ = true;
  engine_.step(options_.recordsPerTick);
  inside_ = false;
  closeIfEnded();
}

int RestProc::ask(const common::MessageBox& box) { return ctx_.desktop.message(box); }

bool RestProc::nextVolume(int32_t disk, const VolumeTrial& tryIt) { return getNext2(ctx_, disk, tryIt) != kAbandoned; }

void RestProc::syncHelp() { restore::syncHelp(ctx_); }

void RestProc::progress(const RestoreProgress& p, RestoreProgress::Event what) {
  ctx_.desktop.dataMoved();
  switch (what) {
    case RestoreProgress::Event::File:
      control(kStatus).text = common::cut("Restoring Data :" + common::upper(p.file), 40);
      break;
    case RestoreProgress::Event::Volume:
      control(kDiskBytes).text = "";
      break;
    case RestoreProgress::Event::Restored:
      break;
    case RestoreProgress::Event::Figures:
      control(kTotalBytes).text = figure(p.total);
      control(kDiskBytes).text = figure(p.thisDisk);
      control(kFileBytes).text = figure(p.thisFile);
      break;
  }
}

void RestProc::busy(bool on) { ctx_.desktop.busy(on); }

void restProc(data::Context& ctx, const RestProcOptions& options) {
  RestProc window(ctx, options);
  ctx.desktop.runModal(window);
}

}  // namespace kestor::restore
