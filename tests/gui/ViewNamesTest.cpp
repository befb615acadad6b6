// Every Qt view and its window agree on the controls: each window of KESTOR,
// built as the program builds it, shown through its registered view on the
// offscreen platform. A widget or menu item named after no control of its
// window would never be synced nor forward an event; a control without a
// widget would never be seen.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include <QAction>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

#include "ui/qt/QtDesktop.h"
#include "kestor/data/Context.h"
#include "kestor/gui/ViewKit.h"
#include "kestor/gui/Views.h"
#include "kestor/shell/Program.h"
#include "platform/FileSystem.h"
#include "tests/gui/GuiApp.h"
#include "tests/support/EveryWindow.h"
#include "tests/support/TempDir.h"
#include "tests/support/UtilityTables.h"

namespace {

// Qt names parts of its own widgets: "qt_..." (a sheet's tab bar and page
// stack, a list's viewport), and the scroll buttons of a tab bar.
bool qtsOwn(const QObject* o) {
  if (o->objectName().startsWith("qt_")) return true;
  for (o = o->parent(); o != nullptr; o = o->parent())
    if (qobject_cast<const QTabBar*>(o)) return true;
  return false;
}

std::set<std::string> controlNames(const common::Window& w) {
  std::set<std::string> names;
  for (const auto& [name, control] : w.controls()) names.insert(name);
  return names;
}

TEST(ViewNames, EveryViewNamesTheControlsOfItsWindowAndShowsThemAll) {
  guitest::ensureApp();
  testsupport::TempDir temp{"kestor-viewnames"};
  const std::string data = temp.path() + "/data";
  std::filesystem::create_directories(data);
  auto files = platform::makeRealFileSystem("C=/");
  ASSERT_TRUE(files->setCurrentDir(data).isOk());
  testsupport::makeTables(*files, 8, "1");
  const std::string positions = temp.path() + "/KESTOR.INI";

  auto desktop = std::make_unique<uiqt::QtDesktop>(positions);
  kestor::gui::registerViews(*desktop);
  auto ctx = std::make_unique<kestor::data::Context>(*desktop, *files, positions, "TEST-ID");
  kestor::shell::programDefaults(ctx->glo);
  auto every = std::make_unique<testsupport::EveryWindow>(*ctx);

  // A view for every window, a window for every view.
  EXPECT_EQ(desktop->viewNames(), every->procedures());

  for (const auto& [procedure, window] : every->windows()) {
    SCOPED_TRACE(procedure);
    const std::set<std::string> controls = controlNames(*window);
    desktop->openModeless(window);
    QWidget* view = desktop->viewOf(procedure);
    ASSERT_NE(view, nullptr);
    // The view asked the window for no control it lacks (control() makes one
    // on first use).
    EXPECT_EQ(controlNames(*window), controls);

    std::set<std::string> shown;
    QStringList captions;
    for (QObject* o : view->findChildren<QObject*>()) {
      if (auto* sheet = qobject_cast<QTabWidget*>(o)) {
        for (int i = 0; i < sheet->count(); ++i) captions << sheet->tabText(i);
      }
      if (!qobject_cast<QWidget*>(o) && !qobject_cast<QAction*>(o)) continue;
      const QString name = o->objectName();
      if (name.isEmpty() || qtsOwn(o) || o->property(kestor::gui::viewkit::kViewPart).toBool()) continue;
      EXPECT_EQ(controls.count(name.toStdString()), 1u) << name.toStdString() << " names no control of the window";
      shown.insert(name.toStdString());
    }
    // Every control has its widget; a sheet's tabs show theirs as captions.
    for (const auto& [name, control] : window->controls()) {
      if (shown.count(name) != 0) continue;
      EXPECT_TRUE(!control.text.empty() && captions.contains(QString::fromStdString(control.text)))
          << name << " is shown nowhere in the view";
    }
  }
  // The views (and the desktop's hold on the windows) before the windows,
  // the windows before the tables they use.
  desktop.reset();
  every.reset();
  ctx.reset();
}

}  // namespace
