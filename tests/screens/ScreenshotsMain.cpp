// kestor_screenshots DIR: takes the screenshot of every window of KESTOR and
// qvrepts (see Screens.h) and writes them to DIR as NAME.png. Prints what a
// person would call cut off and exits 1 when something is cut off or a
// window is missing. Run by scripts/screenshots.sh, never by the tests.

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include <QApplication>
#include <QDir>

#include "tests/screens/Screens.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kestor_screenshots DIR\n");
    return 2;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The offscreen platform's notes about window sizes mean nothing here.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
    if (type == QtWarningMsg && msg.contains("propagateSizeHints")) return;
    std::fprintf(stderr, "%s\n", qPrintable(msg));
  });
  QApplication app(argc, argv);
  screens::fixAppearance();
  const QString dir = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(dir)) {
    std::fprintf(stderr, "kestor_screenshots: cannot create %s\n", argv[1]);
    return 2;
  }
  std::vector<std::string> log;
  const auto shots = screens::takeAll(&log);
  int rc = 0;
  std::set<std::string> taken;
  for (const auto& shot : shots) {
    taken.insert(shot.name);
    const QString file = dir + "/" + QString::fromStdString(shot.name) + ".png";
    if (!shot.image.save(file, "PNG")) {
      std::fprintf(stderr, "kestor_screenshots: cannot write %s\n", qPrintable(file));
      rc = 1;
    }
    std::printf("%-28s %4dx%-4d %s\n", shot.name.c_str(), shot.image.width(), shot.image.height(),
                shot.title.c_str());
    for (const auto& f : shot.faults) {
      std::printf("    cut off: %s\n", f.c_str());
      rc = 1;
    }
  }
  for (const auto& name : screens::expectedShots()) {
    if (!taken.count(name)) {
      std::printf("missing: %s\n", name.c_str());
      rc = 1;
    }
  }
  return rc;
}
