// The backup trusts nothing that stands in its target: links planted at every
// name it owns never lead it outside, a name it cannot stage under refuses
// the run before the last set is touched, a second backup waits for the
// target's lock and then ends touching nothing, a mount point with nothing
// mounted is refused, and what a killed run left staged is cleared.

#include <sys/stat.h>
#include <unistd.h>

#include "kestor/archive/Manifest.h"
#include "kestor/archive/SetCheck.h"
#include "kestor/archive/SetLock.h"
#include "kestor/backup/BackupEngine.h"
#include "kestor/backup/BackupProcess.h"
#include "kestor/backup/Generations.h"
#include "kestor/backup/ReadFileInfo.h"
#include "platform/Errors.h"
#include "tests/backup/BackupFixture.h"

namespace {

using backuptest::BackupTest;
using backuptest::tableBytes;
using kestor::backup::BackupEngine;
using kestor::backup::BackupJob;
using kestor::backup::BackupProcess;
using kestor::backup::BackupReport;
using kestor::backup::ReadFileInfo;
namespace stdfs = std::filesystem;

// Answers every box with its default, as a run with nobody there would.
class Host : public kestor::backup::BackupHost {
 public:
  explicit Host(platform::FileSystem& fs) : fs_(fs) {}
  int ask(const common::MessageBox& box) override {
    boxes.push_back(box);
    return common::defaultAnswer(box);
  }
  int32_t nextVolume(int, kestor::archive::VolumeWriter&, const std::vector<kestor::backup::WrittenVolume>&) override {
    return 0;
  }
  bool compress(const std::string& shortName, const kestor::archive::CodecOptions& options) override {
    return kestor::archive::compressFile(fs_, shortName, kestor::archive::imageNameOf(shortName), options).complete;
  }
  bool said(const std::string& caption) const {
    return std::any_of(boxes.begin(), boxes.end(), [&](const auto& b) { return b.caption == caption; });
  }
  std::vector<common::MessageBox> boxes;

 private:
  platform::FileSystem& fs_;
};

// Every entry below `dir` (links not followed) with what it holds: a file's
// bytes, a link's target, "<dir>" or "<other>".
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (auto it = stdfs::recursive_directory_iterator(dir); it != stdfs::recursive_directory_iterator(); ++it) {
    const stdfs::path& p = it->path();
    const auto status = stdfs::symlink_status(p);
    std::string what;
    if (stdfs::is_symlink(status)) {
      what = "-> " + stdfs::read_symlink(p).string();
    } else if (stdfs::is_regular_file(status)) {
      std::ifstream in(p, std::ios::binary);
      what = std::string(std::istreambuf_iterator<char>(in), {});
    } else {
      what = stdfs::is_directory(status) ? "<dir>" : "<other>";
    }
    out[stdfs::relative(p, dir).string()] = what;
  }
  return out;
}

class TargetGuard : public BackupTest {
 protected:
  void SetUp() override {
    BackupTest::SetUp();
    stdfs::create_directories(host("e/BACKUP"));
    useDrive("E");
    ctx->glo.PATH = "\\BACKUP\\";
    writeHost("data/A.TPS", tableBytes(9000, 1));
    writeHost("data/B.TPS", tableBytes(300, 2));
    // A directory outside the target that looks like a set's.
    writeHost("outside/1.BKP", "someone else's volume");
    writeHost("outside/KESTOR.SUM", "someone else's manifest");
    writeHost("outside/victim.dat", "someone else's data");
    answers_.emplace(*faulty);
  }

  // One backup of the data directory to the context's target, its job as
  // prepared for the check window, with `keep` generations and the lock
  // waited for `lockWaitMs`.
  BackupReport backup(int keep = 0, int lockWaitMs = 0) {
    answers_->boxes.clear();
    ctx->keep = keep;
    BackupReport report;
    report.outcome = BackupReport::Outcome::Failed;
    ReadFileInfo::run(*ctx, [&] {
      std::optional<BackupJob> job = BackupProcess::prepare(*ctx);
      if (!job) return;
      job->unattended = true;
      job->lockWaitMs = lockWaitMs;
      report = BackupEngine(*ctx, *answers_).run(*job);
      BackupProcess::keep(*ctx, *job, report);
    });
    return report;
  }

  // Whether the Windows-style directory `dir` holds a set that checks whole
  // against the manifest beside it.
  bool goodSetIn(const std::string& dir) {
    auto manifest = kestor::archive::readManifest(*real, kestor::archive::manifestPath(dir));
    if (!manifest) return false;
    return kestor::archive::checkSet(kestor::archive::volumesIn(*real, dir), *manifest).whole();
  }

  // The kept generation of the newest set in E:\BACKUP\.
  std::string newestGeneration() {
    auto g = kestor::backup::listGenerations(*real, "E:\\BACKUP\\");
    if (!g || g->empty()) return "";
    return "E:\\BACKUP\\" + g->back().name + "\\";
  }

  std::optional<Host> answers_;  // made once the file system is there
};

enum class Plant { DirLink, FileLink, HardLink, Dangling, Fifo };

const char* plantName(Plant p) {
  switch (p) {
    case Plant::DirLink: return "link to a directory";
    case Plant::FileLink: return "link to a file";
    case Plant::HardLink: return "hard link";
    case Plant::Dangling: return "dangling link";
    case Plant::Fifo: return "FIFO";
  }
  return "";
}

// Every kind of entry planted at every name the backup owns, in both letter
// cases, over a good set: nothing outside the target changes, and the run
// either completes with a good set or ends saying why, the last set kept
// wherever the plant did not take its own place.
TEST_F(TargetGuard, LinksPlantedAtEveryNameTheBackupOwnsNeverLeadOutside) {
  struct Name {
    const char* name;
    int keep;
    bool setFile;  // the plant takes the place of a file of the last set
  } names[] = {
      {".kestor-new", 0, false}, {".KESTOR-NEW", 0, false}, {"1.BKP", 0, true},
      {"1.bkp", 0, true},        {"KESTOR.SUM", 0, true},   {"kestor.sum", 0, true},
      {"2.BKP", 0, false},       {".kestor-lock", 0, false}, {"19990101-000000-SET1", 1, false},
      {"19990101-000000-set1", 1, false},
  };
  const auto outsideBefore = snapshot(host("outside"));
  for (const Name& n : names) {
    // A good set, made once for each name and put back before each plant.
    stdfs::remove_all(host("e/BACKUP"));
    stdfs::remove_all(host("e/GOOD"));
    stdfs::create_directories(host("e/BACKUP"));
    ASSERT_TRUE(backup(n.keep).completed());
    stdfs::copy(host("e/BACKUP"), host("e/GOOD"), stdfs::copy_options::recursive);
    for (Plant plant : {Plant::DirLink, Plant::FileLink, Plant::HardLink, Plant::Dangling, Plant::Fifo}) {
      SCOPED_TRACE(std::string(n.name) + ", " + plantName(plant));
      stdfs::remove_all(host("e/BACKUP"));
      stdfs::copy(host("e/GOOD"), host("e/BACKUP"), stdfs::copy_options::recursive);
      const std::string lastSet = n.keep ? newestGeneration() : "E:\\BACKUP\\";
      ASSERT_TRUE(goodSetIn(lastSet));

      // The plant, in place of whatever stood at that name in any case.
      for (const auto& e : stdfs::directory_iterator(host("e/BACKUP")))
        if (common::sameTextNoCase(e.path().filename().string(), n.name)) stdfs::remove(e.path());
      const std::string at = host("e/BACKUP/") + n.name;
      switch (plant) {
        case Plant::DirLink: stdfs::create_directory_symlink(host("outside"), at); break;
        case Plant::FileLink: stdfs::create_symlink(host("outside/1.BKP"), at); break;
        case Plant::HardLink: stdfs::create_hard_link(host("outside/victim.dat"), at); break;
        case Plant::Dangling: stdfs::create_symlink(host("outside/none"), at); break;
        case Plant::Fifo: ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); break;
      }

      const BackupReport report = backup(n.keep);
      EXPECT_EQ(snapshot(host("outside")), outsideBefore);
      if (report.completed()) {
        EXPECT_TRUE(goodSetIn(report.setDirectory)) << report.setDirectory;
      } else {
        EXPECT_EQ(kestor::backup::exitCodeOf(report), 2);
        EXPECT_FALSE(answers_->boxes.empty());
        if (!n.setFile) EXPECT_TRUE(goodSetIn(lastSet)) << "the last set was lost";
      }
      // Staging is refused only where the name is taken by a file that is
      // not a link (the backup cannot tell whose it is).
      const bool blocksStaging =
          common::sameTextNoCase(n.name, ".kestor-new") && (plant == Plant::HardLink || plant == Plant::Fifo);
      if (blocksStaging) {
        EXPECT_FALSE(report.completed());
        EXPECT_TRUE(answers_->said("Backup Refused!"));
      }
    }
  }
}

// On A: the sweep reaches two levels down: never through a link.
TEST_F(TargetGuard, TheFloppySweepNeverFollowsALink) {
  useDrive("1");
  ctx->glo.PATH = "";
  writeHost("a/OLD/1.BKP", "an old volume");
  writeHost("a/OLD/NOTES.TXT", "notes");
  stdfs::create_directory_symlink(host("outside"), host("a/LINKED"));
  stdfs::create_directory_symlink(host("outside"), host("a/OLD/LINKED"));
  stdfs::create_symlink(host("outside/1.BKP"), host("a/2.BKP"));
  const auto outsideBefore = snapshot(host("outside"));
  const BackupReport report = backup();
  ASSERT_TRUE(report.completed());
  EXPECT_EQ(snapshot(host("outside")), outsideBefore);
  EXPECT_FALSE(hostExists("a/OLD/1.BKP"));  // the sweep still does its work
  EXPECT_TRUE(hostExists("a/OLD/NOTES.TXT"));
  EXPECT_FALSE(stdfs::is_symlink(host("a/2.BKP")) || hostExists("a/2.BKP"));  // the link went, not its file
  EXPECT_TRUE(goodSetIn("A:\\"));
}

// The staging directory swapped for a link to another directory at any
// moment of the run (before each call the run makes on it, in turn): every
// file of the set is made, moved and removed from the target directory down,
// so nothing outside changes, and a run that says it completed left a good set.
TEST_F(TargetGuard, AStagingDirectorySwappedForALinkMidRunNeverLeadsOutside) {
  const auto outsideBefore = snapshot(host("outside"));
  for (int keep : {0, 1}) {
    stdfs::remove_all(host("e/BACKUP"));
    stdfs::create_directories(host("e/BACKUP"));
    ASSERT_TRUE(backup(keep).completed());
    stdfs::remove_all(host("e/GOOD"));
    stdfs::copy(host("e/BACKUP"), host("e/GOOD"), stdfs::copy_options::recursive);
    bool swapped = true;
    for (int n = 1; swapped; ++n) {
      SCOPED_TRACE("keep " + std::to_string(keep) + ", swapped before call " + std::to_string(n));
      stdfs::remove_all(host("e/BACKUP"));
      stdfs::remove_all(host("e/SWAPPED"));
      stdfs::copy(host("e/GOOD"), host("e/BACKUP"), stdfs::copy_options::recursive);
      swapped = false;
      int calls = 0;
      faulty->onCall([&](testsupport::Op, const std::string& path) {
        if (swapped || common::upper(path).find(".KESTOR-NEW") == std::string::npos || ++calls < n) return;
        const std::string staging = host("e/BACKUP/.kestor-new");
        if (!stdfs::is_directory(stdfs::symlink_status(staging))) return;
        stdfs::rename(staging, host("e/SWAPPED"));
        stdfs::create_directory_symlink(host("outside"), staging);
        swapped = true;
      });
      const BackupReport report = backup(keep);
      faulty->onCall(nullptr);
      EXPECT_EQ(snapshot(host("outside")), outsideBefore);
      if (report.completed()) {
        EXPECT_TRUE(goodSetIn(report.setDirectory)) << report.setDirectory;
        std::string dir = report.setDirectory;
        while (!dir.empty() && dir.back() == '\\') dir.pop_back();
        EXPECT_EQ(real->entryKind(dir), platform::EntryKind::Directory) << "the set's name is a link";
      }
    }
  }
}

// The room decision counts in 64 bits: totals over 2 GB are never clamped,
// so a disk with 77 GB free keeps the last set, and one too small for the
// estimate and its margin does not.
TEST_F(TargetGuard, TheRoomForBothSetsIsDecidedIn64Bits) {
  writeHost("e/BACKUP/1.BKP", "the last set");
  const int64_t gb = int64_t{1} << 30;
  const struct {
    int64_t estimate;
    int64_t free;
    bool keeps;
  } cases[] = {
      {3 * gb, 77 * gb, true},
      {3 * gb, 3 * gb, false},  // no margin left
      {3 * gb, BackupEngine::roomFor(3 * gb), true},
      {3 * gb, BackupEngine::roomFor(3 * gb) - 1, false},
      {20000, 2 * gb, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.estimate) + " in " + std::to_string(c.free));
    faulty->setFreeBytes('E', {c.free});
    bool there = false;
    EXPECT_EQ(BackupEngine::keepsLastSet(ctx->fs, ctx->CFG.DRIVE, ctx->glo.PATH, c.estimate, &there), c.keeps);
    EXPECT_TRUE(there);
  }
  // The job's estimate: the listed files in 64 bits, compressed ones at the
  // compressed estimate.
  ctx->fileList.clear();
  for (int i = 0; i < 3; ++i) {
    kestor::data::FileListEntry e;
    e.FNAME = "T" + std::to_string(i) + ".TPS";
    e.FSIZE = 1500000000;
    e.COMPRESS = i == 0 ? 1 : 0;
    ctx->fileList.insert(e);
  }
  ctx->glo.COMPRESSPCT = 40;
  auto job = BackupProcess::prepare(*ctx);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->estimate, int64_t{600000000} + 2 * int64_t{1500000000});
}

// A second backup into a target whose lock another holds waits, then ends
// (exit 3) saying so, touching nothing; on A: the lock is the data
// directory's.
TEST_F(TargetGuard, ASecondBackupEndsTouchingNothingWhileAnotherHoldsTheLock) {
  ASSERT_TRUE(backup().completed());
  // The first run, stopped once its staging directory exists.
  writeHost("e/BACKUP/.kestor-new/1.BKP", "half a volume");
  for (const char* drive : {"E", "1"}) {
    SCOPED_TRACE(drive);
    useDrive(drive);
    const bool floppy = std::string(drive) == "1";
    if (floppy) ctx->glo.PATH = "";
    const std::string lockDir = floppy ? dataDir : "E:\\BACKUP\\";
    auto held = kestor::archive::lockSetDirectory(*real, lockDir, platform::LockMode::Exclusive, 0);
    ASSERT_TRUE(held.isOk()) << held.status().text();
    const auto targetBefore = snapshot(host(floppy ? "a" : "e/BACKUP"));
    const int32_t setBefore = storedCfg().setNumber();
    const std::size_t logged = sets().size();
    const BackupReport report = backup(0, 200);
    EXPECT_EQ(kestor::backup::exitCodeOf(report), 3);
    ASSERT_TRUE(answers_->said("Backup Target In Use!"));
    EXPECT_NE(answers_->boxes.back().text.find("another backup is writing to this target"), std::string::npos);
    EXPECT_EQ(snapshot(host(floppy ? "a" : "e/BACKUP")), targetBefore);
    EXPECT_EQ(storedCfg().setNumber(), setBefore);
    EXPECT_EQ(sets().size(), logged);
    // Once the other lets go, the next run goes through.
    held->reset();
    EXPECT_TRUE(backup().completed());
    ctx->glo.PATH = "\\BACKUP\\";
  }
  EXPECT_TRUE(goodSetIn("E:\\BACKUP\\"));
}

// What a killed run left in the staging directory goes at the start of the
// next backup, even one that has no room to stage: our files only, never
// another's, never through a link.
TEST_F(TargetGuard, ALeftoverStagingDirectoryIsClearedOfOurFilesOnly) {
  for (bool room : {true, false}) {
    SCOPED_TRACE(room ? "room to stage" : "no room to stage");
    stdfs::remove_all(host("e/BACKUP"));
    writeHost("e/BACKUP/1.BKP", "the last set");
    writeHost("e/BACKUP/.kestor-new/1.BKP", "half a volume");
    writeHost("e/BACKUP/.kestor-new/KESTOR.SUM", "a manifest of nothing");
    writeHost("e/BACKUP/.kestor-new/MINE.TXT", "not the backup's");
    stdfs::create_symlink(host("outside/victim.dat"), host("e/BACKUP/.kestor-new/3.BKP"));
    stdfs::create_directory_symlink(host("outside"), host("e/BACKUP/.kestor-new/SUB"));
    faulty->setFreeBytes('E', {room ? int64_t{1} << 40 : 1000});
    const auto outsideBefore = snapshot(host("outside"));
    ASSERT_TRUE(backup().completed());
    EXPECT_EQ(snapshot(host("outside")), outsideBefore);
    EXPECT_FALSE(hostExists("e/BACKUP/.kestor-new/1.BKP"));
    EXPECT_FALSE(hostExists("e/BACKUP/.kestor-new/KESTOR.SUM"));
    EXPECT_FALSE(stdfs::is_symlink(host("e/BACKUP/.kestor-new/3.BKP")));
    EXPECT_EQ(readHost("e/BACKUP/.kestor-new/MINE.TXT"), "not the backup's");
    EXPECT_TRUE(goodSetIn("E:\\BACKUP\\"));
  }
  faulty->setFreeBytes('E', {});
}

// A drive marked as a mount point with nothing mounted: refused (exit 2),
// nothing written to the disk below it.
TEST_F(TargetGuard, AMountPointWithNothingMountedIsRefused) {
  ctx->cfg.close();  // the tables are this context's now
  ctx->log.close();
  auto marked = platform::makeRealFileSystem("A=" + root + "/a;C=/;E=mount:" + root + "/e");
  testsupport::ScriptedDesktop quiet;
  kestor::data::Context other(quiet, *marked, root + "/KESTOR.INI", "TEST-ID");
  ASSERT_TRUE(marked->setCurrentDir(root + "/data").isOk());
  ASSERT_TRUE(other.cfg.open().isOk());
  ASSERT_TRUE(other.log.open().isOk());
  other.CFG = other.cfg.first().value();
  other.glo = ctx->glo;
  other.CFG.DRIVE = "E";
  const auto before = snapshot(host("e"));
  Host answers(*marked);
  BackupReport report;
  ReadFileInfo::run(other, [&] {
    auto job = BackupProcess::prepare(other);
    ASSERT_TRUE(job);
    job->unattended = true;
    report = BackupEngine(other, answers).run(*job);
  });
  EXPECT_EQ(kestor::backup::exitCodeOf(report), 2);
  ASSERT_TRUE(answers.said("Backup Refused!"));
  EXPECT_NE(answers.boxes.back().text.find("mount point"), std::string::npos) << answers.boxes.back().text;
  EXPECT_EQ(snapshot(host("e")), before);
  EXPECT_TRUE(other.log.sets(kestor::data::LogTables::SetOrder::BySetId, 0, -1).value().empty());
}

}  // namespace
