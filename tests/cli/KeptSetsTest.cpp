// Nightly sets kept as generations, end to end with the real kestor-cli:
// backup --keep 3 --verify over five runs keeps the newest three in their own
// subdirectories; each verifies against its manifest by --set; the oldest kept
// restores byte for byte through the backup log and, after the data
// directory is lost, by its subdirectory's name.

#include "tests/cli/CliFixture.h"

namespace {

using clitest::CliTest;
using clitest::Ran;
using clitest::rows;
namespace stdfs = std::filesystem;

using clitest::has;

std::vector<std::string> subdirectories(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : stdfs::directory_iterator(dir))
    if (e.is_directory()) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(CliTest, FiveNightsKeepTheNewestThreeAndTheOldestRestoresWithAndWithoutTheLog) {
  ASSERT_EQ(cli({"init", "--data", "data"}).code, 0);
  stdfs::create_directories(host("nightly"));
  std::vector<std::map<std::string, std::string>> nights;
  for (uint32_t night = 1; night <= 5; ++night) {
    data = {{"STOCK.TPS", rows(60000, night)}, {"Small.tps", rows(900, 100 + night)}};
    writeData();
    nights.push_back(data);
    Ran backup = cli({"backup", "--data", "data", "--to", "nightly", "--keep", "3", "--verify", "--quiet"});
    ASSERT_EQ(backup.code, 0) << backup.out << backup.err;
    EXPECT_TRUE(has(backup.out, "backup: the set was read back from the medium: every volume and file as written"))
        << backup.out;
    EXPECT_TRUE(has(backup.out, "backup: the set is kept in ")) << backup.out;
  }
  const std::vector<std::string> kept = subdirectories(host("nightly"));
  ASSERT_EQ(kept.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(kept[static_cast<std::size_t>(i)].ends_with("-SET" + std::to_string(i + 3)));

  for (int set = 3; set <= 5; ++set) {
    Ran verify = cli({"verify", "--data", "data", "--from", "nightly", "--set", std::to_string(set)});
    EXPECT_EQ(verify.code, 0) << verify.out << verify.err;
    EXPECT_TRUE(has(verify.out, "(from the backup log)")) << verify.out;
    EXPECT_TRUE(has(verify.out, "set " + std::to_string(set) + ": 1 volume, 2 files: 2 ok, 0 differ, 0 damaged"))
        << verify.out;
    EXPECT_TRUE(has(verify.out, "checked against the set's manifest")) << verify.out;
  }
  Ran gone = cli({"verify", "--data", "data", "--from", "nightly", "--set", "2"});
  EXPECT_EQ(gone.code, 2);
  EXPECT_TRUE(has(gone.err, "set 2 is not kept in ")) << gone.err;

  // The oldest kept, night 3, through the log: an older set, restored
  // without --older since the person named it.
  data = nights[2];
  stdfs::create_directories(host("out"));
  Ran restore = cli({"restore", "--yes", "--data", "data", "--from", "nightly", "--set", "3", "--to", "out"});
  ASSERT_EQ(restore.code, 0) << restore.out << restore.err;
  EXPECT_TRUE(has(restore.out, "(from the backup log)")) << restore.out;
  EXPECT_TRUE(has(restore.err, "> OK (the set named with --set)")) << restore.err;
  expectRestoredIn("out");

  // The data directory lost: new tables, no log; the set is found by its
  // subdirectory's name.
  stdfs::remove_all(host("data"));
  stdfs::create_directories(host("data"));
  ASSERT_EQ(cli({"init", "--data", "data"}).code, 0);
  stdfs::remove_all(host("out"));
  stdfs::create_directories(host("out"));
  Ran lost = cli({"restore", "--data", "data", "--from", "nightly", "--set", "3", "--to", "out", "--yes"});
  ASSERT_EQ(lost.code, 0) << lost.out << lost.err;
  EXPECT_TRUE(has(lost.out, "(by its directory's name)")) << lost.out;
  expectRestoredIn("out");
}

// Sets installed but never logged (the run was killed between the two) are
// found by `list` wherever the log's sets went, not only at the newest set's
// place, and at the target kestor.ini names even when the log holds no set.
// A copy of the data directory stands in for the killed run: its backups
// reach the medium and its own log, not the one listed.
TEST_F(CliTest, ListLogsSetsTheLogLacksAtEveryPlaceSetsWent) {
  ASSERT_EQ(cli({"init", "--data", "data"}).code, 0);
  data = {{"STOCK.TPS", rows(20000, 1)}};
  writeData();
  stdfs::copy(host("data"), host("fresh"), stdfs::copy_options::recursive);
  ASSERT_EQ(cli({"backup", "--data", "data", "--to", "shop", "--quiet"}).code, 0);    // set 1
  ASSERT_EQ(cli({"backup", "--data", "data", "--to", "office", "--quiet"}).code, 0);  // set 2, the newest
  stdfs::copy(host("data"), host("killed"), stdfs::copy_options::recursive);
  ASSERT_EQ(cli({"backup", "--data", "killed", "--to", "shop", "--quiet"}).code, 0);  // set 3, not in data's log
  Ran list = cli({"list", "--data", "data"});
  EXPECT_EQ(list.code, 0) << list.err;
  EXPECT_TRUE(has(list.err, "set 3 was on the medium")) << list.err;
  EXPECT_TRUE(has(cli({"list", "--data", "data", "3"}).out, "STOCK.TPS"));

  // A first set never logged, at the nightly target of the settings.
  std::ofstream(host("fresh/kestor.ini")) << "[setup]\ntarget=" << host("nightly") << "\n";
  stdfs::copy(host("fresh"), host("first"), stdfs::copy_options::recursive);
  ASSERT_EQ(cli({"backup", "--data", "first", "--quiet"}).code, 0);  // set 1, in first's log only
  list = cli({"list", "--data", "fresh"});
  EXPECT_EQ(list.code, 0) << list.err;
  EXPECT_TRUE(has(list.err, "set 1 was on the medium")) << list.err;
}

}  // namespace
