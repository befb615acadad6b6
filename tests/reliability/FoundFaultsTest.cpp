// The faults the fault-injection loop found, each pinned down on its own:
//  * a restored file whose temporary copy cannot take the target's name
//    leaves the old target as it was (it was deleted first);
//  * a backup after a restore that could not open the log again still logs
//    its set (every later backup of the session failed).
// (The empty set reported as a completed backup when the data directory
// cannot be listed is pinned down beside the scan's own tests.)

#include "kestor/backup/ReadFileInfo.h"
#include "kestor/restore/GetNext2.h"
#include "kestor/restore/RestProc.h"
#include "platform/Errors.h"
#include "tests/reliability/Machine.h"

namespace {

using reliability::dataSet;
using reliability::Machine;
using reliability::TempDir;
using reliability::arrangeBackup;
using reliability::makeSet;
using testsupport::Op;
namespace stdfs = std::filesystem;

TEST(FoundFaults, TargetKeptWhenTheRestoredFileCannotTakeItsName) {
  TempDir root(reliability::scratch("kestor-found"));
  makeSet(root.path(), root.path() + "/set");
  if (HasFatalFailure()) return;
  TempDir dir(root.path() + "/run");
  Machine m(dir.path(), 6);
  stdfs::copy(root.path() + "/set", m.host("e/SETS"));
  m.useDrive("E", "\\SETS\\");
  reliability::writeFile(m.host("data/SMALL.TPS"), "the shop's current SMALL.TPS");
  m.person().onWindow("GetNext2", [](common::Window& w) { w.accepted(kestor::restore::GetNext2::kOk); });
  // Whatever puts the complete temporary file in the target's place fails.
  for (Op op : {Op::Rename, Op::Copy}) m.faulty().failPath(op, "SMALL.TPS.BKR|", platform::err::AccessDenied);
  m.person().answer(common::Cancel, "Error Creating File!");

  kestor::restore::RestProc proc(m.ctx());
  m.ctx().desktop.runModal(proc);

  EXPECT_FALSE(proc.endedNormally());
  ASSERT_EQ(m.person().boxes.size(), 1u);
  EXPECT_EQ(m.person().boxes[0].text, "Cannot Create File: SMALL.TPS");
  EXPECT_EQ(reliability::readFile(m.host("data/SMALL.TPS")), "the shop's current SMALL.TPS");
  // The complete file waits under its temporary name.
  EXPECT_EQ(reliability::readFile(m.host("data/SMALL.TPS.BKR")), dataSet()[0].bytes);
}

TEST(FoundFaults, BackupLogsItsSetAfterARestoreLeftTheLogClosed) {
  TempDir dir(reliability::scratch("kestor-found"));
  Machine m(dir.path(), 5);
  arrangeBackup(m, reliability::Target::Directory);
  m.ctx().log.close();  // as a restore's exit steps leave it when the log cannot be opened
  m.person().answer(common::OK, "Backup Completed");

  kestor::backup::ReadFileInfo::run(m.ctx());

  EXPECT_TRUE(m.ctx().lastBackupCompleted);
  ASSERT_TRUE(m.ctx().log.isOpen());
  EXPECT_EQ(m.ctx().log.itemCount(5).value(), static_cast<int64_t>(dataSet().size()));
  EXPECT_EQ(m.storedSetNumber(), 6);
}

}  // namespace
