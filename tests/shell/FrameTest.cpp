// The frame's start-up checks, commands and rules, driven through a scripted
// Desktop in a temporary data directory.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/FixedText.h"
#include "kestor/data/Context.h"
#include "kestor/shell/CommandLine.h"
#include "kestor/shell/Main.h"
#include "kestor/shell/Program.h"
#include "platform/Errors.h"
#include "tests/support/ScriptedDesktop.h"
#include "tests/support/TempDir.h"
#include "tests/support/UtilityTables.h"

namespace fs = std::filesystem;
using kestor::data::Context;
using kestor::shell::FrameCommands;
using kestor::shell::Main;

namespace {

class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = temp.path();
    files = platform::makeRealFileSystem("C=/");
    ASSERT_TRUE(files->setCurrentDir(dir).isOk());
    ctx = std::make_unique<Context>(desktop, *files, dir + "/KESTOR.INI", "TEST-ID");
    kestor::shell::programDefaults(ctx->glo);
  }
  void TearDown() override { ctx.reset(); }
  void makeLog() { testsupport::makeLog(*files); }
  // The number ends up as the last used set number in CFG.SPARE11: the second-copy test makes the
  // table with 7 and reads 7 back.
  void makeCfg(int32_t setNumber) { testsupport::makeCfg(*files, setNumber, "E"); }

  testsupport::TempDir temp{"kestor-frame"};
  std::string dir;
  std::unique_ptr<platform::FileSystem> files;
  testsupport::ScriptedDesktop desktop;
  std::unique_ptr<Context> ctx;
};

TEST_F(Frame, FirstStartOffersToCreateCfgAndYesCreatesSetOne) {
  // With the log in place the missing cfg.tps is the only thing start() can ask about, hence
  // exactly one box.
  makeLog();
  desktop.answer(common::Yes, "Cannot Find CFG.TPS!");
  Main frame(*ctx, {}, {});
  ASSERT_TRUE(frame.start());
  ASSERT_EQ(desktop.boxes.size(), 1u);
  const auto& box = desktop.boxes[0];
  EXPECT_EQ(box.icon, common::Icon::Question);
  EXPECT_EQ(box.buttons, unsigned(common::Yes | common::No));
  EXPECT_EQ(box.text,
            "The Configuration File (which stores the last used set number) cannot be found.||"
            "If you answer Yes a new file will be created. It will have a set number of 1.||"
            "Do you want to create CFG.TPS?");
  EXPECT_EQ(ctx->CFG.SYSID, 1);
  EXPECT_EQ(ctx->CFG.SPARE11, 1);
  EXPECT_EQ(ctx->CFG.DRIVE, "1");
  EXPECT_EQ(ctx->settings.get("valid"), "valid");
  // The default "missing" tells an empty entry from an absent one: start() has to leave path
  // present and empty.
  EXPECT_EQ(ctx->settings.get("path", "missing"), "");
  EXPECT_EQ(frame.title(), "Software Back Up and Restore Utility");
  frame.finish();
}

TEST_F(Frame, NoToTheCfgQuestionEndsWithoutCreatingIt) {
  makeLog();
  desktop.answer(common::No);
  Main frame(*ctx, {}, {});
  // Declining is not an error: no second box follows, and start() alone tells the caller to end.
  EXPECT_FALSE(frame.start());
  EXPECT_FALSE(fs::exists(dir + "/cfg.tps"));
}

TEST_F(Frame, MissingLogEndsWithTheFileAccessError) {
  // With cfg.tps present no question comes first. Unlike cfg.tps, a missing log is never offered
  // for creation here, and the failed open must not leave an empty DMROG.TPS behind.
  makeCfg(5);
  Main frame(*ctx, {}, {});
  desktop.answer(common::OK);
  EXPECT_FALSE(frame.start());
  ASSERT_EQ(desktop.boxes.size(), 1u);
  EXPECT_EQ(desktop.boxes[0].text, "File DMROG.TPS could not be opened.  Error: " +
                                       platform::errorText(platform::err::FileNotFound) + ".");
  EXPECT_FALSE(fs::exists(dir + "/DMROG.TPS"));
}

// The packaged launcher's start: a new directory gets its tables and the frame
// opens without a question; a directory with either table keeps what it has
// and starts as usual.
TEST_F(Frame, LauncherSetsUpOnlyANewDataDirectory) {
  // True means that the tables were made. The later calls return false because at least one table
  // is already there.
  ASSERT_TRUE(kestor::shell::setUpNewDataDirectory(*ctx));
  {
    Main frame(*ctx, {}, {});
    ASSERT_TRUE(frame.start());
    // The caption is read only when the check fails, since gtest evaluates the streamed message
    // only then. On success the empty list is not indexed.
    EXPECT_TRUE(desktop.boxes.empty()) << desktop.boxes[0].caption;
    EXPECT_EQ(ctx->CFG.SPARE11, 1);
    frame.finish();
  }
  // A second start finds its tables: nothing is made again.
  ctx->CFG.SPARE11 = 9;
  // The 9 marks this table as the old one: a table made anew would hold 1, as checked above. It is
  // closed again before the next set-up call, because an open table counts as held by another
  // copy.
  ASSERT_TRUE(ctx->cfg.open().isOk());
  ASSERT_TRUE(ctx->cfg.update(ctx->CFG).isOk());
  ctx->cfg.close();
  EXPECT_FALSE(kestor::shell::setUpNewDataDirectory(*ctx));
  ASSERT_TRUE(ctx->cfg.open().isOk());
  EXPECT_EQ(ctx->cfg.first().value().SPARE11, 9);
  ctx->cfg.close();

  // cfg.tps without DMROG.TPS: no log is made; the start ends on the file
  // access error and cfg.tps is left as it was.
  fs::remove(dir + "/DMROG.TPS");
  // The whole file is compared as bytes before and after, so even a rewrite with the same record
  // would show.
  std::ifstream before(dir + "/cfg.tps", std::ios::binary);
  std::string cfgBytes((std::istreambuf_iterator<char>(before)), {});
  EXPECT_FALSE(kestor::shell::setUpNewDataDirectory(*ctx));
  EXPECT_FALSE(fs::exists(dir + "/DMROG.TPS"));
  desktop.answer(common::OK);
  Main frame(*ctx, {}, {});
  EXPECT_FALSE(frame.start());
  ASSERT_EQ(desktop.boxes.size(), 1u);
  EXPECT_EQ(desktop.boxes[0].text, "File DMROG.TPS could not be opened.  Error: " +
                                       platform::errorText(platform::err::FileNotFound) + ".");
  std::ifstream after(dir + "/cfg.tps", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), {}), cfgBytes);

  // DMROG.TPS without cfg.tps: not new either; the start asks for CFG.TPS.
  fs::remove(dir + "/cfg.tps");
  makeLog();
  EXPECT_FALSE(kestor::shell::setUpNewDataDirectory(*ctx));
  EXPECT_FALSE(fs::exists(dir + "/cfg.tps"));
}

TEST_F(Frame, LeftoverFileAtCfgNameIsKeptAndSaidSo) {
  makeLog();
  { std::ofstream(dir + "/cfg.tps") << "not a table"; }
  // Both answers must be queued before start(), which shows the two boxes in one go: the usual
  // creation question, as a file that is no table is treated like a missing one, then the message
  // naming where the old file went.
  desktop.answer(common::Yes, "Cannot Find CFG.TPS!");
  desktop.answer(common::OK);
  Main frame(*ctx, {}, {});
  ASSERT_TRUE(frame.start());
  ASSERT_EQ(desktop.boxes.size(), 2u);
  EXPECT_NE(desktop.boxes[1].text.find("cfg.tps.old"), std::string::npos);
  std::ifstream kept(dir + "/cfg.tps.old");
  std::string content((std::istreambuf_iterator<char>(kept)), {});
  EXPECT_EQ(content, "not a table");
  frame.finish();
}

TEST_F(Frame, HeldCfgEndsAsASecondCopyWithoutOfferingANewTable) {
  makeLog();
  makeCfg(7);
  auto other = platform::makeRealFileSystem("C=/");
  ASSERT_TRUE(other->setCurrentDir(dir).isOk());
  // A second file system object with its own open table plays the other running copy. The frame's
  // open then fails with a sharing violation, which must not be taken for a missing table, or a
  // set number in use would be replaced by 1.
  kestor::data::CfgTable firstCopy(*other);
  ASSERT_TRUE(firstCopy.open().isOk());
  desktop.answer(common::OK);
  Main frame(*ctx, {}, {});
  EXPECT_FALSE(frame.start());
  ASSERT_EQ(desktop.boxes.size(), 1u);
  EXPECT_EQ(desktop.boxes[0].caption, "");
  EXPECT_EQ(desktop.boxes[0].text, "error: " + platform::errorText(platform::err::SharingViolation) +
                                       " Do not run more than one copy!");
  // Released first so that the table can be opened for the check. The 7 shows that the refused
  // start left the set number alone.
  firstCopy.close();
  kestor::data::CfgTable check(*other);
  ASSERT_TRUE(check.open().isOk());
  EXPECT_EQ(check.first().value().SPARE11, 7);
}

TEST_F(Frame, LastBackupInTitleAndBlankIdentityWarned) {
  makeLog();
  makeCfg(3);
  // The time counts hundredths of a second, 360000 to the hour and 6000 to the minute: 16 hours
  // and 5 minutes give 5790001, shown as 4:05PM. Day number 72687 is shown as 1/01/2000.
  ctx->settings.putLast(72687, 16 * 360000 + 5 * 6000 + 1);
  ctx->backupIdentity = "";
  // Abort only dismisses the warning: start() still succeeds, so a blank identity does not keep
  // the program from running.
  desktop.answer(common::Abort, "No Backup ID has been set!");
  Main frame(*ctx, {}, {});
  ASSERT_TRUE(frame.start());
  EXPECT_EQ(desktop.boxes[0].text,
            "DEVELOPER NOTE:||Each copy of Draymoor that is compiled must have an ID string.  This is "
            "entered in the global extension template for KESTOR.APP");
  EXPECT_EQ(frame.title(),
            "Software Back Up and Restore Utility      Last Backup:  4:05PM on  1/01/2000");
  // The day number is stored as text with leading zeros, so code that compares the entry as text
  // must not expect plain 72687.
  EXPECT_EQ(ctx->settings.get("Last Date"), "00000000072687");
  frame.finish();
}

TEST_F(Frame, TitleFollowsEachBackup) {
  makeLog();
  makeCfg(3);
  FrameCommands commands;
  int32_t date = 72687;
  // A backup that completes stores its date and time; one cancelled stores nothing.
  bool completes = true;
  // Plays the backup window. Each completed run stores the next day, 72687 and then 72688, so a
  // title that was not refreshed after the second backup would still show 1/01/2000.
  commands.backForm = [&] {
    if (completes) ctx->settings.putLast(date++, 16 * 360000 + 5 * 6000 + 1);
  };
  Main frame(*ctx, {}, commands);
  ASSERT_TRUE(frame.start());
  // No backup is stored yet, so the title has no "Last Backup" part.
  EXPECT_EQ(frame.title(), "Software Back Up and Restore Utility");
  frame.accepted(Main::kBackupButton);
  EXPECT_EQ(frame.title(), "Software Back Up and Restore Utility      Last Backup:  4:05PM on  1/01/2000");
  // The menu item must refresh the title just as the button does.
  frame.accepted(Main::kBackupItem);
  EXPECT_EQ(frame.title(), "Software Back Up and Restore Utility      Last Backup:  4:05PM on  1/02/2000");
  completes = false;
  frame.accepted(Main::kBackupButton);
  EXPECT_EQ(frame.title(), "Software Back Up and Restore Utility      Last Backup:  4:05PM on  1/02/2000");
  frame.finish();
}

TEST_F(Frame, PathSwitchSelectsUnattendedModeAndRunsTheScan) {
  makeLog();
  makeCfg(1);
  ctx->settings.put("valid", "valid");
  ctx->settings.put("path", "\\FROMINI\\");
  int scans = 0, splashes = 0;
  FrameCommands commands;
  commands.readFileInfo = [&] { ++scans; };
  commands.splash = [&] { ++splashes; };
  Main frame(*ctx, {"/path=a:\\bak\\"}, commands);
  ASSERT_TRUE(frame.start());
  EXPECT_EQ(ctx->glo.AUTOMODE, 1);
  EXPECT_EQ(ctx->glo.USECOMPRESS, 1);
  // The drive is the letter before the colon, in the case it was typed, and PATH takes the rest
  // from the backslash on.
  EXPECT_EQ(ctx->glo.AUTODRIVE, "a");
  EXPECT_EQ(ctx->glo.PATH, "\\bak\\");
  EXPECT_FALSE(ctx->glo.DATADIR.empty());
  // In unattended mode opened() does the whole run: it calls the scan in place of the splash and
  // closes the frame without any command from a user.
  frame.opened();
  EXPECT_EQ(scans, 1);
  EXPECT_EQ(splashes, 0);
  EXPECT_TRUE(frame.isClosed());
  frame.finish();
}

struct FrameCommandsCase : Frame {
  int backForms = 0, restForms = 0, closes = 0, browses = 0, formats = 0, splashes = 0;
  FrameCommands commands() {
    FrameCommands c;
    c.backForm = [this] { ++backForms; };
    c.restForm = [this] { ++restForms; };
    c.closeLogBrowser = [this] { ++closes; };
    c.browseLog = [this] { ++browses; ctx->glo.LOGTHREAD = 1; };
    c.formatFloppy = [this] { ++formats; };
    c.splash = [this] { ++splashes; };
    return c;
  }
};

TEST_F(FrameCommandsCase, RestoreWarningQuitAndContinue) {
  makeLog();
  makeCfg(2);
  Main frame(*ctx, {}, commands());
  ASSERT_TRUE(frame.start());
  frame.opened();
  EXPECT_EQ(splashes, 1);

  desktop.answer(1, "USER WARNING MESSAGE");  // &Quit
  frame.accepted(Main::kRestoreButton);
  EXPECT_EQ(restForms, 0);
  const auto& box = desktop.boxes.back();
  // Custom buttons are numbered from 1 in the order of this text: 1 is Quit and 2 is Continue. The
  // default is 1, so the restore needs a deliberate choice.
  EXPECT_EQ(box.custom, "&Quit|&Continue");
  EXPECT_EQ(box.defaultButton, 1);
  EXPECT_EQ(box.icon, common::Icon::Exclamation);
  EXPECT_EQ(box.text, Main::restoreWarningText());

  frame.accepted(Main::kLogButton);
  frame.accepted(Main::kBrowseLogItem);  // one browser at a time
  EXPECT_EQ(browses, 1);

  desktop.answer(2);  // &Continue closes the browser first
  frame.accepted(Main::kRestoreButton);
  EXPECT_EQ(restForms, 1);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(ctx->glo.LOGTHREAD, 0);

  frame.accepted(Main::kRestoreItem);  // the menu command asks nothing
  EXPECT_EQ(restForms, 2);
  frame.finish();
}

TEST_F(FrameCommandsCase, RestoreOffDisablesBothRestoreCommandsForTheRun) {
  makeLog();
  makeCfg(2);
  FrameCommands c = commands();
  c.restForm = [this] { ++restForms; ctx->glo.RESTOREOFF = 1; };
  Main frame(*ctx, {}, c);
  ASSERT_TRUE(frame.start());
  EXPECT_TRUE(frame.control(Main::kRestoreButton).enabled);
  frame.accepted(Main::kRestoreItem);
  EXPECT_FALSE(frame.control(Main::kRestoreButton).enabled);
  EXPECT_FALSE(frame.control(Main::kRestoreItem).enabled);
  // Both commands are given although their controls are disabled, and neither may reach restForm.
  // No answer is queued either, so the button has to stop before its warning box.
  frame.accepted(Main::kRestoreItem);
  frame.accepted(Main::kRestoreButton);
  EXPECT_EQ(restForms, 1);
  frame.finish();
}

TEST_F(FrameCommandsCase, MissingWindowsLeaveTheirCommandsDisabledAndFormatEndsTheProgram) {
  makeLog();
  makeCfg(2);
  Main frame(*ctx, {}, commands());
  ASSERT_TRUE(frame.start());
  // commands() sets no function for these two items, and a command without a function must be
  // disabled rather than called.
  EXPECT_FALSE(frame.control(Main::kPurgeLogItem).enabled);
  EXPECT_FALSE(frame.control(Main::kAboutItem).enabled);
  EXPECT_TRUE(frame.control(Main::kBackupItem).enabled);
  frame.accepted(Main::kBackupButton);
  EXPECT_EQ(backForms, 1);
  // Formatting is the one command here after which the frame closes itself. The backup before it
  // left the frame open.
  frame.accepted(Main::kFormatItem);
  EXPECT_EQ(formats, 1);
  EXPECT_TRUE(frame.isClosed());
  frame.finish();
}

TEST(CommandLine, PathSwitchParameters) {
  struct Case {
    std::vector<std::string> args;
    bool present;
    std::string drive, path;
  } cases[] = {
      {{"/PATH=E:\\BACKUP\\"}, true, "E", "\\BACKUP\\"},
      {{"/path=a:\\bak\\"}, true, "a", "\\bak\\"},
      {{"/PATH"}, true, "", ""},
      {{"/PATH=E"}, true, "E", ""},
      {{"/PATH=E:"}, true, "E", ""},
      {{"/PATH=E:\\MY BACKUP\\"}, true, "E", "\\MY BACKUP\\"},  // quoted on the way in
      {{"/PATH=E:\\" + std::string(80, 'X')}, true, "E", "\\" + std::string(59, 'X')},
      {{"hello"}, false, "", ""},
      {{"first", "/PATH=E:\\X\\"}, true, "", ""},  // taken from the first parameter
      {{"/other/PATH=E:\\X\\"}, true, "", ""},    // a slash after other characters splits
  };
  for (const auto& c : cases) {
    // The arguments go through one command line and back, as the rules work on the joined text. An
    // argument with a space has to be quoted when joined, or "MY BACKUP" would come back as two
    // parameters.
    auto params = kestor::shell::splitParameters(kestor::shell::joinArguments(c.args));
    auto sw = kestor::shell::parsePathSwitch(params);
    EXPECT_EQ(sw.present, c.present) << c.args[0];
    EXPECT_EQ(sw.drive, c.drive) << c.args[0];
    EXPECT_EQ(sw.path, c.path) << c.args[0];
  }
  // A path the 60 characters of GLO:PATH cannot hold is marked, not cut.
  auto tooLong = [](std::size_t xs) {
    // The leading backslash counts too: 59 X make a path of 60 characters and fit, 60 X make 61
    // and set tooLong. The path member itself holds at most the first 60, as the case with 80 X
    // above shows.
    return kestor::shell::parsePathSwitch({"/PATH=E:\\" + std::string(xs, 'X')}).tooLong;
  };
  EXPECT_FALSE(tooLong(59));
  EXPECT_TRUE(tooLong(60));
}

TEST(CommandLine, SplittingRules) {
  using V = std::vector<std::string>;
  EXPECT_EQ(kestor::shell::splitParameters("a b,c"), (V{"a", "b", "c"}));
  // A slash begins a new parameter even with no separator before it, so a path written with
  // forward slashes would be split up.
  EXPECT_EQ(kestor::shell::splitParameters("/PATH=E:\\X\\/other"), (V{"/PATH=E:\\X\\", "/other"}));
  EXPECT_EQ(kestor::shell::splitParameters("\"a b\",\"c,d\""), (V{"a b", "c,d"}));
  // Quotes only switch off the separators and are dropped: they neither begin nor end a parameter,
  // so the x before and the w after stay attached.
  EXPECT_EQ(kestor::shell::splitParameters("x\"y z\"w"), (V{"xy zw"}));
  // Blanks alone give no parameter at all, not one empty parameter.
  EXPECT_EQ(kestor::shell::splitParameters("   "), V{});
}

}  // namespace
