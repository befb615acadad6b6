#pragma once
// The Qt views of KESTOR's windows and the wiring of the frame's commands.
// Each subsystem keeps its views and its commands in a file of its own
// (BackupViews.cpp, RestoreViews.cpp, LogViews.cpp).

#include "ui/qt/QtDesktop.h"
#include "kestor/data/Context.h"
#include "kestor/shell/Main.h"

namespace kestor::gui {

// Registers the view of every window KESTOR has with `desktop`.
void registerViews(uiqt::QtDesktop& desktop);

// The commands of the frame, wired to the windows that exist.
shell::FrameCommands frameCommands(data::Context& ctx);

// In /PATH mode: whether the backup of this run completed.
bool autoBackupCompleted(const data::Context& ctx);

// The frame's view: menu bar, toolbar, title and icon.
uiqt::QtDesktop::View mainView(common::Window& window, uiqt::QtDesktop& desktop);

// Per subsystem: its views, and the frame commands it provides.
void registerBackupViews(uiqt::QtDesktop& desktop);
void wireBackup(data::Context& ctx, shell::FrameCommands& commands);
bool backupCompleted(const data::Context& ctx);

void registerRestoreViews(uiqt::QtDesktop& desktop);
void wireRestore(data::Context& ctx, shell::FrameCommands& commands);

void registerLogViews(uiqt::QtDesktop& desktop);
void wireLog(data::Context& ctx, shell::FrameCommands& commands);

void registerSetupViews(uiqt::QtDesktop& desktop);
void wireSetup(data::Context& ctx, shell::FrameCommands& commands);

}  // namespace kestor::gui
