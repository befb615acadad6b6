// A set over several floppies: free space through the file-system double,
// GetNext answered by the script (the disk "changed" by moving the volume
// away), a volume change right after a file's last data record, a disk
// refused with "DISK FULL" and accepted on the next OK; and GetNext's own
// directory and volume failures.

#include "kestor/archive/Record.h"
#include "kestor/backup/BackupProcess.h"
#include "kestor/backup/GetNext.h"
#include "kestor/backup/ReadFileInfo.h"
#include "tests/backup/BackupFixture.h"

namespace {

using backuptest::BackupTest;
using backuptest::tableBytes;
using kestor::backup::BackupProcess;
using kestor::backup::GetNext;
using kestor::backup::ReadFileInfo;
namespace stdfs = std::filesystem;

class Floppies : public BackupTest {
 protected:
  // Takes the disk out of drive A: it moves everything on it to disks/<n>/.
  void ejectAs(int n) {
    const std::string to = host("disks/" + std::to_string(n));
    stdfs::create_directories(to);
    for (const auto& e : stdfs::directory_iterator(host("a")))
      stdfs::rename(e.path(), to + "/" + e.path().filename().string());
  }
  std::vector<std::string> recordIds(int disk) {
    const std::string bytes = readHost("disks/" + std::to_string(disk) + "/" + std::to_string(disk) + ".BKP");
    std::vector<std::string> ids;
    for (std::size_t at = 0; at < bytes.size(); at += 1024) {
      std::string id = bytes.substr(at, 5);
      ids.push_back(id == "MKHDR" || id == "MKBLK" || id == "MKEND" ? id : "data");
    }
    return ids;
  }
};

TEST_F(Floppies, SetSpansThreeDisksWithAChangeRightAfterAFilesLastRecord) {
  const std::string f1 = tableBytes(4096, 1), f2 = tableBytes(3000, 2), f3 = "z";
  writeHost("data/F1.TPS", f1);
  writeHost("data/F2.TPS", f2);
  writeHost("data/F3.TPS", f3);
  writeHost("a/OLD/9.BKP", "old volume");
  useDrive("1");
  ctx->glo.USECOMPRESS = 0;
  // Disk 1: 3000 + 4 records; disk 2 first too full, then just enough for
  // three records; disk 3 plenty.
  faulty->setFreeBytes('A', {3000 + 4 * 1024, 4999, 5000, 100000});

  int getNextRuns = 0;
  desktop.onWindow("BackupProcess", [](common::Window& w) { w.accepted(BackupProcess::kOk); });
  desktop.onWindow("GetNext", [&](common::Window& w) {
    ++getNextRuns;
    EXPECT_EQ(w.title(), "Data Back Up");
    EXPECT_EQ(w.control(GetNext::kInsertDisk).text, "Please insert disk " + std::to_string(getNextRuns + 1));
    EXPECT_EQ(w.control(GetNext::kOk).text, "&OK");
    EXPECT_FALSE(w.control(GetNext::kDiskFull).visible);
    ejectAs(getNextRuns);
    if (getNextRuns == 1) {
      w.accepted(GetNext::kOk);  // 4999 bytes free: refused
      EXPECT_FALSE(w.isClosed());
      EXPECT_TRUE(w.control(GetNext::kDiskFull).visible);
      EXPECT_EQ(w.control(GetNext::kDiskFull).text, "DISK FULL");
      writeHost("a/STALE.BKP", "left on the disk");
    }
    w.accepted(GetNext::kOk);
    EXPECT_TRUE(w.isClosed());
  });
  desktop.answer(common::OK, "Backup Completed");
  ReadFileInfo::run(*ctx);
  ejectAs(3);

  EXPECT_EQ(getNextRuns, 2);
  EXPECT_EQ(desktop.beeps, 3);  // each window opening, and the refused disk
  EXPECT_TRUE(ctx->lastBackupCompleted);
  EXPECT_FALSE(hostExists("disks/1/OLD/9.BKP"));
  EXPECT_FALSE(hostExists("disks/2/STALE.BKP"));
  EXPECT_EQ(recordIds(1), (std::vector<std::string>{"MKHDR", "data", "data", "data", "data"}));
  EXPECT_EQ(recordIds(2), (std::vector<std::string>{"MKBLK", "MKHDR", "data"}));
  EXPECT_EQ(recordIds(3), (std::vector<std::string>{"MKBLK", "data", "data", "MKHDR", "data", "MKEND"}));
  const auto cont = kestor::archive::decode(readHost("disks/2/2.BKP").data());
  EXPECT_EQ(std::string(common::rtrim(cont.FNAME)), "F1.TPS");
  EXPECT_EQ(cont.DISKNO, 2);
  EXPECT_EQ(cont.FSIZE, 4096);

  backuptest::ReadBack set =
      readSet([&](int n) { return host("disks/" + std::to_string(n) + "/" + std::to_string(n) + ".BKP"); });
  ASSERT_TRUE(set.status.isOk()) << set.status.text();
  EXPECT_EQ(set.summary.volumes, 3);
  EXPECT_EQ(set.summary.end.DISKNO, 3);
  ASSERT_EQ(set.files.size(), 3u);
  EXPECT_EQ(set.files[0].content, f1);
  EXPECT_EQ(set.files[1].content, f2);
  EXPECT_EQ(set.files[2].content, f3);
  EXPECT_EQ(sets().at(0).TOTALDISKS, 3);  // the volumes written
  EXPECT_EQ(sets().at(0).DESTINATION, "A:\\");
  EXPECT_EQ(storedCfg().SPARE11, 6);
}

TEST_F(Floppies, GetNextCreatesTheDirectoryOrGivesUp) {
  struct Case {
    const char* path;
    const char* failCreate;  // a create that fails, "" none
    const char* caption;     // the box shown, "" none
    int button;              // its answer
    bool made;
  } cases[] = {
      {"\\BKUP\\", "", "", 0, true},  // created on the new disk without a question
      {"\\NO\\SUCH\\", "", "Error Creating Directory!", common::Abort, false},
      {"", "3.BKP", "Cannot Open File: ", common::Cancel, false},
  };
  useDrive("1");
  faulty->setFreeBytes('A', {50000});
  desktop.onWindow("GetNext", [](common::Window& w) { w.accepted(GetNext::kOk); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    stdfs::remove_all(host("a"));
    stdfs::create_directories(host("a"));
    ctx->glo.PATH = c.path;
    if (*c.failCreate) faulty->failPath(testsupport::Op::Create, c.failCreate, 5);
    if (*c.caption) desktop.answer(c.button, c.caption);
    kestor::archive::VolumeWriter out;
    const int32_t free = GetNext::run(*ctx, 3, out);
    EXPECT_EQ(free, c.made ? 50000 : 0);
    EXPECT_EQ(out.isOpen(), c.made);
    out.close();
    EXPECT_EQ(faulty->currentDir(), dataDir);
    if (c.made) EXPECT_TRUE(hostExists("a/BKUP/3.BKP"));
  }
  EXPECT_EQ(desktop.boxes.at(0).text,
            "\\NO\\SUCH:This directory could not be created.  Please check you have used a valid drive "
            "and directory name (max of 8 characters for directory name).");
  EXPECT_EQ(desktop.boxes.at(1).text, "Cannot Open File: A:\\3.BKP");
  EXPECT_EQ(desktop.pendingAnswers(), 0u);
}

}  // namespace
