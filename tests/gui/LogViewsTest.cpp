// The log windows, the about box and the splash window on the offscreen
// platform, widgets found by objectName: a large log opens at its last row
// reading only what it shows, the lists follow the sheet, the selection and
// the locate entry's TAB; the frame's close request; the purge through its
// three windows; two about boxes at once.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <tuple>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

#include <filesystem>
#include <functional>

#include "common/IniFile.h"
#include "ui/qt/QtDesktop.h"
#include "kestor/data/Context.h"
#include "kestor/gui/Views.h"
#include "kestor/log/BrowseLog.h"
#include "kestor/log/PurgeCheck.h"
#include "kestor/log/PurgeForm.h"
#include "kestor/shell/About.h"
#include "kestor/shell/Program.h"
#include "kestor/shell/Splasher.h"
#include "tests/gui/GuiApp.h"
#include "tests/support/TempDir.h"

namespace stdfs = std::filesystem;

namespace {

using kestor::log::BrowseLog;
using kestor::log::PurgeCheck;
using kestor::log::PurgeForm;
using kestor::shell::About;
using kestor::shell::Splasher;

void settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Runs `check` once the modal window started next has had its opened() event.
void afterOpened(std::function<void()> check) {
  QTimer::singleShot(0, [check] { QTimer::singleShot(0, check); });
}

void key(QWidget* w, int k, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
  QApplication::sendEvent(w, &release);
}

void typeInto(QLineEdit* edit, const QString& text) {
  for (QChar ch : text) key(edit, 0, QString(ch));
}

template <class W>
W* find(QWidget* view, const char* name) {
  W* w = view ? view->findChild<W*>(name) : nullptr;
  EXPECT_NE(w, nullptr) << name;
  return w;
}

int visibleTopLevels(const char* name) {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == name && w->isVisible()) ++n;
  return n;
}

class LogViews : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { guitest::ensureApp(); }

  void SetUp() override {
    dir = temp.path();
    files = platform::makeRealFileSystem("C=/");
    ASSERT_TRUE(files->setCurrentDir(dir).isOk());
    {
      kestor::data::LogTables log(*files);
      ASSERT_TRUE(log.create().isOk());
    }
    positions = dir + "/KESTOR.INI";
    desktop = std::make_unique<uiqt::QtDesktop>(positions);
    kestor::gui::registerViews(*desktop);
    ctx = std::make_unique<kestor::data::Context>(*desktop, *files, positions, "TEST-ID");
    kestor::shell::programDefaults(ctx->glo);
    ASSERT_TRUE(ctx->log.open().isOk());  // the frame's connection
    kestor::gui::wireLog(*ctx, commands);
  }
  void TearDown() override {
    settle();
    ctx.reset();
    desktop.reset();
    settle();
  }

  // Sets 1..n, dated newest first (set 1 the latest date); set n has
  // `lastItems` files, set n-1 two.
  void fill(int32_t n, int lastItems) {
    auto& log = ctx->log;
    ASSERT_TRUE(log.transaction([&]() -> common::Status {
                     for (int32_t id = 1; id <= n; ++id) {
                       kestor::data::DMROGMRecord s;
                       s.SETID = id;
                       s.DATE = 90000 - id;
                       s.TIME = 1;
                       s.VERSION = "4.6";
                       if (auto st = log.addSet(s); !st) return st;
                       int items = id == n ? lastItems : id == n - 1 ? 2 : 0;
                       for (int i = 0; i < items; ++i) {
                         kestor::data::DMROGIRecord f;
                         f.SETID = id;
                         f.FILENAME = f.SHORTNAME = "F" + std::to_string(1000 + i) + ".TPS";
                         if (auto st = log.addItem(f); !st) return st;
                       }
                     }
                     return common::Status::ok();
                   }).isOk());
  }

  testsupport::TempDir temp{"kestor-logviews"};
  std::string dir, positions;
  std::unique_ptr<platform::FileSystem> files;
  std::unique_ptr<uiqt::QtDesktop> desktop;
  std::unique_ptr<kestor::data::Context> ctx;
  kestor::shell::FrameCommands commands;
};

TEST_F(LogViews, ALargeLogOpensAtItsLastRowAndTheListsFollowSheetSelectionAndLocate) {
  fill(10000, 100);
  kestor::log::LogBrowsers browsers(*ctx);
  auto browser = browsers.open();
  ASSERT_NE(browser, nullptr);
  settle();
  QWidget* view = desktop->viewOf("BrowseLog");
  ASSERT_NE(view, nullptr);
  QApplication::setActiveWindow(view);
  settle();
  EXPECT_EQ(view->windowTitle(), "Browse the Backup Log File");
  auto* sheet = find<QTabWidget>(view, BrowseLog::kOrder);
  auto* sets = find<QTableView>(view, BrowseLog::kSets);
  auto* list = find<QTableView>(view, BrowseLog::kFiles);
  auto* entry = find<QLineEdit>(view, BrowseLog::kLocate);
  find<QPushButton>(view, BrowseLog::kClose);
  EXPECT_EQ(find<QLabel>(view, BrowseLog::kLocateHint)->text(), "Enter set # and press TAB to locate");
  ASSERT_TRUE(sheet && sets && list && entry);
  EXPECT_EQ(sheet->tabText(0), "By Set #");
  EXPECT_EQ(sheet->tabText(1), "By Date/Time");
  EXPECT_EQ(sets->toolTip(), "Browsing Records");
  EXPECT_EQ(sets->model()->headerData(7, Qt::Horizontal).toString(), "Destination");
  EXPECT_EQ(sets->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
  EXPECT_EQ(sets->horizontalHeader()->sectionResizeMode(6), QHeaderView::Fixed);

  // Opened on the latest set, shown on screen, its files listed.
  ASSERT_EQ(sets->model()->rowCount(), 10000);
  QModelIndex last = sets->currentIndex();
  EXPECT_EQ(last.row(), 9999);
  EXPECT_TRUE(sets->viewport()->rect().intersects(sets->visualRect(last)));
  EXPECT_EQ(sets->model()->index(9999, 0).data().toString().trimmed(), "10,000");
  EXPECT_EQ(list->model()->rowCount(), 100);
  EXPECT_EQ(list->model()->index(0, 0).data().toString(), "F1000.TPS");
  // Painted without reading the log through: a page of sets, one of files.
  EXPECT_LE(browser->pagesRead(), 3);
  // The columns fit the lists: no horizontal scroll bar.
  EXPECT_FALSE(sets->horizontalScrollBar()->isVisible());
  EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
  // With the focus on the tab bar only the current tab is highlighted.
  auto* tabs = sheet->tabBar();
  tabs->setFocus(Qt::TabFocusReason);
  settle();
  EXPECT_TRUE(tabs->styleSheet().contains("QTabBar::tab:selected")) << tabs->styleSheet().toStdString();
  EXPECT_FALSE(tabs->styleSheet().contains("QTabBar {")) << tabs->styleSheet().toStdString();

  // The selection moves: the files list follows.
  sets->selectionModel()->setCurrentIndex(sets->model()->index(9998, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  settle();
  EXPECT_EQ(list->model()->rowCount(), 2);

  // By date and time: set 10000 is the oldest; set 9999 stays selected.
  sheet->setCurrentIndex(1);
  settle();
  EXPECT_EQ(sets->model()->index(0, 0).data().toString().trimmed(), "10,000");
  EXPECT_EQ(sets->currentIndex().row(), 1);
  EXPECT_FALSE(entry->isVisible());
  EXPECT_EQ(list->model()->rowCount(), 2);

  // Back to set numbers; locate 5000 and leave the entry with TAB.
  sheet->setCurrentIndex(0);
  settle();
  EXPECT_TRUE(entry->isVisible());
  entry->setFocus();
  settle();
  typeInto(entry, "5000");
  key(entry, Qt::Key_Tab);
  settle();
  EXPECT_EQ(sets->currentIndex().row(), 4999);
  EXPECT_EQ(list->model()->rowCount(), 0);
  // Re-sorting and locating search by pages: still a small part of the 100
  // pages of sets the log has.
  EXPECT_LE(browser->pagesRead(), 20);

  // Type-ahead in the files list.
  sets->selectionModel()->setCurrentIndex(sets->model()->index(9999, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  settle();
  list->setFocus();
  list->keyboardSearch("x");
  EXPECT_EQ(list->currentIndex().row(), 0);
  list->keyboardSearch("f");
  EXPECT_EQ(list->currentIndex().row(), 0);

  // One browser at a time; the frame's close request takes it away.
  commands.browseLog();
  settle();
  EXPECT_EQ(visibleTopLevels("BrowseLog"), 1);
  commands.closeLogBrowser();
  settle();
  EXPECT_TRUE(browser->isClosed());
  EXPECT_EQ(ctx->glo.LOGTHREAD, 0);
  EXPECT_EQ(visibleTopLevels("BrowseLog"), 0);
  EXPECT_FALSE(common::IniFile(positions).get("BrowseLog", "Width").empty());
}

// The largest file size the log holds and a total over 10 GB show in full,
// commas and all, in columns wide enough for them.
TEST_F(LogViews, TheLargestSizesShowInFull) {
  kestor::data::DMROGMRecord s;
  s.SETID = 1;
  s.DATE = 80000;
  s.VERSION = "4.6";
  s.TOTALFILES = 1;
  s.TOTALBYTES = 12345678901;
  ASSERT_TRUE(ctx->log.addSet(s).isOk());
  kestor::data::DMROGIRecord f;
  f.SETID = 1;
  f.FILENAME = f.SHORTNAME = "BIG.TPS";
  f.FILESIZE = INT32_MAX;
  ASSERT_TRUE(ctx->log.addItem(f).isOk());
  kestor::log::LogBrowsers browsers(*ctx);
  ASSERT_NE(browsers.open(), nullptr);
  settle();
  QWidget* view = desktop->viewOf("BrowseLog");
  ASSERT_NE(view, nullptr);
  auto* sets = find<QTableView>(view, BrowseLog::kSets);
  auto* list = find<QTableView>(view, BrowseLog::kFiles);
  ASSERT_TRUE(sets && list);
  for (auto [table, column, shown] :
       {std::tuple{sets, 5, "12,345,678,901"}, std::tuple{list, 3, "2,147,483,647"}}) {
    const QString text = table->model()->index(0, column).data().toString().trimmed();
    EXPECT_EQ(text.toStdString(), shown);
    EXPECT_GE(table->columnWidth(column), table->fontMetrics().horizontalAdvance(text) + 6) << column;
  }
}

TEST_F(LogViews, PurgeThroughItsThreeWindows) {
  fill(10, 3);
  bool formChecked = false, checkChecked = false;
  afterOpened([&] {
    QWidget* form = desktop->viewOf("PurgeForm");
    ASSERT_NE(form, nullptr);
    QApplication::setActiveWindow(form);
    EXPECT_EQ(form->windowTitle(), "Purge Backup Log");
    auto* start = find<QLineEdit>(form, PurgeForm::kFirstSet);
    auto* end = find<QLineEdit>(form, PurgeForm::kLastSet);
    auto* ok = find<QPushButton>(form, PurgeForm::kStartDeleting);
    ASSERT_TRUE(start && end && ok);
    // Finish below start: the focus goes to the finish, nothing else.
    start->selectAll();
    typeInto(start, "5");
    end->selectAll();
    typeInto(end, "3");
    ok->click();
    settle();
    EXPECT_EQ(QApplication::focusWidget(), end);
    EXPECT_EQ(desktop->viewOf("PurgeCheck"), nullptr);
    end->selectAll();
    typeInto(end, "8");
    formChecked = true;
    afterOpened([&] {
      QWidget* check = desktop->viewOf("PurgeCheck");
      ASSERT_NE(check, nullptr);
      EXPECT_EQ(check->windowTitle(), "Deletion Check");
      EXPECT_EQ(find<QLabel>(check, PurgeCheck::kHeading)->text(), "WARNING");
      checkChecked = true;
      find<QPushButton>(check, PurgeCheck::kStartDeleting)->click();
    });
    ok->click();
  });
  commands.purgeForm();
  EXPECT_TRUE(formChecked);
  EXPECT_TRUE(checkChecked);
  auto rows = ctx->log.sets(kestor::data::LogTables::SetOrder::BySetId, 0, -1);
  ASSERT_TRUE(rows.isOk());
  std::vector<int32_t> left;
  for (const auto& r : *rows) left.push_back(r.SETID);
  EXPECT_EQ(left, (std::vector<int32_t>{1, 2, 3, 4, 9, 10}));
  EXPECT_EQ(ctx->glo.PURGESTART, 5);
  EXPECT_EQ(ctx->glo.PURGEEND, 8);
  common::IniFile ini(positions);
  for (const char* section : {"PurgeForm", "PurgeCheck", "PurgeProcess"})
    EXPECT_FALSE(ini.get(section, "Width").empty()) << section;
}

TEST_F(LogViews, TwoAboutBoxesTheSplashAndTheFormatMessage) {
  commands.about();
  commands.about();
  settle();
  EXPECT_EQ(visibleTopLevels("About"), 2);
  QWidget* about = desktop->viewOf("About");
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->windowTitle(), "");
  EXPECT_EQ(find<QLabel>(about, About::kWebAddresses)->text(), "Visit us at : www.example.com  www.example.org");
  find<QPushButton>(about, About::kOk)->click();
  settle();
  EXPECT_EQ(visibleTopLevels("About"), 1);

  commands.splash();
  settle();
  QWidget* splash = desktop->viewOf("Splasher");
  ASSERT_NE(splash, nullptr);
  EXPECT_EQ(splash->windowTitle(), "Backup Utility");
  EXPECT_EQ(find<QLabel>(splash, Splasher::kMail)->text(), "E-Mail:  support@example.com");

  desktop->answerNext(common::OK);
  commands.formatFloppy();
  ASSERT_FALSE(desktop->shownBoxes.empty());
  EXPECT_EQ(desktop->shownBoxes.back().text, "Not possible to format");
}

}  // namespace
