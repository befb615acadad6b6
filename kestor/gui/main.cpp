// KESTOR: the shop's backup-and-restore utility.

#include <cstdlib>
#include <string>
#include <vector>

#include <QApplication>

#include "common/qt/QtDesktop.h"
#include "kestor/data/Context.h"
#include "kestor/gui/Views.h"
#include "kestor/shell/Program.h"
#include "platform/FileSystem.h"
#include "platform/System.h"

#ifndef KESTOR_BACKUP_ID
#define KESTOR_BACKUP_ID ""
#endif

int main(int argc, char** argv) {
  // Unattended runs from a scheduler have no screen: draw off screen then.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::vector<std::string> args(argv + 1, argv + argc);
  QApplication app(argc, argv);
  QApplication::setApplicationName("KESTOR");

  auto fs = platform::makeRealFileSystem();
  std::string positions = platform::windowsDirectory() + "/KESTOR.INI";
  auto toHost = [&fs](const std::string& p) {
    auto h = fs->hostPath(p);
    return h.isOk() ? h.value() : std::string();
  };
  auto toWindows = [&fs](const std::string& host) {
    // The folder as the drive mapping names it: make it current for a moment.
    std::string saved = fs->currentDir();
    std::string result = host;
    if (fs->setCurrentDir(host).isOk()) result = fs->currentDir();
    fs->setCurrentDir(saved);
    return result;
  };
  commonqt::QtDesktop desktop(positions, toHost, toWindows);
  commonqt::installFocusHighlight();
  kestor::gui::registerViews(desktop);

  kestor::data::Context ctx(desktop, *fs, positions, KESTOR_BACKUP_ID);
  return kestor::shell::runKestor(ctx, args, kestor::gui::frameCommands(ctx),
                                  [&ctx] { return kestor::gui::autoBackupCompleted(ctx); });
}
