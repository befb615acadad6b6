// Views and frame commands of the log windows.
#include "kestor/gui/Views.h"

namespace kestor::gui {

void registerLogViews(commonqt::QtDesktop&) {}
void wireLog(data::Context&, shell::FrameCommands&) {}


}  // namespace kestor::gui
