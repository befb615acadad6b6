/*
 * Checks the error and path helpers as pure value functions, mostly through tables of inputs and
 * expected results, without touching a disk. Error codes are compared as plain numbers as well as
 * by name, so renumbering a constant fails here. Path cases mix backslash and slash forms, since
 * both must be understood.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "platform/Errors.h"
#include "platform/Paths.h"

namespace platform {
namespace {

TEST(ErrorsTest, TextsAndErrnoMapping) {
  EXPECT_EQ(errorText(err::FileNotFound), "File Not Found");
  EXPECT_EQ(errorText(err::PathNotFound), "Path Not Found");
  EXPECT_EQ(errorText(err::AccessDenied), "Access Denied");
  EXPECT_EQ(errorText(err::SharingViolation), "Sharing Violation");
  EXPECT_EQ(errorText(err::InvalidData), "Invalid Data File");
  EXPECT_EQ(errorText(err::NotReady), "Drive Not Ready");
  EXPECT_EQ(errorText(err::DiskFull), "Disk Full");
  // A code with no text of its own still yields a readable message carrying its number.
  EXPECT_EQ(errorText(4711), "Error 4711");

  EXPECT_TRUE(error(err::None).isOk());
  common::Status st = error(err::SharingViolation);
  EXPECT_EQ(st.code(), 32);
  EXPECT_EQ(st.text(), "Sharing Violation");

  // Several errno values may share one code: EACCES, EPERM and EISDIR all become 5.
  struct Case {
    int errnoValue;
    int code;
  } cases[] = {{ENOENT, 2},  {ENOTDIR, 3}, {EACCES, 5},     {EPERM, 5},    {EISDIR, 5},
               {ENOSPC, 112}, {EROFS, 19},  {EWOULDBLOCK, 32}, {EEXIST, 183}, {EMFILE, 4}};
  for (const auto& c : cases) EXPECT_EQ(codeFromErrno(c.errnoValue), c.code) << "errno " << c.errnoValue;
  EXPECT_EQ(fromErrno(ENOENT).text(), "File Not Found");
}

TEST(PathsTest, SplitPath) {
  struct Case {
    const char* path;
    const char* drive;
    const char* dir;
    const char* base;
    const char* ext;
  } cases[] = {
      {"E:\\BACKUP\\1.BKP", "E:", "\\BACKUP\\", "1", ".BKP"},
      {"cfg.tps", "", "", "cfg", ".tps"},
      {"A:1.BKP", "A:", "", "1", ".BKP"},
      {"\\BACKUP\\", "", "\\BACKUP\\", "", ""},
      {".\\BKP236X7\\A.B.TPS", "", ".\\BKP236X7\\", "A.B", ".TPS"},
      {"C:/data/x/README", "C:", "/data/x/", "README", ""},
      {"C:\\DIR.X\\NAME", "C:", "\\DIR.X\\", "NAME", ""},
      {"..", "", "", "..", ""},
      {"/home/shop/Cfg.Tps", "", "/home/shop/", "Cfg", ".Tps"},
  };
  // In each row the four parts put together give back the path, because the directory keeps its
  // last separator and the extension its dot. Only the last dot of the last component counts:
  // A.B.TPS splits into A.B and .TPS, DIR.X\NAME has no extension, and ".." is all base.
  for (const auto& c : cases) {
    PathParts p = splitPath(c.path);
    EXPECT_EQ(p.drive, c.drive) << c.path;
    EXPECT_EQ(p.directory, c.dir) << c.path;
    EXPECT_EQ(p.base, c.base) << c.path;
    EXPECT_EQ(p.extension, c.ext) << c.path;
  }
}

// Exactly one separator ends up between the parts, whichever side already had it; an empty
// directory adds none, and a slash path is joined with a slash.
TEST(PathsTest, JoinPath) {
  EXPECT_EQ(joinPath("E:\\BACKUP", "1.BKP"), "E:\\BACKUP\\1.BKP");
  EXPECT_EQ(joinPath("E:\\BACKUP\\", "1.BKP"), "E:\\BACKUP\\1.BKP");
  EXPECT_EQ(joinPath("E:\\BACKUP\\", "\\1.BKP"), "E:\\BACKUP\\1.BKP");
  EXPECT_EQ(joinPath("E:\\", "1.BKP"), "E:\\1.BKP");
  EXPECT_EQ(joinPath("", "1.BKP"), "1.BKP");
  EXPECT_EQ(joinPath("/home/shop", "cfg.tps"), "/home/shop/cfg.tps");
}

// Case is ignored and a star may match nothing. A dot in the mask is not always literal: *.* and
// DMROG.* accept names without one, and "*." accepts DMROG but not DMROG.TPS, yet *.TPS still
// refuses plain tps.
TEST(PathsTest, MatchesMask) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  } cases[] = {
      {"cfg.tps", "*.TPS", true},     {"CFG.TPS", "*.tps", true},    {"cfg.tpsx", "*.TPS", false},
      {"tps", "*.TPS", false},        {"README", "*.*", true},       {"a.b.c", "*.*", true},
      {"1.BKP", "?.BKP", true},       {"12.BKP", "?.BKP", false},    {"12.BKP", "*.BKP", true},
      {"1.BKP", "1.bkp", true},       {"x", "?", true},              {"xy", "?", false},
      {"DMROG.TPS", "DM*.T?S", true}, {"DMROG", "DMROG.*", true},    {"DMROG", "*.", true},
      {"DMROG.TPS", "*.", false},     {"abc", "a*b*c*", true},       {"abd", "a*c", false},
  };
  for (const auto& c : cases) EXPECT_EQ(matchesMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
}

}  // namespace
}  // namespace platform
