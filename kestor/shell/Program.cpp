#include "kestor/shell/Program.h"

#include <algorithm>
#include <cstdio>

#include "common/ExitCodes.h"
#include "common/FixedText.h"
#include "common/Stop.h"
#include "kestor/backup/JobSettings.h"
#include "kestor/backup/Scan.h"
#include "kestor/data/SetUp.h"
#include "kestor/report/RunReport.h"
#include "platform/System.h"

namespace kestor::shell {

namespace {

// What the frame's /PATH run left for its report: the figures and lists the
// scan and the backup kept in `ctx`, the target of the /PATH switch.
report::BackupRunFacts pathRunFacts(data::Context& ctx) {
  report::BackupRunFacts facts;
  if (auto data = ctx.fs.hostPath(ctx.fs.currentDir())) facts.dataDir = data.value();
  const std::string drive(common::trimmed(ctx.glo.AUTODRIVE));
  if (!drive.empty()) {
    facts.target = drive + ":" + std::string(common::rtrim(ctx.glo.PATH));
    if (facts.target.back() != '\\') facts.target += '\\';
    if (auto host = ctx.fs.hostPath(facts.target)) facts.targetHost = host.value();
  }
  facts.set = ctx.lastBackupFigures.set;
  facts.files = ctx.lastBackupFigures.files;
  facts.bytes = ctx.lastBackupFigures.bytes;
  facts.volumes = ctx.lastBackupFigures.volumes;
  facts.stopReason = ctx.desktop.unattendedStopReason();
  facts.refused = ctx.lastBackupRefused;
  facts.leftOut = ctx.lastBackupLeftOut;
  facts.leftOut.insert(facts.leftOut.end(), ctx.lastBackupEmpty.begin(), ctx.lastBackupEmpty.end());
  facts.changed = ctx.lastBackupChanged;
  facts.notes = ctx.lastBackupNotes;
  facts.offsite = ctx.lastOffsite.text;
  facts.offsiteFailed = ctx.lastOffsite.failed;
  facts.mail = report::mailSettings(ctx.settings);
  return facts;
}

}  // namespace

void programDefaults(data::Globals& glo) {
  glo.DATEPICTURE = "@D2";
  glo.TIMEPICTURE = "@T3";
  glo.COMPRESSMIN = backup::kCompressMin;
  glo.COMPRESSPCT = backup::kCompressPercent;
}

bool setUpNewDataDirectory(data::Context& ctx) {
  if (!data::isNewDataDirectory(ctx.fs)) return false;
  // A failure here is met again, and reported, by the frame's own start.
  return data::setUpTables(ctx).status.isOk();
}

int dataDirectoryMissing(common::Desktop& desktop, const std::string& dir) {
  common::MessageBox box = common::MessageBox::of(
      common::BoxId::DataDirectoryMissing,
      "The data directory " + dir +
          " does not exist. Set KESTOR_DATA to the directory that holds the shop's tables (*.TPS), or "
          "leave it unset to use the default one.",
      "Data Directory Not Found!", common::Icon::Stop, common::OK);
  desktop.message(box);
  return common::exitcode::Failed;
}

int runKestor(data::Context& ctx, const std::vector<std::string>& args, FrameCommands commands,
              const std::function<bool()>& backupCompleted) {
  // Program entry: pictures and compression settings.
  programDefaults(ctx.glo);
  // Windows dragged with their contents shown: off for the run where the
  // platform has the setting.
  bool switchedDragOff = false;
  if (auto drag = platform::dragFullWindows(); drag && *drag) {
    switchedDragOff = platform::setDragFullWindows(false);
  }

  // Exit codes from the one table of both programs; a run that had to stop
  // where a person was needed ends with the code its reason calls for.
  int exitCode = common::exitcode::Done;
  bool backedUp = false;  // the /PATH backup completed
  auto failed = [&ctx] {
    const int stopped = ctx.desktop.unattendedStop();
    return stopped != 0 ? stopped : common::exitcode::Failed;
  };
  Main frame(ctx, args, std::move(commands));
  if (frame.start()) {
    ctx.desktop.runModal(frame);
    frame.finish();
    if (ctx.glo.AUTOMODE == 1) {
      // Completed with files left out: a warning. Refused before anything
      // was written (names differing only in case): failed.
      const bool completed = backupCompleted && backupCompleted();
      backedUp = completed;
      // What the run's report says beyond its outcome (the last set swept
      // first for want of room), on the error stream as the boxes are.
      for (const std::string& note : ctx.lastBackupNotes) std::fprintf(stderr, "KESTOR: %s\n", note.c_str());
      if (!ctx.lastOffsite.text.empty()) std::fprintf(stderr, "KESTOR: %s\n", ctx.lastOffsite.text.c_str());
      if (completed) {
        exitCode = ctx.lastBackupLeftOut.empty() && !ctx.lastBackupNotLogged && ctx.lastBackupChanged.empty()
                       ? common::exitcode::Done
                       : common::exitcode::Warnings;
        // The set is complete here but not off-site: a warning, or a failure
        // when the copy there was found damaged.
        if (ctx.lastOffsite.failed)
          exitCode = std::max(exitCode, ctx.lastOffsite.damaged ? common::exitcode::Failed : common::exitcode::Warnings);
      } else {
        exitCode = ctx.lastBackupRefused ? common::exitcode::Failed : failed();
      }
    }
  } else {
    exitCode = failed();
  }

  // A signal ended the program: cancelled, unless it came once the /PATH
  // backup had completed.
  if (common::processStop().requested() && !backedUp) exitCode = common::exitcode::Cancelled;

  if (switchedDragOff) platform::setDragFullWindows(true);
  // Every /PATH run leaves its line in the system's log, and a failed one
  // tells whoever is at a desktop.
  if (ctx.glo.AUTOMODE == 1) report::reportUnattendedRun(report::backupRunSummary(pathRunFacts(ctx), "KESTOR", exitCode));
  return exitCode;
}

}  // namespace kestor::shell
