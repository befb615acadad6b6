// Paths of the command line in the engines' terms: drive-letter paths
// normalised, host paths named through the drive mapped over them, and a
// drive of their own where none is or the path would not fit its field.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "kestor/cli/Places.h"

namespace {

namespace stdfs = std::filesystem;
using kestor::cli::absoluteHostPath;
using kestor::cli::drivePath;
using kestor::cli::Need;
using kestor::cli::Places;

// The drive letter comes out upper-case while directory names keep their case. Runs of either
// slash become one backslash, and a path below the root gains one at both ends: "e:backup/daily/"
// gives "\backup\daily\", taken from the root despite no slash after the colon. The bare root
// leaves the path empty, so full() supplies its backslash.
TEST(Places, DriveLetterPathsAreNormalised) {
  const struct {
    const char* given;
    char letter;
    const char* path;
    const char* full;
  } cases[] = {
      {"E:", 'E', "", "E:\\"},
      {"e:\\", 'E', "", "E:\\"},
      {"E:\\BACKUP", 'E', "\\BACKUP\\", "E:\\BACKUP\\"},
      {"e:backup/daily/", 'E', "\\backup\\daily\\", "E:\\backup\\daily\\"},
      {"A:\\\\SETS\\\\ONE\\", 'A', "\\SETS\\ONE\\", "A:\\SETS\\ONE\\"},
  };
  for (const auto& c : cases) {
    auto d = drivePath(c.given);
    EXPECT_EQ(d.letter, c.letter) << c.given;
    EXPECT_EQ(d.path, c.path) << c.given;
    EXPECT_EQ(d.full(), c.full) << c.given;
  }
}

TEST(Places, HostPathsAreMadeAbsolute) {
  EXPECT_EQ(absoluteHostPath("sets/one", "/home/shop"), "/home/shop/sets/one");
  // ".." takes off "shop", "." vanishes and the closing slash is dropped.
  EXPECT_EQ(absoluteHostPath("../x/./y/", "/home/shop"), "/home/x/y");
  EXPECT_EQ(absoluteHostPath("/a//b/../c", "/ignored"), "/a/c");
  // Surplus ".." levels stop at the root.
  EXPECT_EQ(absoluteHostPath("../../..", "/a"), "/");
}

class PlacesOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (stdfs::temp_directory_path() / "kestor-places-XXXXXX").string();
    // mkdtemp writes the final name over the X's in tmpl, so root can be set only after it.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root = tmpl;
    stdfs::create_directories(root + "/e/Sets");
    stdfs::create_directories(root + "/other");
  }
  void TearDown() override { stdfs::remove_all(root); }
  std::string root;
};

TEST_F(PlacesOnDisk, HostPathsGoThroughTheDriveMappedOverThem) {
  Places places("E=" + root + "/e");
  auto existing = places.place(root + "/e/sets", Need::Existing, 60);
  ASSERT_TRUE(existing.isOk()) << existing.status().text();
  EXPECT_EQ(existing->full(), "E:\\Sets\\");  // named as on disk
  // Nothing is made on disk here: the same path asked for as Existing below still fails.
  auto created = places.place(root + "/e/sets/new", Need::LastLevelMissing, 60);
  ASSERT_TRUE(created.isOk());
  EXPECT_EQ(created->full(), "E:\\Sets\\new\\");

  // Two levels are missing, "none" and "new", and only the last may be.
  auto missing = places.place(root + "/e/none/new", Need::LastLevelMissing, 60);
  EXPECT_EQ(missing.code(), 3);
  EXPECT_NE(missing.status().text().find(root + "/e/none/new: Path Not Found"), std::string::npos);
  EXPECT_EQ(places.place(root + "/e/sets/new", Need::Existing, 60).code(), 3);
}

TEST_F(PlacesOnDisk, APathOnNoDriveOrTooDeepGetsADriveOfItsOwn) {
  Places places("E=" + root + "/e");
  auto other = places.place(root + "/other", Need::Existing, 60);
  ASSERT_TRUE(other.isOk()) << other.status().text();
  EXPECT_EQ(other->full(), "Z:\\other\\");
  // On E: this would be 75 characters ("E:\", 40, "\", 30, "\"), over the limit of 60.
  const std::string deep = root + "/e/" + std::string(40, 'd') + "/" + std::string(30, 'x');
  stdfs::create_directories(deep);
  auto far = places.place(deep, Need::Existing, 60);
  ASSERT_TRUE(far.isOk()) << far.status().text();
  // Z: was taken by the call above, so the order matters. Y: stands for the parent directory,
  // which leaves 34 characters.
  EXPECT_EQ(far->full(), "Y:\\" + std::string(30, 'x') + "\\");
  // The file system now knows both drives.
  EXPECT_TRUE(places.fs().isDirectory("Z:\\OTHER"));
  EXPECT_TRUE(places.fs().isDirectory(far->full()));
  EXPECT_TRUE(places.fs().isDirectory("E:\\SETS"));
}

}  // namespace
