#include "kestor/data/SampleData.h"

#include "kestor/data/SetUp.h"
#include "kestor/data/Tables.h"
#include "tests/data/DataFixture.h"

namespace {

using namespace kestor::data;
using SampleData = datatest::DataDir;

TEST_F(SampleData, FillsAnEmptyDirectoryOnceAndNeverOverwrites) {
  const std::string target = host("shop/data");  // parents made as needed
  const std::string before = fs->currentDir();
  auto written = makeSampleData(*fs, target);
  ASSERT_TRUE(written.isOk()) << written.status().text();
  EXPECT_EQ(fs->currentDir(), before);

  std::size_t above = 0, below = 0;
  for (const SampleTable& t : sampleTables()) {
    const std::string bytes = readHost(std::string("shop/data/") + t.name);
    ASSERT_EQ(bytes.size(), t.recordLength * t.records) << t.name;
    EXPECT_EQ(bytes, sampleTableBytes(t)) << t.name;
    (bytes.size() > 5000 ? above : below)++;
  }
  EXPECT_GE(above, 2u);
  EXPECT_GE(below, 1u);
  EXPECT_GE(readHost("shop/data/STOCK.TPS").size(), 250000u);
  EXPECT_EQ(written->size(), sampleTables().size() + 3);

  // The utility's tables are ours: CFG with the first set number, the log
  // and selection list empty.
  ASSERT_TRUE(fs->setCurrentDir(target).isOk());
  CfgTable cfg(*fs);
  ASSERT_TRUE(cfg.open().isOk());
  auto row = cfg.first();
  ASSERT_TRUE(row.isOk());
  EXPECT_EQ(row.value().SPARE11, 1);
  cfg.close();
  LogTables log(*fs);
  ASSERT_TRUE(log.open().isOk());
  EXPECT_EQ(*log.setCount(), 0);
  log.close();
  SelsTable sels(*fs);
  ASSERT_TRUE(sels.open().isOk());
  sels.close();
  ASSERT_TRUE(fs->setCurrentDir(before).isOk());

  writeHost("shop/data/STOCK.TPS", "CHANGED");
  auto again = makeSampleData(*fs, target);
  ASSERT_TRUE(again.isOk());
  EXPECT_TRUE(again->empty());
  EXPECT_EQ(readHost("shop/data/STOCK.TPS"), "CHANGED");
}

// A directory filled by an earlier maker, without CFG, is completed; its
// shop tables are kept and no sample table is added beside a shop's own.
TEST_F(SampleData, CompletesADirectoryWithoutCfgAndAddsNoSampleTables) {
  const std::string target = host("old");
  ASSERT_TRUE(makeSampleData(*fs, target).isOk());
  ASSERT_TRUE(std::filesystem::remove(host("old/cfg.tps")));
  writeHost("old/STOCK.TPS", "CHANGED");
  auto completed = makeSampleData(*fs, target);
  ASSERT_TRUE(completed.isOk()) << completed.status().text();
  EXPECT_EQ(*completed, std::vector<std::string>{"cfg.tps"});
  EXPECT_TRUE(hostExists("old/cfg.tps"));
  EXPECT_EQ(readHost("old/STOCK.TPS"), "CHANGED");

  writeHost("own.tps", "x");
  auto written = makeSampleData(*fs, dir);
  ASSERT_TRUE(written.isOk());
  EXPECT_FALSE(hostExists("STOCK.TPS"));
  EXPECT_TRUE(hostExists("cfg.tps"));
  EXPECT_EQ(readHost("own.tps"), "x");
}

// The drive the backup and restore windows start on: the stored choice, or
// on a machine without that floppy drive the first mapped drive.
TEST(OfferedDrive, AFloppyDriveTheMachineLacksGivesWayToTheFirstMappedDrive) {
  const struct {
    const char* drives;
    const char* stored;
    const char* offered;
  } cases[] = {
      {"A=/tmp;C=/", "1", "1"},  // A: is there
      {"C=/", "1", "C"},         // no floppy drive
      {"E=/tmp", "1", "E"},      // the first mapped letter
      {"E=/tmp", "2", "E"},
      {"Z=/tmp", "E", "E"},      // a letter is kept: the run says when it is not mapped
      {"E=/tmp", " ", "C"},
  };
  for (const auto& c : cases) {
    auto fs = platform::makeRealFileSystem(c.drives);
    EXPECT_EQ(offeredDrive(*fs, c.stored), c.offered) << c.drives << " " << c.stored;
  }
}

}  // namespace
