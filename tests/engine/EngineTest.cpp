// The engines run from a job and return a report with no window and no
// desktop: a backup of a data directory and a restore of the set it wrote,
// through hosts that answer from the answer table as an unattended run does.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "common/Answers.h"
#include "common/DateTime.h"
#include "kestor/archive/Codec.h"
#include "kestor/archive/SetLock.h"
#include "kestor/archive/SetReader.h"
#include "kestor/backup/BackupEngine.h"
#include "kestor/restore/NextVolume.h"
#include "kestor/restore/RestoreEngine.h"
#include "kestor/restore/VerifyEngine.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/TempDir.h"
#include "tests/support/UtilityTables.h"

namespace {

namespace stdfs = std::filesystem;
using kestor::archive::CodecOptions;

// Every question answered as a run with nobody at the screen answers it;
// the boxes are kept for the assertions.
struct Answering {
  std::ostringstream reasons;
  common::UnattendedAnswers answers{reasons, "engine-test"};
  std::vector<common::MessageBox> boxes;
  int ask(const common::MessageBox& box) {
    boxes.push_back(box);
    return answers.answer(box);
  }
};

class Backups : public kestor::backup::BackupHost, public Answering {
 public:
  explicit Backups(platform::FileSystem& fs) : fs_(fs) {}
  int ask(const common::MessageBox& box) override { return Answering::ask(box); }
  int32_t nextVolume(int, kestor::archive::VolumeWriter&, const std::vector<kestor::backup::WrittenVolume>&) override {
    return 0;  // a directory target never changes volume
  }
  bool compress(const std::string& shortName, const CodecOptions& options) override {
    return kestor::archive::compressFile(fs_, shortName, kestor::archive::imageNameOf(shortName), options).complete;
  }
  void progress(const kestor::backup::BackupProgress& p) override { last = p; }
  kestor::backup::BackupProgress last;

 protected:
  platform::FileSystem& fs() { return fs_; }

 private:
  platform::FileSystem& fs_;
};

class Restores : public kestor::restore::RestoreHost, public Answering {
 public:
  int ask(const common::MessageBox& box) override { return Answering::ask(box); }
  bool nextVolume(int32_t, const kestor::restore::VolumeTrial&) override { return false; }
};

// A verify with nobody to insert a disk; the files judged damaged are kept.
class Verifies : public kestor::restore::VerifyHost {
 public:
  bool insertDisk(int, const std::string&, const common::Status&) override { return false; }
  void file(const kestor::restore::FileVerdict& v) override {
    if (v.kind == kestor::restore::FileVerdict::Damaged) damaged.push_back(v.name);
  }
  std::vector<std::string> damaged;
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = temp.path();
    for (const char* d : {"data", "e/OUT"}) stdfs::create_directories(root + "/" + d);
    fs = platform::makeRealFileSystem("C=/;E=" + root + "/e");
    ASSERT_TRUE(fs->setCurrentDir(root + "/data").isOk());
    testsupport::makeTables(*fs, 7, "E");
    store = std::make_unique<kestor::data::Store>(*fs, "TEST-ID");
    ASSERT_TRUE(store->cfg.open().isOk());
    ASSERT_TRUE(store->log.open().isOk());
  }

  // A file of the data directory and its entry in the job's list.
  void addFile(kestor::backup::BackupJob& job, const std::string& name, const std::string& bytes, bool compress) {
    std::ofstream(root + "/data/" + name, std::ios::binary) << bytes;
    kestor::data::FileListEntry e;
    e.FNAME = name;
    e.FSIZE = static_cast<int32_t>(bytes.size());
    e.FDATE = common::today();
    e.FTIME = common::now();
    e.COMPRESS = compress ? 1 : 0;
    job.files.insert(e);
    job.logTotal += e.FSIZE;
    contents[name] = bytes;
  }

  // The number the next set gets, as the table CFG holds it.
  int32_t nextSetNumber() { return store->cfg.first().value().setNumber(); }

  std::string read(const std::string& rel) const {
    std::ifstream in(root + "/" + rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  testsupport::TempDir temp;
  std::string root;
  std::unique_ptr<platform::FileSystem> fs;
  std::unique_ptr<kestor::data::Store> store;
  std::map<std::string, std::string> contents;
};

TEST_F(EngineTest, ABackupJobWritesASetThatARestoreJobBringsBackAndAVerifyJobChecks) {
  kestor::backup::BackupJob job;
  job.drive = "E";
  job.path = "\\SETS";
  job.unattended = true;
  std::string rows;
  for (int i = 0; rows.size() < 300000; ++i) rows += "ROW " + std::to_string(i % 977) + " PRICE " + std::to_string(i % 31) + "\n";
  addFile(job, "PLAIN.TPS", std::string(5000, 'p') + "tail", false);
  addFile(job, "ROWS.TPS", rows, true);
  addFile(job, "EMPTY.TPS", "", false);
  job.estimate = job.logTotal;

  Backups backups(*fs);
  kestor::backup::BackupEngine engine(*store, backups);
  const kestor::backup::BackupReport report = engine.run(job);
  ASSERT_TRUE(report.completed()) << backups.reasons.str();
  EXPECT_EQ(report.setNumber, 7);
  EXPECT_EQ(report.files, 3);
  EXPECT_EQ(report.volumes, 1);
  EXPECT_EQ(kestor::backup::exitCodeOf(report), 0);
  EXPECT_EQ(report.bytes, backups.last.total);
  EXPECT_TRUE(backups.boxes.empty()) << backups.boxes.front().text;
  EXPECT_EQ(nextSetNumber(), 8);  // the number the next set gets
  // The set is whole for a reader of the format alone.
  auto open = [&](int n) { return kestor::archive::VolumeReader::open(*fs, kestor::archive::volumeName("E:\\SETS\\", n)); };
  kestor::archive::SetReader reader(open);
  kestor::archive::SetVisitor visitor;
  auto summary = reader.read(visitor);
  ASSERT_TRUE(summary.isOk()) << summary.status().text();
  EXPECT_EQ(summary.value().files, 3);
  EXPECT_EQ(summary.value().SYSID, 7);

  // Restored into another directory, byte for byte.
  kestor::restore::RestoreJob back;
  back.drive = "E";
  back.path = "\\SETS\\";
  back.otherLocation = "E:\\OUT\\";
  back.compressMethod = 1;
  back.backupId = "";
  Restores restores;
  kestor::restore::RestoreEngine restore(*store, restores);
  const kestor::restore::RestoreReport got = restore.run(back);
  EXPECT_TRUE(got.complete()) << restores.reasons.str();
  EXPECT_EQ(got.setNumber, 7);
  EXPECT_EQ(got.files, 3);
  for (const auto& [name, bytes] : contents) EXPECT_EQ(read("e/OUT/" + name), bytes) << name;

  // While a backup holds the set's directory, a restore reads nothing of it.
  {
    auto writer = kestor::archive::lockSetDirectory(*fs, "E:\\SETS\\", platform::LockMode::Exclusive, 0);
    ASSERT_TRUE(writer.isOk()) << writer.status().text();
    stdfs::create_directories(root + "/e/OUT2");
    kestor::restore::RestoreJob held = back;
    held.otherLocation = "E:\\OUT2\\";
    held.lockWaitMs = 100;
    Restores waits;
    kestor::restore::RestoreEngine blocked(*store, waits);
    const kestor::restore::RestoreReport none = blocked.run(held);
    EXPECT_FALSE(none.complete());
    EXPECT_EQ(none.files, 0);
    EXPECT_TRUE(stdfs::is_empty(root + "/e/OUT2"));
    ASSERT_FALSE(waits.boxes.empty());
    EXPECT_NE(waits.boxes.front().text.find("another backup is writing to this target"), std::string::npos)
        << waits.boxes.front().text;
  }

  // Verified against its manifest: every file ok; then a byte of the file
  // stored as it is flipped on the volume, which only the manifest shows.
  Verifies verifies;
  kestor::restore::VerifyEngine verify(*fs, verifies);
  kestor::restore::VerifyJob check;
  check.source = "E:\\SETS\\";
  check.backupIdentity = "TEST-ID";
  kestor::restore::VerifyReport whole = verify.run(check);
  EXPECT_TRUE(whole.set.isOk()) << whole.set.text();
  EXPECT_EQ(whole.manifest, kestor::restore::VerifyReport::Manifest::Checked);
  EXPECT_EQ(whole.ok, 3);
  EXPECT_EQ(kestor::restore::exitCodeOf(whole), 0);

  std::string volume = read("e/SETS/1.BKP");
  const std::size_t header = volume.find("PLAIN.TPS") / 1024 * 1024;
  ASSERT_LT(header, volume.size());
  volume[header + 1024 + 10] ^= 0x01;  // PLAIN.TPS's first data record
  std::ofstream(root + "/e/SETS/1.BKP", std::ios::binary | std::ios::trunc) << volume;
  verifies.damaged.clear();
  kestor::restore::VerifyReport flipped = verify.run(check);
  EXPECT_EQ(flipped.damaged, 1);
  EXPECT_EQ(verifies.damaged, std::vector<std::string>{"PLAIN.TPS"});
  EXPECT_EQ(kestor::restore::exitCodeOf(flipped), 2);
}

TEST_F(EngineTest, AFailedBackupReportsWhyAndLeavesTheSetNumber) {
  kestor::backup::BackupJob job;
  job.drive = "E";
  job.path = "\\SETS";
  job.unattended = true;
  addFile(job, "GONE.TPS", "bytes", false);
  stdfs::remove(root + "/data/GONE.TPS");  // vanished after the scan

  Backups backups(*fs);
  kestor::backup::BackupEngine engine(*store, backups);
  const kestor::backup::BackupReport report = engine.run(job);
  EXPECT_FALSE(report.completed());
  EXPECT_EQ(kestor::backup::exitCodeOf(report), 2);
  ASSERT_FALSE(backups.boxes.empty());
  EXPECT_EQ(backups.boxes.front().id, common::BoxId::SourceOpenError);
  // The number was used by the set row begun: the next run takes the next one.
  EXPECT_EQ(nextSetNumber(), 8);
  EXPECT_FALSE(stdfs::exists(root + "/e/SETS/1.BKP"));
}

// Drive A: as a pile of disks: the disk in the drive is the directory a/,
// the others wait in disks/N/.
class DiskPile {
 public:
  explicit DiskPile(std::string root) : root_(std::move(root)) {
    stdfs::create_directories(root_ + "/a");
    stdfs::create_directories(root_ + "/disks");
  }
  // Disk `n` into the drive (a new, empty one the first time).
  void insert(int n) {
    if (n == inDrive_) return;
    const stdfs::path drive = root_ + "/a";
    const stdfs::path out = root_ + "/disks/" + std::to_string(inDrive_);
    stdfs::remove_all(out);
    stdfs::rename(drive, out);
    const stdfs::path in = root_ + "/disks/" + std::to_string(n);
    if (stdfs::exists(in)) stdfs::rename(in, drive);
    else stdfs::create_directories(drive);
    inDrive_ = n;
  }

 private:
  std::string root_;
  int inDrive_ = 1;
};

TEST_F(EngineTest, AFloppySetIsWrittenRestoredAndVerifiedAcrossDisksFromJobsAlone) {
  DiskPile pile(root);
  auto floppies = platform::makeRealFileSystem("A=" + root + "/a;C=/;E=" + root + "/e");
  testsupport::FaultyFileSystem drive(*floppies);
  constexpr int64_t kDisk = 6000;  // bytes a disk holds: a few records each
  drive.setFreeBytes('A', {kDisk});
  ASSERT_TRUE(drive.setCurrentDir(root + "/data").isOk());
  store->cfg.close();  // the tables are this store's now
  store->log.close();
  kestor::data::Store onFloppies(drive, "TEST-ID");
  ASSERT_TRUE(onFloppies.cfg.open().isOk());
  ASSERT_TRUE(onFloppies.log.open().isOk());

  kestor::backup::BackupJob job;
  job.drive = "1";  // A:
  job.path = "";
  job.unattended = true;
  std::string rows;
  for (int i = 0; rows.size() < 40000; ++i) rows += "ROW " + std::to_string(i * 7919 % 10007) + "\n";
  addFile(job, "PLAIN.TPS", std::string(9000, 'p') + "tail", false);
  addFile(job, "ROWS.TPS", rows, true);
  job.estimate = job.logTotal;

  // Each further volume on a new disk.
  struct Writes : Backups {
    Writes(platform::FileSystem& fs, DiskPile& pile) : Backups(fs), pile(pile) {}
    int32_t nextVolume(int number, kestor::archive::VolumeWriter& out,
                       const std::vector<kestor::backup::WrittenVolume>&) override {
      pile.insert(number);
      auto created = kestor::archive::VolumeWriter::create(fs(), kestor::archive::volumeName("A:\\", number));
      if (!created) return 0;
      out = std::move(created.value());
      return static_cast<int32_t>(kDisk);
    }
    DiskPile& pile;
  } backups(drive, pile);
  kestor::backup::BackupEngine engine(onFloppies, backups);
  const kestor::backup::BackupReport report = engine.run(job);
  ASSERT_TRUE(report.completed()) << backups.reasons.str();
  ASSERT_GE(report.volumes, 3);
  EXPECT_EQ(report.files, 2);

  // Restored from disk 1 on, each next disk judged as a window judges it.
  struct Reads : Restores {
    Reads(platform::FileSystem& fs, DiskPile& pile) : fs(fs), pile(pile) {}
    bool nextVolume(int32_t disk, const kestor::restore::VolumeTrial& tryIt) override {
      pile.insert(disk);
      ++changes;
      const kestor::restore::VolumeTry got = tryIt([this](const common::MessageBox& box) { return ask(box); });
      return got.verdict == kestor::restore::VolumeTry::Verdict::Taken;
    }
    platform::FileSystem& fs;
    DiskPile& pile;
    int changes = 0;
  } restores(drive, pile);
  pile.insert(1);
  kestor::restore::RestoreJob back;
  back.drive = "1";
  back.otherLocation = "E:\\OUT\\";
  kestor::restore::RestoreEngine restore(onFloppies, restores);
  const kestor::restore::RestoreReport got = restore.run(back);
  EXPECT_TRUE(got.complete()) << restores.reasons.str();
  EXPECT_EQ(got.volumes, report.volumes);
  EXPECT_EQ(restores.changes, report.volumes - 1);
  EXPECT_TRUE(got.contentChecked);  // the manifest came with the last disk
  for (const auto& [name, bytes] : contents) EXPECT_EQ(read("e/OUT/" + name), bytes) << name;

  // A disk of another set put in its place is refused as a window refuses it.
  {
    kestor::restore::InFile in;
    pile.insert(1);
    const kestor::restore::VolumeTry wrong = kestor::restore::tryNextVolume(
        drive, kestor::archive::volumeName("A:\\", 1), in, {2, report.setNumber, report.setNumber, "ROWS.TPS"},
        [](const common::MessageBox&) { return common::OK; });
    EXPECT_EQ(wrong.verdict, kestor::restore::VolumeTry::Verdict::Refused);
  }

  // Verified disk by disk against the manifest on the last one.
  struct Checks : Verifies {
    explicit Checks(DiskPile& pile) : pile(pile) {}
    bool insertDisk(int number, const std::string&, const common::Status&) override {
      pile.insert(number);
      return true;
    }
    DiskPile& pile;
  } verifies(pile);
  pile.insert(1);
  kestor::restore::VerifyEngine verify(drive, verifies);
  kestor::restore::VerifyJob check;
  check.source = "A:\\";
  check.backupIdentity = "TEST-ID";
  const kestor::restore::VerifyReport whole = verify.run(check);
  EXPECT_TRUE(whole.set.isOk()) << whole.set.text();
  EXPECT_EQ(whole.ok, 2);
  EXPECT_EQ(kestor::restore::exitCodeOf(whole), 0);
}

// A backup host whose run is asked to stop at a chosen moment, and whose
// compressor may write to the table it is about to read.
class StoppingBackups : public Backups {
 public:
  using Backups::Backups;
  const common::StopToken& stopToken() override { return stop; }
  bool compress(const std::string& shortName, const CodecOptions& options) override {
    if (beforeCompress) beforeCompress();
    struct AtChunk : kestor::archive::CodecProgress {
      StoppingBackups* self;
      void chunkDone(int n) override {
        if (n == self->stopAtChunk) self->stop.request();
      }
    } chunks;
    chunks.self = this;
    return kestor::archive::compressFile(fs(), shortName, kestor::archive::imageNameOf(shortName), options, &chunks)
        .complete;
  }
  void progress(const kestor::backup::BackupProgress& p) override {
    Backups::progress(p);
    if (onProgress) onProgress(p);
  }
  common::StopToken stop;
  int stopAtChunk = 0;
  std::function<void()> beforeCompress;
  std::function<void(const kestor::backup::BackupProgress&)> onProgress;
};

class EngineStops : public EngineTest {
 protected:
  kestor::backup::BackupJob job(const std::map<std::string, std::string>& files, const std::set<std::string>& plain = {}) {
    kestor::backup::BackupJob j;
    j.drive = "E";
    j.path = "\\SETS";
    j.unattended = true;
    for (const auto& [name, bytes] : files) addFile(j, name, bytes, plain.count(name) == 0);
    j.estimate = j.logTotal;
    return j;
  }
  static std::string rows(std::size_t n, int seed) {
    std::string out;
    for (int i = 0; out.size() < n; ++i) out += "ROW " + std::to_string((i * seed) % 977) + " PRICE " + std::to_string(i % 31) + "\n";
    out.resize(n);
    return out;
  }
  std::vector<std::string> names(const std::string& rel) const {
    std::vector<std::string> out;
    for (const auto& e : stdfs::directory_iterator(root + "/" + rel)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  int verifiedFiles() {
    Verifies verifies;
    kestor::restore::VerifyEngine verify(*fs, verifies);
    kestor::restore::VerifyJob check;
    check.source = "E:\\SETS\\";
    check.backupIdentity = "TEST-ID";
    const kestor::restore::VerifyReport r = verify.run(check);
    return kestor::restore::exitCodeOf(r) == 0 ? r.ok : -1;
  }
};

// Asked to stop before the first record, inside the compressor between its
// chunks, or while a table stored as it is is copied: the run ends cancelled
// with no message, and the last set, the data directory and the target are
// as they were.
TEST_F(EngineStops, AStopAnywhereKeepsTheLastSetAndLeavesNothingOfTheRun) {
  struct Case {
    const char* when;
    std::function<void(StoppingBackups&)> arm;
  };
  const Case cases[] = {
      {"before the run", [](StoppingBackups& h) { h.stop.request(); }},
      {"after the first chunk of the compressed table", [](StoppingBackups& h) { h.stopAtChunk = 1; }},
      {"while the plain table is copied",
       [](StoppingBackups& h) {
         h.onProgress = [&h](const kestor::backup::BackupProgress& p) {
           if (p.file == "PLAIN.TPS" && p.thisVolume > 40 * 1024) h.stop.request();
         };
       }},
  };
  {
    Backups first(*fs);
    kestor::backup::BackupEngine engine(*store, first);
    ASSERT_TRUE(engine.run(job({{"BIG.TPS", rows(300000, 1)}, {"PLAIN.TPS", rows(200000, 2)}}, {"PLAIN.TPS"})).completed());
  }
  const std::string lastSet = read("e/SETS/1.BKP");
  const auto before = names("e/SETS");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    StoppingBackups host(*fs);
    c.arm(host);
    kestor::backup::BackupEngine engine(*store, host);
    const kestor::backup::BackupReport r =
        engine.run(job({{"BIG.TPS", rows(300000, 3)}, {"PLAIN.TPS", rows(200000, 4)}}, {"PLAIN.TPS"}));
    EXPECT_EQ(r.outcome, kestor::backup::BackupReport::Outcome::Cancelled);
    EXPECT_EQ(kestor::backup::exitCodeOf(r), 3);
    EXPECT_TRUE(host.boxes.empty()) << host.boxes.front().text;
    EXPECT_EQ(names("e/SETS"), before);  // no staging directory left
    EXPECT_TRUE(read("e/SETS/1.BKP") == lastSet);
    EXPECT_EQ(verifiedFiles(), 2);
    for (const std::string& name : names("data")) EXPECT_EQ(name.find(".BKX"), std::string::npos) << name;
  }
}

// A table written to while it is read: a compressed one is read once more
// and stored as it then was; one that changes again, or one stored as it is,
// is named, and the run ends with a warning. The log has the size stored.
TEST_F(EngineStops, ATableWrittenToWhileItIsReadIsReadAgainOrNamed) {
  struct Case {
    const char* what;
    bool compressed;
    int changes;  // writes to the table, one per read
    bool named;
  };
  const Case cases[] = {
      {"compressed, changed during its first read", true, 1, false},
      {"compressed, changed during every read", true, 2, true},
      {"stored as it is, changed while copied", false, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = root + "/data/T.TPS";
    StoppingBackups host(*fs);
    int left = c.changes;
    auto change = [&] {
      if (left-- <= 0) return;
      std::ofstream(path, std::ios::binary | std::ios::app) << rows(60000 + 1000 * left, 9);
    };
    if (c.compressed) host.beforeCompress = change;
    else host.onProgress = [&](const kestor::backup::BackupProgress& p) {
      if (p.file == "T.TPS" && p.thisVolume > 10 * 1024) change();
    };
    kestor::backup::BackupEngine engine(*store, host);
    const kestor::backup::BackupReport r = engine.run(job({{"T.TPS", rows(120000, 5)}}, c.compressed ? std::set<std::string>{} : std::set<std::string>{"T.TPS"}));
    ASSERT_TRUE(r.completed()) << host.reasons.str();
    EXPECT_EQ(r.changed, c.named ? std::vector<std::string>{"T.TPS"} : std::vector<std::string>{});
    EXPECT_EQ(kestor::backup::exitCodeOf(r), c.named ? 1 : 0);
    // What was stored is what verifies, and the log gives its size.
    EXPECT_EQ(verifiedFiles(), 1);
    Restores restores;
    kestor::restore::RestoreJob back;
    back.drive = "E";
    back.path = "\\SETS\\";
    back.otherLocation = "E:\\OUT\\";
    back.compressMethod = 1;
    kestor::restore::RestoreEngine restore(*store, restores);
    ASSERT_TRUE(restore.run(back).complete()) << restores.reasons.str();
    const std::string stored = read("e/OUT/T.TPS");
    if (c.compressed && !c.named) EXPECT_TRUE(stored == read("data/T.TPS"));
    auto items = store->log.items(r.setNumber, 0, -1);
    ASSERT_TRUE(items.isOk());
    ASSERT_EQ(items.value().size(), 1u);
    EXPECT_EQ(items.value()[0].FILESIZE, static_cast<int32_t>(stored.size()));
    stdfs::remove(path);
    contents.clear();
  }
}

// A killed backup's image and a killed restore's temporary are removed by the
// next run, and nothing of another name (an image without its table), never
// what a link points to.
TEST_F(EngineStops, LeftoversOfAKilledRunAreRemovedAndNothingElse) {
  auto put = [&](const std::string& rel, const std::string& bytes) { std::ofstream(root + "/" + rel, std::ios::binary) << bytes; };
  put("data/A.BKX", "image left by a killed run");
  put("data/ORPHAN.BKX", "no table of this name");
  put("elsewhere", "not ours");
  stdfs::create_symlink(root + "/elsewhere", root + "/data/C.BKX");
  put("data/C.TPS", "c");
  Backups host(*fs);
  kestor::backup::BackupEngine engine(*store, host);
  ASSERT_TRUE(engine.run(job({{"A.TPS", rows(9000, 1)}, {"B.TPS", rows(9000, 2)}, {"C.TPS", "c"}}, {"C.TPS"})).completed());
  EXPECT_FALSE(stdfs::exists(root + "/data/A.BKX"));
  EXPECT_EQ(read("data/ORPHAN.BKX"), "no table of this name");
  EXPECT_EQ(read("elsewhere"), "not ours");

  // The restore of the set: the temporary of a file it passes over (not
  // chosen) goes, one of a name the set does not hold stays.
  put("e/OUT/B.TPS.BKR", "temporary left by a killed restore");
  put("e/OUT/Z.TPS.BKR", "not a name of the set");
  kestor::data::DMRSelsRecord row;
  row.FILENAME = "B.TPS";
  row.TAGFIELD = "0";
  ASSERT_TRUE(store->sels.recreate().isOk());
  ASSERT_TRUE(store->sels.add(row).isOk());
  store->sels.close();
  Restores restores;
  kestor::restore::RestoreJob back;
  back.drive = "E";
  back.path = "\\SETS\\";
  back.otherLocation = "E:\\OUT\\";
  back.selective = true;
  back.compressMethod = 1;
  kestor::restore::RestoreEngine restore(*store, restores);
  EXPECT_TRUE(restore.run(back).complete()) << restores.reasons.str();
  EXPECT_FALSE(stdfs::exists(root + "/e/OUT/B.TPS"));
  EXPECT_FALSE(stdfs::exists(root + "/e/OUT/B.TPS.BKR"));
  EXPECT_EQ(read("e/OUT/Z.TPS.BKR"), "not a name of the set");
  EXPECT_EQ(read("e/OUT/A.TPS"), contents["A.TPS"]);
}

// A restore asked to stop after its first file: that file is restored, the
// others are as they were, and no temporary is left.
TEST_F(EngineStops, AStoppedRestoreLeavesEveryTargetWholeAndNoTemporary) {
  {
    Backups host(*fs);
    kestor::backup::BackupEngine engine(*store, host);
    ASSERT_TRUE(engine.run(job({{"A.TPS", rows(90000, 1)}, {"B.TPS", rows(90000, 2)}, {"C.TPS", rows(9000, 3)}}, {"C.TPS"}))
                    .completed());
  }
  for (const char* name : {"A.TPS", "B.TPS", "C.TPS"})
    std::ofstream(root + "/e/OUT/" + name, std::ios::binary) << "before " << name;
  struct Stopping : Restores {
    common::StopToken stop;
    const common::StopToken& stopToken() override { return stop; }
    void progress(const kestor::restore::RestoreProgress&, kestor::restore::RestoreProgress::Event what) override {
      if (what == kestor::restore::RestoreProgress::Event::Restored) stop.request();
    }
  } restores;
  kestor::restore::RestoreJob back;
  back.drive = "E";
  back.path = "\\SETS\\";
  back.otherLocation = "E:\\OUT\\";
  back.compressMethod = 1;
  kestor::restore::RestoreEngine restore(*store, restores);
  const kestor::restore::RestoreReport r = restore.run(back);
  EXPECT_TRUE(r.cancelled);
  EXPECT_FALSE(r.normalEnd);
  EXPECT_EQ(r.files, 1);
  EXPECT_TRUE(restores.boxes.empty()) << restores.boxes.front().text;
  EXPECT_EQ(read("e/OUT/A.TPS"), contents["A.TPS"]);
  EXPECT_EQ(read("e/OUT/B.TPS"), "before B.TPS");
  EXPECT_EQ(read("e/OUT/C.TPS"), "before C.TPS");
  EXPECT_EQ(names("e/OUT"), (std::vector<std::string>{"A.TPS", "B.TPS", "C.TPS"}));
}


// A file whose bytes are all written syncs while the next one is written,
// and lands (takes its name) only then: a stop, a next file that cannot be
// made, or a landing file whose sync fails, each leaves every target whole
// or as it was, and nothing under a temporary name.
TEST_F(EngineStops, AFileLandingWhileTheNextIsWrittenEndsWholeOrAsItWas) {
  {
    Backups host(*fs);
    kestor::backup::BackupEngine engine(*store, host);
    ASSERT_TRUE(engine.run(job({{"A.TPS", rows(90000, 1)}, {"B.TPS", rows(90000, 2)}, {"C.TPS", rows(9000, 3)}}, {"C.TPS"}))
                    .completed());
  }
  struct Host : Restores {
    common::StopToken stop;
    bool stopInB = false;
    const common::StopToken& stopToken() override { return stop; }
    void progress(const kestor::restore::RestoreProgress& p, kestor::restore::RestoreProgress::Event) override {
      if (stopInB && p.file.find("B.TPS") != std::string::npos && p.thisFile > 0) stop.request();
    }
  };
  const struct {
    const char* what;
    bool stopInB;         // asked to stop while B is written (A landing)
    bool bIsADirectory;   // B cannot be made: a directory stands at its name
    bool aSyncFails;      // A's sync fails as it lands (the file system's double)
    std::vector<std::string> restored;  // the rest stay as they were
  } cases[] = {
      {"a stop while B is written", true, false, false, {"A.TPS"}},
      {"B cannot be made", false, true, false, {"A.TPS"}},
      {"A's sync fails as it lands", false, false, true, {"B.TPS", "C.TPS"}},
  };
  store->cfg.close();  // the tables are each case's store's
  store->log.close();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    stdfs::remove_all(root + "/e/OUT");
    stdfs::create_directories(root + "/e/OUT");
    for (const char* name : {"A.TPS", "B.TPS", "C.TPS"}) {
      if (c.bIsADirectory && std::string(name) == "B.TPS") {
        stdfs::create_directories(root + "/e/OUT/B.TPS");
      } else {
        std::ofstream(root + "/e/OUT/" + name, std::ios::binary) << "before " << name;
      }
    }
    testsupport::FaultyFileSystem faulty(*fs);
    if (c.aSyncFails) faulty.failPath(testsupport::Op::Sync, "A.TPS", platform::err::WriteFault);
    kestor::data::Store on(c.aSyncFails ? static_cast<platform::FileSystem&>(faulty) : *fs, "TEST-ID");
    ASSERT_TRUE(on.cfg.open().isOk());
    ASSERT_TRUE(on.log.open().isOk());
    Host host;
    host.stopInB = c.stopInB;
    kestor::restore::RestoreJob back;
    back.drive = "E";
    back.path = "\\SETS\\";
    back.otherLocation = "E:\\OUT\\";
    back.compressMethod = 1;
    back.goOnAfterDamage = true;
    kestor::restore::RestoreEngine restore(on, host);
    const kestor::restore::RestoreReport r = restore.run(back);
    EXPECT_EQ(r.files, static_cast<int>(c.restored.size()));
    for (const char* name : {"A.TPS", "B.TPS", "C.TPS"}) {
      const bool restored = std::find(c.restored.begin(), c.restored.end(), name) != c.restored.end();
      if (c.bIsADirectory && std::string(name) == "B.TPS") {
        EXPECT_TRUE(stdfs::is_directory(root + "/e/OUT/B.TPS"));
      } else {
        EXPECT_EQ(read(std::string("e/OUT/") + name), restored ? contents[name] : "before " + std::string(name)) << name;
      }
    }
    EXPECT_EQ(names("e/OUT"), (std::vector<std::string>{"A.TPS", "B.TPS", "C.TPS"}));
  }
}

}  // namespace
