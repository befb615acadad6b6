// The engines run from a job and return a report with no window and no
// desktop: a backup of a data directory and a restore of the set it wrote,
// through hosts that answer from the answer table as an unattended run does.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/Answers.h"
#include "common/DateTime.h"
#include "kestor/archive/Codec.h"
#include "kestor/archive/SetReader.h"
#include "kestor/backup/BackupEngine.h"
#include "kestor/restore/RestoreEngine.h"
#include "kestor/restore/VerifyEngine.h"
#include "platform/FileSystem.h"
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

 private:
  platform::FileSystem& fs_;
};

class Restores : public kestor::restore::RestoreHost, public Answering {
 public:
  int ask(const common::MessageBox& box) override { return Answering::ask(box); }
  int32_t nextVolume(kestor::restore::InFile&, int32_t, int32_t, int32_t, const std::string&) override {
    return kestor::restore::kAbandoned;
  }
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
    store->CFG = store->cfg.first().value();
    store->glo.COMPRESSMETHOD = 1;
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
  EXPECT_EQ(store->CFG.setNumber(), 8);  // the number the next set gets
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
  EXPECT_EQ(store->CFG.setNumber(), 8);
  EXPECT_FALSE(stdfs::exists(root + "/e/SETS/1.BKP"));
}

}  // namespace
