// kestor-cli with nobody answering (--yes): a set from before a disk failure
// restores whole whatever the tables' set number, a volume of another set is
// refused, and an older set restored over the data directory needs --older
// (into another directory it does not).

#include "tests/cli/CliFixture.h"

namespace {

using clitest::CliTest;
using clitest::Ran;
using clitest::noise;
using clitest::rows;
namespace stdfs = std::filesystem;

using clitest::has;

class Unattended : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    data = {{"IMAGE.TPS", noise(9000, 4)}, {"PLAIN.TPS", rows(3000, 5)}, {"LAST.TPS", rows(700, 6)}};
    writeData();
    ASSERT_EQ(cli({"init", "--data", "data"}).code, 0);
  }
  void setNumber(int32_t n) {
    auto fs = platform::makeRealFileSystem("C=/");
    ASSERT_TRUE(fs->setCurrentDir(host("data")).isOk());
    kestor::data::CfgTable cfg(*fs);
    ASSERT_TRUE(cfg.open().isOk());
    auto row = cfg.first();
    ASSERT_TRUE(row.isOk());
    row->SPARE11 = n;
    ASSERT_TRUE(cfg.update(row.value()).isOk());
  }
  int32_t storedSetNumber() {
    auto fs = platform::makeRealFileSystem("C=/");
    EXPECT_TRUE(fs->setCurrentDir(host("data")).isOk());
    kestor::data::CfgTable cfg(*fs);
    EXPECT_TRUE(cfg.open().isOk());
    auto row = cfg.first();
    return row.isOk() ? row->SPARE11 : -1;
  }
  // Four disks of a few records each.
  int write(const std::string& into) {
    return floppySet(into, {3000 + 4 * 1024, 3000 + 4 * 1024, 3000 + 4 * 1024, 100000});
  }
  Ran restore(const std::string& from, const std::string& to, std::vector<std::string> more = {}) {
    stdfs::remove_all(host(to));
    stdfs::create_directories(host(to));
    std::vector<std::string> args = {"restore", "--yes", "--data", "data", "--from", from, "--to", to};
    args.insert(args.end(), more.begin(), more.end());
    return cli(args);
  }
};

TEST_F(Unattended, ASetFromBeforeADiskFailureRestoresWholeAndAForeignVolumeIsRefused) {
  setNumber(57);
  ASSERT_EQ(write("set57"), 4);
  ASSERT_EQ(write("set58"), 4);
  // The hard disk failed: new tables, numbered from 1 again.
  for (const char* t : {"cfg.tps", "DMROG.TPS", "DMRSels.tps"}) stdfs::remove(host(std::string("data/") + t));
  ASSERT_EQ(cli({"init", "--data", "data"}).code, 0);

  Ran whole = restore("set57", "out");
  EXPECT_EQ(whole.code, 0) << whole.err;
  expectRestoredIn("out");

  // Volume 3 of another set where volume 3 of this one belongs.
  writeHost("set57/3.BKP", readHost("set58/3.BKP"));
  Ran mixed = restore("set57", "out");
  EXPECT_TRUE(mixed.code == 2 || mixed.code == 3) << mixed.code << mixed.err;
  EXPECT_TRUE(has(mixed.err, "kestor-cli: a volume of another set lies where the next volume of this set belongs"))
      << mixed.err;
  EXPECT_LT(mixed.err.size(), 4096u);
  // What was restored before the refusal is whole; nothing is another file's bytes.
  for (const auto& [name, bytes] : data) {
    const std::string path = "out/" + common::upper(name);
    if (hostExists(path)) EXPECT_TRUE(readHost(path) == bytes) << name;
  }
}

// Each volume of a set the tables do not expect asks "Incorrect Set?" anew:
// with the volume before it read in between, that is not the same question
// coming back, and no stop line is printed.
TEST_F(Unattended, AFiveVolumeSetRestoresWithoutAFalseStopLine) {
  setNumber(57);
  const int64_t disk = 3000 + 3 * 1024;
  ASSERT_EQ(floppySet("set57", {disk, disk, disk, disk, 100000}), 5);
  for (const char* t : {"cfg.tps", "DMROG.TPS", "DMRSels.tps"}) stdfs::remove(host(std::string("data/") + t));
  ASSERT_EQ(cli({"init", "--data", "data"}).code, 0);
  Ran whole = restore("set57", "out");
  EXPECT_EQ(whole.code, 0) << whole.err;
  EXPECT_FALSE(has(whole.err, "again and again")) << whole.err;
  EXPECT_TRUE(has(whole.err, "Incorrect Set?")) << whole.err;
  expectRestoredIn("out");
}

TEST_F(Unattended, AnOlderSetNeedsOlderOverTheDataAndLeavesTheSetNumbersAlone) {
  ASSERT_EQ(write("first"), 4);   // set 1
  ASSERT_EQ(write("second"), 4);  // set 2
  ASSERT_EQ(write("third"), 4);   // set 3: the tables are at 4
  const std::vector<std::string> over = {"restore", "--yes", "--data", "data", "--from", "first"};
  writeHost("data/PLAIN.TPS", "newer");
  Ran refused = cli(over);
  EXPECT_EQ(refused.code, 3) << refused.err;
  EXPECT_TRUE(has(refused.err, "--older")) << refused.err;
  EXPECT_EQ(readHost("data/PLAIN.TPS"), "newer");

  // Into another directory nothing newer is overwritten: the warning is
  // answered OK and the set numbers are left alone. The directory is made
  // (its last level only, as a backup makes its target).
  Ran elsewhere = cli({"restore", "--yes", "--data", "data", "--from", "first", "--to", "fresh"});
  EXPECT_EQ(elsewhere.code, 0) << elsewhere.err;
  EXPECT_TRUE(has(elsewhere.err, "> OK (restored into another directory)")) << elsewhere.err;
  EXPECT_TRUE(has(elsewhere.err, "> No (restored into another directory)")) << elsewhere.err;
  expectRestoredIn("fresh");
  EXPECT_EQ(storedSetNumber(), 4);
  Ran deeper = cli({"restore", "--yes", "--data", "data", "--from", "first", "--to", "no/such"});
  EXPECT_EQ(deeper.code, 2) << deeper.err;
  EXPECT_FALSE(hostExists("no"));

  std::vector<std::string> older = over;
  older.push_back("--older");
  Ran allowed = cli(older);
  EXPECT_EQ(allowed.code, 0) << allowed.err;
  expectRestoredIn("data");
  EXPECT_EQ(storedSetNumber(), 4);
}

TEST_F(Unattended, VolumesInTheWrongOrderAreRefused) {
  ASSERT_EQ(write("set"), 4);
  const std::string second = readHost("set/2.BKP");
  writeHost("set/2.BKP", readHost("set/3.BKP"));
  writeHost("set/3.BKP", second);
  Ran swapped = restore("set", "out");
  EXPECT_TRUE(swapped.code == 2 || swapped.code == 3) << swapped.code << swapped.err;
  EXPECT_TRUE(has(swapped.err, "Incorrect disk - please insert disk  2")) << swapped.err;
  for (const auto& [name, bytes] : data) {
    const std::string path = "out/" + common::upper(name);
    if (hostExists(path)) EXPECT_TRUE(readHost(path) == bytes) << name << " holds another file's bytes";
  }
}

}  // namespace
