// The restore options window: what it shows on opening, the rules that keep
// its controls in step, the folder buttons, and what Start and Disk Info hand
// to the picker and the engine.
#include <gtest/gtest.h>

#include "kestor/restore/PickRestoreFiles.h"
#include "kestor/restore/RestForm.h"
#include "tests/restore/RestoreFixture.h"
#include "tests/support/FaultyFileSystem.h"

namespace restoretest {
namespace {

using kestor::restore::PickRestoreFiles;
using kestor::restore::RestForm;

// Drives RestForm by hand: a test sets ctx->CFG and the settings, builds the window, changes a
// control, calls changed() so the window reacts, then presses a button with accepted(). record()
// stands in for the picker, the engine and Disk Info, and notes in calls what the context held
// when the engine or Disk Info was started. The configuration table is shared with the frame, so
// some tests also check what was stored and who closes it. The last test uses the real steps, from
// the window to the restored files.
class RestFormTest : public RestoreTest {
 protected:
  // The lambdas read ctx when they run, not when the window is built, so an entry shows what Start
  // had put there by then, such as restore:E|\BACKUP\|2|E:\OUT\. They hold the fixture's this
  // pointer and must not outlive it.
  RestForm::Steps record() {
    RestForm::Steps s;
    s.pick = [this] {
      calls.push_back("pick");
      return pickAnswer;
    };
    s.restore = [this] {
      calls.push_back("restore:" + ctx->CFG.DRIVE + "|" + ctx->glo.PATH + "|" +
                      std::to_string(ctx->glo.OVERRIDEOPTION) + "|" + ctx->glo.OVERRIDEPATH);
    };
    s.diskInfo = [this] { calls.push_back("diskinfo:" + ctx->CFG.DRIVE + "|" + ctx->glo.PATH); };
    return s;
  }
  // CFG:DRIVE as stored on disk.
  std::string storedDrive() {
    kestor::data::CfgTable t(*fs);
    // Reads the row from the table, not from ctx->CFG, which tests change in memory without
    // saving. If the context has its table open that one is used; otherwise a second one is opened
    // for the read.
    if (ctx->cfg.isOpen()) return ctx->cfg.first()->DRIVE;
    EXPECT_TRUE(t.open().isOk());
    return t.first()->DRIVE;
  }
  std::vector<std::string> calls;
  int pickAnswer = 1;
};

TEST_F(RestFormTest, OpensFromTheStoredDriveAndResetsTheTarget) {
  struct Case {
    std::string cfgDrive;
    int drive;
    std::string other;
  };
  ctx->settings.put("path", "\\SETS\\");
  // SPARE11 is the number of the next set, so the window shows 14 as the last.
  ctx->CFG.SPARE11 = 15;
  // B: is not mapped here: the window starts on the first mapped drive.
  for (const Case& c : std::vector<Case>{{"E", 3, "E"}, {"1", 1, "C"}, {"2", 3, "C"}}) {
    ctx->CFG.DRIVE = c.cfgDrive;
    // Leftovers of an earlier restore, put back for each case: opening must return to the original
    // place and a full restore, and clear the path.
    ctx->glo.OVERRIDEOPTION = kestor::data::OverrideOption::Elsewhere;
    ctx->glo.OVERRIDEPATH = "X:\\";
    ctx->glo.SELECTIVERESTORE = 1;
    RestForm w(*ctx, record());
    w.opened();
    EXPECT_EQ(w.title(), "Restoring Data");
    EXPECT_EQ(w.control(RestForm::kDrive).value, c.drive);
    EXPECT_EQ(w.control(RestForm::kOtherDrive).text, c.other);
    EXPECT_EQ(w.control(RestForm::kOtherDrive).visible, c.drive == 3);
    EXPECT_EQ(w.control(RestForm::kNetworkNote).visible, c.drive == 3);
    EXPECT_EQ(w.control(RestForm::kSourcePath).text, "\\SETS\\");
    EXPECT_EQ(w.control(RestForm::kLastSet).text, "14");
    EXPECT_FALSE(w.control(RestForm::kDriveB).enabled);  // B: is not a removable drive here
    EXPECT_EQ(w.control(RestForm::kDestination).value, 1);
    EXPECT_EQ(w.control(RestForm::kSelective).value, 0);
    EXPECT_EQ(ctx->glo.OVERRIDEPATH, "");
    for (const char* name : {RestForm::kOtherLocation, RestForm::kPickOtherLocation, RestForm::kOtherLocationLabel,
                             RestForm::kOtherLocationExample})
      EXPECT_FALSE(w.control(name).enabled) << name;
  }
  // The window asks the file system of its context about B:, so this needs a context of its own
  // over one where B: is removable. The constructor alone enables the button; opened() is not
  // called.
  testsupport::FaultyFileSystem withB(*fs);
  withB.setDriveType('B', platform::DriveType::Removable);
  kestor::data::Context bctx(desk, withB, root + "/KESTOR.INI", kIdentity);
  RestForm w(bctx, record());
  EXPECT_TRUE(w.control(RestForm::kDriveB).enabled);
}

TEST_F(RestFormTest, ControlsFollowTheChoices) {
  ctx->CFG.DRIVE = "1";
  RestForm w(*ctx, record());
  w.control(RestForm::kDrive).value = 3;
  w.changed(RestForm::kDrive);
  EXPECT_TRUE(w.control(RestForm::kOtherDrive).visible);
  w.control(RestForm::kDestination).value = 2;
  w.changed(RestForm::kDestination);
  for (const char* name : {RestForm::kOtherLocation, RestForm::kPickOtherLocation, RestForm::kOtherLocationLabel,
                           RestForm::kOtherLocationExample})
    EXPECT_TRUE(w.control(name).enabled) << name;
  w.control(RestForm::kDrive).value = 2;
  w.changed(RestForm::kDrive);
  EXPECT_FALSE(w.control(RestForm::kOtherDrive).visible);
  EXPECT_FALSE(w.control(RestForm::kNetworkNote).visible);
}

TEST_F(RestFormTest, StartStoresTheChoicesThenPicksAndRestores) {
  struct Case {
    std::string typed;
    std::string stored;
  };
  // A path gets a backslash at each end where it lacks one, so \A\B gains just the last. An empty
  // path stays empty, which the engine reads as the root.
  for (const Case& c : std::vector<Case>{{"BACKUP", "\\BACKUP\\"}, {"", ""}, {"\\A\\B", "\\A\\B\\"}}) {
    calls.clear();
    ctx->CFG.DRIVE = "E";
    RestForm w(*ctx, record());
    w.control(RestForm::kSourcePath).text = c.typed;
    w.changed(RestForm::kSourcePath);
    w.control(RestForm::kDestination).value = 2;
    w.changed(RestForm::kDestination);
    w.control(RestForm::kOtherLocation).text = "E:\\OUT";
    w.changed(RestForm::kOtherLocation);
    w.accepted(RestForm::kStart);
    EXPECT_TRUE(w.isClosed());
    EXPECT_EQ(calls, (std::vector<std::string>{"restore:E|" + c.stored + "|2|E:\\OUT\\"}));
  }
  // A selective restore runs the picker first; its 0 stops the engine.
  for (int answer : {1, 0}) {
    calls.clear();
    pickAnswer = answer;
    ctx->CFG.DRIVE = "1";
    RestForm w(*ctx, record());
    w.control(RestForm::kSelective).value = 1;
    w.changed(RestForm::kSelective);
    w.accepted(RestForm::kStart);
    EXPECT_TRUE(w.isClosed());
    EXPECT_EQ(calls.size(), answer == 1 ? 2u : 1u);
    EXPECT_EQ(calls[0], "pick");
    // Drive 1 was set in memory alone, so finding it in the table shows that Start saved it, even
    // when the picker answered 0.
    EXPECT_EQ(storedDrive(), "1");
  }
}

TEST_F(RestFormTest, StartRefusesAMissingDriveOrOverridePath) {
  ctx->CFG.DRIVE = "E";
  RestForm w(*ctx, record());
  w.control(RestForm::kOtherDrive).text = "";
  w.changed(RestForm::kOtherDrive);
  desk.answer(common::OK, "No Drive selected!");
  w.accepted(RestForm::kStart);
  EXPECT_EQ(desk.boxes.back().text,
            "Please select a drive for the source of the backup file(s).\r\n\r\nIf no path is specified the "
            "root directory will be used.\r\n");
  EXPECT_EQ(desk.boxes.back().icon, common::Icon::Exclamation);
  EXPECT_EQ(w.focus(), RestForm::kDrive);
  EXPECT_FALSE(w.isClosed());

  // With a drive given again the first check passes and the second is reached: another location is
  // chosen but its path is left blank.
  w.control(RestForm::kOtherDrive).text = "E";
  w.changed(RestForm::kOtherDrive);
  w.control(RestForm::kDestination).value = 2;
  w.changed(RestForm::kDestination);
  desk.answer(common::OK, "Override Path not specified!");
  w.accepted(RestForm::kStart);
  EXPECT_EQ(desk.boxes.back().text, "Enter an override path on the \"Restore To\" Tab");
  EXPECT_EQ(w.focus(), RestForm::kOtherLocation);
  EXPECT_FALSE(w.isClosed());
  EXPECT_TRUE(calls.empty());
}

TEST_F(RestFormTest, FolderButtonsAndDiskInfo) {
  ctx->CFG.DRIVE = "1";
  RestForm w(*ctx, record());
  // The folder is split: D goes to the drive field and \SETS\MONDAY to the path. The network
  // folder further down has no drive letter, so the path keeps it whole and the drive field is
  // blanked.
  desk.answerFolder("D:\\SETS\\MONDAY");
  w.accepted(RestForm::kPickSourcePath);
  EXPECT_EQ(desk.folderTitles.back(), "Select a Directory to restore FROM");
  EXPECT_EQ(w.control(RestForm::kSourcePath).text, "\\SETS\\MONDAY");
  EXPECT_EQ(w.control(RestForm::kOtherDrive).text, "D");
  EXPECT_EQ(w.control(RestForm::kDrive).value, 1);  // the source stays drive A:
  w.accepted(RestForm::kPickSourcePath);                    // cancelled: nothing changes
  EXPECT_EQ(w.control(RestForm::kSourcePath).text, "\\SETS\\MONDAY");
  desk.answerFolder("\\\\SERVER\\SHARE");
  w.accepted(RestForm::kPickSourcePath);
  EXPECT_EQ(w.control(RestForm::kSourcePath).text, "\\\\SERVER\\SHARE");
  EXPECT_EQ(w.control(RestForm::kOtherDrive).text, "");

  desk.answerFolder("E:\\OUT");
  w.accepted(RestForm::kPickOtherLocation);
  EXPECT_EQ(desk.folderTitles.back(), "Select a Directory to restore TO");
  EXPECT_EQ(w.control(RestForm::kOtherLocation).text, "E:\\OUT\\");

  w.control(RestForm::kSourcePath).text = "BACKUP";
  w.changed(RestForm::kSourcePath);
  // Disk Info adds the closing backslash but none in front, where Start would make \BACKUP\. It
  // also stores the drive, yet leaves the window open.
  w.accepted(RestForm::kDiskInfo);
  EXPECT_EQ(calls, (std::vector<std::string>{"diskinfo:1|BACKUP\\"}));
  EXPECT_FALSE(w.isClosed());
  EXPECT_EQ(storedDrive(), "1");
}

TEST_F(RestFormTest, CancelStoresNothingAndLeavesTheFramesTableOpen) {
  ctx->CFG.DRIVE = "E";
  {
    RestForm w(*ctx, record());
    w.control(RestForm::kDrive).value = 1;
    w.changed(RestForm::kDrive);
    w.accepted(RestForm::kCancel);
    EXPECT_TRUE(w.isClosed());
  }
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(ctx->cfg.isOpen());  // held by the frame
  EXPECT_EQ(storedDrive(), "E");
  // Opened here, closed here.
  ctx->cfg.close();
  {
    // The window opens the table when it finds it closed, and must then close it again. The inner
    // block ends the window's life before the check, so a close in its destructor counts too.
    RestForm w(*ctx, record());
    EXPECT_TRUE(ctx->cfg.isOpen());
    w.closeRequested();
  }
  EXPECT_FALSE(ctx->cfg.isOpen());
}

TEST_F(RestFormTest, SelectiveRestoreFromTheWindowToTheFiles) {
  kestor::data::DMROGMRecord set;
  set.SETID = 7;
  ASSERT_TRUE(ctx->log.addSet(set).isOk());
  for (const char* name : {"A.TPS", "B.TPS"}) {
    kestor::data::DMROGIRecord item;
    item.SETID = 7;
    item.FILENAME = name;
    ASSERT_TRUE(ctx->log.addItem(item).isOk());
  }
  const std::vector<Entry> entries = {{"A.TPS", shopBytes(3000, 1)}, {"B.TPS", shopBytes(3000, 2)}};
  writeSet("E:\\SETS\\", entries, SetShape{.sysid = 7});
  ctx->settings.put("path", "SETS");
  desk.onWindow("RestForm", [](common::Window& w) {
    w.control(RestForm::kSelective).value = 1;
    w.changed(RestForm::kSelective);
    w.accepted(RestForm::kStart);
  });
  desk.onWindow("PickRestoreFiles", [](common::Window& w) {
    // The rows start tagged, so one press leaves A.TPS out.
    w.accepted(PickRestoreFiles::kTagUntag);  // the first row, A.TPS
    w.accepted(PickRestoreFiles::kContinue);
  });
  kestor::restore::restForm(*ctx);
  EXPECT_TRUE(desk.boxes.empty());
  EXPECT_EQ(desk.windowsRun, (std::vector<std::string>{"RestForm", "PickRestoreFiles", "RestProc"}));
  EXPECT_FALSE(hostExists("c/DATA/A.TPS"));
  EXPECT_EQ(readHost("c/DATA/B.TPS"), entries[1].content);
  // Both tables are open again for the frame once the restore is done.
  EXPECT_TRUE(ctx->cfg.isOpen());
  EXPECT_TRUE(ctx->log.isOpen());
}

}  // namespace
}  // namespace restoretest
