// KESTOR: the shop's backup-and-restore utility.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QSocketNotifier>

#include "common/ExitCodes.h"
#include "common/Stop.h"
#include "ui/qt/QtDesktop.h"
#include "kestor/data/Context.h"
#include "kestor/gui/Views.h"
#include "kestor/shell/CommandLine.h"
#include "kestor/shell/Program.h"
#include "platform/FileSystem.h"
#include "platform/Signals.h"
#include "platform/System.h"

#ifndef KESTOR_BACKUP_ID
#define KESTOR_BACKUP_ID ""
#endif

int main(int argc, char** argv) {
  // Unattended runs from a scheduler have no screen: draw off screen then.
  bool noScreen = !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") &&
                  !std::getenv("QT_QPA_PLATFORM");
  if (noScreen) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool pathSwitch =
      kestor::shell::parsePathSwitch(kestor::shell::splitParameters(kestor::shell::joinArguments(args))).present;
  // Nobody can answer an unattended run drawn off screen either.
  const char* platformName = std::getenv("QT_QPA_PLATFORM");
  const bool offscreen = platformName != nullptr && std::string(platformName) == "offscreen";
  if (noScreen && !pathSwitch) {
    std::fprintf(stderr,
                 "KESTOR: no screen to show the frame on (DISPLAY is not set). Start it with "
                 "/PATH=X:\\DIR\\ for an unattended backup, or use kestor-cli.\n");
    return 2;
  }
  if (noScreen) {
    // The off-screen platform's notes about window sizes mean nothing to a
    // person reading an unattended run's output.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
      if (type == QtWarningMsg && (msg.contains("propagateSizeHints") || msg.contains("XDG_RUNTIME_DIR")))
        return;
      std::fprintf(stderr, "%s\n", qPrintable(msg));
    });
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("KESTOR");
  // SIGINT, SIGTERM, SIGHUP: a backup or restore that runs stops at its next
  // record (the handler requests the process's token, which the engines ask)
  // and every window's loop is left, so the program ends cancelled (exit
  // code 3) once the run has cleaned up; a second signal ends it at once.
  platform::catchStopSignals(common::processStop(), common::exitcode::Cancelled);
  std::unique_ptr<QSocketNotifier> stopNotifier;
  if (platform::stopSignalFd() >= 0) {
    stopNotifier = std::make_unique<QSocketNotifier>(platform::stopSignalFd(), QSocketNotifier::Read);
    QObject::connect(stopNotifier.get(), &QSocketNotifier::activated, [n = stopNotifier.get()] {
      n->setEnabled(false);
      QCoreApplication::exit(common::exitcode::Cancelled);
    });
  }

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
  uiqt::QtDesktop desktop(positions, toHost, toWindows);
  // Nobody can answer a box without a screen: the answer table does.
  desktop.setUnattended(noScreen || (offscreen && pathSwitch), "KESTOR");
  uiqt::installFocusHighlight();
  kestor::gui::registerViews(desktop);

  // The launcher found no data directory where KESTOR_DATA points.
  if (const char* missing = std::getenv("KESTOR_DATA_MISSING"); missing && *missing)
    return kestor::shell::dataDirectoryMissing(desktop, missing);
  kestor::data::Context ctx(desktop, *fs, positions, KESTOR_BACKUP_ID);
  // Started by the packaged launcher: a new data directory gets its tables.
  if (const char* setUp = std::getenv("KESTOR_SET_UP_NEW"); setUp && std::string(setUp) == "1")
    kestor::shell::setUpNewDataDirectory(ctx);
  return kestor::shell::runKestor(ctx, args, kestor::gui::frameCommands(ctx),
                                  [&ctx] { return kestor::gui::autoBackupCompleted(ctx); });
}
