// qvrepts: the shop's report launcher. One window of report buttons; each
// starts the print engine. Only one copy runs at a time: a second start brings
// the first copy to the front and ends.

#include <QtCore/QObject>
#include <QtWidgets/QApplication>

#include "common/WindowPositions.h"
#include "ui/qt/QtDesktop.h"
#include "platform/System.h"
#include "qvrepts/DragFullWindowsOff.h"
#include "qvrepts/InstanceName.h"
#include "qvrepts/Launcher.h"
#include "qvrepts/ReportMenu.h"
#include "qvrepts/ReportTable.h"
#include "qvrepts/gui/MainWindow.h"
#include "qvrepts/gui/SingleInstance.h"
#include "qvrepts/gui/WaitPump.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);

  // The window-position file, named without a directory: the Windows directory.
  const std::string iniPath =
      platform::windowsDirectory() + "/" + std::string(qvrepts::kIniFileName);
  common::WindowPositions positions(iniPath);

  // A copy already running from this program file takes over.
  const std::string programPath = QCoreApplication::applicationFilePath().toStdString();
  qvrepts::gui::SingleInstance instance(
      qvrepts::channelKey(qvrepts::singleInstanceName(programPath)));
  if (instance.notifyRunning()) return 0;

  qvrepts::DragFullWindowsOff dragOutlines;

  uiqt::QtDesktop desktop(iniPath);
  qvrepts::PlatformLauncher launcher(&qvrepts::gui::pumpWithoutInput);
  qvrepts::ReportMenu menu(desktop, launcher);
  qvrepts::gui::MainWindow window(menu);
  window.showPlaced(positions.load(std::string(qvrepts::kProcedureName)));

  // Unable to register, the launcher still runs; later copies then start too.
  instance.listen();
  QObject::connect(&instance, &qvrepts::gui::SingleInstance::inFront, &window,
                   &qvrepts::gui::MainWindow::bringToFront);

  int rc = app.exec();
  (void)positions.save(std::string(qvrepts::kProcedureName), window.placement());
  return rc;
}
