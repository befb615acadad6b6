// The options window: the drive choice from CFG, "Drive B" only for a
// removable B:, the letter and note shown for another drive and the disk size
// for A: and B:, the folder button on its focus, Start on its focus, the
// refused path, the path normalised, and what Start and closing store.

#include "kestor/backup/BackForm.h"
#include "kestor/backup/BackupProcess.h"
#include "platform/Errors.h"
#include "tests/backup/BackupFixture.h"

namespace {

using backuptest::BackupTest;
using kestor::backup::BackForm;
using kestor::backup::BackupProcess;

class Options : public BackupTest {
 protected:
  // Opens BackForm and runs `script` in it; the script must close it.
  void run(std::function<void(common::Window&)> script) {
    script_ = std::move(script);
    if (!registered_) desktop.onWindow("BackForm", [this](common::Window& w) { script_(w); });
    registered_ = true;
    BackForm::run(*ctx);
  }
  std::function<void(common::Window&)> script_;
  bool registered_ = false;
  // Cancels the check window that Start leads to.
  void cancelCheck() {
    desktop.onWindow("BackupProcess", [](common::Window& w) { w.accepted(BackupProcess::kCancel); });
  }
  static bool otherDriveShown(common::Window& w) {
    const bool shown = w.control(BackForm::kOtherDrive).visible;
    EXPECT_EQ(w.control(BackForm::kNetworkNote).visible, shown);
    EXPECT_EQ(w.control(BackForm::kDiskSize).visible, !shown);
    return shown;
  }
};

TEST_F(Options, OpensWithTheStoredChoices) {
  struct Case {
    const char* drive;
    bool bRemovable;
    int choice;
    const char* letter;
    bool aMapped = true;
  } cases[] = {
      {"E", true, 3, "E"},
      {"1", true, 1, "C"},
      {"2", false, 2, "C"},  // stays chosen, but cannot be chosen again
      {"", true, 3, "C"},
      {"1", true, 3, "C", false},  // no floppy drive: the first mapped drive
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drive);
    useDrive(c.drive);
    faulty->setDriveType('A', c.aMapped ? platform::DriveType::Removable : platform::DriveType::NotReady);
    faulty->setDriveType('B', c.bRemovable ? platform::DriveType::Removable : platform::DriveType::Fixed);
    ctx->glo.USECOMPRESS = 0;
    run([&](common::Window& w) {
      EXPECT_EQ(w.title(), "Back Up Data");
      EXPECT_EQ(w.control(BackForm::kDrive).value, c.choice);
      EXPECT_EQ(w.control(BackForm::kOtherDrive).text, c.letter);
      EXPECT_EQ(otherDriveShown(w), c.choice == 3);
      EXPECT_EQ(w.control(BackForm::kDriveB).enabled, c.bRemovable);
      EXPECT_EQ(w.control(BackForm::kCompress).value, 1);
      EXPECT_EQ(w.control(BackForm::kDiskSize).value, 1);
      w.accepted(BackForm::kCancel);
    });
  }
  EXPECT_EQ(ctx->glo.DATADIR, dataDir);
  EXPECT_TRUE(desktop.boxes.empty());
}

TEST_F(Options, DriveChoiceShowsAndHidesAndTheFolderButtonWorksOnFocus) {
  useDrive("1");
  desktop.answerFolder("E:\\SAVE");
  run([&](common::Window& w) {
    EXPECT_FALSE(otherDriveShown(w));
    w.control(BackForm::kDrive).value = 3;
    w.changed(BackForm::kDrive);
    EXPECT_TRUE(otherDriveShown(w));
    w.control(BackForm::kDrive).value = 2;
    w.changed(BackForm::kDrive);
    EXPECT_FALSE(otherDriveShown(w));
    w.control(BackForm::kDrive).value = 1;
    w.changed(BackForm::kDrive);

    w.selected(BackForm::kPickPath);  // the focus alone opens the browser
    EXPECT_EQ(w.control(BackForm::kPath).text, "\\SAVE");
    EXPECT_EQ(w.control(BackForm::kOtherDrive).text, "E");
    EXPECT_EQ(w.control(BackForm::kDrive).value, 1);  // the backup still goes to A:
    w.accepted(BackForm::kPickPath);  // a press too; this time the browser is cancelled
    EXPECT_EQ(w.control(BackForm::kPath).text, "\\SAVE");
    w.accepted(BackForm::kCancel);
  });
  EXPECT_EQ(desktop.folderTitles,
            (std::vector<std::string>{"Select Directory to back up to", "Select Directory to back up to"}));
  EXPECT_EQ(faulty->currentDir(), dataDir);
}

TEST_F(Options, PathWithADriveOrTooLongIsRefusedAndTheFocusGoesBack) {
  desktop.answer(common::OK, "Invalid Path!");
  desktop.answer(common::OK, "Invalid Path!");
  run([&](common::Window& w) {
    w.control(BackForm::kPath).text = "C:\\BACKUP";
    w.changed(BackForm::kPath);
    w.selected(BackForm::kStart);
    EXPECT_FALSE(w.isClosed());
    EXPECT_EQ(w.focus(), BackForm::kPath);
    // 60 characters without their backslashes leave no room for them.
    w.control(BackForm::kPath).text = std::string(60, 'P');
    w.changed(BackForm::kPath);
    const int focusRequests = w.focusRequest();
    w.selected(BackForm::kStart);
    EXPECT_FALSE(w.isClosed());
    EXPECT_EQ(w.focusRequest(), focusRequests + 1);
    w.accepted(BackForm::kCancel);
  });
  ASSERT_EQ(desktop.boxes.size(), 2u);
  EXPECT_EQ(desktop.boxes[0].text,
            "The optional path should not contain a drive letter. Please enter the drive letter using "
            "the radio buttons above the optional path.||A typical Optional Path would be:||\\BACKUP|");
  EXPECT_EQ(desktop.boxes[0].icon, common::Icon::Exclamation);
  EXPECT_EQ(desktop.boxes[0].defaultButton, common::OK);
  EXPECT_TRUE(desktop.windowsRun == std::vector<std::string>{"BackForm"});
  EXPECT_EQ(storedCfg().DRIVE, "E");
}

// A letter no directory is mapped to is said as such on Start, before the
// scan, and the form stays open.
TEST_F(Options, AnUnmappedLetterIsSaidBeforeAnythingIsScanned) {
  desktop.answer(common::OK, "Drive Not Mapped!");
  run([&](common::Window& w) {
    w.control(BackForm::kDrive).value = 3;
    w.changed(BackForm::kDrive);
    w.control(BackForm::kOtherDrive).text = "Q";
    w.changed(BackForm::kOtherDrive);
    w.selected(BackForm::kStart);
    EXPECT_FALSE(w.isClosed());
    EXPECT_EQ(w.focus(), BackForm::kOtherDrive);
    w.accepted(BackForm::kCancel);
  });
  ASSERT_EQ(desktop.boxes.size(), 1u);
  EXPECT_EQ(desktop.boxes[0].text, platform::unmappedDriveText('Q'));
  EXPECT_EQ(desktop.boxes[0].text.rfind("Drive Q: is not mapped to a directory; set KESTOR_DRIVES", 0), 0u);
  EXPECT_TRUE(desktop.windowsRun == std::vector<std::string>{"BackForm"});
}

TEST_F(Options, PathIsNormalised) {
  const std::pair<const char*, const char*> cases[] = {
      {"BACKUP", "\\BACKUP\\"}, {"\\BACKUP\\", "\\BACKUP\\"}, {"BACKUP\\", "\\BACKUP\\"},
      {"\\A\\B  ", "\\A\\B\\"},  {"", ""},                     {"   ", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(BackForm::normalisedPath(in), out) << in;
}

TEST_F(Options, StartStoresTheChoicesAndRunsTheBackup) {
  useDrive("1");
  cancelCheck();
  run([&](common::Window& w) {
    w.control(BackForm::kDrive).value = 3;
    w.changed(BackForm::kDrive);
    w.control(BackForm::kOtherDrive).text = "E";
    w.control(BackForm::kPath).text = "SAVE";
    w.control(BackForm::kDiskSize).value = 2;
    w.changed(BackForm::kOtherDrive);
    w.selected(BackForm::kStart);
    EXPECT_TRUE(w.isClosed());
  });
  EXPECT_EQ(desktop.windowsRun, (std::vector<std::string>{"BackForm", "ReadFileInfo", "BackupProcess"}));
  EXPECT_EQ(storedCfg().DRIVE, "E");
  EXPECT_EQ(ctx->glo.PATH, "\\SAVE\\");
  EXPECT_EQ(ctx->settings.get("path"), "\\SAVE\\");
  EXPECT_EQ(ctx->settings.get("floppy"), "2");
}

TEST_F(Options, CancelKeepsDriveAndPathButWritesTheDiskSize) {
  ctx->glo.PATH = "\\KEEP\\";
  run([&](common::Window& w) {
    w.control(BackForm::kDrive).value = 1;
    w.control(BackForm::kDiskSize).value = 2;
    w.control(BackForm::kPath).text = "OTHER";
    w.changed(BackForm::kPath);
    w.accepted(BackForm::kCancel);
  });
  EXPECT_EQ(storedCfg().DRIVE, "E");
  EXPECT_EQ(ctx->settings.get("path", "none"), "none");
  EXPECT_EQ(ctx->settings.get("floppy"), "2");
  // The close box does the same.
  run([&](common::Window& w) {
    w.control(BackForm::kDiskSize).value = 1;
    w.closeRequested();
  });
  EXPECT_EQ(ctx->settings.get("floppy"), "1");
}

}  // namespace
