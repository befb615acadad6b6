// The restore windows on the offscreen platform, widgets found by objectName:
// the options window's two tabs and rules, the picker's list with its tag
// icon column, and a restore over two volumes driven by the progress
// window's timer with the volume change answered in its own window.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "ui/qt/QtDesktop.h"
#include "kestor/archive/Record.h"
#include "kestor/archive/Volume.h"
#include "kestor/data/Context.h"
#include "kestor/gui/Views.h"
#include "kestor/restore/GetNext2.h"
#include "kestor/restore/PickRestoreFiles.h"
#include "kestor/restore/RestForm.h"
#include "kestor/restore/RestProc.h"
#include "kestor/shell/Program.h"
#include "tests/gui/GuiApp.h"
#include "tests/support/TempDir.h"
#include "tests/support/UtilityTables.h"

namespace stdfs = std::filesystem;

namespace {

using kestor::restore::GetNext2;
using kestor::restore::PickRestoreFiles;
using kestor::restore::RestForm;
using kestor::restore::RestProc;

// Runs `check` once the modal window started next has had its opened() event.
void afterOpened(std::function<void()> check) {
  // Two hops are needed because restForm and pickRestoreFiles block in their own event loop. The
  // first timer can fire only once that loop runs, and the second puts the check off to a later
  // pass. The function object is copied into both lambdas, since this helper has returned by then.
  QTimer::singleShot(0, [check] { QTimer::singleShot(0, check); });
}

// A missing name is reported with its text, but the expectation does not stop the test, and null
// is still returned to the caller.
template <class W>
W* find(QWidget* view, const char* name) {
  W* w = view->findChild<W*>(name);
  EXPECT_NE(w, nullptr) << name;
  return w;
}

// Builds the press and release by hand and delivers them directly, without a window system. The
// point is in the widget's own coordinates. For a list, pass the viewport, because that is the
// widget that takes an item view's mouse events.
void click(QWidget* widget, QPoint at) {
  QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  // The buttons state of a release describes what is still held afterwards, hence NoButton here
  // where the press had LeftButton.
  QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
}

// Each test gets its own directory tree, tables, desktop and context. A test schedules or polls
// its checks first and then calls the blocking window procedure, so the checks run inside that
// procedure's event loop.
class RestoreViews : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { guitest::ensureApp(); }

  void SetUp() override {
    root = temp.path();
    for (const char* d : {"data", "a", "e/SETS"}) stdfs::create_directories(root + "/" + d);
    // Drives map to directories: E: is the tree's e directory, so E:\SETS\1.BKP lands in e/SETS,
    // which therefore has to exist already. C: is the host's root.
    files = platform::makeRealFileSystem("A=" + root + "/a;C=/;E=" + root + "/e");
    ASSERT_TRUE(files->setCurrentDir(root + "/data").isOk());
    testsupport::makeTables(*files, 8, "1");
    positions = root + "/KESTOR.INI";
    desktop = std::make_unique<uiqt::QtDesktop>(positions);
    kestor::gui::registerViews(*desktop);
    ctx = std::make_unique<kestor::data::Context>(*desktop, *files, positions, "TEST-ID");
    kestor::shell::programDefaults(ctx->glo);
    // Comes after programDefaults so that this value stands whatever the defaults set.
    ctx->glo.COMPRESSMETHOD = 1;
    ASSERT_TRUE(ctx->cfg.open().isOk());
    // Tests change fields such as DRIVE in this loaded row, not in the table.
    ctx->CFG = ctx->cfg.first().value();
    ASSERT_TRUE(ctx->log.open().isOk());
  }

  void TearDown() override {
    // The context was built on references to the desktop and the file system, so it goes first.
    ctx.reset();
    desktop.reset();
    files.reset();
  }

  // Volumes of set 7 in E:\SETS\ holding `files` (name, content), `capacity`
  // records per volume.
  void writeSet(const std::vector<std::pair<std::string, std::string>>& stored, int capacity) {
    using namespace kestor::archive;
    SetStamp stamp{7, 1, ""};
    // inVolume counts the records of the current volume, headers and continuations included.
    int volume = 1, inVolume = 0;
    VolumeWriter out = std::move(VolumeWriter::create(*files, "E:\\SETS\\1.BKP").value());
    for (const auto& [name, content] : stored) {
      FHEAD h = makeHeader(stamp, name, static_cast<int32_t>(content.size()), 1, 1, false, "", 1, 1);
      ASSERT_TRUE(out.append(h).isOk());
      ++inVolume;
      // Empty content writes a header and no data records; the last record of a file may be short.
      for (std::size_t off = 0; off < content.size(); off += kRecordSize) {
        ASSERT_TRUE(out.appendData(content.data() + off, std::min(kRecordSize, content.size() - off)).isOk());
        // The volume is changed as soon as it is full, even if that was the file's last record.
        // With capacity 4, volume 1 takes a header and three data records; volume 2 then takes a
        // continuation and up to three more.
        if (++inVolume >= capacity) {
          ASSERT_TRUE(out.close().isOk());
          out = std::move(VolumeWriter::create(*files, "E:\\SETS\\" + std::to_string(++volume) + ".BKP").value());
          ASSERT_TRUE(out.append(makeContinuation(h, static_cast<int16_t>(volume), 1, 1)).isOk());
          // The continuation just written is the new volume's first record.
          inVolume = 1;
        }
      }
    }
    // The end record goes on the last volume and is not counted against the capacity.
    ASSERT_TRUE(out.append(makeEnd(stamp, static_cast<int16_t>(volume), 1, 1)).isOk());
    ASSERT_TRUE(out.close().isOk());
  }

  // A file that does not exist reads as an empty string, so a comparison with real content fails
  // rather than throws.
  std::string readData(const std::string& name) {
    std::ifstream in(root + "/data/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Declared first, so it is destroyed last, after everything that works inside the directory.
  testsupport::TempDir temp{"kestor-restoreviews"};
  std::string root, positions;
  std::unique_ptr<platform::FileSystem> files;
  std::unique_ptr<uiqt::QtDesktop> desktop;
  std::unique_ptr<kestor::data::Context> ctx;
};


TEST_F(RestoreViews, OptionsWindowShowsBothTabsAndItsRules) {
  EXPECT_TRUE(kestor::gui::frameCommands(*ctx).restForm);  // the frame's Restore commands are on
  bool checked = false;
  afterOpened([&] {
    QWidget* view = desktop->viewOf("RestForm");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->windowTitle(), "Restoring Data");
    auto* tabs = find<QTabWidget>(view, "SHEET");
    EXPECT_EQ(tabs->tabText(0), "Restore FROM");
    EXPECT_EQ(tabs->tabText(1), "Restore TO");
    EXPECT_EQ(find<QGroupBox>(view, RestForm::kDrive)->title(), "Drive To Use");
    EXPECT_TRUE(find<QRadioButton>(view, RestForm::kDriveA)->isChecked());
    EXPECT_FALSE(find<QRadioButton>(view, RestForm::kDriveB)->isEnabled());  // B: is not removable here
    EXPECT_EQ(find<QRadioButton>(view, RestForm::kDriveOther)->text(), "Other Drive");
    // isHidden() tells whether the widget itself was hidden, whatever the state of its tab or
    // window.
    EXPECT_TRUE(find<QLineEdit>(view, RestForm::kOtherDrive)->isHidden());
    EXPECT_EQ(find<QToolButton>(view, RestForm::kPickSourcePath)->toolTip(), "Choose a directory (folder)");
    EXPECT_EQ(find<QLabel>(view, RestForm::kLastSet)->text(), "7");
    EXPECT_EQ(find<QCheckBox>(view, RestForm::kSelective)->text(), "Select which files to restore");
    EXPECT_EQ(find<QPushButton>(view, RestForm::kStart)->text(), "&Start");
    EXPECT_EQ(find<QPushButton>(view, RestForm::kStart)->toolTip(), "Start the restore process");

    find<QRadioButton>(view, RestForm::kDriveOther)->click();
    EXPECT_FALSE(find<QLineEdit>(view, RestForm::kOtherDrive)->isHidden());
    EXPECT_EQ(find<QLineEdit>(view, RestForm::kOtherDrive)->text(), "C");

    tabs->setCurrentIndex(1);
    EXPECT_FALSE(find<QLineEdit>(view, RestForm::kOtherLocation)->isEnabled());
    EXPECT_FALSE(find<QPushButton>(view, RestForm::kPickOtherLocation)->isEnabled());
    find<QRadioButton>(view, RestForm::kOtherLocationRadio)->click();
    EXPECT_TRUE(find<QLineEdit>(view, RestForm::kOtherLocation)->isEnabled());
    EXPECT_TRUE(find<QPushButton>(view, RestForm::kPickOtherLocation)->isEnabled());

    // Start with Other Location and no path: the box, and the window stays.
    desktop->answerNext(common::OK);
    // The answer has to be queued before this click, because the box comes up while click() is
    // still running.
    find<QPushButton>(view, RestForm::kStart)->click();
    ASSERT_FALSE(desktop->shownBoxes.empty());
    EXPECT_EQ(desktop->shownBoxes.back().caption, "Override Path not specified!");
    EXPECT_EQ(desktop->viewOf("RestForm"), view);
    // An ASSERT in the lambda leaves only the lambda, so this flag is how the test body learns
    // that the checks got this far.
    checked = true;
    // Closes the window so that the blocked restForm call can return.
    find<QPushButton>(view, RestForm::kCancel)->click();
  });
  kestor::restore::restForm(*ctx);
  EXPECT_TRUE(checked);
  EXPECT_TRUE(ctx->cfg.isOpen());
}

TEST_F(RestoreViews, PickerListTogglesOnTheTagIcon) {
  kestor::data::DMROGMRecord set;
  set.SETID = 7;
  ASSERT_TRUE(ctx->log.addSet(set).isOk());
  int size = 0;
  for (const char* name : {"STOCK.TPS", "ACCOUNTS.TPS", "CUSTOMER.TPS"}) {
    kestor::data::DMROGIRecord item;
    item.SETID = 7;
    item.FILENAME = name;
    // Sizes grow in the order added: STOCK 1500, ACCOUNTS 3000, CUSTOMER 4500. The list is sorted
    // by name, so its first row shows 3,000.
    item.FILESIZE = (size += 1500);
    // Day 72687 is 1 January 2000; 2313 days later is 2 May 2006.
    item.DATE = 75000;
    // Hundredths of a second since midnight, plus one: 6300000 / 360000 is 17.5 hours, shown as
    // 5:30PM.
    item.TIME = 6300001;
    ASSERT_TRUE(ctx->log.addItem(item).isOk());
  }
  // The volume holds one file while the log lists three, so the three rows expected below come
  // from the log.
  writeSet({{"STOCK.TPS", "s"}}, 100);
  ctx->CFG.DRIVE = "E";
  ctx->glo.PATH = "\\SETS\\";
  bool checked = false;
  afterOpened([&] {
    QWidget* view = desktop->viewOf("PickRestoreFiles");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->windowTitle(), "Select Files to Restore:");
    auto* list = find<QTableWidget>(view, PickRestoreFiles::kList);
    ASSERT_EQ(list->rowCount(), 3);
    EXPECT_EQ(list->horizontalHeaderItem(1)->text(), "File Name");
    EXPECT_EQ(list->horizontalHeaderItem(4)->text(), "File Size");
    EXPECT_EQ(list->item(0, 1)->text(), "ACCOUNTS.TPS");
    EXPECT_EQ(list->item(0, 2)->text(), "5/02/2006");
    EXPECT_EQ(list->item(0, 3)->text(), "5:30PM");
    EXPECT_EQ(list->item(0, 4)->text(), "3,000");
    for (int r = 0; r < 3; ++r) EXPECT_FALSE(list->item(r, 0)->icon().isNull()) << r;
    auto* tagButton = find<QPushButton>(view, PickRestoreFiles::kTagUntag);
    // The button names what it would do to the current row, so it reads Untag on a tagged one and
    // changes as the selection moves.
    EXPECT_EQ(tagButton->text(), "&Untag");

    // A click on the icon of the second row untags it.
    list->scrollToItem(list->item(1, 0));
    // visualItemRect() answers in viewport coordinates, which is what click() needs here. Row 1 is
    // CUSTOMER.TPS.
    click(list->viewport(), list->visualItemRect(list->item(1, 0)).center());
    EXPECT_TRUE(list->item(1, 0)->icon().isNull());
    EXPECT_FALSE(list->item(0, 0)->icon().isNull());
    EXPECT_EQ(list->currentRow(), 1);
    EXPECT_EQ(tagButton->text(), "&Tag");
    // A click on a name only selects.
    click(list->viewport(), list->visualItemRect(list->item(2, 1)).center());
    EXPECT_EQ(list->currentRow(), 2);
    EXPECT_FALSE(list->item(2, 0)->icon().isNull());
    EXPECT_EQ(tagButton->text(), "&Untag");

    find<QPushButton>(view, PickRestoreFiles::kUntagAll)->click();
    for (int r = 0; r < 3; ++r) EXPECT_TRUE(list->item(r, 0)->icon().isNull()) << r;
    find<QPushButton>(view, PickRestoreFiles::kTagAll)->click();
    for (int r = 0; r < 3; ++r) EXPECT_FALSE(list->item(r, 0)->icon().isNull()) << r;
    // Tag All has just tagged every row, so this click leaves CUSTOMER.TPS as the one untagged
    // file when Continue is pressed.
    click(list->viewport(), list->visualItemRect(list->item(1, 0)).center());
    checked = true;
    find<QPushButton>(view, PickRestoreFiles::kContinue)->click();
  });
  // The result is not a count of files: two are tagged at this point.
  EXPECT_EQ(kestor::restore::pickRestoreFiles(*ctx), 1);
  EXPECT_TRUE(checked);
  // A second table object reads back what the picker stored. The untagged file still has its row
  // and differs in TAGFIELD.
  kestor::data::SelsTable sels(*files);
  ASSERT_TRUE(sels.open().isOk());
  auto customer = sels.find("CUSTOMER.TPS");
  ASSERT_TRUE(customer.isOk() && customer.value());
  EXPECT_EQ(customer.value()->TAGFIELD, "");
  EXPECT_EQ(sels.find("STOCK.TPS").value()->TAGFIELD, "1");
}

TEST_F(RestoreViews, RestoreOverTwoVolumesRunsOnTheTimer) {
  std::string big(5000, 'B'), small(700, 's');
  // The letters A to W repeat every 23 bytes, so records lost, doubled or swapped at a volume
  // change would normally break the comparison.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('A' + i % 23);
  writeSet({{"BIG.TPS", big}, {"SMALL.TPS", small}}, 4);
  ctx->CFG.DRIVE = "E";
  ctx->glo.PATH = "\\SETS\\";
  int volumeChanges = 0;
  bool progressSeen = false;
  // The volume change shows its own window; Continue finds the next volume.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (QWidget* progress = desktop->viewOf("RestProc")) {
      // Latched, because the progress window is gone by the time the test can look.
      progressSeen =
          progressSeen || progress->findChild<QLabel*>(RestProc::kTotalLabel)->text() == "Total Bytes Restored";
    }
    if (QWidget* next = desktop->viewOf("GetNext2")) {
      // The view can be found before it is shown; a later tick deals with it.
      if (!next->isVisible()) return;
      // The first change asks for disk 2, the next for disk 3, so the number is the changes so far
      // plus 2.
      EXPECT_EQ(next->findChild<QLabel*>(GetNext2::kInsertDisk)->text(),
                QString("Please insert disk %1").arg(volumeChanges + 2));
      ++volumeChanges;
      next->findChild<QPushButton*>(GetNext2::kOk)->click();
    }
    // The end, said in a box.
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        box && box->windowTitle() == "Restore Completed" && box->defaultButton())
      box->defaultButton()->click();
  });
  poll.start(5);
  // Blocks until the restore ends; the poll above answers its windows meanwhile.
  kestor::restore::restProc(*ctx);
  poll.stop();
  EXPECT_TRUE(progressSeen);
  EXPECT_GE(volumeChanges, 1);
  EXPECT_EQ(readData("BIG.TPS"), big);
  EXPECT_EQ(readData("SMALL.TPS"), small);
  // One box in all: the volume changes use a window of their own. The check also guards the index
  // below.
  ASSERT_EQ(desktop->shownBoxes.size(), 1u);
  // BIG.TPS counts once although it continues on another volume.
  EXPECT_EQ(desktop->shownBoxes[0].text, "Restore Completed: 2 files restored");
  EXPECT_TRUE(ctx->cfg.isOpen());
}

}  // namespace
