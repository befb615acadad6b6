// The scan: "*.TPS" of the data directory into the sorted file list, less the
// utility's own tables in whatever case they are written, empty and hidden
// files left out, the compress flag above 5000 bytes, the byte total.

#include "kestor/backup/BackupProcess.h"
#include "kestor/backup/ReadFileInfo.h"
#include "platform/Errors.h"
#include "tests/backup/BackupFixture.h"

namespace {

using backuptest::BackupTest;
namespace stdfs = std::filesystem;
using kestor::backup::BackupProcess;
using kestor::backup::ReadFileInfo;

struct Seen {
  std::vector<kestor::data::FileListEntry> rows;
  int32_t fsizes = 0;
  std::string shownTotal;
};

class Scan : public BackupTest {
 protected:
  void SetUp() override {
    BackupTest::SetUp();
    // Own tables in other spellings beside the real cfg.tps and DMROG.TPS.
    for (const char* name : {"Cfg.Tps", "dmrsels.tps", "DMRSels.TPS", "dssw2.TPS", "Dmrog.tps"})
      writeHost(std::string("data/") + name, "0123456789");
    writeHost("data/STOCK.tps", std::string(5000, 's'));
    writeHost("data/sales.TPS", std::string(5001, 'x'));
    writeHost("data/EMPTY.TPS", "");
    writeHost("data/.HIDDEN.TPS", "hidden");
    writeHost("data/NOTES.TXT", "not a table");
    writeHost("data/" + longName + ".tps", "long");
    stdfs::create_directories(host("data/DIR.TPS"));
  }

  Seen scan() {
    Seen seen;
    ctx->shortDirList.push_back({"X", 1, 1, 1, 0});
    desktop.onWindow("BackupProcess", [&](common::Window& w) {
      seen.rows.assign(ctx->fileList.begin(), ctx->fileList.end());
      seen.fsizes = ctx->glo.FSIZES;
      seen.shownTotal = w.control(BackupProcess::kTotal).text;
      EXPECT_TRUE(ctx->shortDirList.empty());
      w.accepted(BackupProcess::kCancel);
    });
    ReadFileInfo::run(*ctx);
    return seen;
  }

  const std::string longName = std::string(90, 'L');
};

TEST_F(Scan, ListsTablesLessOwnOnesEmptyAndHidden) {
  ctx->glo.USECOMPRESS = 0;
  Seen seen = scan();
  EXPECT_EQ(desktop.windowsRun, (std::vector<std::string>{"ReadFileInfo", "BackupProcess"}));
  // A name longer than the header's field is left out, never stored cut.
  ASSERT_EQ(seen.rows.size(), 2u);
  EXPECT_EQ(ctx->lastBackupLeftOut,
            std::vector<std::string>{longName + ".tps (name longer than 80 characters)"});
  EXPECT_EQ(seen.rows[0].FNAME, "SALES.TPS");
  EXPECT_EQ(seen.rows[0].LNAME, "sales.TPS");  // read from the file as it is spelled
  EXPECT_EQ(seen.rows[1].FNAME, "STOCK.TPS");
  EXPECT_EQ(seen.rows[1].FSIZE, 5000);
  EXPECT_GT(seen.rows[1].FDATE, 0);
  for (const auto& r : seen.rows) EXPECT_EQ(r.COMPRESS, 0) << r.FNAME;
  EXPECT_EQ(seen.fsizes, 5000 + 5001);
  EXPECT_EQ(seen.shownTotal, "10001");
  EXPECT_TRUE(desktop.boxes.empty());
}

TEST_F(Scan, CompressFlagAboveTheThresholdAndTotalHalvedForTheEstimate) {
  ctx->glo.USECOMPRESS = 1;
  Seen seen = scan();
  ASSERT_EQ(seen.rows.size(), 2u);
  EXPECT_EQ(seen.rows[0].COMPRESS, 1);  // 5001 bytes
  EXPECT_EQ(seen.rows[1].COMPRESS, 0);  // 5000 bytes
  EXPECT_EQ(seen.fsizes, 10001 / 2);
  EXPECT_EQ(seen.shownTotal, "5000");
}

// A directory that cannot be read is not an empty one: no set of nothing
// reported as a completed backup.
TEST_F(Scan, UnreadableDirectoryBacksUpNothing) {
  faulty->failPath(testsupport::Op::List, "*.TPS", platform::err::ReadFault);
  desktop.answer(common::Cancel, "Error Reading Directory! Read Fault");
  ReadFileInfo::run(*ctx);
  EXPECT_EQ(desktop.windowsRun, (std::vector<std::string>{"ReadFileInfo"}));
  ASSERT_EQ(desktop.boxes.size(), 1u);
  EXPECT_EQ(desktop.boxes[0].text, "Cannot Read Directory: " + dataDir + ".  Nothing has been backed up.");
  EXPECT_FALSE(ctx->lastBackupCompleted);
  EXPECT_TRUE(sets().empty());
  EXPECT_EQ(storedCfg().SPARE11, 5);
  EXPECT_TRUE(hostNames("e").empty());
}

}  // namespace
