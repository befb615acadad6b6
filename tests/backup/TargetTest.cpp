// The disks estimate and the target directory of each drive choice.

#include <gtest/gtest.h>

#include "kestor/backup/Target.h"

namespace {

using namespace kestor::backup;

TEST(DisksEstimate, WholeDisksPlusOne) {
  struct Case {
    int32_t total;
    bool compress;
    int32_t floppySize;
    int32_t disks;
  } cases[] = {
      {0, false, 1, 1},
      {1399999, false, 1, 1},
      {1400000, false, 1, 2},
      {2800001, true, 1, 2},   // halved to 1,400,000 first
      {2799999, true, 1, 1},   // halved to 1,399,999
      {119999999, false, 2, 1},
      {120000000, false, 2, 2},
      {1400000, false, 2, 1},  // an LS120 disk holds far more
      {2000000000, true, 1, 715},  // no overflow on the way
  };
  for (const auto& c : cases) {
    const int32_t shown = c.compress ? compressedEstimate(c.total, 50) : c.total;
    EXPECT_EQ(disksRequired(shown, c.floppySize), c.disks) << c.total << " " << c.compress;
  }
  EXPECT_EQ(compressedEstimate(2800001, 50), 1400000);
}

TEST(CompressionLevel, AskedLevelWinsElseBestOnSmallDisksOnly) {
  using kestor::archive::Level;
  constexpr int64_t MB = 1024 * 1024;
  const struct {
    const char* asked;
    bool removable;
    int64_t free;
    Level level;
  } cases[] = {
      {"", true, 1457664, Level::Best},           // a floppy
      {"", true, 120 * MB, Level::Best},          // an LS120 disk
      {"", true, 120 * MB + 1, Level::Normal},    // a stick mapped as A:
      {"", false, 1457664, Level::Normal},        // a fixed drive is never measured
      {"fast", true, 1457664, Level::Fast},
      {" Normal ", true, 1457664, Level::Normal},
      {"BEST", false, 999999999999, Level::Best},
      {"quick", true, 1457664, Level::Best},      // not a level: as if none were asked
      {"quick", false, 0, Level::Normal},
  };
  for (const auto& c : cases)
    EXPECT_EQ(compressionLevel(c.asked, c.removable, c.free), c.level) << '"' << c.asked << '"' << c.free;
}

TEST(TargetDirectory, FromDriveChoiceAndPath) {
  struct Case {
    const char* drive;
    const char* path;
    const char* target;
    const char* create;
  } cases[] = {
      {"1", "", "A:\\", ""},
      {"1", "\\BACKUP\\", "A:\\BACKUP\\", "\\BACKUP"},
      {"2", "   ", "B:\\", ""},
      {"2", "\\SAVE\\", "B:\\SAVE\\", "\\SAVE"},
      {"E", "", "E:\\", ""},
      {"E", "\\BACKUP", "E:\\BACKUP\\", "\\BACKUP"},  // a backslash appended for other drives
      {"c", "\\DAILY\\", "c:\\DAILY\\", "\\DAILY"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(targetDirectory(c.drive, c.path), c.target) << c.drive << c.path;
    EXPECT_EQ(directoryToCreate(c.target), c.create) << c.target;
  }
  EXPECT_EQ(targetDriveLetter("1"), 'A');
  EXPECT_EQ(targetDriveLetter("2"), 'B');
  EXPECT_EQ(targetDriveLetter("E"), 'E');
  EXPECT_TRUE(isRemovableChoice("2"));
  EXPECT_FALSE(isRemovableChoice("B"));  // a letter B is "another drive" and never changes volume
}

}  // namespace
