// Views and frame commands of the backup windows.
#include "kestor/gui/Views.h"

namespace kestor::gui {

void registerBackupViews(commonqt::QtDesktop&) {}
void wireBackup(data::Context&, shell::FrameCommands&) {}
bool backupCompleted(const data::Context&) { return false; }

}  // namespace kestor::gui
