// Views and frame commands of the restore windows.
#include "kestor/gui/Views.h"

namespace kestor::gui {

void registerRestoreViews(commonqt::QtDesktop&) {}
void wireRestore(data::Context&, shell::FrameCommands&) {}


}  // namespace kestor::gui
