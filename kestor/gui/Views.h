#pragma once
// The Qt views of KESTOR's windows and the wiring of the frame's commands.

#include "common/qt/QtDesktop.h"
#include "kestor/data/Context.h"
#include "kestor/shell/Main.h"

namespace kestor::gui {

// Registers the view of every window KESTOR has with `desktop`.
void registerViews(commonqt::QtDesktop& desktop);

// The frame's view: menu bar, toolbar, title and icon.
commonqt::QtDesktop::View mainView(common::Window& window, commonqt::QtDesktop& desktop);

// The commands of the frame, wired to the windows that exist.
shell::FrameCommands frameCommands(data::Context& ctx);

// In /PATH mode: whether the backup of this run completed.
bool autoBackupCompleted(const data::Context& ctx);

}  // namespace kestor::gui
