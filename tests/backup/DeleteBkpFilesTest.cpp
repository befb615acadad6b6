// The sweep of old volume files and the manifests beside them: two directory
// levels on A: and B:, the target directory only elsewhere.

#include "kestor/backup/DeleteBkpFiles.h"
#include "tests/backup/BackupFixture.h"

namespace {

using backuptest::BackupTest;
namespace stdfs = std::filesystem;
using kestor::backup::DeleteBkpFiles;

// The sweep counts levels from the root of A:, the root itself not included: OLD is one down,
// OLDER two, and DEEP, at three, is left alone.
TEST_F(BackupTest, SweepOnFloppyReachesTwoLevelsBelowTheRoot) {
  // The mixed spellings show that names are matched without regard to case, and KESTOR.SUM.TXT
  // that the manifest's name must match as a whole.
  for (const char* f : {"a/1.BKP", "a/old.bkp", "a/KEEP.TXT", "a/OLD/2.BKP", "a/OLD/NOTES.DOC",
                        "a/OLD/OLDER/3.Bkp", "a/OLD/OLDER/Kestor.sum", "a/OLD/OLDER/DEEP/4.BKP",
                        "a/OLD/OLDER/DEEP/KESTOR.SUM", "a/Other/5.BKP", "a/KESTOR.SUM.TXT"})
    writeHost(f, "x");
  stdfs::create_directories(host("a/DIR.BKP"));  // a directory, not a volume
  useDrive("1");
  ctx->glo.PATH = "\\OLD\\";  // the path plays no part on a floppy
  DeleteBkpFiles(ctx->fs, ctx->CFG.DRIVE, ctx->glo.PATH, 0);
  EXPECT_EQ(hostNames("a"), (std::vector<std::string>{"DIR.BKP", "KEEP.TXT", "KESTOR.SUM.TXT", "OLD", "Other"}));
  EXPECT_EQ(hostNames("a/OLD"), (std::vector<std::string>{"NOTES.DOC", "OLDER"}));
  EXPECT_EQ(hostNames("a/OLD/OLDER"), (std::vector<std::string>{"DEEP"}));
  EXPECT_TRUE(hostExists("a/OLD/OLDER/DEEP/4.BKP"));  // three levels down stays
  EXPECT_TRUE(hostExists("a/OLD/OLDER/DEEP/KESTOR.SUM"));
  // An emptied directory stays; the sweep removes files, not the directories that held them.
  EXPECT_TRUE(hostNames("a/Other").empty());
}

// Names that would be swept stand above, beside and below the target, so a sweep that strays in
// any direction shows up.
TEST_F(BackupTest, SweepOnOtherDrivesStaysInTheTargetDirectory) {
  for (const char* f : {"e/1.BKP", "e/ROOT.BKP", "e/BACKUP/1.BKP", "e/BACKUP/2.bkp", "e/BACKUP/KEEP.TPS",
                        "e/BACKUP/KESTOR.SUM", "e/BACKUP/SUB/3.BKP", "e/BACKUP/SUB/KESTOR.SUM", "e/OTHER/1.BKP"})
    writeHost(f, "x");
  useDrive("E");
  ctx->glo.PATH = "\\BACKUP\\";
  DeleteBkpFiles(ctx->fs, ctx->CFG.DRIVE, ctx->glo.PATH, 0);
  EXPECT_EQ(hostNames("e/BACKUP"), (std::vector<std::string>{"KEEP.TPS", "SUB"}));
  EXPECT_TRUE(hostExists("e/1.BKP"));
  EXPECT_TRUE(hostExists("e/ROOT.BKP"));
  EXPECT_TRUE(hostExists("e/BACKUP/SUB/3.BKP"));
  EXPECT_TRUE(hostExists("e/BACKUP/SUB/KESTOR.SUM"));
  EXPECT_TRUE(hostExists("e/OTHER/1.BKP"));

  ctx->glo.PATH = "";  // blank path: the root of the drive
  DeleteBkpFiles(ctx->fs, ctx->CFG.DRIVE, ctx->glo.PATH, 0);
  EXPECT_FALSE(hostExists("e/1.BKP"));
  EXPECT_FALSE(hostExists("e/ROOT.BKP"));
  // The sweep of the root does not go down either, unlike the one on a floppy.
  EXPECT_TRUE(hostExists("e/OTHER/1.BKP"));
}

TEST_F(BackupTest, SweepPassesOverFilesItCannotRemove) {
  writeHost("a/1.BKP", "x");
  writeHost("a/2.BKP", "x");
  // The removal of 1.BKP fails, and 2.BKP going all the same shows that the sweep carries on past
  // a failure; no box is shown for it.
  faulty->failPath(testsupport::Op::Remove, "1.BKP", 5);
  useDrive("1");
  DeleteBkpFiles(ctx->fs, ctx->CFG.DRIVE, ctx->glo.PATH, 2);
  EXPECT_TRUE(hostExists("a/1.BKP"));
  EXPECT_FALSE(hostExists("a/2.BKP"));
  EXPECT_TRUE(desktop.boxes.empty());
}

}  // namespace
