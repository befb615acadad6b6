// The engine writing to a directory: the set read back byte for byte through
// the archive's SetReader (compressed and not), the log rows, the set number,
// the last backup date, the check window's texts and rules, Cancel, an empty
// file list and the unattended run.

#include "kestor/backup/BackupProcess.h"
#include "kestor/backup/ReadFileInfo.h"
#include "tests/backup/BackupFixture.h"

namespace {

using backuptest::BackupTest;
using backuptest::inflateImage;
using backuptest::tableBytes;
using kestor::backup::BackupProcess;
using kestor::backup::ReadFileInfo;
namespace stdfs = std::filesystem;

struct DataFile {
  const char* name;
  std::size_t size;
};

// Sizes round the record and compression boundaries; E.TPS starts with the
// letters of a record kind.
const DataFile kFiles[] = {{"A.TPS", 1},    {"B.TPS", 1024},  {"C.TPS", 2049},
                           {"D.TPS", 5000}, {"E.TPS", 5001}, {"F.TPS", 120000}};

// The parameter switches compression off or on, and the expectations branch on it where the two
// results differ.
class RoundTrip : public BackupTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RoundTrip, SetToDirectoryReadsBackByteForByte) {
  const bool compress = GetParam();
  std::map<std::string, std::string> originals;
  uint32_t seed = 1;
  int64_t total = 0;
  for (const auto& f : kFiles) {
    std::string bytes = tableBytes(f.size, seed++);
    // Five letters replace five bytes, so the size stays 5001. With compression on this file goes
    // in as an image, so it is the uncompressed run that puts these letters at the very start of
    // stored data, where a reader must still take them as content.
    if (std::string(f.name) == "E.TPS") bytes.replace(0, 5, "MKHDR");
    writeHost(std::string("data/") + f.name, bytes);
    originals[f.name] = bytes;
    total += static_cast<int64_t>(f.size);
  }
  // The run must clear 7.BKP and put its own volume in place of 1.BKP, while ROOT.BKP lies outside
  // the target directory and must survive.
  writeHost("e/BACKUP/1.BKP", "an old volume");
  writeHost("e/BACKUP/7.BKP", "an old volume");
  writeHost("e/ROOT.BKP", "not ours");
  useDrive("E");
  ctx->glo.PATH = "\\BACKUP\\";

  // Filled in by the window handler before it accepts Continue, so the refresh handler can look at
  // the check window's controls while Compressing is being refreshed.
  common::Window* check = nullptr;
  int compressingRefreshes = 0;
  desktop.onRefresh("Compressing", [&](common::Window&) {
    ++compressingRefreshes;
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->control(BackupProcess::kCompressing).visible);
  });
  desktop.onWindow("BackupProcess", [&](common::Window& w) {
    check = &w;
    EXPECT_EQ(w.title(), "Data Backup Check");
    EXPECT_EQ(w.control(BackupProcess::kTotalLabel).text, "Total Bytes to Back Up:");
    // The sizes add up to 133075. With compression on, the window shows half of that as its
    // estimate, and integer division gives 66537.
    EXPECT_EQ(w.control(BackupProcess::kTotal).text, std::to_string(compress ? total / 2 : total));
    EXPECT_EQ(w.control(BackupProcess::kOk).text, "C&ontinue");
    // Another drive than A: or B:: no disks to count.
    EXPECT_FALSE(w.control(BackupProcess::kPrompt).visible);
    EXPECT_FALSE(w.control(BackupProcess::kDisks).visible);
    EXPECT_FALSE(w.control(BackupProcess::kDisksLabel).visible);
    for (const char* p : {BackupProcess::kFileLabel, BackupProcess::kFile, BackupProcess::kThisDisk,
                          BackupProcess::kTotalBytes, BackupProcess::kThisDiskLabel, BackupProcess::kTotalBytesLabel,
                          BackupProcess::kCompressing})
      EXPECT_FALSE(w.control(p).visible) << p;
    // The checks above see the window while it waits for an answer; those below see what Continue
    // left behind: the byte counter shown and both buttons disabled.
    w.accepted(BackupProcess::kOk);
    EXPECT_TRUE(w.control(BackupProcess::kTotalBytes).visible);
    EXPECT_FALSE(w.control(BackupProcess::kOk).enabled);
    EXPECT_FALSE(w.control(BackupProcess::kCancel).enabled);
    EXPECT_FALSE(w.control(BackupProcess::kCompressing).visible);
  });
  desktop.answer(common::OK, "Backup Completed");
  ctx->glo.USECOMPRESS = compress ? 1 : 0;
  ReadFileInfo::run(*ctx);

  EXPECT_EQ(desktop.pendingAnswers(), 0u);
  EXPECT_EQ(desktop.texts(), std::vector<std::string>{"The Backup Process has successfully completed"});
  EXPECT_EQ(desktop.sounds, std::vector<std::string>{"TADA.WAV"});
  EXPECT_TRUE(ctx->lastBackupCompleted);
  EXPECT_EQ(faulty->currentDir(), dataDir);
  EXPECT_EQ(compressingRefreshes > 0, compress);

  // The set.
  backuptest::ReadBack set = readSetIn("e/BACKUP");
  ASSERT_TRUE(set.status.isOk()) << set.status.text();
  // The set takes the number that CFG held before the run, 5; the checks at the end expect SPARE11
  // to stand at 6, ready for the next set.
  EXPECT_EQ(set.summary.SYSID, 5);
  EXPECT_EQ(set.summary.volumes, 1);
  EXPECT_EQ(set.summary.end.DISKNO, 1);
  ASSERT_EQ(set.files.size(), std::size(kFiles));
  // Files are matched by position, so the set has to hold them in the order of kFiles, which is by
  // name.
  for (std::size_t i = 0; i < set.files.size(); ++i) {
    const auto& h = set.files[i].header;
    const std::string name = kFiles[i].name;
    EXPECT_EQ(std::string(common::rtrim(h.FNAME)), name);
    EXPECT_EQ(h.VERSION, "4.6  ");
    EXPECT_EQ(h.COMPRESSIONTYPE, 1);
    EXPECT_TRUE(common::isBlank(h.BKPID));
    EXPECT_EQ(h.DISKNO, 1);
    // The limit is strict: D.TPS with 5000 bytes is stored as it is even with compression on,
    // E.TPS with 5001 is compressed.
    const bool zipped = compress && kFiles[i].size > 5000;
    EXPECT_EQ(h.isCompressed(), zipped) << name;
    // FSIZE counts the bytes held in the volume, so for a compressed file it is the size of the
    // image. The original size is in the log's FILESIZE, checked further down.
    EXPECT_EQ(h.FSIZE, static_cast<int32_t>(set.files[i].content.size()));
    EXPECT_EQ(std::string(common::rtrim(h.PATH)), name);
    if (zipped) {
      EXPECT_EQ(inflateImage(set.files[i].content), originals[name]) << name;
    } else {
      EXPECT_EQ(h.LETTERS, "NO ");
      EXPECT_EQ(set.files[i].content, originals[name]) << name;
    }
  }
  EXPECT_FALSE(hostExists("e/BACKUP/7.BKP"));
  EXPECT_TRUE(hostExists("e/ROOT.BKP"));
  for (const auto& n : hostNames("data")) EXPECT_NE(n.substr(n.size() - 4), ".BKX") << n;

  // The log.
  auto logged = sets();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].SETID, 5);
  EXPECT_EQ(logged[0].VERSION, "4.6");
  EXPECT_EQ(logged[0].TOTALFILES, 6);
  // The log keeps the original byte count, 133075 in both runs, even where the window announced
  // half.
  EXPECT_EQ(logged[0].TOTALBYTES, total);
  EXPECT_EQ(logged[0].TOTALDISKS, 1);
  EXPECT_EQ(logged[0].DESTINATION, "E:\\BACKUP\\");
  EXPECT_GT(logged[0].DATE, 0);
  auto rows = items(5);
  ASSERT_EQ(rows.size(), 6u);
  for (const auto& r : rows) {
    EXPECT_EQ(r.FILESIZE, static_cast<int32_t>(originals[r.FILENAME].size())) << r.FILENAME;
    EXPECT_EQ(r.SHORTNAME, r.FILENAME);
    EXPECT_GT(r.DATE, 0);
  }

  // The set number, the last backup in CFG and in the settings file.
  auto cfg = storedCfg();
  EXPECT_TRUE(ctx->cfg.isOpen());
  EXPECT_EQ(cfg.SPARE11, 6);
  EXPECT_GT(cfg.LASTDATE, 0);
  EXPECT_EQ(ctx->CFG.SPARE11, 6);
  EXPECT_EQ(ctx->settings.lastDate(), cfg.LASTDATE);
  EXPECT_EQ(ctx->settings.lastTime(), cfg.LASTTIME);
  EXPECT_EQ(ctx->settings.get("Last Date").size(), 14u);
}

INSTANTIATE_TEST_SUITE_P(Compression, RoundTrip, ::testing::Bool());

TEST_F(BackupTest, EmptyFileListWritesOnlyTheEndRecordAndStillCounts) {
  desktop.onWindow("BackupProcess", [](common::Window& w) { w.accepted(BackupProcess::kOk); });
  desktop.answer(common::OK, "Backup Completed");
  ReadFileInfo::run(*ctx);  // the data directory holds only the utility's own tables
  // With no files there is no header and no data, so the volume is a single 1024-byte end record.
  EXPECT_EQ(readHost("e/1.BKP").size(), 1024u);
  backuptest::ReadBack set = readSetIn("e");
  ASSERT_TRUE(set.status.isOk()) << set.status.text();
  EXPECT_TRUE(set.files.empty());
  EXPECT_TRUE(set.summary.end.isEnd());
  ASSERT_EQ(sets().size(), 1u);
  EXPECT_EQ(sets()[0].TOTALFILES, 0);
  EXPECT_EQ(sets()[0].DESTINATION, "E:\\");
  EXPECT_EQ(storedCfg().SPARE11, 6);
}

TEST_F(BackupTest, CheckWindowOnFloppiesAndCancelChangesNothing) {
  writeHost("data/STOCK.TPS", std::string(3000000, 's'));
  writeHost("a/OLD.BKP", "old");
  useDrive("1");
  // Keeps the total at the full 3000000 bytes; the window halves it when compression is on.
  ctx->glo.USECOMPRESS = 0;
  int size = 0;
  // Registered once for both runs; it reads size by reference to know which texts to expect.
  desktop.onWindow("BackupProcess", [&](common::Window& w) {
    EXPECT_TRUE(w.control(BackupProcess::kPrompt).visible);
    EXPECT_EQ(w.control(BackupProcess::kPrompt).text.substr(0, 40), "You will need to have the above diskette");
    EXPECT_TRUE(w.control(BackupProcess::kDisks).visible);
    // 3000000 bytes overfill two disks of about 1.4 million each, so a third is counted, while one
    // 120 MB disk holds them all.
    EXPECT_EQ(w.control(BackupProcess::kDisks).text, size == 1 ? "3" : "1");
    EXPECT_EQ(w.control(BackupProcess::kDisksLabel).text, size == 1 ? "1.4MB Disks Required" : "120 MB Disks required");
    w.accepted(BackupProcess::kCancel);
  });
  for (size = 1; size <= 2; ++size) {
    ctx->glo.DMRFLOPPYSIZE = size;
    ReadFileInfo::run(*ctx);
  }
  EXPECT_TRUE(desktop.boxes.empty());
  // The old volume is still there, so nothing is swept before Continue.
  EXPECT_EQ(hostNames("a"), std::vector<std::string>{"OLD.BKP"});
  EXPECT_TRUE(sets().empty());
  EXPECT_EQ(storedCfg().SPARE11, 5);
  EXPECT_FALSE(ctx->lastBackupCompleted);
}

TEST_F(BackupTest, UnattendedRunCreatesTheDirectoryAndEndsWithoutAWord) {
  writeHost("data/STOCK.TPS", tableBytes(9000, 3));
  useDrive("1");
  ctx->glo.AUTOMODE = 1;
  // This drive overrides the floppy set above, and the small letter comes out as E: in the logged
  // destination. The directory AUTO does not exist yet, and since no box may appear it has to be
  // created without asking.
  ctx->glo.AUTODRIVE = "e";
  ctx->glo.PATH = "\\AUTO\\";
  ReadFileInfo::run(*ctx);  // no script: the check window must continue on its own
  EXPECT_TRUE(desktop.boxes.empty());
  EXPECT_TRUE(desktop.sounds.empty());
  EXPECT_TRUE(ctx->lastBackupCompleted);
  backuptest::ReadBack set = readSet([&](int n) { return host("e/AUTO/" + std::to_string(n) + ".BKP"); });
  ASSERT_TRUE(set.status.isOk()) << set.status.text();
  ASSERT_EQ(set.files.size(), 1u);
  EXPECT_EQ(inflateImage(set.files[0].content), readHost("data/STOCK.TPS"));
  EXPECT_EQ(sets().at(0).DESTINATION, "E:\\AUTO\\");
  EXPECT_EQ(ctx->CFG.DRIVE, "1");  // the switch's drive was for this run only
  EXPECT_EQ(storedCfg().DRIVE, "1");
  EXPECT_EQ(storedCfg().SPARE11, 6);
}

// The command line's level wins over kestor.ini's "level", which wins over
// the medium: best on a floppy, normal on a fixed drive. Every one restores.
TEST_F(BackupTest, CompressionLevelFromTheCommandLineTheSettingsOrTheMedium) {
  using kestor::archive::Level;
  const std::string data = tableBytes(130000, 4);
  writeHost("data/STOCK.TPS", data);
  // The word Best is accepted with a capital, and slow, which names no level, falls through to the
  // medium: Normal on E.
  const struct {
    const char* drive;
    const char* asked;    // the command line
    const char* setting;  // kestor.ini
    Level level;
  } cases[] = {
      {"E", "", "", Level::Normal},
      {"1", "", "", Level::Best},
      {"1", "", "fast", Level::Fast},
      {"E", "", "Best", Level::Best},
      {"E", "", "slow", Level::Normal},
      {"1", "normal", "fast", Level::Normal},
      {"E", "fast", "", Level::Fast},
  };
  for (const auto& c : cases) {
    useDrive(c.drive);
    ctx->compressionLevel = c.asked;
    ASSERT_TRUE(ctx->settings.put("level", c.setting).isOk());
    faulty->setFreeBytes('A', {1457664});
    // Stays empty if the window never runs, so the comparison below fails rather than matching a
    // default level.
    std::optional<Level> used;
    desktop.onWindow("BackupProcess", [&](common::Window& w) {
      w.accepted(BackupProcess::kOk);
      used = static_cast<BackupProcess&>(w).level();
    });
    desktop.answer(common::OK, "Backup Completed");
    ReadFileInfo::run(*ctx);
    ASSERT_TRUE(ctx->lastBackupCompleted) << c.drive << " " << c.asked << " " << c.setting;
    EXPECT_EQ(used, c.level) << c.drive << " " << c.asked << " " << c.setting;
    backuptest::ReadBack set = readSetIn(c.drive == std::string("1") ? "a" : "e");
    ASSERT_TRUE(set.status.isOk()) << set.status.text();
    ASSERT_EQ(set.files.size(), 1u);
    // A plain comparison, so a mismatch does not print 130000 bytes of data twice.
    EXPECT_TRUE(inflateImage(set.files[0].content) == data);
  }
}

// Three spaces count as blank. The run goes straight to BackupProcess, with no scan before it, and
// stops before taking a set number, so SPARE11 stays at 5.
TEST_F(BackupTest, BlankBackupIdentityEndsBeforeTheWindow) {
  ctx->backupIdentity = "   ";
  desktop.answer(common::Abort, "No Backup ID has been set!");
  BackupProcess::run(*ctx);
  EXPECT_TRUE(desktop.windowsRun.empty());
  EXPECT_FALSE(hostExists("e/1.BKP"));
  EXPECT_EQ(storedCfg().SPARE11, 5);
}

// A file that changed between the scan and the copy is stored as it is when
// opened, so its header always agrees with its data.
TEST_F(BackupTest, FileThatShrankAfterTheScanIsStoredAsItIsNow) {
  writeHost("data/SHRINK.TPS", tableBytes(4000, 9));
  writeHost("data/GROW.TPS", tableBytes(1500, 8));
  ctx->glo.USECOMPRESS = 0;
  // The window stands between the scan and the copy, so changing the files in its handler puts the
  // change exactly in that gap.
  desktop.onWindow("BackupProcess", [&](common::Window& w) {
    writeHost("data/SHRINK.TPS", tableBytes(2100, 9));
    writeHost("data/GROW.TPS", tableBytes(3000, 8));
    w.accepted(BackupProcess::kOk);
  });
  desktop.answer(common::OK, "Backup Completed");
  ReadFileInfo::run(*ctx);
  backuptest::ReadBack set = readSetIn("e");
  ASSERT_TRUE(set.status.isOk()) << set.status.text();
  ASSERT_EQ(set.files.size(), 2u);
  // Order is by name, so GROW.TPS comes first although it was written second.
  EXPECT_EQ(set.files[0].content, readHost("data/GROW.TPS"));
  EXPECT_EQ(set.files[1].content, readHost("data/SHRINK.TPS"));
  // The log follows the copy too: 2100 bytes, not the 4000 seen by the scan.
  EXPECT_EQ(items(5).at(1).FILESIZE, 2100);
}

}  // namespace
