#include "kestor/data/SampleData.h"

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
  EXPECT_EQ(written->size(), sampleTables().size() + 2);

  // The log tables are ours and empty; CFG is left to the program.
  ASSERT_TRUE(fs->setCurrentDir(target).isOk());
  LogTables log(*fs);
  ASSERT_TRUE(log.open().isOk());
  EXPECT_EQ(*log.setCount(), 0);
  SelsTable sels(*fs);
  ASSERT_TRUE(sels.open().isOk());
  EXPECT_FALSE(hostExists("shop/data/cfg.tps"));

  writeHost("shop/data/STOCK.TPS", "CHANGED");
  auto again = makeSampleData(*fs, target);
  ASSERT_TRUE(again.isOk());
  EXPECT_TRUE(again->empty());
  EXPECT_EQ(readHost("shop/data/STOCK.TPS"), "CHANGED");
}

TEST_F(SampleData, LeavesADirectoryWithTablesAlone) {
  writeHost("own.tps", "x");
  auto written = makeSampleData(*fs, dir);
  ASSERT_TRUE(written.isOk());
  EXPECT_TRUE(written->empty());
  EXPECT_FALSE(hostExists("STOCK.TPS"));
  EXPECT_FALSE(hostExists("DMROG.TPS"));
}

}  // namespace
