// The report of an unattended backup: the line for the system's log, the
// notification of a failed run, and one line for every /PATH run of KESTOR
// (and none for a run with the frame).

#include "kestor/report/RunReport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "kestor/backup/ReadFileInfo.h"
#include "kestor/data/Context.h"
#include "kestor/shell/Program.h"
#include "tests/support/EnvVar.h"
#include "tests/support/ScriptedDesktop.h"
#include "tests/support/TempDir.h"
#include "tests/support/UtilityTables.h"

namespace kestor::shell {
namespace {

using namespace report;
using testsupport::EnvVar;

// Tests the report on two levels. First a RunSummary is filled in by hand and given to
// runLogEntry, runNotification and runMail, where the exit code decides the outcome: 0 done, 1
// warnings, 2 failed, 3 cancelled. Then runKestor makes real backups in a temporary data
// directory, and the lines it leaves are read from the file named by KESTOR_RUN_LOG. fieldsOf
// turns an entry's fields into a map for lookup by name, in which a repeated name would keep its
// last value.
std::map<std::string, std::string> fieldsOf(const platform::LogEntry& e) {
  std::map<std::string, std::string> m;
  for (const auto& f : e.fields) m[f.name] = f.value;
  return m;
}

// The common starting point, from which each case changes only what it is about. One byte and one
// volume against three files make the message show both singular and plural.
RunSummary nightly(int exitCode) {
  RunSummary r;
  r.program = "KESTOR";
  r.dataDir = "/srv/shop";
  r.target = "E:\\NIGHTLY\\";
  r.targetHost = "/mnt/backup/NIGHTLY";
  r.set = 12;
  r.files = 3;
  r.bytes = 1;
  r.volumes = 1;
  r.exitCode = exitCode;
  return r;
}

TEST(RunReport, TheLineSaysWhatTheRunDid) {
  struct Case {
    RunSummary run;
    platform::LogPriority priority;
    std::string message;
    std::string outcome;
  } cases[] = {
      {nightly(0), platform::LogPriority::Info, "backup set 12 to E:\\NIGHTLY\\ done: 3 files, 1 byte, 1 volume",
       "done"},
      {[] {
         RunSummary r = nightly(1);
         // A reason is added after the figures, separated by a colon. Code 1 still counts as a
         // complete set, so the figures stay in the message.
         r.reason = "left out: BAD?.TPS";
         return r;
       }(),
       platform::LogPriority::Warning,
       "backup set 12 to E:\\NIGHTLY\\ done with warnings: 3 files, 1 byte, 1 volume: left out: BAD?.TPS", "warnings"},
      {[] {
         RunSummary r = nightly(2);
         // A failed run's message leaves out the figures and gives the exit code instead. They
         // still go into the fields, here with 0 volumes.
         r.volumes = 0;
         r.reason = "the target disk has not enough free space (Disk Full)";
         return r;
       }(),
       platform::LogPriority::Error,
       "backup set 12 to E:\\NIGHTLY\\ failed (exit code 2): the target disk has not enough free space (Disk Full)",
       "failed"},
      // Stopped before a set was begun: no set in the message, set 0 in the field.
      {[] {
         RunSummary r = nightly(3);
         r.set = 0;
         r.files = r.bytes = r.volumes = 0;
         r.reason = "a disk to insert needs a person";
         return r;
       }(),
       platform::LogPriority::Error, "backup to E:\\NIGHTLY\\ cancelled (exit code 3): a disk to insert needs a person",
       "cancelled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const platform::LogEntry e = runLogEntry(c.run);
    EXPECT_EQ(e.identifier, "KESTOR");
    EXPECT_EQ(e.priority, c.priority);
    EXPECT_EQ(e.message, c.message);
    auto f = fieldsOf(e);
    EXPECT_EQ(f["KESTOR_SET"], std::to_string(c.run.set));
    EXPECT_EQ(f["KESTOR_FILES"], std::to_string(c.run.files));
    EXPECT_EQ(f["KESTOR_BYTES"], std::to_string(c.run.bytes));
    EXPECT_EQ(f["KESTOR_VOLUMES"], std::to_string(c.run.volumes));
    EXPECT_EQ(f["KESTOR_OUTCOME"], c.outcome);
    EXPECT_EQ(f["KESTOR_EXIT_CODE"], std::to_string(c.run.exitCode));
    EXPECT_EQ(f["KESTOR_DATA"], "/srv/shop");
    EXPECT_EQ(f["KESTOR_TARGET"], "E:\\NIGHTLY\\");
    EXPECT_EQ(f["KESTOR_TARGET_HOST"], "/mnt/backup/NIGHTLY");
    // Counted before the value is read, because operator[] on a map adds a missing name with an
    // empty value and the count would then be 1.
    EXPECT_EQ(f.count("KESTOR_REASON"), c.run.reason.empty() ? 0u : 1u);
    if (!c.run.reason.empty()) {
      EXPECT_EQ(f["KESTOR_REASON"], c.run.reason);
    }
    // Only a run that did not complete tells the desktop.
    const auto n = runNotification(c.run);
    // Codes 2 and 3 notify, 0 and 1 do not. The exception for a failed off-site copy has its own
    // test below.
    ASSERT_EQ(n.has_value(), c.run.exitCode >= 2);
    if (n) {
      EXPECT_EQ(n->urgency, platform::Urgency::Critical);
      // Without interrupted set, code 3 means the run came to a question that nobody was there to
      // answer.
      EXPECT_EQ(n->summary, c.run.exitCode == 3 ? "Backup stopped: a person is needed" : "Backup failed");
      EXPECT_EQ(n->body, "The unattended backup of /srv/shop to E:\\NIGHTLY\\ did not complete (exit code " +
                             std::to_string(c.run.exitCode) + "): " + c.run.reason + ".");
    }
  }
  // A restore says so, and where it read from.
  RunSummary restore = nightly(3);
  // The kind changes the wording as well as the name: a backup goes "to" its target, a restore
  // reads "from" it.
  restore.kind = "restore";
  // Tells a run stopped from outside from one that needed a person. Both end with code 3, so the
  // code alone could not choose the summary.
  restore.interrupted = true;
  restore.reason = "stopped by SIGTERM";
  EXPECT_EQ(runLogEntry(restore).message, "restore set 12 from E:\\NIGHTLY\\ cancelled (exit code 3): stopped by SIGTERM");
  const auto n = runNotification(restore);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(n->summary, "Restore cancelled");
  EXPECT_EQ(n->body,
            "The restore from E:\\NIGHTLY\\ (data directory /srv/shop) did not complete (exit code 3): stopped by SIGTERM.");
}

// A set complete here but not off-site tells the desktop and the mail,
// though the run only warns (exit code 1); other warnings tell the desktop
// nothing.
TEST(RunReport, AFailedOffsiteCopyIsNotifiedAndMailed) {
  RunSummary run = nightly(1);
  run.reason = "off-site copy to shop:kestor failed: connection refused";
  // This flag, not the wording of the reason, makes a run with code 1 worth a notification:
  // cleared below, the same code gives none.
  run.offsiteFailed = true;
  run.mailTo = "office@example.com";
  const auto n = runNotification(run);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(n->summary, "Off-site copy failed");
  EXPECT_EQ(n->body,
            "The unattended backup of /srv/shop to E:\\NIGHTLY\\ completed, but its off-site copy failed (exit code 1): "
            "off-site copy to shop:kestor failed: connection refused.");
  const auto mail = runMail(run);
  ASSERT_TRUE(mail.has_value());
  EXPECT_EQ(mail->subject, "KESTOR: off-site copy failed (/srv/shop)");

  run.offsiteFailed = false;
  run.reason = "left out: BAD?.TPS";
  EXPECT_FALSE(runNotification(run).has_value());
  // A plain warning is still mailed, under another subject, although the desktop is told nothing.
  EXPECT_EQ(runMail(run)->subject, "KESTOR: backup warnings (/srv/shop)");
}

// KESTOR /PATH=... in process, on a real data directory: each run leaves one
// line with the figures of its set; the frame opened by a person leaves none.
class PathRunReport : public ::testing::Test {
 protected:
  void SetUp() override {
    root = temp.path();
    for (const char* d : {"data", "e"}) std::filesystem::create_directories(root + "/" + d);
    files = platform::makeRealFileSystem("C=/;E=" + root + "/e");
    ASSERT_TRUE(files->setCurrentDir(root + "/data").isOk());
    // 7 is the number the next set takes, so the first run below must report set 7.
    testsupport::makeTables(*files, 7, "E");
    // Together with SALES.TPS this gives the figures expected in the line: 2 files and 7000 + 100
    // = 7100 bytes.
    temp.write("data/STOCK.TPS", std::string(7000, 's'));
    temp.write("data/SALES.TPS", std::string(100, 'x'));
  }

  int run(std::vector<std::string> args) {
    // A new Context for each run, as each start of the program would have, while the tables on
    // disk carry over. The functions below refer to it, which holds because runKestor returns
    // before it goes.
    kestor::data::Context ctx(desktop, *files, root + "/KESTOR.INI", "TEST-ID");
    FrameCommands commands;
    commands.readFileInfo = [&ctx] { backup::ReadFileInfo::run(ctx); };
    commands.backForm = [] {};
    // The last argument lets runKestor ask after the run whether the backup completed, which the
    // exit code and the report depend on.
    return runKestor(ctx, args, commands, [&ctx] { return ctx.lastBackupCompleted; });
  }

  std::vector<std::string> lines() {
    std::istringstream in(temp.read("runs.log"));
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }

  testsupport::TempDir temp{"kestor-report"};
  std::string root;
  std::unique_ptr<platform::FileSystem> files;
  testsupport::ScriptedDesktop desktop;
  // Must stay below temp: members are initialised in the order they are declared, and the path
  // comes from temp. Each test thus has a log of its own.
  EnvVar runLog{"KESTOR_RUN_LOG", temp.host("runs.log")};
  // The notification of the failed run finds no bus and the run goes on.
  EnvVar notify{"KESTOR_NOTIFY", nullptr};
  // Replaces the address of the session the tests run in, where the failed run's notification
  // would otherwise appear on the screen.
  EnvVar bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestor-test/bus"};
};

TEST_F(PathRunReport, EveryPathRunLeavesOneLine) {
  temp.write("data/EMPTY.TPS", "");  // left out, named, and no warning
  // NIGHTLY does not exist yet and is made by the run itself.
  EXPECT_EQ(run({"/PATH=E:\\NIGHTLY\\"}), 0);
  std::filesystem::remove(root + "/data/EMPTY.TPS");
  // The second run's target lies below a directory that does not exist, which ends in this box.
  // After Abort no set is begun.
  desktop.answer(common::Abort, "Error creating directory!");
  EXPECT_EQ(run({"/PATH=E:\\NO\\SUCH\\"}), 2);

  const auto l = lines();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_NE(l[0].find(" KESTOR["), std::string::npos);
  // What stands between the square brackets is not compared, so the line is checked in two parts.
  // The empty file is named in the reason but counts neither as a file nor as a warning: the
  // outcome stays "done" with code 0.
  EXPECT_NE(l[0].find("]: backup set 7 to E:\\NIGHTLY\\ done: 2 files, 7100 bytes, 1 volume: left out: EMPTY.TPS (empty) ["),
            std::string::npos)
      << l[0];
  // The space after each value is part of the search: without it "KESTOR_SET=7" would also match
  // 70.
  for (const char* f : {"KESTOR_SET=7 ", "KESTOR_FILES=2 ", "KESTOR_BYTES=7100 ", "KESTOR_VOLUMES=1 ",
                        "KESTOR_OUTCOME=done ", "KESTOR_EXIT_CODE=0 "}) {
    EXPECT_NE(l[0].find(f), std::string::npos) << f << " in " << l[0];
  }
  // This value is in quotation marks because it contains spaces; the plain ones above are not.
  EXPECT_NE(l[0].find("KESTOR_REASON=\"left out: EMPTY.TPS (empty)\""), std::string::npos) << l[0];
  EXPECT_NE(l[0].find("KESTOR_DATA=" + root + "/data"), std::string::npos) << l[0];
  EXPECT_NE(l[0].find("KESTOR_TARGET_HOST=" + root + "/e/NIGHTLY"), std::string::npos) << l[0];

  // No set was begun, so the message names none and the field below says 0, although the first run
  // had already used number 7.
  EXPECT_NE(l[1].find("]: backup to E:\\NO\\SUCH\\ failed (exit code 2): the backup did not complete ["),
            std::string::npos)
      << l[1];
  for (const char* f : {"KESTOR_SET=0 ", "KESTOR_VOLUMES=0 ", "KESTOR_OUTCOME=failed ", "KESTOR_EXIT_CODE=2 "}) {
    EXPECT_NE(l[1].find(f), std::string::npos) << f << " in " << l[1];
  }
}

TEST_F(PathRunReport, TheFrameOpenedByAPersonLeavesNoLine) {
  // Closes the frame as soon as it opens, in place of the person who would do so; nothing else in
  // the test ends the run.
  desktop.onWindow("Main", [](common::Window& w) { w.closeRequested(); });
  EXPECT_EQ(run({}), 0);
  // The file must not exist at all: an empty one would mean that the report had been started.
  EXPECT_FALSE(temp.exists("runs.log"));
}

}  // namespace
}  // namespace kestor::shell
