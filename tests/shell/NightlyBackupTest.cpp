// "Nightly Backup": the choices go to kestor.ini and the service manager's
// drop-ins, all or none; the timers are turned on through systemctl where a
// user service manager runs, and where none does the window says so and
// shows the commands.

#include "kestor/shell/NightlyBackup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "common/DateTime.h"
#include "common/IniFile.h"
#include "kestor/data/Context.h"
#include "platform/FileSystem.h"
#include "tests/support/ScriptedDesktop.h"
#include "tests/support/TempDir.h"
#include "tests/support/UtilityTables.h"

namespace kestor::shell {
namespace {

namespace stdfs = std::filesystem;

// Works the window as a person would: it is built on a Context and a NightlyPlaces, opened, filled
// in by choose() and confirmed with OK. What happened is then read from the drop-ins, from
// kestor.ini in the data directory and from the window's note. The NightlyPlaces put a temporary
// unit directory, a chosen systemctl program and a fixed clock in place of the real ones, so the
// timers of the user running the tests stay untouched and the next run is predictable. readFile
// gives an empty string for a file that does not exist, so a test that compares contents must also
// make sure that there are some.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class NightlyBackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A data directory whose name the unit files must quote.
    data = temp.path() + "/shop data 100%";
    stdfs::create_directories(data);
    stdfs::create_directories(temp.path() + "/e");
    // Only C and E are mapped. The sets go to E, and the wrong-entry test needs Q to stay
    // unmapped.
    fs = platform::makeRealFileSystem("C=/;E=" + temp.path() + "/e");
    ASSERT_TRUE(fs->setCurrentDir(data).isOk());
    testsupport::makeTables(*fs, 8, "1");
    // The Context's own settings file lies outside the data directory. The window writes to
    // kestor.ini inside it, which does not exist until an OK succeeds, and the tests check for
    // exactly that.
    ctx = std::make_unique<data::Context>(desktop, *fs, temp.path() + "/KESTOR.INI", "TEST-ID");
  }

  // Places with `systemctl` as the service manager's program, at 10:00 on
  // 18 December 2026.
  NightlyPlaces places(std::vector<std::string> systemctl) {
    NightlyPlaces p;
    p.unitDirectory = units();
    p.systemctl = std::move(systemctl);
    // At 10:00 a time of 22:30 is still ahead, so the next run falls on the same day, 2026-12-18.
    p.clock = [] {
      std::time_t t = 0;
      common::posixTime(common::dateNumber({2026, 12, 18}), common::timeNumber({10, 0, 0, 0}), t);
      return t;
    };
    return p;
  }
  std::string units() const { return temp.path() + "/units"; }
  // The service manager reads additions to a unit from the directory named after the unit with
  // ".d" added, so the packaged unit itself is never edited.
  std::string dropIn(const char* unit) const { return units() + "/" + unit + ".d/kestor.conf"; }

  // On at 22:30, E:\NIGHTLY\, seven sets kept, read back.
  static void choose(NightlyBackup& w) {
    w.control(NightlyBackup::kEnabled).value = 1;
    // Setting a control's value does not notify the window; changed() does. The switch and the
    // time decide the "Next run" line, so both are reported.
    w.changed(NightlyBackup::kEnabled);
    w.control(NightlyBackup::kTime).text = "22:30";
    w.changed(NightlyBackup::kTime);
    w.control(NightlyBackup::kDrive).text = "E";
    w.control(NightlyBackup::kPath).text = "\\NIGHTLY\\";
    w.control(NightlyBackup::kKeep).text = "7";
    w.control(NightlyBackup::kReadBack).value = 1;
  }

  testsupport::TempDir temp{"kestor-nightly"};
  std::string data;
  std::unique_ptr<platform::FileSystem> fs;
  testsupport::ScriptedDesktop desktop;
  std::unique_ptr<data::Context> ctx;
};

TEST_F(NightlyBackupTest, WithoutAUserManagerTheSettingsAreWrittenAndTheCommandsShown) {
  {
    // The block ends the use of the log tables before the window reads the same files for its
    // "Last complete set" line.
    data::LogTables log(*fs);
    ASSERT_TRUE(log.open().isOk());
    data::DMROGMRecord row;
    row.SETID = 5;
    row.DATE = common::dateNumber({2026, 12, 15});
    row.TIME = common::timeNumber({23, 30, 0, 0});
    row.DESTINATION = "E:\\NIGHTLY\\";
    ASSERT_TRUE(log.addSet(row).isOk());
  }
  // A program path that does not exist is how the test plays a machine without a user service
  // manager.
  NightlyBackup w(*ctx, places({temp.path() + "/no/systemctl", "--user"}));
  w.opened();
  EXPECT_EQ(w.control(NightlyBackup::kEnabled).value, 0);
  EXPECT_EQ(w.control(NightlyBackup::kTime).text, "23:30");
  EXPECT_EQ(w.control(NightlyBackup::kLastSet).text, "Last complete set: set 5 of 2026-12-15 23:30 to E:\\NIGHTLY\\");
  EXPECT_EQ(w.control(NightlyBackup::kNextRun).text, "Next run: none (the nightly backup is off)");
  EXPECT_NE(w.control(NightlyBackup::kNote).text.find("No user service manager"), std::string::npos);

  choose(w);
  EXPECT_EQ(w.control(NightlyBackup::kNextRun).text, "Next run: 2026-12-18 22:30");
  w.accepted(NightlyBackup::kOk);
  // The settings are saved, yet the window stays open, because its note holds the commands the
  // user still has to run.
  EXPECT_FALSE(w.isClosed());
  const std::string note = w.control(NightlyBackup::kNote).text;
  EXPECT_NE(note.find("no user service manager runs here"), std::string::npos) << note;
  EXPECT_NE(note.find("systemctl --user daemon-reload\n"), std::string::npos) << note;
  EXPECT_NE(note.find("systemctl --user enable --now kestor-backup.timer kestor-check-age.timer"), std::string::npos)
      << note;

  common::IniFile ini(data + "/kestor.ini");
  for (auto [key, value] : {std::pair{"nightly", "1"}, {"nightly_time", "22:30"}, {"target", "E:\\NIGHTLY\\"},
                            {"keep", "7"}, {"verify", "1"}})
    EXPECT_EQ(ini.get("setup", key), value) << key;
  // The empty OnCalendar= clears the times of the packaged timer. Without it the drop-in would add
  // 22:30 to them and the backup would run at both.
  EXPECT_NE(readFile(dropIn(NightlyBackup::kBackupTimer)).find("\nOnCalendar=\nOnCalendar=*-*-* 22:30:00\n"),
            std::string::npos);
  // The backup and the age check must work on the same data directory and target, so their
  // drop-ins are identical.
  EXPECT_EQ(readFile(dropIn(NightlyBackup::kBackupService)), readFile(dropIn(NightlyBackup::kCheckService)));

  // The service manager's own check takes the drop-ins with the packaged
  // units (the program they start stands in for kestor-cli).
  const std::string source = KESTOR_SOURCE_ROOT;
  for (const char* unit : {"kestor-backup.service", "kestor-backup.timer", "kestor-check-age.service",
                           "kestor-check-age.timer"}) {
    std::string text = readFile(source + "/packaging/systemd/" + unit);
    ASSERT_FALSE(text.empty()) << unit;
    // The 19 is the length of /usr/bin/kestor-cli and must change with it. The loop ends because
    // the replacement does not contain the text searched for. The swap is needed as the
    // verification also looks for the programs that the units start.
    for (std::size_t at; (at = text.find("/usr/bin/kestor-cli")) != std::string::npos;)
      text.replace(at, 19, "/bin/true");
    std::ofstream(units() + "/" + unit) << text;
  }
  const std::string runtime = temp.path() + "/runtime";
  stdfs::create_directories(runtime);
  ::chmod(runtime.c_str(), 0700);
  // Run from the unit directory so that the plain file names are found next to their drop-ins.
  // Both output streams go to one file.
  const std::string cmd = "cd '" + units() + "' && XDG_RUNTIME_DIR='" + runtime +
                          "' systemd-analyze verify --user --man=no kestor-backup.service kestor-backup.timer "
                          "kestor-check-age.service kestor-check-age.timer > '" +
                          temp.path() + "/verify.txt' 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << readFile(temp.path() + "/verify.txt");
  // A warning need not change the exit code, so the output has to be empty as well.
  EXPECT_EQ(readFile(temp.path() + "/verify.txt"), "");
}

TEST_F(NightlyBackupTest, WithAUserManagerTheTimersAreTurnedOnAndOff) {
  // systemctl as the manager's program: each call's words in a file, and
  // "running" for the question whether the manager runs.
  const std::string calls = temp.path() + "/calls";
  const std::string program = temp.path() + "/systemctl";
  // The verb is the script's second word because places() puts "--user" first. Every call exits
  // with 0, so nothing keeps the window from closing after OK.
  std::ofstream(program) << "#!/bin/sh\necho \"$*\" >> '" << calls
                         << "'\n[ \"$2\" = is-system-running ] && echo running\nexit 0\n";
  stdfs::permissions(program, stdfs::perms::owner_all);
  for (int on : {1, 0}) {
    SCOPED_TRACE(on);
    // The script appends, and the whole file is compared below, so each round has to start without
    // it.
    stdfs::remove(calls);
    NightlyBackup w(*ctx, places({program, "--user"}));
    w.opened();
    EXPECT_EQ(w.control(NightlyBackup::kNote).text, "");
    choose(w);
    // choose() has just switched the backup on, so the second round overrides it to take the path
    // that disables the timers.
    w.control(NightlyBackup::kEnabled).value = on;
    w.accepted(NightlyBackup::kOk);
    EXPECT_TRUE(w.isClosed()) << w.control(NightlyBackup::kNote).text;
    // The order matters: daemon-reload has to come before enable, as the manager would otherwise
    // still work with the units as they were before the drop-ins. --now also starts or stops the
    // timers at once.
    EXPECT_EQ(readFile(calls), std::string("--user is-system-running\n--user is-system-running\n--user daemon-reload\n") +
                                   "--user " + (on ? "enable" : "disable") +
                                   " --now kestor-backup.timer kestor-check-age.timer\n");
    EXPECT_EQ(common::IniFile(data + "/kestor.ini").get("setup", "nightly"), on ? "1" : "0");
  }
}

TEST_F(NightlyBackupTest, NothingIsWrittenWhenAnEntryIsWrongOrAFileCannotBe) {
  const struct {
    const char* control;
    const char* text;
  } wrong[] = {
      {NightlyBackup::kTime, "24:00"},
      {NightlyBackup::kTime, "2230"},
      {NightlyBackup::kDrive, "Q"},  // not mapped
      {NightlyBackup::kDrive, "EF"},
      {NightlyBackup::kKeep, "x"},
      {NightlyBackup::kPath, "\\A:B\\"},
  };
  for (const auto& c : wrong) {
    SCOPED_TRACE(std::string(c.control) + " " + c.text);
    NightlyBackup w(*ctx, places({temp.path() + "/no/systemctl"}));
    w.opened();
    choose(w);
    // The other entries are valid, so only this one can cause the refusal. No changed() follows:
    // OK has to check the entries itself and not rely on earlier notices.
    w.control(c.control).text = c.text;
    w.accepted(NightlyBackup::kOk);
    EXPECT_FALSE(w.isClosed());
    EXPECT_EQ(w.focus(), c.control);
    EXPECT_FALSE(w.control(NightlyBackup::kNote).text.empty());
    // Not even the directory may appear, so all entries are checked before the first write. The
    // rounds share these paths, and anything left behind would fail the later ones too.
    EXPECT_FALSE(stdfs::exists(units()));
    EXPECT_FALSE(stdfs::exists(data + "/kestor.ini"));
  }

  // kestor.ini cannot be written: the drop-ins written before it are undone,
  // an older one back as it was.
  stdfs::create_directories(units() + "/kestor-backup.timer.d");
  // An older choice of 01:00, which must survive the failed attempt to set 22:30.
  std::ofstream(dropIn(NightlyBackup::kBackupTimer)) << "[Timer]\nOnCalendar=\nOnCalendar=*-*-* 01:00:00\n";
  // A directory in the file's place makes the write fail for every user, where missing write
  // permission would not stop root.
  stdfs::create_directories(data + "/kestor.ini");
  NightlyBackup w(*ctx, places({temp.path() + "/no/systemctl"}));
  w.opened();
  choose(w);
  w.accepted(NightlyBackup::kOk);
  EXPECT_FALSE(w.isClosed());
  EXPECT_NE(w.control(NightlyBackup::kNote).text.find("Nothing was changed"), std::string::npos);
  EXPECT_EQ(readFile(dropIn(NightlyBackup::kBackupTimer)), "[Timer]\nOnCalendar=\nOnCalendar=*-*-* 01:00:00\n");
  // These two did not exist before, so undoing them means removing them, not leaving them empty.
  EXPECT_FALSE(stdfs::exists(dropIn(NightlyBackup::kBackupService)));
  EXPECT_FALSE(stdfs::exists(dropIn(NightlyBackup::kCheckService)));
}

}  // namespace
}  // namespace kestor::shell
