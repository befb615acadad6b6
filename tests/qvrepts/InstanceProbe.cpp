// A stand-in first copy of the launcher for the single-instance tests:
// registers on the channel of the program path given as its argument, prints
// "READY", then prints "INFRONT" and ends when a later copy sends that.
// Prints "TAKEN" and ends with 2 when a copy already answers on the channel.

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>

#include <cstdio>

#include "qvrepts/InstanceName.h"
#include "qvrepts/gui/SingleInstance.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 2) return 64;
  qvrepts::gui::SingleInstance instance(qvrepts::channelKey(qvrepts::singleInstanceName(argv[1])));
  if (instance.notifyRunning()) {
    std::printf("TAKEN\n");
    return 2;
  }
  if (!instance.listen()) {
    std::printf("NOT REGISTERED\n");
    return 3;
  }
  QObject::connect(&instance, &qvrepts::gui::SingleInstance::inFront, &app, [] {
    std::printf("INFRONT\n");
    std::fflush(stdout);
    QCoreApplication::exit(0);
  });
  // Never outlive a test that forgot it.
  QTimer::singleShot(120000, &app, [] { QCoreApplication::exit(4); });
  std::printf("READY\n");
  std::fflush(stdout);
  return app.exec();
}
