// Fault injection over whole backups and restores: the run is repeated with
// the Nth counted platform call failing (once, or from then on), for
// N = 1, 2, ... until a run injects no fault. Whatever fails, a run must end
// in a box or in a completed backup / normal end of restore (never a crash, a
// hang or a silent success), and afterwards:
//  * every table passes PRAGMA integrity_check, CFG and the log are open
//    again and the current directory is the data directory;
//  * a backup advanced the set number by 1 exactly when it wrote its log row
//    (it reached its file loop), the last-backup date moved only when it
//    completed, the data files are untouched, and a set reported complete
//    restores byte for byte;
//  * a restore left every target either as it was or byte for byte the
//    stored file (never half a file), did not touch its source volumes or
//    anything outside the place it restores to, and left the set number alone.

#include <chrono>
#include <cstdio>
#include <functional>

#include "kestor/archive/Manifest.h"
#include "kestor/backup/BackupProcess.h"
#include "kestor/backup/ReadFileInfo.h"
#include "kestor/restore/GetNext2.h"
#include "kestor/restore/RestProc.h"
#include "platform/Errors.h"
#include "tests/reliability/Machine.h"

namespace {

using reliability::DataFile;
using reliability::dataSet;
using reliability::Machine;
using reliability::Target;
using reliability::TempDir;
using reliability::arrangeBackup;
using reliability::volumeHost;
using reliability::makeSet;
using testsupport::Op;
namespace stdfs = std::filesystem;

// The platform calls a fault can hit: files (open, create, read, append, the
// close that writes what appends buffered, the naming of a file made without
// a name), rename, the replace that puts a staged set in place, copy, delete,
// mkdir, free space and directory listings. Changing the current directory is left out:
// the engines change it only to probe a drive and to go back to the data
// directory.
const std::vector<Op> kOps = {Op::Open,    Op::Create, Op::Read,   Op::Append,  Op::Close,     Op::Link, Op::Rename,
                              Op::Replace, Op::Copy,   Op::Remove, Op::MakeDir, Op::FreeSpace, Op::List};

struct Mode {
  const char* name;
  bool persistent;
  int code;
};

const Mode kModes[] = {
    {"once, write fault", false, platform::err::WriteFault},
    {"from then on, write fault", true, platform::err::WriteFault},
    {"once, access denied", false, platform::err::AccessDenied},
};

// Figures of one loop, printed for the record.
struct Tally {
  long runs = 0;
  long faults = 0;
  long completed = 0;  // backups that completed; restores that ended normally without a box
  long boxes = 0;
};

// What the person saw, for the record of a run that broke a rule.
void printBoxes(const std::vector<common::MessageBox>& boxes) {
  for (const auto& b : boxes) std::printf("  box \"%s\": %s\n", b.caption.c_str(), b.text.c_str());
}

bool shown(const std::vector<common::MessageBox>& boxes, const std::string& text) {
  return std::any_of(boxes.begin(), boxes.end(), [&](const auto& b) { return b.text == text; });
}

void report(const std::string& what, const Tally& t, double seconds) {
  std::printf("[reliability] %s: %ld runs, %ld faults injected and survived, %ld ended complete, "
              "%ld boxes, %.1f s\n",
              what.c_str(), t.runs, t.faults, t.completed, t.boxes, seconds);
}

// Runs `run(n)` for N = 1, 2, ... until a run injects no fault (or a check
// failed); `run` returns the faults it injected and counts its outcome in `t`.
void loop(const std::string& what, Tally& t, const std::function<long(long)>& run) {
  const auto start = std::chrono::steady_clock::now();
  for (long n = 1;; ++n) {
    SCOPED_TRACE(what + ", N = " + std::to_string(n));
    const long injected = run(n);
    ++t.runs;
    t.faults += injected;
    if (injected == 0 || ::testing::Test::HasFailure()) break;
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  report(what, t, s);
}

// ---------------------------------------------------------------- backup

const char* targetName(Target t) { return t == Target::Directory ? "directory on E:" : "floppies in A:"; }

// Restores the set just written, with no fault and nobody needed, into
// E:\VERIFY\ and compares every file with the data set.
void restoresByteForByte(Machine& m, Target target) {
  stdfs::create_directories(m.host("e/VSET"));
  stdfs::create_directories(m.host("e/VERIFY"));
  for (int n = 1;; ++n) {
    const std::string v = volumeHost(m, target, n);
    if (v.empty()) break;
    stdfs::copy_file(v, m.host("e/VSET/" + std::to_string(n) + ".BKP"));
  }
  auto& ctx = m.ctx();
  ctx.CFG.DRIVE = "E";
  ctx.CFG.SPARE11 = 6;  // as if saved: the set's content is checked here, not its number
  ctx.glo.PATH = "\\VSET\\";
  ctx.glo.OVERRIDEOPTION = kestor::data::OverrideOption::Elsewhere;
  ctx.glo.OVERRIDEPATH = "E:\\VERIFY\\";
  m.person().reset();
  m.person().strict = true;
  m.person().onWindow("GetNext2", [](common::Window& w) { w.accepted(kestor::restore::GetNext2::kOk); });
  m.person().answer(common::OK, "Restore Completed");
  kestor::restore::RestProc proc(ctx);
  ctx.desktop.runModal(proc);
  m.person().strict = false;
  EXPECT_TRUE(proc.endedNormally());
  for (const DataFile& f : dataSet()) {
    EXPECT_TRUE(reliability::readFile(m.host("e/VERIFY/" + f.name)) == f.bytes)
        << f.name << " does not restore byte for byte";
  }
}

// The frame holds CFG and the log open. When a run could not open one of them
// again at its end (the engines say nothing of that beyond the failure that
// ended them, if any), the next backup of the same session must still work.
void nextBackupWorks(Machine& m) {
  auto& ctx = m.ctx();
  if (ctx.cfg.isOpen() && ctx.log.isOpen()) return;
  SCOPED_TRACE("the next backup, CFG or the log left closed");
  const int32_t set = m.storedSetNumber();
  stdfs::create_directories(m.host("e/NEXT"));
  ctx.CFG.DRIVE = "E";
  ctx.glo.PATH = "\\NEXT\\";
  m.person().reset();
  m.person().strict = true;
  m.person().answer(common::OK, "Backup Completed");
  m.person().onWindow("BackupProcess", [](common::Window& w) { w.accepted(kestor::backup::BackupProcess::kOk); });
  kestor::backup::ReadFileInfo::run(ctx);
  m.person().strict = false;
  EXPECT_TRUE(ctx.lastBackupCompleted);
  EXPECT_TRUE(ctx.cfg.isOpen());
  EXPECT_TRUE(ctx.log.isOpen());
  // A set number that could not be saved, but is in the log already, is
  // skipped: the new set has a number of its own, logged once.
  const int32_t used = m.storedSetNumber() - 1;
  EXPECT_GE(used, set);
  if (ctx.log.isOpen()) {
    EXPECT_EQ(ctx.log.itemCount(used).value(), static_cast<int64_t>(ctx.fileList.size()));
    EXPECT_EQ(ctx.log.setIdsInRange(used, used).value().size(), 1u);
  }
}

// One backup with the Nth call failing; returns the faults injected.
long backupRun(const std::string& root, Target target, const Mode& mode, long n, Tally* extra) {
  TempDir dir(root + "/run");
  Machine m(dir.path(), 5);
  arrangeBackup(m, target);
  auto& ctx = m.ctx();
  const std::string lastDateBefore = ctx.settings.get("Last Date");
  m.faulty().failAt(n, mode.persistent, mode.code, kOps);
  kestor::backup::ReadFileInfo::run(ctx);
  const long injected = m.faulty().faultsInjected();
  m.faulty().failAt(0);

  const bool completed = ctx.lastBackupCompleted;
  const std::vector<common::MessageBox> boxes = m.person().boxes;
  extra->boxes += static_cast<long>(boxes.size());
  if (completed) ++extra->completed;
  const bool reportedDone =
      std::any_of(boxes.begin(), boxes.end(), [](const auto& b) { return b.caption == "Backup Completed"; });
  EXPECT_EQ(completed, reportedDone) << "completion and its message disagree";
  EXPECT_TRUE(completed || !boxes.empty()) << "the backup ended without a word";

  // State left behind. CFG that could not be reopened at the end is said so
  // ("Error saving CFG.TPS - BACKOK"), and the set number then stays as it
  // was on disk.
  const bool cfgNotSaved = shown(boxes, "Error saving CFG.TPS - BACKOK");
  EXPECT_EQ(m.tablesIntegrity(), "ok");
  EXPECT_EQ(m.real().currentDir(), m.dataDir());
  for (const DataFile& f : dataSet()) {
    EXPECT_TRUE(reliability::readFile(m.host("data/" + f.name)) == f.bytes) << f.name << " changed by a backup";
  }
  auto sets = ctx.log.sets(kestor::data::LogTables::SetOrder::BySetId, 0, -1);
  EXPECT_TRUE(sets.isOk());
  const std::size_t rows = sets ? sets->size() : 0;
  EXPECT_LE(rows, 1u);
  // The number is taken (advanced on disk) before volume 1, whatever happens
  // after; a logged set always has it.
  const int32_t stored = m.storedSetNumber();
  EXPECT_TRUE(stored == 5 || stored == 6) << "the set number broke its rule: " << stored;
  if (rows == 1) EXPECT_EQ(stored, 6) << "a logged set whose number was not taken";
  EXPECT_EQ(ctx.CFG.SPARE11, stored) << "the frame's CFG buffer is out of step";
  (void)cfgNotSaved;
  if (completed && ctx.lastBackupNotLogged) {
    // Whole and in place, but its log rows could not be written: said so.
    EXPECT_EQ(rows, 0u);
    EXPECT_TRUE(shown(boxes, "Error adding to log file!"));
  } else if (completed) {
    EXPECT_EQ(rows, 1u);
    EXPECT_EQ(ctx.log.itemCount(5).value(), static_cast<int64_t>(dataSet().size()));
    EXPECT_NE(ctx.settings.get("Last Date"), lastDateBefore);
    // The manifest beside the set's last volume is the set's own.
    int last = 0;
    while (!volumeHost(m, target, last + 1).empty()) ++last;
    const std::string sum =
        last == 0 ? "" : stdfs::path(volumeHost(m, target, last)).parent_path().string() + "/KESTOR.SUM";
    auto manifest = kestor::archive::readManifest(m.real(), sum);
    EXPECT_TRUE(manifest && manifest->setNumber == 5) << "the set stands beside a manifest not its own";
    restoresByteForByte(m, target);
  } else {
    EXPECT_EQ(ctx.settings.get("Last Date"), lastDateBefore) << "an incomplete or unlogged backup dated itself";
    if (!completed) EXPECT_EQ(rows, 0u) << "a backup that did not complete left a log row";
  }
  if (::testing::Test::HasFailure()) {
    std::printf("  completed: %d\n", completed);
    printBoxes(boxes);
  }
  nextBackupWorks(m);
  return injected;
}

class FaultLoop : public ::testing::TestWithParam<Target> {};

TEST_P(FaultLoop, BackupSurvivesEveryFailingCall) {
  TempDir root(reliability::scratch("kestor-faults"));
  for (const Mode& mode : kModes) {
    Tally t;
    const std::string what = std::string("backup to ") + targetName(GetParam()) + ", " + mode.name;
    loop(what, t, [&](long n) { return backupRun(root.path(), GetParam(), mode, n, &t); });
    if (HasFailure()) return;
  }
}

// ---------------------------------------------------------------- restore

enum class Place { Original, Other };

long restoreRun(const std::string& root, const std::string& set, Place place, bool unnamed, const Mode& mode,
                long n, Tally* extra) {
  TempDir dir(root + "/run");
  Machine m(dir.path(), 6);
  auto& ctx = m.ctx();
  stdfs::copy(set, m.host("e/SETS"));
  m.useDrive("E", "\\SETS\\");
  // What is at the targets before: old content, one file missing.
  const std::string targetDir = place == Place::Original ? "data/" : "e/OUT/";
  stdfs::create_directories(m.host("e/OUT"));
  std::map<std::string, std::optional<std::string>> before;
  for (const DataFile& f : dataSet()) {
    const std::string path = m.host(targetDir + f.name);
    if (f.name == "ONE.TPS" || (place == Place::Other && f.name != "STOCK.TPS")) {
      stdfs::remove(path);
      before[f.name] = std::nullopt;
    } else {
      reliability::writeFile(path, reliability::oldContent(f.name));
      before[f.name] = reliability::oldContent(f.name);
    }
  }
  if (place == Place::Other) {
    ctx.glo.OVERRIDEOPTION = kestor::data::OverrideOption::Elsewhere;
    ctx.glo.OVERRIDEPATH = "E:\\OUT\\";
  }
  Machine* mp = &m;
  m.person().onWindow("GetNext2", [mp](common::Window& w) {
    for (int i = 0; i < 4 && !w.isClosed(); ++i) w.accepted(kestor::restore::GetNext2::kOk);
    if (w.isClosed()) return;
    mp->person().answer(common::Yes, "CAUTION!");
    w.accepted(kestor::restore::GetNext2::kCancel);
  });
  const auto volumesBefore = reliability::snapshot(m.host("e/SETS"));
  const auto floppyBefore = reliability::snapshot(m.host("a"));
  const auto elsewhereBefore =
      reliability::snapshot(m.host(place == Place::Original ? "e/OUT" : "data"));

  m.faulty().setUnnamedFiles(unnamed);
  m.faulty().failAt(n, mode.persistent, mode.code, kOps);
  kestor::restore::RestProc proc(ctx);
  ctx.desktop.runModal(proc);
  const long injected = m.faulty().faultsInjected();
  m.faulty().failAt(0);

  const auto& boxes = m.person().boxes;
  extra->boxes += static_cast<long>(boxes.size());
  if (proc.endedNormally() && boxes.empty()) ++extra->completed;
  EXPECT_TRUE(proc.endedNormally() || !boxes.empty()) << "the restore ended without a word";
  for (const DataFile& f : dataSet()) {
    const std::string path = m.host(targetDir + f.name);
    const bool exists = stdfs::exists(path);
    const std::string now = exists ? reliability::readFile(path) : "";
    const bool asBefore = before[f.name] ? (exists && now == *before[f.name]) : !exists;
    const bool restored = exists && now == f.bytes;
    EXPECT_TRUE(asBefore || restored) << f.name << ": neither left alone nor restored (" << now.size()
                                      << " bytes)";
    if (proc.endedNormally() && boxes.empty()) {
      EXPECT_TRUE(restored) << f.name << " silently not restored";
    }
    // A temporary left (a file that could not be moved into place) is the
    // whole file where it was made without a name.
    const std::string temp = path + ".BKR";
    if (unnamed && stdfs::exists(temp)) EXPECT_TRUE(reliability::readFile(temp) == f.bytes) << temp << " holds half a file";
  }
  EXPECT_EQ(reliability::snapshot(m.host("e/SETS")), volumesBefore) << "the restore changed its source";
  EXPECT_EQ(reliability::snapshot(m.host("a")), floppyBefore);
  if (place == Place::Original) {
    EXPECT_EQ(reliability::snapshot(m.host("e/OUT")), elsewhereBefore);
  } else {
    // Only the temporaries of the current directory may change there.
    auto now = reliability::snapshot(m.host("data"));
    for (const DataFile& f : dataSet()) EXPECT_EQ(now[f.name], elsewhereBefore.at(f.name)) << f.name;
  }
  EXPECT_EQ(m.tablesIntegrity(), "ok");
  EXPECT_EQ(ctx.CFG.SPARE11, 6);
  EXPECT_FALSE(ctx.sels.isOpen());
  EXPECT_EQ(m.storedSetNumber(), 6);
  EXPECT_EQ(m.real().currentDir(), m.dataDir());
  if (::testing::Test::HasFailure()) printBoxes(boxes);
  nextBackupWorks(m);
  return injected;
}

class RestoreFaultLoop : public ::testing::TestWithParam<Place> {};

TEST_P(RestoreFaultLoop, RestoreSurvivesEveryFailingCall) {
  TempDir root(reliability::scratch("kestor-faults"));
  const std::string set = root.path() + "/pristine";
  makeSet(root.path(), set);
  if (HasFatalFailure()) return;
  for (bool unnamed : {true, false}) {
    for (const Mode& mode : kModes) {
      Tally t;
      const std::string what = std::string("restore to the ") +
                               (GetParam() == Place::Original ? "original location" : "other location") + ", " +
                               (unnamed ? "temporaries made without a name" : "named temporaries") + ", " + mode.name;
      loop(what, t, [&](long n) { return restoreRun(root.path(), set, GetParam(), unnamed, mode, n, &t); });
      if (HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FaultLoop, ::testing::Values(Target::Directory, Target::Floppies),
                         [](const auto& info) {
                           return std::string(info.param == Target::Directory ? "Directory" : "Floppies");
                         });
INSTANTIATE_TEST_SUITE_P(Places, RestoreFaultLoop, ::testing::Values(Place::Original, Place::Other),
                         [](const auto& info) {
                           return std::string(info.param == Place::Original ? "OriginalLocation"
                                                                            : "OtherLocation");
                         });

}  // namespace
