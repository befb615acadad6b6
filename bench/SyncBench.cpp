// The cost of syncing a backup: the same backup of a shop-like data
// directory to a directory target, in turns, once as the program runs it
// (every volume and its directory synced before the set is logged) and once
// through a file system whose syncs do nothing. Prints both times and their
// ratio; the runs take turns so that a change in the machine's load falls on
// both alike.
//
//   sync_bench [megabytes=64] [rounds=3] [target-directory=./sync-bench-target]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/BenchBackup.h"
#include "bench/ShopData.h"
#include "kestor/backup/ReadFileInfo.h"
#include "kestor/data/Context.h"
#include "platform/FileSystem.h"

namespace {

namespace stdfs = std::filesystem;

using bench::backupOnce;

// Forwards everything, but File::sync and syncDir do nothing: what the
// program cost before volumes were synced.
class NoSyncFile : public platform::File {
 public:
  // Takes ownership of `f`, which must not be null: the calls below use it unchecked.
  explicit NoSyncFile(std::unique_ptr<platform::File> f) : f_(std::move(f)) {}
  platform::Result<std::size_t> readAt(int64_t p, char* b, std::size_t n) override { return f_->readAt(p, b, n); }
  platform::Status append(const char* d, std::size_t n) override { return f_->append(d, n); }
  platform::Result<int64_t> size() override { return f_->size(); }
  // Reports success without reaching the wrapped file, so the backup carries on just as after a
  // real sync and only the waiting is left out.
  platform::Status sync() override { return platform::Status::ok(); }
  platform::Status close() override { return f_->close(); }

 private:
  std::unique_ptr<platform::File> f_;
};

// Calls that hand out a File go through wrap, or the syncs of that file would be real again; the
// others are passed on as they are. A new method of FileSystem that returns a File needs the same
// treatment.
class NoSyncFileSystem : public platform::FileSystem {
 public:
  explicit NoSyncFileSystem(platform::FileSystem& in) : in_(in) {}
  platform::Result<std::unique_ptr<platform::File>> create(std::string_view p) override { return wrap(in_.create(p)); }
  platform::Result<std::unique_ptr<platform::File>> open(std::string_view p, platform::OpenMode m) override {
    return wrap(in_.open(p, m));
  }
  // A forwarded call runs entirely inside `in_`, so a sync it might do there is not suppressed;
  // only those requested through this class and its files are.
  platform::Status copy(std::string_view f, std::string_view t) override { return in_.copy(f, t); }
  platform::Status rename(std::string_view f, std::string_view t) override { return in_.rename(f, t); }
  platform::Status replace(std::string_view f, std::string_view t) override { return in_.replace(f, t); }
  platform::Status remove(std::string_view p) override { return in_.remove(p); }
  platform::Status removeBelow(std::string_view p, std::string_view base) override { return in_.removeBelow(p, base); }
  platform::Result<std::unique_ptr<platform::File>> createNew(std::string_view p, std::string_view base) override {
    return wrap(in_.createNew(p, base));
  }
  platform::Status moveOver(std::string_view f, std::string_view t, std::string_view base) override {
    return in_.moveOver(f, t, base);
  }
  platform::Status setModified(std::string_view p, int32_t date, int32_t time) override {
    return in_.setModified(p, date, time);
  }
  platform::Status makeDir(std::string_view p) override { return in_.makeDir(p); }
  platform::Status removeDir(std::string_view p) override { return in_.removeDir(p); }
  // The directory's counterpart to NoSyncFile::sync; both have to be empty for the unsynced time
  // to be free of syncs.
  platform::Status syncDir(std::string_view) override { return platform::Status::ok(); }
  platform::Result<std::vector<platform::DirEntry>> list(std::string_view m, platform::ListKind k) override {
    return in_.list(m, k);
  }
  bool exists(std::string_view p) override { return in_.exists(p); }
  bool isDirectory(std::string_view p) override { return in_.isDirectory(p); }
  platform::EntryKind entryKind(std::string_view p) override { return in_.entryKind(p); }
  std::string currentDir() override { return in_.currentDir(); }
  platform::Status setCurrentDir(std::string_view p) override { return in_.setCurrentDir(p); }
  std::string shortPath(std::string_view p) override { return in_.shortPath(p); }
  int64_t freeBytes(char l) override { return in_.freeBytes(l); }
  platform::Status mounted(char l) override { return in_.mounted(l); }
  platform::DriveType driveType(char l) override { return in_.driveType(l); }
  platform::Result<std::string> hostPath(std::string_view p) override { return in_.hostPath(p); }
  // hold and lock return a FileHold, not a File, so there is nothing to wrap.
  platform::Result<std::unique_ptr<platform::FileHold>> hold(std::string_view p) override { return in_.hold(p); }
  platform::Result<std::unique_ptr<platform::FileHold>> lock(std::string_view p, platform::LockMode m,
                                                             int waitMs) override {
    return in_.lock(p, m, waitMs);
  }

 private:
  // An error passes through with its status unchanged, so a NoSyncFile is never built around a
  // missing file.
  static platform::Result<std::unique_ptr<platform::File>> wrap(platform::Result<std::unique_ptr<platform::File>> f) {
    if (!f) return f.status();
    return std::unique_ptr<platform::File>(new NoSyncFile(std::move(*f)));
  }
  // Not owned: the wrapped file system has to outlive this object.
  platform::FileSystem& in_;
};

}  // namespace

int main(int argc, char** argv) {
  const int mb = argc > 1 ? std::atoi(argv[1]) : 64;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  // Made absolute so that the path does not depend on the current directory, which is changed to
  // the data directory below.
  const std::string target = stdfs::absolute(argc > 3 ? argv[3] : "sync-bench-target").string();
  const std::string data = target + "-data";
  // Whatever is in these two directories is deleted here and again at the end, so the target
  // argument must name one whose contents may go. backupOnce exits the process on failure and
  // leaves both behind; the next run with the same target clears them here.
  stdfs::remove_all(data);
  stdfs::remove_all(target);
  stdfs::create_directories(data);
  stdfs::create_directories(target);
  const int files = 40;
  // Widened before multiplying, since 2048 MB in bytes would already overflow an int. The division
  // drops the remainder: 64 MB over 40 files gives 1677721 bytes each.
  const std::size_t each = static_cast<std::size_t>(mb) * 1024 * 1024 / files;
  for (int i = 0; i < files; ++i) {
    // A different seed per table keeps the 40 files from being copies of one another.
    std::ofstream(data + "/T" + std::to_string(i) + ".TPS", std::ios::binary) << bench::shopTable(each, i + 1);
  }
  // Drive E: is mapped to the target directory, and backupOnce always sets E as its drive.
  auto real = platform::makeRealFileSystem("C=/;E=" + target);
  {
    // These tables live only in this block, so they are gone before backupOnce opens its own in
    // the same directory.
    kestor::data::CfgTable cfg(*real);
    kestor::data::LogTables log(*real);
    // Has to come before the tables are created, as backupOnce makes the same directory current
    // before it opens them.
    real->setCurrentDir(data);
    if (!cfg.create().isOk() || !cfg.open().isOk() || !log.create().isOk()) {
      std::fprintf(stderr, "tables cannot be made\n");
      return 1;
    }
    // backupOnce takes the first configuration row without checking that there is one, so the
    // table needs this row.
    kestor::data::CFGRecord row;
    row.SYSID = 1;
    row.SPARE11 = 1;
    row.DRIVE = "E";
    cfg.add(row);
  }
  // Wraps the same `real`, so both kinds of run share the drive mapping, the data and the target,
  // and differ only in the syncs.
  NoSyncFileSystem nosync(*real);
  std::printf("sync_bench: %d MB in %d tables to %s, %d rounds\n", mb, files, target.c_str(), rounds);
  for (bool compress : {false, true}) {
    double synced = 0, unsynced = 0;
    for (int r = 0; r < rounds; ++r) {
      // A backup that does not complete ends the process inside backupOnce, so the sums hold
      // completed runs only.
      synced += backupOnce(*real, data, compress);
      unsynced += backupOnce(nosync, data, compress);
    }
    // The times are averages per round, while the ratio divides the sums, where the rounds cancel
    // out: 12 s and 8 s over 3 rounds print 4.000, 2.667 and 1.50.
    std::printf("%-14s synced %.3f s   not synced %.3f s   synced / not synced %.2f\n",
                compress ? "compressed" : "not compressed", synced / rounds, unsynced / rounds, synced / unsynced);
  }
  stdfs::remove_all(data);
  stdfs::remove_all(target);
  return 0;
}
