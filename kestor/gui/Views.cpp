/*
 * Joins the subsystems into one program: registerViews() hands their views to the desktop, and
 * frameCommands() passes one FrameCommands through each wiring function to be filled.
 */
#include "kestor/gui/Views.h"

namespace kestor::gui {

void registerViews(uiqt::QtDesktop& desktop) {
  desktop.registerView(shell::Main::kProcedure, mainView);
  registerBackupViews(desktop);
  registerRestoreViews(desktop);
  registerLogViews(desktop);
  registerSetupViews(desktop);
}

shell::FrameCommands frameCommands(data::Context& ctx) {
  shell::FrameCommands c;
  wireBackup(ctx, c);
  wireRestore(ctx, c);
  wireLog(ctx, c);
  wireSetup(ctx, c);
  return c;
}

bool autoBackupCompleted(const data::Context& ctx) { return backupCompleted(ctx); }

}  // namespace kestor::gui
