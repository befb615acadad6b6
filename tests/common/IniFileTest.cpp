/*
 * Runs the settings file class against real files in a fresh temporary directory for each test,
 * and checks both the values read back and the bytes left on disk. The fixture makes and removes
 * the directory. A hook that runs just before a new file is renamed over the old one lets tests
 * inspect, refuse, interrupt or count writes. The last test goes through the window position
 * store, which keeps one section per procedure in the same kind of file.
 */
#include "common/IniFile.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "common/WindowPositions.h"

namespace common {
namespace {

namespace fs = std::filesystem;

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kestor-ini-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer. Only the directory is
    // made here; path_ names a file that does not exist until a test writes it.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    path_ = (dir_ / "kestor.ini").string();
  }
  void TearDown() override {
    // The hook is not part of the fixture, and some tests install lambdas that hold references to
    // their own locals. It has to be cleared before another test writes a file.
    setIniBeforeRenameHookForTesting({});
    fs::remove_all(dir_);
  }
  static void write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // A directory listing comes in no fixed order, so a test that expects more than one name sorts
  // the result first.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    return names;
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(IniFileTest, MatchesWithoutCaseAndKeepsOtherContent) {
  const std::string original =
      "; written by hand\r\n"
      "[Other]\r\n"
      "Keep=this one\r\n"
      "\r\n"
      "[Setup]\r\n"
      "; the path below the drive root\r\n"
      "Path=\\OLD\\\r\n"
      "Last Date=00000000072687\r\n"
      "valid=valid\r\n";
  write(path_, original);
  IniFile ini(path_);
  EXPECT_EQ(ini.get("setup", "PATH"), "\\OLD\\");
  EXPECT_EQ(ini.getNumber("SETUP", "last date"), 72687);  // leading zeros are not octal

  // The first put finds its key under another spelling and changes that line; the second has no
  // such key and must add one to a section that already exists.
  ASSERT_TRUE(ini.put("SETUP", "path", "\\BKP\\").isOk());
  ASSERT_TRUE(ini.put("setup", "floppy", "2").isOk());
  EXPECT_EQ(ini.get("Setup", "Path"), "\\BKP\\");
  EXPECT_EQ(ini.get("Setup", "Floppy"), "2");
  EXPECT_EQ(ini.get("other", "keep"), "this one");

  const std::string text = read(path_);
  EXPECT_NE(text.find("; written by hand"), std::string::npos);
  EXPECT_NE(text.find("; the path below the drive root\r\nPath=\\BKP\\\r\n"), std::string::npos)
      << text;  // existing key keeps its spelling, its comment and its place
  EXPECT_LT(text.find("[Other]"), text.find("[Setup]"));
  EXPECT_LT(text.find("Last Date="), text.find("valid=valid"));
  // Each line feed must follow a carriage return, also on the line added for floppy, so new text
  // takes on the line ending of the file. The index i - 1 stays in range because the text begins
  // with a comment line.
  for (std::size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1))
    ASSERT_EQ(text[i - 1], '\r') << "line ending changed at " << i;
  EXPECT_EQ(entries(), std::vector<std::string>{"kestor.ini"});  // no temporary left

  ASSERT_TRUE(ini.put("setup", "floppy", "2").isOk());
  EXPECT_EQ(read(path_), text);  // rewriting the same value changes nothing (no growing blank lines)
}

TEST_F(IniFileTest, MissingFileSectionOrKeyGivesTheDefault) {
  IniFile ini(path_);
  EXPECT_EQ(ini.get("setup", "path", "none"), "none");
  EXPECT_EQ(ini.getNumber("setup", "Last Date"), 0);
  EXPECT_TRUE(entries().empty());  // reading creates nothing

  write(path_, "[setup]\nfloppy=\nLast Time=12x\nvalid=valid\n");
  EXPECT_EQ(ini.get("setup", "path", "none"), "none");
  EXPECT_EQ(ini.get("nosuch", "valid", "none"), "none");
  EXPECT_EQ(ini.get("setup", "floppy", "1"), "");  // present but empty is not missing
  // A value that is empty or not wholly a number gives the caller's default. For 12x that means
  // -1, not the 12 in front of the stray letter.
  EXPECT_EQ(ini.getNumber("setup", "floppy", 1), 1);
  EXPECT_EQ(ini.getNumber("setup", "Last Time", -1), -1);
}

TEST_F(IniFileTest, CreatesFileWithLfAndReportsUnusablePlaces) {
  IniFile ini(path_);
  ASSERT_TRUE(ini.put("setup", "valid", "valid").isOk());
  // A new file has no line endings to follow, so it gets plain line feeds, unlike the CRLF file in
  // the first test.
  EXPECT_EQ(read(path_), "[setup]\nvalid=valid\n");

  IniFile noDir((dir_ / "missing" / "kestor.ini").string());
  EXPECT_EQ(noDir.put("setup", "valid", "valid").code(), 3);
  // Here kestor.ini, a regular file by now, stands where the path needs a directory. That must
  // give the same code 3 as a directory that does not exist.
  IniFile underFile((dir_ / "kestor.ini" / "x.ini").string());
  EXPECT_EQ(underFile.put("setup", "valid", "valid").code(), 3);
  fs::create_directory(dir_ / "adir.ini");
  IniFile isDir((dir_ / "adir.ini").string());
  EXPECT_EQ(isDir.put("setup", "valid", "valid").code(), 5);
  EXPECT_TRUE(fs::is_directory(dir_ / "adir.ini"));

  // A line break would let a value write sections and keys of its own.
  EXPECT_EQ(ini.put("setup", "path", "\\A\\\n[evil]\nx=1").code(), 87);
  // An empty section name is refused with the same 87 as a line break in a value, and the
  // unchanged text below shows that neither call wrote anything.
  EXPECT_EQ(ini.put("", "path", "x").code(), 87);
  EXPECT_EQ(read(path_), "[setup]\nvalid=valid\n");
  std::vector<std::string> names = entries();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"adir.ini", "kestor.ini"}));
}

TEST_F(IniFileTest, FailureBeforeTheRenameLeavesTheOldFileWhole) {
  const std::string original = "[setup]\npath=\\OLD\\\n";
  write(path_, original);
  std::string tempSeen, tempContent;
  // The hook gets the path of the temporary after it has been written. An error returned from here
  // makes put give up before the rename and hand the same code, 112, to its caller.
  setIniBeforeRenameHookForTesting([&](const std::string& temp) {
    tempSeen = temp;
    tempContent = read(temp);
    return Status::error(112, "Disk Full");
  });
  IniFile ini(path_);
  EXPECT_EQ(ini.put("setup", "path", "\\NEW\\").code(), 112);
  EXPECT_EQ(fs::path(tempSeen).parent_path(), dir_);  // the temporary sits beside the file
  EXPECT_EQ(tempContent, "[setup]\npath=\\NEW\\\n");    // complete before the rename
  EXPECT_EQ(read(path_), original);
  // A put that fails but returns must also remove its temporary, so the old file is the only entry
  // left.
  EXPECT_EQ(entries(), std::vector<std::string>{"kestor.ini"});
}

TEST_F(IniFileTest, CrashBeforeTheRenameLeavesTheOldFileWhole) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string original = "[setup]\npath=\\OLD\\\nvalid=valid\n";
  write(path_, original);
  // _exit runs no destructors and no exit handlers, so the process stops as abruptly as in a
  // crash, between writing the temporary and renaming it. Exit code 7 shows that put got as far as
  // the hook.
  EXPECT_EXIT(
      {
        setIniBeforeRenameHookForTesting([](const std::string&) -> Status { _exit(7); });
        IniFile(path_).put("setup", "path", "\\NEW\\");
      },
      ::testing::ExitedWithCode(7), "");
  EXPECT_EQ(read(path_), original);
  EXPECT_EQ(IniFile(path_).get("setup", "path"), "\\OLD\\");
  // The next write succeeds over the stale temporary.
  EXPECT_TRUE(IniFile(path_).put("setup", "path", "\\NEW\\").isOk());
  EXPECT_EQ(IniFile(path_).get("setup", "path"), "\\NEW\\");
}

TEST_F(IniFileTest, ConcurrentWritersInOneProcessLoseNothing) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([this, t] {
      // Each thread has its own IniFile, so a lock inside the object would not help. Since put
      // replaces the whole file, two writers starting from the same old text would drop each
      // other's key; the reading and the replacing must therefore be one step for all objects on
      // this path.
      IniFile ini(path_);
      for (int k = 0; k < 10; ++k)
        EXPECT_TRUE(ini.put("s", "k" + std::to_string(t) + "_" + std::to_string(k), std::to_string(k)).isOk());
    });
  for (auto& th : threads) th.join();
  // The default of -1 below tells a lost key from a stored 0; with a default of 0, the check for k
  // = 0 would pass either way.
  IniFile ini(path_);
  for (int t = 0; t < 4; ++t)
    for (int k = 0; k < 10; ++k)
      EXPECT_EQ(ini.getNumber("s", "k" + std::to_string(t) + "_" + std::to_string(k), -1), k);
}

TEST_F(IniFileTest, ALinkedFileIsRewrittenThroughTheLink) {
  const fs::path real = dir_ / "real.ini";
  write(real.string(), "[setup]\nvalid=valid\n");
  fs::create_symlink(real, path_);
  ASSERT_TRUE(IniFile(path_).put("setup", "path", "\\B\\").isOk());
  // A rename over path_ itself would turn the link into a regular file and leave real.ini with its
  // old text. The link has to be followed first and its target replaced.
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(read(real.string()), "[setup]\nvalid=valid\npath=\\B\\\n");
}

// Only a regular file is ever replaced: a directory, a FIFO or a device at
// the name (such as /dev/null given as a positions file) is refused and left
// as it is; a link whose file does not exist yet gets that file.
TEST_F(IniFileTest, WhatIsNotARegularFileIsNeverReplaced) {
  fs::create_directory(dir_ / "dir.ini");
  // A plain blocking open of a FIFO for reading waits for a writer, and there is none here, so a
  // put that tried to read it like a file would hang.
  ASSERT_EQ(::mkfifo((dir_ / "fifo.ini").c_str(), 0600), 0);
  std::vector<std::string> names = {"dir.ini", "fifo.ini"};
  // A character device like /dev/null (1, 3): only root may make one.
  if (::mknod((dir_ / "null.ini").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) names.push_back("null.ini");
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string path = (dir_ / name).string();
    const Status st = IniFile(path).put("Stubborn", "X", "1");
    EXPECT_EQ(st.code(), 5);
    EXPECT_NE(st.text().find("Not a regular file"), std::string::npos) << st.text();
    // A rename over the name would have left a regular file there, so this shows that the entry
    // itself was not replaced, whatever put returned.
    EXPECT_FALSE(fs::is_regular_file(path));
  }
  fs::create_symlink(dir_ / "later.ini", path_);
  ASSERT_TRUE(IniFile(path_).put("setup", "valid", "valid").isOk());
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(read((dir_ / "later.ini").string()), "[setup]\nvalid=valid\n");
}

TEST_F(IniFileTest, WindowPositionsRoundTripPerProcedure) {
  write(path_, "[Main]\nXPos=1\nYPos=2\nWidth=3\nHeight=4\nMaximize=1\nMinimize=0\n[GetNext]\nXPos=5\n");
  WindowPositions positions(path_);
  EXPECT_FALSE(positions.load("BackForm").has_value());
  EXPECT_FALSE(positions.load("GetNext").has_value());  // YPos, Width and Height missing

  WindowPlacement p;
  p.x = -8;
  p.y = 20;
  p.width = 640;
  p.height = 480;
  p.minimized = true;
  ASSERT_TRUE(positions.save("BackForm", p).isOk());
  // Saved as BackForm and loaded as backform: procedure names are matched without case, like other
  // section names. The negative x must come back with its sign.
  const auto back = positions.load("backform");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->x, -8);
  EXPECT_EQ(back->y, 20);
  EXPECT_EQ(back->width, 640);
  EXPECT_EQ(back->height, 480);
  EXPECT_FALSE(back->maximized);
  EXPECT_TRUE(back->minimized);

  // Main was in the file before BackForm was saved, so this also shows that saving one window
  // leaves the section of another as it was.
  const auto main = positions.load("Main");
  ASSERT_TRUE(main.has_value());
  EXPECT_TRUE(main->maximized);
  EXPECT_EQ(main->height, 4);
  EXPECT_NE(read(path_).find("[BackForm]\nXPos=-8\nYPos=20\nWidth=640\nHeight=480\nMaximize=0\nMinimize=1\n"),
            std::string::npos)
      << read(path_);

  // A window closed where it was opened rewrites nothing (each rewrite is
  // synced, and the codec's window closes once per file of a backup); a
  // moved one is saved.
  int rewrites = 0;
  // Returning ok lets the rename go ahead, so the counter shows the writes that were made. Moving
  // only x must cost one rewrite.
  setIniBeforeRenameHookForTesting([&](const std::string&) {
    ++rewrites;
    return Status::ok();
  });
  ASSERT_TRUE(positions.save("BackForm", p).isOk());
  EXPECT_EQ(rewrites, 0);
  p.x = 12;
  ASSERT_TRUE(positions.save("BackForm", p).isOk());
  EXPECT_EQ(rewrites, 1);
  EXPECT_EQ(positions.load("BackForm")->x, 12);
}

}  // namespace
}  // namespace common
