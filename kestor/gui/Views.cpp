#include "kestor/gui/Views.h"

namespace kestor::gui {

void registerViews(commonqt::QtDesktop& desktop) {
  desktop.registerView("Main", mainView);
}

shell::FrameCommands frameCommands(data::Context& ctx) {
  shell::FrameCommands c;
  (void)ctx;
  return c;
}

bool autoBackupCompleted(const data::Context& ctx) {
  (void)ctx;
  return false;
}

}  // namespace kestor::gui
