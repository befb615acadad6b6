#pragma once
// A scratch machine for the reliability suites: a data directory with a small
// shop data set (one file kept as it is, one of exactly one record, one just
// over the compression threshold and one over a compressed chunk), drive A: a
// floppy whose disks are swapped by moving its content aside, drive E: a
// fixed disk; a Context on a FaultyFileSystem over the real one, with CFG and
// the backup log made and opened as the frame leaves them; and a person at
// the screen who takes each box's default and gives up when the same box
// keeps coming back.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/FixedText.h"
#include "kestor/backup/BackupProcess.h"
#include "kestor/backup/GetNext.h"
#include "kestor/backup/ReadFileInfo.h"
#include "kestor/data/Context.h"
#include "kestor/shell/Program.h"
#include "platform/FileSystem.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/ScriptedDesktop.h"
#include "tests/support/TempDir.h"

namespace reliability {

namespace stdfs = std::filesystem;

// Repeatable bytes that look like table rows: they compress, but not to nothing.
inline std::string shopBytes(std::size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out;
  out.reserve(n + 96);
  while (out.size() < n) {
    std::string row = "ITEM " + std::to_string(rng() % 100000) + "  DRESS SILK  PRICE " +
                      std::to_string(rng() % 1000) + "            ";
    row += static_cast<char>(rng() & 0xFF);
    row += static_cast<char>(rng() & 0xFF);
    out += row;
  }
  out.resize(n);
  return out;
}

struct DataFile {
  std::string name;
  std::string bytes;
};

// The data set every run backs up or restores.
inline const std::vector<DataFile>& dataSet() {
  static const std::vector<DataFile> files = {
      {"SMALL.TPS", shopBytes(3000, 1)},   // stored as it is
      {"ONE.TPS", shopBytes(1024, 2)},     // exactly one record
      {"STOCK.TPS", shopBytes(8000, 3)},   // compressed, one chunk
      {"SALES.TPS", shopBytes(60000, 4)},  // compressed, two chunks
  };
  return files;
}

// The content a data file has before a restore replaces it.
inline std::string oldContent(const std::string& name) { return "old content of " + name; }

// Takes each box's default, like a person pressing Enter, but gives up on a
// box that comes back again and again (Cancel, else Abort, else No): a person
// does not press Retry for ever. In strict mode a box with no queued answer
// fails the test.
class Person : public testsupport::ScriptedDesktop {
 public:
  static constexpr int kPatience = 6;

  Person() { setAnswerDefaults(true); }

  bool strict = false;
  int gaveUp = 0;

  int message(const common::MessageBox& box) override {
    if (strict && pendingAnswers() == 0) ADD_FAILURE() << "Box \"" << box.caption << "\": " << box.text;
    if (++seen_[box.caption + "\n" + box.text] <= kPatience) return ScriptedDesktop::message(box);
    boxes.push_back(box);
    ++gaveUp;
    for (unsigned b : {common::Cancel, common::Abort, common::No}) {
      if (box.buttons & b) return static_cast<int>(b);
    }
    return common::defaultAnswer(box);
  }

  // Forgets what was shown (a new run).
  void reset() {
    boxes.clear();
    seen_.clear();
    gaveUp = 0;
  }

 private:
  std::map<std::string, int> seen_;
};

// Result of PRAGMA integrity_check on a table file ("ok" when whole).
inline std::string integrityOf(const std::string& hostFile) {
  sqlite3* db = nullptr;
  std::string out;
  // Read-write, as the program opens them: a journal left by a process that
  // died is rolled back first, as SQLite does at the next open.
  if (sqlite3_open_v2(hostFile.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    out = std::string("cannot open: ") + sqlite3_errmsg(db);
    sqlite3_close(db);
    return out;
  }
  sqlite3_busy_timeout(db, 10000);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) != SQLITE_OK) {
    out = std::string("cannot check: ") + sqlite3_errmsg(db);
  } else {
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      if (!out.empty()) out += "; ";
      out += reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    if (rc != SQLITE_DONE) out += std::string(" (step: ") + sqlite3_errmsg(db) + ")";
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::string& path, const std::string& bytes) {
  stdfs::create_directories(stdfs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Every file below `dir` with its content, by path relative to `dir`; the
// lock file a run leaves in a directory of sets (empty, kept for good) is no
// content.
inline std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  if (!stdfs::exists(dir)) return out;
  for (const auto& e : stdfs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file() && e.path().filename() != ".kestor-lock") out[stdfs::relative(e.path(), dir).string()] = readFile(e.path().string());
  }
  return out;
}

// Where scratch machines go: memory when the host offers it (the tables sync
// every transaction, which on a disk makes the loops slow for no gain: the
// faults are injected above the file system), else the temporary directory.
inline stdfs::path scratchBase() {
  std::error_code ec;
  if (const char* t = std::getenv("KESTOR_SCRATCH")) return t;
  if (stdfs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0) return "/dev/shm";
  return stdfs::temp_directory_path();
}

// Temporary directories (removed with the object) below the scratch base:
// TempDir(scratch("kestor-faults")), or below another one by its full path.
using TempDir = testsupport::TempDir;
inline std::string scratch(const std::string& name) { return (scratchBase() / name).string(); }

class Machine {
 public:
  static constexpr const char* kIdentity = "KESTOR-RELIABILITY";

  // A machine below the host directory `root` (made here), its system set
  // number `spare11`, the data set in its data directory.
  Machine(std::string root, int32_t spare11) : root_(std::move(root)) {
    for (const char* d : {"data", "a", "e"}) stdfs::create_directories(root_ + "/" + d);
    real_ = platform::makeRealFileSystem("A=" + root_ + "/a;C=/;E=" + root_ + "/e");
    faulty_ = std::make_unique<testsupport::FaultyFileSystem>(*real_);
    ctx_ = std::make_unique<kestor::data::Context>(person_, *faulty_, root_ + "/KESTOR.INI", kIdentity);
    EXPECT_TRUE(faulty_->setCurrentDir(root_ + "/data").isOk());
    dataDir_ = faulty_->currentDir();
    for (const DataFile& f : dataSet()) writeFile(host("data/" + f.name), f.bytes);
    for (const char* table : {"cfg.tps", "DMROG.TPS"})
      stdfs::copy_file(templateTables(spare11) + "/" + table, host(std::string("data/") + table));
    EXPECT_TRUE(ctx_->log.open().isOk());
    EXPECT_TRUE(ctx_->cfg.open().isOk());
    ctx_->CFG = ctx_->cfg.first().value();
    auto& glo = ctx_->glo;
    kestor::shell::programDefaults(glo);
    glo.COMPRESSMETHOD = 1;
    glo.DMRFLOPPYSIZE = 1;
    glo.USECOMPRESS = 1;
    glo.STAMPID = 1;
    glo.BACKUPID = kIdentity;
    glo.OVERRIDEOPTION = 1;
  }

  // Table files as a new data directory has them, made once per set number
  // (SQLite syncs every table it creates; copies are cheap).
  static std::string templateTables(int32_t spare11) {
    static std::map<int32_t, std::unique_ptr<TempDir>> made;
    auto& dir = made[spare11];
    if (!dir) {
      dir = std::make_unique<TempDir>(scratch("kestor-tables"));
      auto fs = platform::makeRealFileSystem("C=/");
      EXPECT_TRUE(fs->setCurrentDir(dir->path()).isOk());
      kestor::data::CfgTable cfg(*fs);
      EXPECT_TRUE(cfg.create().isOk());
      EXPECT_TRUE(cfg.open().isOk());
      kestor::data::CFGRecord row;
      row.SYSID = 1;
      row.SPARE11 = spare11;
      row.DRIVE = "E";
      EXPECT_TRUE(cfg.add(row).isOk());
      cfg.close();
      kestor::data::LogTables log(*fs);
      EXPECT_TRUE(log.create().isOk());
    }
    return dir->path();
  }

  ~Machine() {
    ctx_.reset();
    faulty_.reset();
    real_.reset();
  }

  kestor::data::Context& ctx() { return *ctx_; }
  testsupport::FaultyFileSystem& faulty() { return *faulty_; }
  platform::FileSystem& real() { return *real_; }
  Person& person() { return person_; }
  const std::string& dataDir() const { return dataDir_; }
  std::string host(const std::string& rel) const { return root_ + "/" + rel; }

  // The drive choice as the options window stores it ("1" A:, a letter).
  void useDrive(const std::string& drive, const std::string& path) {
    ctx_->CFG.DRIVE = drive;
    EXPECT_TRUE(ctx_->cfg.update(ctx_->CFG).isOk());
    ctx_->glo.PATH = path;
  }

  // Takes the disk out of drive A: its content moves to disks/<n>/, n
  // counting the disks taken out.
  void ejectNext() { ejectAs(ejected_++ + 1); }
  void ejectAs(int n) {
    const std::string to = host("disks/" + std::to_string(n));
    stdfs::create_directories(to);
    for (const auto& e : stdfs::directory_iterator(host("a")))
      stdfs::rename(e.path(), to + "/" + e.path().filename().string());
  }

  // The system set number as stored now.
  int32_t storedSetNumber() {
    if (ctx_->cfg.isOpen()) return ctx_->cfg.first().value().SPARE11;
    kestor::data::CfgTable cfg(*real_);
    EXPECT_TRUE(cfg.open().isOk());
    return cfg.first().value().SPARE11;
  }

  // "ok" for every table file of the data directory, or what is wrong.
  std::string tablesIntegrity() {
    std::string out;
    for (const char* name : {"cfg.tps", "DMROG.TPS", "DMRSels.tps"}) {
      const std::string file = host(std::string("data/") + name);
      if (!stdfs::exists(file)) continue;
      const std::string r = integrityOf(file);
      if (r != "ok") out += std::string(name) + ": " + r + "; ";
    }
    return out.empty() ? "ok" : out;
  }

 private:
  std::string root_;
  std::string dataDir_;
  int ejected_ = 0;
  Person person_;
  std::unique_ptr<platform::FileSystem> real_;
  std::unique_ptr<testsupport::FaultyFileSystem> faulty_;
  std::unique_ptr<kestor::data::Context> ctx_;
};

enum class Target { Directory, Floppies };

// Sets the machine up for a backup to `target` and installs the person's
// handling of the engine's windows.
inline void arrangeBackup(Machine& m, Target target) {
  Machine* mp = &m;
  if (target == Target::Directory) {
    m.useDrive("E", "\\BACKUP\\");
    reliability::writeFile(m.host("e/BACKUP/1.BKP"), "an old volume");
    reliability::writeFile(m.host("e/BACKUP/3.BKP"), "an old volume");
  } else {
    // The directory is missing on every disk: made after the question on
    // the first, without one on the others. Three disks.
    m.useDrive("1", "\\BKUP\\");
    reliability::writeFile(m.host("a/OLD/9.BKP"), "an old volume");
    m.faulty().setFreeBytes('A', {3000 + 5 * 1024, 5000 + 6 * 1024, 1000000});
  }
  m.person().onWindow("BackupProcess", [](common::Window& w) { w.accepted(kestor::backup::BackupProcess::kOk); });
  m.person().onWindow("GetNext", [mp](common::Window& w) {
    mp->ejectNext();
    for (int i = 0; i < 4 && !w.isClosed(); ++i) w.accepted(kestor::backup::GetNext::kOk);
    if (!w.isClosed()) w.accepted(kestor::backup::GetNext::kCancel);
  });
}

// The host files of volume n of the set just written, or "" when missing.
inline std::string volumeHost(Machine& m, Target target, int n) {
  const std::string v = std::to_string(n) + ".BKP";
  std::vector<std::string> places;
  if (target == Target::Directory) {
    places = {m.host("e/BACKUP/" + v)};
  } else {
    places = {m.host("disks/" + std::to_string(n) + "/BKUP/" + v), m.host("a/BKUP/" + v)};
  }
  for (const auto& p : places) {
    if (stdfs::exists(p)) return p;
  }
  return "";
}

// A set of three volumes of the data set, written by a clean backup over
// floppies; the volumes are copied to `into`.
inline void makeSet(const std::string& root, const std::string& into) {
  TempDir dir(root + "/set");
  Machine m(dir.path(), 5);
  arrangeBackup(m, Target::Floppies);
  m.person().strict = true;
  m.person().answer(common::Yes, "Directory Not Found!");
  m.person().answer(common::OK, "Backup Completed");
  kestor::backup::ReadFileInfo::run(m.ctx());
  ASSERT_TRUE(m.ctx().lastBackupCompleted);
  stdfs::create_directories(into);
  int n = 1;
  for (;; ++n) {
    const std::string v = volumeHost(m, Target::Floppies, n);
    if (v.empty()) break;
    stdfs::copy_file(v, into + "/" + std::to_string(n) + ".BKP");
  }
  ASSERT_EQ(n - 1, 3) << "the set should take three volumes";
}

}  // namespace reliability
