// The backup windows on the offscreen platform, widgets found by objectName:
// the options window's rules as the person sees them, the check window and
// the volume change; and the frame's backup commands with /PATH mode's exit
// code.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QKeyEvent>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <functional>

#include "ui/qt/QtDesktop.h"
#include "kestor/backup/BackForm.h"
#include "kestor/backup/BackupProcess.h"
#include "kestor/backup/GetNext.h"
#include "kestor/data/Context.h"
#include "kestor/gui/Views.h"
#include "kestor/shell/Program.h"
#include "tests/support/ScriptedDesktop.h"
#include "tests/gui/GuiApp.h"
#include "tests/support/TempDir.h"
#include "tests/support/UtilityTables.h"

namespace stdfs = std::filesystem;

namespace {

using kestor::backup::BackForm;
using kestor::backup::BackupProcess;
using kestor::backup::GetNext;

// Runs `check` once the modal window started next has had its opened() event.
void afterOpened(std::function<void()> check) {
  QTimer::singleShot(0, [check] { QTimer::singleShot(0, check); });
}

// Types `text` into `edit` as keystrokes do.
void typeInto(QLineEdit* edit, const QString& text) {
  for (QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(edit, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(edit, &release);
  }
}

template <class W>
W* find(QWidget* view, const char* name) {
  W* w = view->findChild<W*>(name);
  EXPECT_NE(w, nullptr) << name;
  return w;
}

class BackupViews : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { guitest::ensureApp(); }

  void SetUp() override {
    root = temp.path();
    for (const char* d : {"data", "a", "e"}) stdfs::create_directories(root + "/" + d);
    // B: is not mapped, so it is no removable drive here.
    files = platform::makeRealFileSystem("A=" + root + "/a;C=/;E=" + root + "/e");
    ASSERT_TRUE(files->setCurrentDir(root + "/data").isOk());
    testsupport::makeTables(*files, 2, "E");
    positions = root + "/KESTOR.INI";
  }

  // A context on the Qt desktop with CFG and the log open, as the frame has them.
  void openQt() {
    desktop = std::make_unique<uiqt::QtDesktop>(positions);
    kestor::gui::registerViews(*desktop);
    ctx = std::make_unique<kestor::data::Context>(*desktop, *files, positions, "TEST-ID");
    kestor::shell::programDefaults(ctx->glo);
    ctx->glo.COMPRESSMETHOD = 1;
    ASSERT_TRUE(ctx->cfg.open().isOk());
    ctx->CFG = ctx->cfg.first().value();
    ASSERT_TRUE(ctx->log.open().isOk());
  }

  void TearDown() override {
    ctx.reset();
    desktop.reset();
    files.reset();
  }

  testsupport::TempDir temp{"kestor-backupviews"};
  std::string root, positions;
  std::unique_ptr<platform::FileSystem> files;
  std::unique_ptr<uiqt::QtDesktop> desktop;
  std::unique_ptr<kestor::data::Context> ctx;
};


TEST_F(BackupViews, OptionsWindowShowsItsRulesAndRefusesADriveInThePath) {
  openQt();
  ctx->glo.PATH = "\\OLD\\";
  ctx->settings.put("floppy", "2");
  bool checked = false;
  afterOpened([&] {
    QWidget* view = desktop->viewOf("BackForm");
    ASSERT_NE(view, nullptr);
    view->activateWindow();
    QApplication::setActiveWindow(view);
    QApplication::processEvents();
    EXPECT_EQ(view->windowTitle(), "Back Up Data");
    EXPECT_EQ(find<QGroupBox>(view, BackForm::kDrive)->title(), "Drive to backup to:");
    EXPECT_EQ(find<QRadioButton>(view, BackForm::kDriveA)->text(), "Drive A");
    EXPECT_TRUE(find<QRadioButton>(view, BackForm::kDriveOther)->isChecked());
    EXPECT_FALSE(find<QRadioButton>(view, BackForm::kDriveB)->isEnabled());
    auto* letter = find<QLineEdit>(view, BackForm::kOtherDrive);
    auto* sizes = find<QGroupBox>(view, BackForm::kDiskSize);
    auto* note = find<QLabel>(view, BackForm::kNetworkNote);
    EXPECT_TRUE(letter->isVisible());
    EXPECT_EQ(letter->text(), "E");
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), "Network drives should be \"mapped\" to this drive letter");
    EXPECT_FALSE(sizes->isVisible());
    EXPECT_TRUE(find<QRadioButton>(view, BackForm::kDiskSizeLs120)->isChecked());
    EXPECT_TRUE(find<QCheckBox>(view, BackForm::kCompress)->isChecked());
    EXPECT_EQ(find<QToolButton>(view, BackForm::kPickPath)->toolTip(), "Choose a directory(folder)");
    EXPECT_EQ(find<QLabel>(view, BackForm::kPathExample)->text(), "(for example: \\BACKUP\\)");
    auto* path = find<QLineEdit>(view, BackForm::kPath);
    EXPECT_EQ(path->text(), "\\OLD\\");

    // Drive A: the disk size instead of the letter and the note.
    find<QRadioButton>(view, BackForm::kDriveA)->click();
    EXPECT_FALSE(letter->isVisible());
    EXPECT_FALSE(note->isVisible());
    EXPECT_TRUE(sizes->isVisible());

    // A path with a drive letter: refused as soon as Start gets the focus.
    path->clear();
    typeInto(path, "C:\\BAD");
    EXPECT_EQ(path->text(), "C:\\BAD");
    desktop->answerNext(common::OK);
    find<QPushButton>(view, BackForm::kStart)->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    ASSERT_EQ(desktop->shownBoxes.size(), 1u);
    EXPECT_EQ(desktop->shownBoxes[0].caption, "Invalid Path!");
    EXPECT_EQ(QApplication::focusWidget(), path);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(ctx->CFG.DRIVE, "E");
    // A press of Start (a click, Alt+S) starts as its focus does.
    desktop->answerNext(common::OK);
    find<QPushButton>(view, BackForm::kStart)->click();
    QApplication::processEvents();
    ASSERT_EQ(desktop->shownBoxes.size(), 2u);
    EXPECT_EQ(desktop->shownBoxes[1].caption, "Invalid Path!");
    checked = true;
    find<QPushButton>(view, BackForm::kCancel)->click();
  });
  BackForm::run(*ctx);
  EXPECT_TRUE(checked);
  EXPECT_EQ(ctx->settings.get("floppy"), "2");
  EXPECT_EQ(ctx->settings.get("path", "none"), "none");
  EXPECT_EQ(ctx->cfg.first().value().DRIVE, "E");
}

TEST_F(BackupViews, CheckWindowAndVolumeChangeViews) {
  openQt();
  bool checked = false;
  afterOpened([&] {
    QWidget* view = desktop->viewOf("BackupProcess");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->windowTitle(), "Data Backup Check");
    EXPECT_EQ(find<QLabel>(view, BackupProcess::kTotalLabel)->text(), "Total Bytes to Back Up:");
    EXPECT_EQ(find<QLabel>(view, BackupProcess::kTotal)->text(), "0");
    EXPECT_FALSE(find<QLabel>(view, BackupProcess::kPrompt)->isVisible());  // drive E:
    EXPECT_FALSE(find<QLabel>(view, BackupProcess::kTotalBytes)->isVisible());
    EXPECT_FALSE(find<QLabel>(view, BackupProcess::kCompressing)->isVisible());
    EXPECT_EQ(find<QPushButton>(view, BackupProcess::kOk)->text(), "C&ontinue");
    checked = true;
    find<QPushButton>(view, BackupProcess::kCancel)->click();
  });
  BackupProcess::run(*ctx);
  EXPECT_TRUE(checked);
  EXPECT_FALSE(stdfs::exists(root + "/e/1.BKP"));

  checked = false;
  ctx->CFG.DRIVE = "1";
  afterOpened([&] {
    QWidget* view = desktop->viewOf("GetNext");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->windowTitle(), "Data Back Up");
    EXPECT_EQ(find<QLabel>(view, GetNext::kInsertDisk)->text(), "Please insert disk 2");
    EXPECT_FALSE(find<QLabel>(view, GetNext::kDiskFull)->isVisible());
    EXPECT_EQ(find<QPushButton>(view, GetNext::kOk)->toolTip(), "Continue with the Backup");
    checked = true;
    find<QPushButton>(view, GetNext::kCancel)->click();
  });
  kestor::archive::VolumeWriter out;
  EXPECT_EQ(GetNext::run(*ctx, 2, out), 0);
  EXPECT_TRUE(checked);
}

// The frame's commands come from the wiring: "&Backup Data" and BACKUP are
// enabled, and /PATH mode runs the scan and the backup and reports through
// the exit code whether the backup completed.
TEST_F(BackupViews, PathModeExitCodeFollowsTheBackup) {
  std::ofstream(root + "/data/STOCK.TPS", std::ios::binary) << std::string(7000, 's');
  struct Case {
    std::string param;
    int exitCode;
    const char* box;  // answered with OK
  } cases[] = {{"/PATH=E:\\BACKUP\\", 0, nullptr},
               {"/PATH=E:\\NO\\SUCH\\", 2, nullptr},
               // Refused, never cut to another directory: nothing written.
               {"/PATH=E:\\" + std::string(60, 'X'), 2, "Invalid Path!"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.param);
    testsupport::ScriptedDesktop scripted;
    kestor::data::Context context(scripted, *files, positions, "TEST-ID");
    kestor::shell::FrameCommands commands = kestor::gui::frameCommands(context);
    ASSERT_TRUE(commands.backForm);
    ASSERT_TRUE(commands.readFileInfo);
    if (c.param.find("NO\\SUCH") != std::string::npos) scripted.answer(common::Abort, "Error creating directory!");
    if (c.box) scripted.answer(common::OK, c.box);
    const int code = kestor::shell::runKestor(context, {c.param}, commands,
                                              [&] { return kestor::gui::backupCompleted(context); });
    EXPECT_EQ(code, c.exitCode);
    EXPECT_EQ(scripted.pendingAnswers(), 0u);
  }
  EXPECT_TRUE(stdfs::exists(root + "/e/BACKUP/1.BKP"));
  kestor::data::CfgTable cfg(*files);
  ASSERT_TRUE(cfg.open().isOk());
  EXPECT_EQ(cfg.first().value().SPARE11, 3);  // the failed run ended before its file loop
}

}  // namespace
