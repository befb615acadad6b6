#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "common/DateTime.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"

namespace platform {
namespace {

namespace fsys = std::filesystem;

// Drives C:, E: and A: mapped to directories of a fresh temporary tree; the
// current directory starts at C:\.
class RealFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kestor-platform-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = fsys::canonical(tmpl).string();
    for (const char* d : {"c", "e", "a"}) fsys::create_directory(root_ + "/" + d);
    fs_ = makeRealFileSystem(drives());
    ASSERT_TRUE(fs_->setCurrentDir("C:\\").isOk());
  }
  void TearDown() override {
    std::error_code ec;
    for (auto& e : fsys::recursive_directory_iterator(root_, ec))
      fsys::permissions(e.path(), fsys::perms::owner_all, fsys::perm_options::add, ec);
    fsys::remove_all(root_, ec);
  }

  std::string drives() const { return "C=" + root_ + "/c;E=" + root_ + "/e;A=" + root_ + "/a"; }
  std::string host(const std::string& rel) const { return root_ + "/" + rel; }
  void put(const std::string& rel, const std::string& content) {
    fsys::create_directories(fsys::path(host(rel)).parent_path());
    std::ofstream(host(rel), std::ios::binary) << content;
  }
  std::string get(const std::string& rel) const {
    std::ifstream in(host(rel), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::vector<std::string> namesIn(const std::string& rel) const {
    std::vector<std::string> out;
    for (auto& e : fsys::directory_iterator(host(rel))) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string readAll(File& f) {
    auto size = f.size();
    EXPECT_TRUE(size.isOk());
    std::string out(static_cast<size_t>(*size), '\0');
    if (out.empty()) return out;
    auto got = f.readAt(1, out.data(), out.size());
    EXPECT_TRUE(got.isOk());
    return out;
  }

  std::string root_;
  std::unique_ptr<FileSystem> fs_;
};

TEST_F(RealFileSystemTest, ResolvesExistingNamesWithoutRegardToCase) {
  put("c/Data/Cfg.Tps", "cfg");
  fsys::create_directory(host("c/Data/sub"));
  const std::string cfg = host("c/Data/Cfg.Tps");
  struct Case {
    std::string path;
    std::string host;
  } cases[] = {
      {"C:\\DATA\\CFG.TPS", cfg},
      {"c:/data/cfg.tps", cfg},
      {"\\data\\cfg.tps", cfg},
      {"C:\\Data\\SUB\\..\\CFG.TPS", cfg},
      {"C:\\..\\..\\DATA\\CFG.TPS", cfg},
      {"C:\\DATA\\CFG.TPS   ", cfg},
      {host("c/DATA/cfg.TPS"), cfg},
      {"C:\\DATA\\NEW\\X.TPS", host("c/Data/NEW/X.TPS")},
      {"E:\\", host("e")},
  };
  for (const auto& c : cases) {
    auto r = fs_->hostPath(c.path);
    ASSERT_TRUE(r.isOk()) << c.path;
    EXPECT_EQ(*r, c.host) << c.path;
  }

  ASSERT_TRUE(fs_->setCurrentDir("C:\\data").isOk());
  for (const char* rel : {"cfg.tps", ".\\CFG.TPS", "..\\Data\\Cfg.tps", "C:CFG.TPS", "SUB\\..\\CFG.TPS"}) {
    auto r = fs_->hostPath(rel);
    ASSERT_TRUE(r.isOk()) << rel;
    EXPECT_EQ(*r, cfg) << rel;
  }
  auto f = fs_->open("CFG.TPS", OpenMode::ReadShared);
  ASSERT_TRUE(f.isOk());
  EXPECT_EQ(readAll(**f), "cfg");

  // New names are made as spelled; an exact spelling wins over another case.
  auto created = fs_->create("New.Tps");
  ASSERT_TRUE(created.isOk());
  ASSERT_TRUE((*created)->close().isOk());
  put("c/Data/a.txt", "lower");
  put("c/Data/A.TXT", "upper");
  EXPECT_EQ(namesIn("c/Data"), (std::vector<std::string>{"A.TXT", "Cfg.Tps", "New.Tps", "a.txt", "sub"}));
  EXPECT_EQ(*fs_->hostPath("A.TXT"), host("c/Data/A.TXT"));
  EXPECT_EQ(*fs_->hostPath("a.txt"), host("c/Data/a.txt"));
  EXPECT_TRUE(fs_->exists("SUB"));
  EXPECT_TRUE(fs_->isDirectory("sub\\"));
  EXPECT_FALSE(fs_->isDirectory("CFG.TPS"));
  EXPECT_FALSE(fs_->exists("nope.tps"));
  EXPECT_EQ(fs_->shortPath("C:\\Data\\Long Name.tps"), "C:\\Data\\Long Name.tps");
}

TEST_F(RealFileSystemTest, UnmappedOrAbsentDriveIsNotReady) {
  auto missingMedium = makeRealFileSystem(drives() + ";B=" + root_ + "/no-disk");
  ASSERT_TRUE(missingMedium->setCurrentDir("C:\\").isOk());
  put("c/Y", "y");
  for (FileSystem* fs : {fs_.get(), missingMedium.get()}) {
    const std::string x = fs == fs_.get() ? "Q:\\X" : "B:\\X";
    EXPECT_EQ(fs->open(x, OpenMode::ReadShared).code(), err::NotReady) << x;
    EXPECT_EQ(fs->create(x).code(), err::NotReady) << x;
    EXPECT_EQ(fs->copy(x, "C:\\Y").code(), err::NotReady) << x;
    EXPECT_EQ(fs->rename("C:\\Y", x).code(), err::NotReady) << x;
    EXPECT_EQ(fs->remove(x).code(), err::NotReady) << x;
    EXPECT_EQ(fs->makeDir(x).code(), err::NotReady) << x;
    EXPECT_EQ(fs->list(x + "\\*.*", ListKind::NormalFiles).code(), err::NotReady) << x;
    EXPECT_EQ(fs->setCurrentDir(x.substr(0, 3)).code(), err::NotReady) << x;
    EXPECT_EQ(fs->hostPath(x).code(), err::NotReady) << x;
    EXPECT_EQ(fs->hold(x).code(), err::NotReady) << x;
    EXPECT_FALSE(fs->exists(x));
  }
  EXPECT_EQ(fs_->freeBytes('Q'), 0);
  EXPECT_GT(fs_->freeBytes('c'), 0);
  EXPECT_EQ(fs_->driveType('A'), DriveType::Removable);
  EXPECT_EQ(fs_->driveType('B'), DriveType::NotReady);
  EXPECT_EQ(fs_->driveType('c'), DriveType::Fixed);
  EXPECT_EQ(fs_->driveType('E'), DriveType::Fixed);
  EXPECT_EQ(missingMedium->driveType('B'), DriveType::Removable);
}

TEST_F(RealFileSystemTest, CurrentDirectoryRoundTrip) {
  fsys::create_directories(host("c/Shop/Backup"));
  put("c/Shop/file.tps", "x");
  struct Step {
    std::string path;
    int code;
    std::string current;
  } steps[] = {
      {"C:\\SHOP\\BACKUP", 0, "C:\\Shop\\Backup"},
      {"..", 0, "C:\\Shop"},
      {".\\backup\\", 0, "C:\\Shop\\Backup"},
      {"C:\\NOPE", err::PathNotFound, "C:\\Shop\\Backup"},
      {"C:\\SHOP\\FILE.TPS", err::PathNotFound, "C:\\Shop\\Backup"},
      {"E:\\", 0, "E:\\"},
      {"\\", 0, "E:\\"},
      {"C:", 0, "C:\\"},
      {host("e"), 0, "E:\\"},
      {host("c/shop"), 0, "C:\\Shop"},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(fs_->setCurrentDir(s.path).code(), s.code) << s.path;
    EXPECT_EQ(fs_->currentDir(), s.current) << s.path;
  }

  // A new object starts at the process's directory, through the longest
  // mapping that contains it, or as a host path when none does.
  const std::string saved = fsys::current_path().string();
  ASSERT_EQ(::chdir(host("c/Shop/Backup").c_str()), 0);
  auto nested = makeRealFileSystem(drives() + ";S=" + host("c/Shop"));
  auto outside = makeRealFileSystem("E=" + host("e"));
  ASSERT_EQ(::chdir(saved.c_str()), 0);
  EXPECT_EQ(nested->currentDir(), "S:\\Backup");
  EXPECT_EQ(outside->currentDir(), host("c/Shop/Backup"));
  EXPECT_TRUE(outside->exists("..\\file.tps"));
}

TEST_F(RealFileSystemTest, ListsByMask) {
  put("c/a.TPS", "aaaa");
  put("c/b.tps", "bb");
  put("c/.hidden.tps", "h");
  put("c/c.BKP", "c");
  put("c/r.tps", "r");
  ::chmod(host("c/r.tps").c_str(), 0444);
  fsys::create_directory(host("c/OLD"));
  fsys::create_directory(host("c/x.tps"));
  put("c/OLD/1.BKP", "1");
  // A known last-write time: 15 June 2021 13:45:30 local time.
  struct tm tm = {};
  tm.tm_year = 121;
  tm.tm_mon = 5;
  tm.tm_mday = 15;
  tm.tm_hour = 13;
  tm.tm_min = 45;
  tm.tm_sec = 30;
  tm.tm_isdst = -1;
  const time_t when = ::mktime(&tm);
  struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, host("c/a.TPS").c_str(), times, 0), 0);
  // A sparse file over 2 GB reports the largest signed 32-bit size.
  {
    int fd = ::open(host("c/big.tps").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 3LL * 1024 * 1024 * 1024), 0);
    ::close(fd);
  }

  auto sorted = [](std::vector<DirEntry> v) {
    std::sort(v.begin(), v.end(), [](const DirEntry& x, const DirEntry& y) { return x.LNAME < y.LNAME; });
    return v;
  };
  auto tps = fs_->list("*.TPS", ListKind::NormalFiles);
  ASSERT_TRUE(tps.isOk());
  auto files = sorted(*tps);
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0].LNAME, "a.TPS");
  EXPECT_EQ(files[0].LSHORTNAME, "a.TPS");
  EXPECT_EQ(files[0].LSIZE, 4);
  EXPECT_EQ(files[0].LATTRIB, ATTR_ARCHIVE);
  int32_t date = 0, time = 0;
  common::localStamp(when, date, time);
  EXPECT_EQ(files[0].LDATE, date);
  EXPECT_EQ(files[0].LTIME, time);
  EXPECT_EQ(files[1].LNAME, "b.tps");
  EXPECT_EQ(files[2].LNAME, "big.tps");
  EXPECT_EQ(files[2].LSIZE, INT32_MAX);
  EXPECT_EQ(files[3].LNAME, "r.tps");
  EXPECT_EQ(files[3].LATTRIB, ATTR_ARCHIVE | ATTR_READONLY);

  auto all = fs_->list("C:\\*.*", ListKind::FilesAndDirectories);
  ASSERT_TRUE(all.isOk());
  std::vector<std::string> names;
  for (const auto& e : sorted(*all)) {
    names.push_back(e.LNAME);
    if (e.LNAME == "OLD" || e.LNAME == "x.tps") {
      EXPECT_EQ(e.LATTRIB, ATTR_DIRECTORY) << e.LNAME;
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"OLD", "a.TPS", "b.tps", "big.tps", "c.BKP", "r.tps", "x.tps"}));

  auto old = fs_->list("C:\\old\\*.bkp", ListKind::NormalFiles);
  ASSERT_TRUE(old.isOk());
  ASSERT_EQ(old->size(), 1u);
  EXPECT_EQ((*old)[0].LNAME, "1.BKP");
  EXPECT_TRUE(fs_->list("E:\\*.BKP", ListKind::NormalFiles)->empty());
  EXPECT_EQ(fs_->list("C:\\MISSING\\*.*", ListKind::NormalFiles).code(), err::PathNotFound);
}

TEST_F(RealFileSystemTest, ReadAtBoundaries) {
  std::string pattern(200000, '\0');
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>('A' + (i * 7 + i / 251) % 26);
  put("c/vol.bkp", pattern);
  auto f = fs_->open("VOL.BKP", OpenMode::ReadShared);
  ASSERT_TRUE(f.isOk());
  struct Case {
    int64_t pos;
    size_t n;
    size_t expected;  // bytes read; 0 with `code` set for a failure
    int code;
  } cases[] = {
      {1, 1024, 1024, 0},         {65000, 1024, 1024, 0},  // crosses the read-ahead end
      {65537, 1024, 1024, 0},     {1, 10, 10, 0},          // back to the start
      {199500, 1024, 501, 0},     {200000, 1, 1, 0},       // short read, last byte
      {200001, 1, 0, err::HandleEof}, {300000, 1024, 0, err::HandleEof},
      {0, 1, 0, err::InvalidParameter}, {2, 100000, 100000, 0},  // larger than the buffer
  };
  for (const auto& c : cases) {
    std::string buf(c.n, '\0');
    auto got = (*f)->readAt(c.pos, buf.data(), c.n);
    ASSERT_EQ(got.code(), c.code) << c.pos;
    if (c.code != 0) continue;
    ASSERT_EQ(*got, c.expected) << c.pos;
    EXPECT_EQ(buf.substr(0, c.expected), pattern.substr(static_cast<size_t>(c.pos - 1), c.expected)) << c.pos;
  }
  char b;
  EXPECT_EQ((*f)->append("x", 1).code(), err::AccessDenied);
  ASSERT_TRUE((*f)->close().isOk());
  EXPECT_EQ((*f)->readAt(1, &b, 1).code(), err::InvalidHandle);
  EXPECT_EQ((*f)->close().code(), err::InvalidHandle);
}

TEST_F(RealFileSystemTest, AppendsAreBufferedAndVisible) {
  put("c/out.bkp", std::string(5000, 'z'));  // replaced by create
  auto f = fs_->create("OUT.BKP");
  ASSERT_TRUE(f.isOk());
  std::string expected;
  for (char c : {'1', '2', '3'}) {
    std::string rec(1024, c);
    ASSERT_TRUE((*f)->append(rec.data(), rec.size()).isOk());
    expected += rec;
  }
  // Buffered records can be read back before the file is closed.
  char rec[1024];
  auto got = (*f)->readAt(1025, rec, sizeof rec);
  ASSERT_TRUE(got.isOk());
  EXPECT_EQ(std::string(rec, *got), std::string(1024, '2'));
  EXPECT_EQ((*f)->readAt(3073, rec, 1).code(), err::HandleEof);
  std::string big(70000, 'B');
  ASSERT_TRUE((*f)->append(big.data(), big.size()).isOk());
  ASSERT_TRUE((*f)->append("tail", 4).isOk());
  expected += big + "tail";
  EXPECT_EQ(*(*f)->size(), static_cast<int64_t>(expected.size()));
  ASSERT_TRUE((*f)->append("end", 3).isOk());
  expected += "end";
  ASSERT_TRUE((*f)->close().isOk());
  EXPECT_EQ(get("c/out.bkp"), expected);
  EXPECT_EQ((*f)->append("x", 1).code(), err::InvalidHandle);

  // A file dropped without close() still gets what was appended.
  {
    auto g = fs_->create("drop.bkp");
    ASSERT_TRUE(g.isOk());
    ASSERT_TRUE((*g)->append("kept", 4).isOk());
  }
  EXPECT_EQ(get("c/drop.bkp"), "kept");
}

TEST_F(RealFileSystemTest, DenyWriteHoldsConflict) {
  auto first = fs_->create("CFG.TPS");
  ASSERT_TRUE(first.isOk());
  ASSERT_TRUE((*first)->append("row", 3).isOk());
  ASSERT_TRUE((*first)->size().isOk());  // flushed
  put("c/other.tps", "other");

  EXPECT_EQ(fs_->open("cfg.tps", OpenMode::ReadWriteDenyWrite).code(), err::SharingViolation);
  EXPECT_EQ(fs_->hold("cfg.tps").code(), err::SharingViolation);
  EXPECT_EQ(fs_->create("cfg.tps").code(), err::SharingViolation);
  EXPECT_EQ(fs_->copy("other.tps", "cfg.tps").code(), err::SharingViolation);
  EXPECT_EQ(fs_->remove("cfg.tps").code(), err::SharingViolation);
  EXPECT_EQ(fs_->rename("cfg.tps", "moved.tps").code(), err::SharingViolation);
  EXPECT_EQ(get("c/CFG.TPS"), "row");  // a refused create left the file whole
  auto reader = fs_->open("cfg.tps", OpenMode::ReadShared);
  ASSERT_TRUE(reader.isOk());
  EXPECT_EQ(readAll(**reader), "row");

  // Another process is refused too, until the holder lets go.
  auto tryInChild = [this](const char* path) {
    pid_t pid = ::fork();
    if (pid == 0) {
      auto fs = makeRealFileSystem(drives());
      fs->setCurrentDir("C:\\");
      auto f = fs->open(path, OpenMode::ReadWriteDenyWrite);
      ::_exit(f.code());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(tryInChild("CFG.TPS"), err::SharingViolation);
  ASSERT_TRUE((*first)->close().isOk());
  EXPECT_EQ(tryInChild("CFG.TPS"), 0);

  auto second = fs_->open("cfg.tps", OpenMode::ReadWriteDenyWrite);
  ASSERT_TRUE(second.isOk());
  second->reset();  // destroyed: released
  {
    auto h = fs_->hold("cfg.tps");
    ASSERT_TRUE(h.isOk());
    EXPECT_EQ(fs_->open("CFG.TPS", OpenMode::ReadWriteDenyWrite).code(), err::SharingViolation);
    EXPECT_EQ(tryInChild("cfg.tps"), err::SharingViolation);
  }
  EXPECT_TRUE(fs_->open("CFG.TPS", OpenMode::ReadWriteDenyWrite).isOk());
  EXPECT_EQ(fs_->hold("missing.tps").code(), err::FileNotFound);
  EXPECT_EQ(fs_->hold("C:\\NODIR\\missing.tps").code(), err::PathNotFound);
}

TEST_F(RealFileSystemTest, RenameCopyRemoveAndMakeDir) {
  put("c/a.txt", "A");
  put("c/B.TXT", "B");
  put("c/src.tps", "new content");
  put("c/DST.TPS", "old and longer content");
  put("c/ro.tps", "ro");
  ::chmod(host("c/ro.tps").c_str(), 0444);
  struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, host("c/src.tps").c_str(), times, 0), 0);
  fsys::create_directory(host("c/Sub"));

  struct Case {
    const char* what;
    Status status;
    int code;
  } cases[] = {
      {"rename onto existing", fs_->rename("A.TXT", "b.txt"), err::AlreadyExists},
      {"rename missing", fs_->rename("none.txt", "z.txt"), err::FileNotFound},
      {"rename into missing dir", fs_->rename("a.txt", "NODIR\\z.txt"), err::PathNotFound},
      {"copy missing", fs_->copy("none.txt", "z.txt"), err::FileNotFound},
      {"copy into missing dir", fs_->copy("a.txt", "C:\\NODIR\\z.txt"), err::PathNotFound},
      {"copy directory", fs_->copy("SUB", "z.txt"), err::AccessDenied},
      {"remove missing", fs_->remove("none.txt"), err::FileNotFound},
      {"remove directory", fs_->remove("sub"), err::AccessDenied},
      {"remove read-only", fs_->remove("RO.TPS"), err::AccessDenied},
      {"makeDir existing", fs_->makeDir("C:\\SUB"), err::AlreadyExists},
      {"makeDir missing parent", fs_->makeDir("C:\\NODIR\\SUB"), err::PathNotFound},
  };
  for (const auto& c : cases) EXPECT_EQ(c.status.code(), c.code) << c.what;
  EXPECT_EQ(get("c/a.txt"), "A");
  EXPECT_EQ(get("c/B.TXT"), "B");
  EXPECT_EQ(get("c/ro.tps"), "ro");

  // Copy replaces the existing target under its own name, keeps the
  // source's last-write time and leaves no temporary file behind.
  ASSERT_TRUE(fs_->copy("SRC.TPS", "dst.tps").isOk());
  EXPECT_EQ(get("c/DST.TPS"), "new content");
  EXPECT_EQ(fsys::last_write_time(host("c/DST.TPS")), fsys::last_write_time(host("c/src.tps")));
  ASSERT_TRUE(fs_->copy("src.tps", "Sub\\Copy.Tps").isOk());
  EXPECT_EQ(get("c/Sub/Copy.Tps"), "new content");

  ASSERT_TRUE(fs_->rename("a.txt", "sub\\Moved.txt").isOk());
  EXPECT_EQ(get("c/Sub/Moved.txt"), "A");
  ASSERT_TRUE(fs_->rename("B.TXT", "b.txt").isOk());  // a change of case only
  ASSERT_TRUE(fs_->remove("src.tps").isOk());
  ASSERT_TRUE(fs_->makeDir("C:\\Sub\\NewDir").isOk());
  EXPECT_TRUE(fs_->isDirectory("C:\\SUB\\NEWDIR"));
  EXPECT_EQ(namesIn("c"), (std::vector<std::string>{"DST.TPS", "Sub", "b.txt", "ro.tps"}));
  EXPECT_EQ(namesIn("c/Sub"), (std::vector<std::string>{"Copy.Tps", "Moved.txt", "NewDir"}));
}

// The atomic replace: over a file, over a link (the link itself, what it
// names untouched), never over what is not a regular file; syncs and
// directory syncs succeed.
TEST_F(RealFileSystemTest, ReplaceSyncAndRemoveDir) {
  put("c/NEW.TPS", "new");
  put("c/OLD.TPS", "old");
  put("c/target.tps", "linked");
  fsys::create_symlink(host("c/target.tps"), host("c/LINK.TPS"));
  fsys::create_directory(host("c/DIR"));
  ASSERT_EQ(::mkfifo(host("c/FIFO").c_str(), 0600), 0);

  auto f = fs_->create("SYNCED.TPS");
  ASSERT_TRUE(f.isOk());
  ASSERT_TRUE((*f)->append("abc", 3).isOk());
  EXPECT_TRUE((*f)->sync().isOk());
  EXPECT_EQ(get("c/SYNCED.TPS"), "abc");  // written out, not only buffered
  EXPECT_TRUE((*f)->close().isOk());
  EXPECT_EQ((*f)->sync().code(), err::InvalidHandle);
  EXPECT_TRUE(fs_->syncDir("C:\\").isOk());
  EXPECT_EQ(fs_->syncDir("C:\\NODIR").code(), err::PathNotFound);

  ASSERT_TRUE(fs_->replace("new.tps", "old.tps").isOk());
  EXPECT_EQ(get("c/OLD.TPS"), "new");
  EXPECT_FALSE(fsys::exists(host("c/NEW.TPS")));
  put("c/NEW.TPS", "over the link");
  ASSERT_TRUE(fs_->replace("NEW.TPS", "LINK.TPS").isOk());
  EXPECT_FALSE(fsys::is_symlink(host("c/LINK.TPS")));
  EXPECT_EQ(get("c/LINK.TPS"), "over the link");
  EXPECT_EQ(get("c/target.tps"), "linked");
  put("c/NEW.TPS", "fresh");
  ASSERT_TRUE(fs_->replace("NEW.TPS", "FRESH.TPS").isOk());  // a missing target
  EXPECT_EQ(get("c/FRESH.TPS"), "fresh");

  // A directory or FIFO at the target is refused, saying why, and nothing moves.
  put("c/NEW.TPS", "kept");
  for (const char* target : {"DIR", "FIFO"}) {
    SCOPED_TRACE(target);
    const Status st = fs_->replace("NEW.TPS", target);
    EXPECT_EQ(st.code(), err::AccessDenied);
    EXPECT_NE(st.text().find("Not a regular file"), std::string::npos) << st.text();
    EXPECT_EQ(get("c/NEW.TPS"), "kept");
  }
  EXPECT_EQ(fs_->copy("NEW.TPS", "FIFO").code(), err::AccessDenied);
  EXPECT_EQ(fs_->replace("NODIR\\X", "OLD.TPS").code(), err::PathNotFound);

  put("c/DIR/X", "x");
  EXPECT_EQ(fs_->removeDir("DIR").code(), err::DirNotEmpty);
  fsys::remove(host("c/DIR/X"));
  EXPECT_TRUE(fs_->removeDir("dir").isOk());
  EXPECT_FALSE(fsys::exists(host("c/DIR")));
}

// What an entry is, a link never followed: the listing and entryKind say
// Link for links to files and directories (a dangling one too), the full
// size of a file over 2 GB, and create never writes through a link.
TEST_F(RealFileSystemTest, EntriesAreReportedAsWhatTheyAreAndLinksAreNotWrittenThrough) {
  put("c/FILE.BKP", "file");
  put("outside/victim.dat", "victim");
  fsys::create_directory(host("c/DIR"));
  fsys::create_symlink(host("outside/victim.dat"), host("c/FLINK.BKP"));
  fsys::create_directory_symlink(host("outside"), host("c/DLINK"));
  fsys::create_symlink(host("outside/none"), host("c/DANGLING.BKP"));
  ASSERT_EQ(::mkfifo(host("c/FIFO").c_str(), 0600), 0);
  put("c/.hidden", "h");
  {
    std::ofstream(host("c/BIG.TPS"));
  }
  fsys::resize_file(host("c/BIG.TPS"), (uintmax_t{1} << 32) + 1);  // sparse

  auto listed = fs_->list("C:\\*.*", ListKind::FilesAndDirectories);
  ASSERT_TRUE(listed.isOk());
  std::map<std::string, EntryKind> kinds;
  for (const DirEntry& e : *listed) kinds[e.LNAME] = e.kind;
  const std::map<std::string, EntryKind> expected = {{"BIG.TPS", EntryKind::Regular},
                                                     {"DIR", EntryKind::Directory},
                                                     {"DLINK", EntryKind::Link},
                                                     {"FILE.BKP", EntryKind::Regular},
                                                     {"FLINK.BKP", EntryKind::Link}};
  EXPECT_EQ(kinds, expected);
  for (const DirEntry& e : *listed) {
    if (e.LNAME == "BIG.TPS") {
      EXPECT_EQ(e.bytes, (int64_t{1} << 32) + 1);
      EXPECT_EQ(e.LSIZE, INT32_MAX);
    }
  }

  const struct {
    const char* path;
    EntryKind kind;
  } cases[] = {{"file.bkp", EntryKind::Regular}, {"DIR", EntryKind::Directory}, {"dlink", EntryKind::Link},
               {"FLINK.BKP", EntryKind::Link},   {"DANGLING.BKP", EntryKind::Link}, {"FIFO", EntryKind::Other},
               {".HIDDEN", EntryKind::Regular},  {"NONE", EntryKind::Missing},     {"NODIR\\X", EntryKind::Missing}};
  for (const auto& c : cases) EXPECT_EQ(fs_->entryKind(c.path), c.kind) << c.path;

  // create at a link's name is refused, and the file it names is untouched.
  for (const char* link : {"FLINK.BKP", "flink.bkp", "DANGLING.BKP"}) {
    SCOPED_TRACE(link);
    auto f = fs_->create(link);
    ASSERT_FALSE(f.isOk());
    EXPECT_EQ(f.status().code(), err::AccessDenied);
  }
  EXPECT_EQ(get("outside/victim.dat"), "victim");
  EXPECT_FALSE(fsys::exists(host("outside/none")));
  // remove takes the link itself.
  ASSERT_TRUE(fs_->remove("FLINK.BKP").isOk());
  EXPECT_EQ(get("outside/victim.dat"), "victim");
  // removeBelow refuses a link on the way from its base and takes a link at
  // the name as a link; a directory at the name stays.
  put("outside/1.BKP", "someone else's");
  EXPECT_EQ(fs_->removeBelow("C:\\DLINK\\1.BKP", "C:\\").code(), err::AccessDenied);
  EXPECT_EQ(get("outside/1.BKP"), "someone else's");
  EXPECT_TRUE(fs_->removeBelow("C:\\DANGLING.BKP", "C:\\").isOk());
  EXPECT_TRUE(fsys::is_symlink(fsys::symlink_status(host("c/DLINK"))));
  EXPECT_FALSE(fsys::exists(fsys::symlink_status(host("c/DANGLING.BKP"))));
  EXPECT_FALSE(fs_->removeBelow("C:\\DIR", "C:\\").isOk());
  EXPECT_TRUE(fsys::is_directory(host("c/DIR")));
  EXPECT_TRUE(fs_->removeBelow("C:\\file.bkp", "C:\\").isOk());
  EXPECT_FALSE(fsys::exists(host("c/FILE.BKP")));
  // copy replaces a link at its target instead of writing through it, and
  // refuses a FIFO to read from at once.
  put("c/SRC.TPS", "source");
  fsys::create_symlink(host("outside/victim.dat"), host("c/LINKED.TPS"));
  ASSERT_TRUE(fs_->copy("SRC.TPS", "LINKED.TPS").isOk());
  EXPECT_FALSE(fsys::is_symlink(fsys::symlink_status(host("c/LINKED.TPS"))));
  EXPECT_EQ(get("c/LINKED.TPS"), "source");
  EXPECT_EQ(get("outside/victim.dat"), "victim");
  EXPECT_EQ(fs_->copy("FIFO", "FROMFIFO.TPS").code(), err::AccessDenied);
}

// The lock of a directory: one exclusive holder, shared holders together,
// none of them beside an exclusive one; a link at its name is never followed.
TEST_F(RealFileSystemTest, LocksAreExclusiveOrSharedAndNeverFollowALink) {
  auto first = fs_->lock("C:\\.LOCK", LockMode::Exclusive, 0);
  ASSERT_TRUE(first.isOk()) << first.status().text();
  EXPECT_TRUE(fsys::is_regular_file(host("c/.LOCK")));
  EXPECT_EQ(fs_->lock("C:\\.lock", LockMode::Exclusive, 0).status().code(), err::SharingViolation);
  EXPECT_EQ(fs_->lock("C:\\.LOCK", LockMode::Shared, 100).status().code(), err::SharingViolation);
  first->reset();
  auto reader1 = fs_->lock("C:\\.LOCK", LockMode::Shared, 0);
  auto reader2 = fs_->lock("C:\\.LOCK", LockMode::Shared, 0);
  ASSERT_TRUE(reader1.isOk());
  ASSERT_TRUE(reader2.isOk());
  EXPECT_EQ(fs_->lock("C:\\.LOCK", LockMode::Exclusive, 0).status().code(), err::SharingViolation);
  reader1->reset();
  reader2->reset();
  EXPECT_TRUE(fsys::exists(host("c/.LOCK")));  // never deleted

  // In another process the lock holds too, and goes when that process dies.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto fs = makeRealFileSystem(drives());
    auto held = fs->lock("C:\\.LOCK", LockMode::Exclusive, 0);
    ::_exit(held.isOk() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(fs_->lock("C:\\.LOCK", LockMode::Exclusive, 0).isOk());

  // A link at the name: a writer removes the link and makes its own file, a
  // reader is refused; what the link names never changes.
  put("outside/victim.dat", "victim");
  for (const char* link : {"c/.LINKED", "c/.LINKED2"}) fsys::create_symlink(host("outside/victim.dat"), host(link));
  EXPECT_EQ(fs_->lock("C:\\.LINKED2", LockMode::Shared, 0).status().code(), err::AccessDenied);
  auto writer = fs_->lock("C:\\.LINKED", LockMode::Exclusive, 0);
  ASSERT_TRUE(writer.isOk()) << writer.status().text();
  EXPECT_FALSE(fsys::is_symlink(host("c/.LINKED")));
  EXPECT_EQ(get("outside/victim.dat"), "victim");
  fsys::create_directory(host("c/.LOCKDIR"));
  EXPECT_EQ(fs_->lock("C:\\.LOCKDIR", LockMode::Exclusive, 0).status().code(), err::AccessDenied);
}

// A drive marked as a mount point is ready only while something is mounted
// on its directory: a plain directory (same device as its parent) is not,
// and nothing on it is reached.
TEST_F(RealFileSystemTest, AMountPointWithNothingMountedIsNotReady) {
  put("e/1.BKP", "on the disk below the mount point");
  auto fs = makeRealFileSystem("C=" + root_ + "/c;E=mount:" + root_ + "/e");
  const Status st = fs->mounted('e');
  EXPECT_EQ(st.code(), err::NotReady);
  EXPECT_NE(st.text().find("mount point"), std::string::npos) << st.text();
  EXPECT_EQ(fs->freeBytes('E'), 0);
  EXPECT_FALSE(fs->exists("E:\\1.BKP"));
  EXPECT_EQ(fs->makeDir("E:\\NEW").code(), err::NotReady);
  EXPECT_EQ(fs->create("E:\\2.BKP").status().code(), err::NotReady);
  EXPECT_FALSE(fsys::exists(host("e/NEW")));
  EXPECT_FALSE(fsys::exists(host("e/2.BKP")));
  // The unmarked mapping of the same directory, and the root, are there.
  EXPECT_TRUE(fs_->mounted('E').isOk());
  EXPECT_TRUE(makeRealFileSystem("C=mount:/")->mounted('C').isOk());
  // A directory that is another file system's root is mounted.
  struct stat proc, top;
  if (::stat("/proc", &proc) == 0 && ::stat("/", &top) == 0 && proc.st_dev != top.st_dev)
    EXPECT_TRUE(makeRealFileSystem("P=MOUNT:/proc")->mounted('P').isOk());
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// The restore's own temporary is moved only while its name still stands for
// the file it wrote: a link or another file swapped in at the name is never
// moved over the target, which keeps its bytes. A FIFO at a name opens at
// once with an error instead of waiting for a writer.
TEST_F(RealFileSystemTest, OnlyTheCallersOwnFileIsMovedAndAFifoNeverBlocksAnOpen) {
  put("c/T.TPS", "old");
  put("outside", "not ours");
  const std::vector<std::pair<const char*, std::function<void()>>> swaps = {
      {"nothing swapped", [] {}},
      {"a link swapped in", [&] {
         fsys::remove(host("c/T.TPS.BKR"));
         fsys::create_symlink(host("outside"), host("c/T.TPS.BKR"));
       }},
      {"another file swapped in", [&] {
         fsys::remove(host("c/T.TPS.BKR"));
         put("c/T.TPS.BKR", "someone else's");
       }},
  };
  for (const auto& [what, swap] : swaps) {
    SCOPED_TRACE(what);
    put("c/T.TPS", "old");
    auto made = fs_->createNew("C:\\T.TPS.BKR", "C:\\");
    ASSERT_TRUE(made.isOk());
    ASSERT_TRUE((*made)->append("new", 3).isOk());
    auto id = (*made)->identity();
    ASSERT_TRUE(id.isOk());
    ASSERT_TRUE((*made)->sync().isOk());
    swap();  // while the file is still open: its inode number cannot be taken by another
    const Status moved = fs_->moveOwnOver("C:\\T.TPS.BKR", "C:\\T.TPS", "C:\\", *id);
    ASSERT_TRUE((*made)->close().isOk());
    const bool ours = std::string(what) == "nothing swapped";
    EXPECT_EQ(moved.isOk(), ours) << moved.text();
    EXPECT_EQ(get("c/T.TPS"), ours ? "new" : "old");
    EXPECT_FALSE(fsys::is_symlink(host("c/T.TPS")));
    EXPECT_EQ(get("outside"), "not ours");
    std::error_code ec;
    fsys::remove(host("c/T.TPS.BKR"), ec);
  }

  ASSERT_EQ(::mkfifo(host("c/PIPE.TPS").c_str(), 0600), 0);
  for (OpenMode mode : {OpenMode::ReadShared, OpenMode::ReadDenyWrite, OpenMode::ReadWriteDenyWrite}) {
    auto opened = fs_->open("C:\\PIPE.TPS", mode);
    ASSERT_FALSE(opened.isOk());
    EXPECT_EQ(opened.code(), err::AccessDenied);
  }
  EXPECT_FALSE(fs_->create("C:\\PIPE.TPS").isOk());
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// A file made without a name shows under no name until it is given its own,
// and closed before then it leaves nothing. Whatever stands at the name (a
// leftover when it is made, a file or a link put there while it is written)
// is removed, never followed; a directory put there is refused and the file
// stays without a name; a link on the way is refused as createNew refuses it.
TEST_F(RealFileSystemTest, AFileMadeWithoutANameTakesItOnlyWhenGivenIt) {
  {
    auto probe = fs_->createUnnamed("C:\\PROBE.BKR", "C:\\");
    if (!probe && probe.code() == err::NotSupported) GTEST_SKIP() << probe.status().text();
    ASSERT_TRUE(probe.isOk()) << probe.status().text();
  }
  put("outside/file", "not ours");
  struct Case {
    const char* what;
    bool whileWritten;  // put at the name after the file was made
    std::function<void()> plant;
  };
  const std::vector<Case> cases = {
      {"nothing at the name", false, [] {}},
      {"a leftover", false, [&] { put("c/T.TPS.BKR", "leftover"); }},
      {"a link while written", true, [&] { fsys::create_symlink(host("outside/file"), host("c/T.TPS.BKR")); }},
      {"a file while written", true, [&] { put("c/T.TPS.BKR", "someone else's"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.whileWritten) c.plant();
    auto made = fs_->createUnnamed("C:\\T.TPS.BKR", "C:\\");
    ASSERT_TRUE(made.isOk()) << made.status().text();
    File& f = **made;
    ASSERT_TRUE(f.append("new", 3).isOk());
    ASSERT_TRUE(f.sync().isOk());
    if (c.whileWritten) c.plant();
    EXPECT_EQ(namesIn("c"), c.whileWritten ? std::vector<std::string>{"T.TPS.BKR"} : std::vector<std::string>{});
    EXPECT_EQ(fs_->list("C:\\*.*", ListKind::NormalFiles)->size(), c.whileWritten ? 1u : 0u);
    ASSERT_TRUE(f.giveName().isOk());
    EXPECT_FALSE(fsys::is_symlink(host("c/T.TPS.BKR")));
    EXPECT_EQ(get("c/T.TPS.BKR"), "new");
    EXPECT_EQ(get("outside/file"), "not ours");
    struct stat sb;
    ASSERT_EQ(::stat(host("c/T.TPS.BKR").c_str(), &sb), 0);
    EXPECT_EQ(f.identity()->node, static_cast<uint64_t>(sb.st_ino));
    // Others are denied write access while it is open, as with createNew.
    EXPECT_EQ(fs_->open("C:\\T.TPS.BKR", OpenMode::ReadWriteDenyWrite).code(), err::SharingViolation);
    EXPECT_EQ(f.giveName().code(), err::AlreadyExists);
    ASSERT_TRUE(f.close().isOk());
    fsys::remove(host("c/T.TPS.BKR"));
  }

  // Closed without its name: nothing left.
  {
    auto gone = fs_->createUnnamed("C:\\GONE.BKR", "C:\\");
    ASSERT_TRUE(gone.isOk());
    ASSERT_TRUE((*gone)->append("lost", 4).isOk());
    ASSERT_TRUE((*gone)->close().isOk());
    EXPECT_EQ(namesIn("c"), std::vector<std::string>{});
  }
  // A directory put at the name is refused; the file keeps no name.
  {
    auto made = fs_->createUnnamed("C:\\D.BKR", "C:\\");
    ASSERT_TRUE(made.isOk());
    fsys::create_directory(host("c/D.BKR"));
    EXPECT_EQ((*made)->giveName().code(), err::AccessDenied);
    EXPECT_TRUE(fsys::is_directory(host("c/D.BKR")));
    fsys::remove(host("c/D.BKR"));
    ASSERT_TRUE((*made)->close().isOk());
    EXPECT_EQ(namesIn("c"), std::vector<std::string>{});
  }
  // Never made through a link on the way, nor outside the place chosen.
  fsys::create_directory_symlink(host("outside"), host("c/SUB"));
  EXPECT_EQ(fs_->createUnnamed("C:\\SUB\\X.BKR", "C:\\").code(), err::AccessDenied);
  EXPECT_EQ(fs_->createUnnamed("E:\\X.BKR", "C:\\").code(), err::AccessDenied);
  // A file made with a name has no other to be given.
  auto named = fs_->createNew("C:\\N.BKR", "C:\\");
  ASSERT_TRUE(named.isOk());
  EXPECT_EQ((*named)->giveName().code(), err::NotSupported);
}

// A file system without files that have no name says so (the caller then
// makes a named file), and nothing is made. /proc has none.
TEST_F(RealFileSystemTest, AFileSystemWithoutUnnamedFilesSaysSo) {
  auto fs = makeRealFileSystem("P=/proc");
  auto made = fs->createUnnamed("P:\\KESTOR.BKR", "P:\\");
  ASSERT_FALSE(made.isOk());
  // Without the right to write there, the permission check comes first.
  if (made.code() == err::AccessDenied) GTEST_SKIP() << "no write access to /proc: " << made.status().text();
  EXPECT_EQ(made.code(), err::NotSupported) << made.status().text();
  EXPECT_FALSE(fsys::exists("/proc/KESTOR.BKR"));
}

}  // namespace
}  // namespace platform
