#include "kestor/shell/Program.h"

#include <cstdio>

#include "platform/System.h"

namespace kestor::shell {

void programDefaults(data::Globals& glo) {
  glo.DATEPICTURE = "@D2";
  glo.TIMEPICTURE = "@T3";
  glo.COMPRESSMIN = 5000;
  glo.COMPRESSPCT = 50;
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

  int exitCode = 0;
  Main frame(ctx, args, std::move(commands));
  if (frame.start()) {
    ctx.desktop.runModal(frame);
    frame.finish();
    if (ctx.glo.AUTOMODE == 1) {
      // Completed with files left out: a warning. Refused before anything
      // was written (names differing only in case): as a run that could not
      // start.
      const bool completed = backupCompleted && backupCompleted();
      // What the run's report says beyond its outcome (the last set swept
      // first for want of room), on the error stream as the boxes are.
      for (const std::string& note : ctx.lastBackupNotes) std::fprintf(stderr, "KESTOR: %s\n", note.c_str());
      if (completed) {
        exitCode = ctx.lastBackupLeftOut.empty() ? 0 : 1;
      } else {
        exitCode = ctx.lastBackupRefused ? 2 : 1;
      }
    }
  } else {
    exitCode = 2;
  }

  if (switchedDragOff) platform::setDragFullWindows(true);
  return exitCode;
}

}  // namespace kestor::shell
