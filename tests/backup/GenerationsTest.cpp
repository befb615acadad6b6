// Kept generations: the subdirectory names (made, read, refused), which go
// when N are kept, finding a set's directory from the names alone, and
// removing a generation without touching anything that is not ours.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/DateTime.h"
#include "kestor/backup/Generations.h"
#include "platform/Errors.h"
#include "tests/support/TempDir.h"

namespace {

using namespace kestor::backup;

int32_t day(int y, int m, int d) { return common::dateNumber({y, m, d}); }
int32_t at(int h, int m, int s, int cents = 0) { return common::timeNumber({h, m, s, cents}); }

TEST(Generations, NamesMadeAndReadBack) {
  struct {
    int32_t date, time, set;
    const char* name;
  } cases[] = {
      {day(2026, 12, 15), at(13, 27, 38, 99), 41, "20261215-132738-SET41"},  // hundredths dropped
      {day(2024, 2, 29), at(0, 0, 1), 1, "20240229-000001-SET1"},
      {day(1999, 1, 2), at(23, 59, 59), -2, "19990102-235959-SET-2"},
      {day(2030, 7, 4), 0, 2147483647, "20300704-000000-SET2147483647"},  // no time
      {0, at(9, 0, 0), 0, "00000000-090000-SET0"},                         // no date
  };
  for (const auto& c : cases) {
    EXPECT_EQ(generationName(c.date, c.time, c.set), c.name);
    auto g = parseGenerationName(c.name);
    ASSERT_TRUE(g) << c.name;
    EXPECT_EQ(g->name, c.name);
    EXPECT_EQ(g->date, c.date) << c.name;
    EXPECT_EQ(g->time, c.time == 0 ? 0 : (c.time - 1) / 100 * 100 + 1) << c.name;  // to the second
    EXPECT_EQ(g->set, c.set) << c.name;
  }
  // Letters in any case, as a file system without case gives them back.
  ASSERT_TRUE(parseGenerationName("20261215-132738-set41"));

  for (const char* other : {
           "20261215-132738",             // no set number
           "20261215-132738-SET",         // ... nor its digits
           "20261215-132738-SET4x",       // junk after it
           "20261215-132738-SET041",      // a second spelling of 41
           "20261215-132738-SET+41",
           "20261215-132738-SET99999999999",  // beyond a set number
           "20261315-132738-SET1",        // month 13
           "20260230-132738-SET1",        // 30 February
           "20261215-242738-SET1",        // hour 24
           "20261215-136038-SET1",        // minute 60
           "2026121-5132738-SET1",
           "20261215_132738_SET1",
           "1.BKP", "BACKUP", "",
       }) {
    EXPECT_FALSE(parseGenerationName(other)) << other;
  }
}

Generation gen(int32_t date, int32_t time, int32_t set) {
  return *parseGenerationName(generationName(date, time, set));
}

std::vector<std::string> names(const std::vector<Generation>& gs) {
  std::vector<std::string> out;
  for (const Generation& g : gs) out.push_back(g.name);
  return out;
}

TEST(Generations, OldestBeyondTheNumberKeptGoButNeverTheNewSet) {
  const Generation mon = gen(day(2026, 3, 2), at(22, 0, 0), 10);
  const Generation tue = gen(day(2026, 3, 3), at(22, 0, 0), 11);
  const Generation wed = gen(day(2026, 3, 4), at(22, 0, 0), 12);
  const Generation wedAgain = gen(day(2026, 3, 4), at(22, 0, 0), 13);  // same second
  const Generation thu = gen(day(2026, 3, 5), at(8, 0, 0), 14);
  const Generation backInTime = gen(day(2001, 1, 1), at(0, 0, 5), 15);  // a clock set back

  struct {
    const char* name;
    std::vector<Generation> have;
    int keep;
    std::string newest;
    std::vector<std::string> gone;
  } cases[] = {
      {"five runs, keep three", {thu, mon, wed, tue, wedAgain}, 3, thu.name, {mon.name, tue.name}},
      {"same second: the lower set number is older", {wedAgain, wed}, 1, wedAgain.name, {wed.name}},
      {"no more than kept", {mon, tue, wed}, 3, wed.name, {}},
      {"keep 0 is keep 1", {mon, tue}, 0, tue.name, {mon.name}},
      {"the new set looks oldest", {mon, tue, wed, backInTime}, 2, backInTime.name, {mon.name, tue.name}},
      {"the new set matched without case", {mon, tue}, 1, "20010101-000005-set15", {mon.name}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(names(generationsToRemove(c.have, c.keep, c.newest)), c.gone) << c.name;

  // A set number used twice (numbers reset): its newest directory.
  const Generation reused = gen(day(2026, 4, 1), at(1, 0, 0), 11);
  EXPECT_EQ(findGeneration({tue, reused, mon}, 11)->name, reused.name);
  EXPECT_EQ(findGeneration({tue, reused, mon}, 10)->name, mon.name);
  EXPECT_FALSE(findGeneration({tue, reused, mon}, 12));
}

class GenerationDirs : public ::testing::Test {
 protected:
  void SetUp() override {
    temp.makeDir("BACKUP");
    fs = platform::makeRealFileSystem("E=" + temp.path());
  }
  testsupport::TempDir temp{"kestor-generations"};
  std::unique_ptr<platform::FileSystem> fs;
};

TEST_F(GenerationDirs, ListedFoundAndRemovedLeavingWhatIsNotOurs) {
  temp.makeDir("BACKUP/20260304-220000-SET12");
  temp.makeDir("BACKUP/20260302-220000-set10");
  temp.makeDir("BACKUP/20260303-220000-SET11");
  temp.makeDir("BACKUP/PHOTOS");                 // the shop's own directory
  temp.makeDir("BACKUP/.kestor-new");            // hidden
  temp.write("BACKUP/20260305-080000-SET14", "a file, not a directory");
  temp.write("BACKUP/20260302-220000-set10/1.BKP", "volume");
  temp.write("BACKUP/20260302-220000-set10/2.bkp", "volume");
  temp.write("BACKUP/20260302-220000-set10/KESTOR.SUM", "manifest");
  temp.write("BACKUP/20260303-220000-SET11/1.BKP", "volume");
  temp.write("BACKUP/20260303-220000-SET11/NOTES.TXT", "the shop's own");

  auto listed = listGenerations(*fs, "E:\\BACKUP");
  ASSERT_TRUE(listed.isOk()) << listed.status().text();
  EXPECT_EQ(names(*listed), (std::vector<std::string>{"20260302-220000-set10", "20260303-220000-SET11",
                                                      "20260304-220000-SET12"}));

  // Found by the set number in the name alone, as a restore without the log needs.
  auto found = findSetDirectory(*fs, "E:\\BACKUP\\", 11);
  ASSERT_TRUE(found.isOk());
  EXPECT_EQ(found->value_or("none"), "E:\\BACKUP\\20260303-220000-SET11\\");
  EXPECT_FALSE(findSetDirectory(*fs, "E:\\BACKUP", 13)->has_value());
  EXPECT_EQ(findSetDirectory(*fs, "E:\\NONE", 11).code(), platform::err::PathNotFound);

  // Ours go whole; a directory holding the shop's own file keeps it and stays.
  EXPECT_TRUE(removeGeneration(*fs, "E:\\BACKUP", (*listed)[0]).isOk());
  EXPECT_FALSE(temp.exists("BACKUP/20260302-220000-set10"));
  const common::Status kept = removeGeneration(*fs, "E:\\BACKUP\\", (*listed)[1]);
  EXPECT_EQ(kept.code(), platform::err::DirNotEmpty);
  EXPECT_NE(kept.text().find("20260303-220000-SET11"), std::string::npos) << kept.text();
  EXPECT_FALSE(temp.exists("BACKUP/20260303-220000-SET11/1.BKP"));
  EXPECT_EQ(temp.read("BACKUP/20260303-220000-SET11/NOTES.TXT"), "the shop's own");
  EXPECT_TRUE(temp.exists("BACKUP/PHOTOS"));
  EXPECT_TRUE(temp.exists("BACKUP/20260305-080000-SET14"));
}

}  // namespace
