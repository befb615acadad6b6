// Crash safety with real processes: `kestor-cli backup` and `kestor-cli
// restore` are killed with SIGKILL at 20 points spread over a run. A point is
// a call that changes a file (write, sync, truncate, rename, delete, create):
// a clean run counts them, the points are picked from that count with fixed
// seeds, and the process is stopped just before the chosen call (by a small
// preloaded library) and killed there. After every kill:
//  * every table passes PRAGMA integrity_check;
//  * "kestor.ini" is whole: as it was, or with the new last-backup date and
//    time and everything else kept;
//  * the data directory's files are as a backup left them, or, for a
//    restore, every file the restore had not reached is untouched, and every
//    file is either as it was or restored byte for byte, in the set's order;
//    where the file system makes files without a name, no temporary
//    ("NAME.BKR") holds anything but a whole file;
//  * the next backup works, its set verifies against the data directory, and
//    the set number moved on by one from where the killed run left it.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <cstdio>
#include <thread>
#include <sstream>
#include <optional>
#include <set>
#include <map>

#include "common/IniFile.h"
#include "tests/reliability/Machine.h"
#include "tests/reliability/PointRun.h"

namespace {

using reliability::readFile;
using reliability::writeFile;
namespace stdfs = std::filesystem;

// Kills per run: 20, or KESTOR_KILL_POINTS (a number, or "all" for every
// point the run offers: a deeper sweep than CI needs).
long pointsWanted(long total) {
  const char* v = std::getenv("KESTOR_KILL_POINTS");
  if (v && std::string(v) == "all") return total;
  if (v && std::atol(v) > 0) return std::min(total, std::atol(v));
  return std::min(total, 20L);
}

// Whether `dir`'s file system makes files without a name (the restore's
// temporaries are then named only once whole).
bool unnamedFilesIn(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// The data set of the kill runs: big enough for the points to fall inside
// the copying as well as the log and settings writes.
const std::vector<reliability::DataFile>& killData() {
  static const std::vector<reliability::DataFile> files = [] {
    std::vector<reliability::DataFile> f = reliability::dataSet();
    f.push_back({"CONSIGN.TPS", reliability::shopBytes(200000, 5)});  // four chunks
    std::string noise(40000, '\0');
    uint32_t x = 12345;
    for (char& c : noise) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    f.push_back({"VENDORS.TPS", noise});  // does not compress
    std::sort(f.begin(), f.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return f;
  }();
  return files;
}

struct Outcome {
  bool killed = false;
  int code = -1;  // exit code when not killed
};

// Runs kestor-cli with `args` in `dir`, `input` on its standard input; with
// `stopAt` > 0 it is killed at that point; with `countFile` the points of the
// run are counted into it.
Outcome runCli(const std::string& dir, const std::vector<std::string>& args, long stopAt,
               const std::string& countFile = "", const std::string& input = "",
               const std::vector<std::string>& moreEnv = {}) {
  reliability::PointRun run;
  run.program = KESTOR_CLI;
  run.args = args;
  run.stopAt = stopAt;
  run.countFile = countFile;
  run.input = dir + "/cli.in";
  writeFile(run.input, input);
  run.log = dir + "/cli.log";
  run.env = {"KESTOR_DRIVES=C=/"};
  run.env.insert(run.env.end(), moreEnv.begin(), moreEnv.end());
  const reliability::PointEnd end = reliability::runToEnd(run, [](pid_t pid) {
    kill(pid, SIGKILL);
    return true;
  });
  Outcome out;
  out.killed = end.atPoint;
  if (end.exited) out.code = end.code;
  else if (!end.atPoint && end.signal != 0)
    ADD_FAILURE() << "kestor-cli died of signal " << end.signal << "\n" << readFile(run.log);
  return out;
}

// `count` points spread over 1..total: one in each of `count` equal parts,
// where in it chosen by a fixed seed.
std::vector<long> killPoints(long total, long count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<long> out;
  for (long i = 0; i < count; ++i) {
    const long lo = 1 + total * i / count;
    const long hi = std::max(lo, total * (i + 1) / count);
    out.push_back(lo + static_cast<long>(rng() % static_cast<uint32_t>(hi - lo + 1)));
  }
  return out;
}

int32_t setNumber(const std::string& dataDir) {
  sqlite3* db = nullptr;
  int32_t n = -1;
  if (sqlite3_open_v2((dataDir + "/cfg.tps").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT SPARE11 FROM CFG ORDER BY SYSID LIMIT 1", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return n;
}

// The highest set number in the backup log; -1 when it cannot be read.
long newestLoggedSet(const std::string& dataDir) {
  sqlite3* db = nullptr;
  long n = -1;
  if (sqlite3_open_v2((dataDir + "/DMROG.TPS").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT MAX(SETID) FROM DMROGM", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      n = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return n;
}

std::string tablesIntegrity(const std::string& dataDir) {
  std::string out;
  for (const char* t : {"cfg.tps", "DMROG.TPS", "DMRSels.tps"}) {
    const std::string f = dataDir + "/" + t;
    if (!stdfs::exists(f)) continue;
    const std::string r = reliability::integrityOf(f);
    if (r != "ok") out += std::string(t) + ": " + r + "; ";
  }
  return out.empty() ? "ok" : out;
}

const char* const kSettings =
    "; settings of this shop\n[setup]\nvalid=valid\npath=\\BACKUP\\\nfloppy=1\n[other]\nkeep=this line\n";

// "kestor.ini" is as it was, or the same with the last backup's date and time.
void settingsWhole(const std::string& dataDir) {
  const std::string now = readFile(dataDir + "/kestor.ini");
  if (now == kSettings) return;
  common::IniFile ini(dataDir + "/kestor.ini");
  EXPECT_EQ(ini.get("setup", "valid"), "valid") << now;
  EXPECT_EQ(ini.get("setup", "path"), "\\BACKUP\\") << now;
  EXPECT_EQ(ini.get("setup", "floppy"), "1") << now;
  EXPECT_EQ(ini.get("other", "keep"), "this line") << now;
  for (const char* key : {"Last Date", "Last Time"}) {
    const std::string v = ini.get("setup", key);
    EXPECT_EQ(v.size(), 14u) << key << " in\n" << now;
    EXPECT_EQ(v.find_first_not_of("0123456789"), std::string::npos) << key << " in\n" << now;
  }
}

class KillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data = root.path() + "/data";
    stdfs::create_directories(data);
    // A backup makes one missing level of its target.
    for (const char* d : {"sets", "next"}) stdfs::create_directories(root.path() + "/" + d);
    for (const auto& f : killData()) writeFile(data + "/" + f.name, f.bytes);
    writeFile(data + "/kestor.ini", kSettings);
    ASSERT_EQ(runCli(root.path(), {"init", "--data", data, "--quiet"}, 0).code, 0) << log();
  }

  // What kestor-cli wrote since the last look.
  std::string log() {
    const std::string all = readFile(root.path() + "/cli.log");
    const std::string fresh = all.substr(std::min(seen_, all.size()));
    seen_ = all.size();
    return fresh;
  }
  std::size_t seen_ = 0;

  // A backup to `to`, run to its end. The number its report gives is the
  // one in its volumes' manifest, in the log, and the one CFG moved on from.
  void backupWorks(const std::string& to) {
    const int32_t before = setNumber(data);
    log();
    const Outcome b = runCli(root.path(), {"backup", "--data", data, "--to", to, "--yes", "--quiet", "--json"}, 0);
    const std::string out = log();
    EXPECT_EQ(b.code, 0) << out;
    const std::size_t at = out.find("\"set\":");
    ASSERT_NE(at, std::string::npos) << out;
    const long reported = std::atol(out.c_str() + at + 6);
    const std::string manifest = readFile(to + "/KESTOR.SUM");
    EXPECT_NE(manifest.find("\nSET " + std::to_string(reported) + "\n"), std::string::npos) << manifest;
    EXPECT_EQ(reported, setNumber(data) - 1);
    EXPECT_EQ(newestLoggedSet(data), reported);
    const Outcome v = runCli(root.path(), {"verify", "--data", data, "--from", to, "--compare", "--quiet"}, 0);
    EXPECT_EQ(v.code, 0) << log();
    // Every run takes its number before its first volume: one a run.
    EXPECT_EQ(setNumber(data), before + 1);
  }

  // The points a clean run of `args` offers.
  long countPoints(const std::vector<std::string>& args, const std::string& input = "", int code = 0) {
    const std::string countFile = root.path() + "/points";
    const Outcome o = runCli(root.path(), args, 0, countFile, input);
    EXPECT_EQ(o.code, code) << log();
    return std::atol(readFile(countFile).c_str());
  }

  reliability::TempDir root{reliability::scratch("kestor-kill")};
  std::string data;
};

TEST_F(KillTest, BackupKilledAnywhereLeavesEverythingWhole) {
  // The runs killed below find the settings as a finished run leaves them
  // (a setting written again unchanged costs no rewrite); so does the run
  // that counts their points.
  backupWorks(root.path() + "/first");
  const long total = countPoints({"backup", "--data", data, "--to", root.path() + "/count", "--yes", "--quiet"});
  const long wanted = pointsWanted(total);
  ASSERT_GE(total, 20);
  int killed = 0;
  for (long at : killPoints(total, wanted, 20260101)) {
    SCOPED_TRACE("backup killed at point " + std::to_string(at) + " of " + std::to_string(total));
    const int32_t before = setNumber(data);
    const std::string to = root.path() + "/sets/" + std::to_string(at);
    const Outcome o = runCli(root.path(), {"backup", "--data", data, "--to", to, "--yes", "--quiet"}, at);
    killed += o.killed ? 1 : 0;
    EXPECT_TRUE(o.killed || o.code == 0) << "exit code " << o.code << "\n" << log();
    EXPECT_EQ(tablesIntegrity(data), "ok");
    settingsWhole(data);
    for (const auto& f : killData()) EXPECT_TRUE(readFile(data + "/" + f.name) == f.bytes) << f.name;
    const int32_t after = setNumber(data);
    EXPECT_TRUE(after == before || after == before + 1) << before << " -> " << after;
    backupWorks(root.path() + "/next/" + std::to_string(at));
    if (HasFailure()) break;
  }
  std::printf("[reliability] backup: %d of %ld runs killed at points spread over %ld\n", killed, wanted, total);
  EXPECT_EQ(killed, wanted);
}

TEST_F(KillTest, RestoreKilledAnywhereLeavesUnreachedFilesUntouched) {
  const std::string set = root.path() + "/set";
  backupWorks(set);
  ASSERT_FALSE(HasFailure());
  auto oldData = [&] {
    for (const auto& f : killData()) writeFile(data + "/" + f.name, "old " + f.name);
  };
  // A backup after it makes the set older than the last backup, as the
  // next backups after every kill do: its warning is answered OK and the
  // question whether to bring the set numbers into line No (nothing more is
  // written), so that every run takes the same steps.
  backupWorks(root.path() + "/next/0");
  const std::vector<std::string> restore = {"restore", "--data", data, "--from", set, "--quiet"};
  const std::string answers = "OK\nNo\n";
  // The first restore also stores its source in CFG; the ones after it find
  // it there already.
  oldData();
  ASSERT_EQ(runCli(root.path(), restore, 0, "", answers).code, 0) << log();
  oldData();
  const long total = countPoints(restore, answers, 0);
  const long wanted = pointsWanted(total);
  ASSERT_GE(total, 20);
  const bool unnamed = unnamedFilesIn(data);
  if (!unnamed) std::printf("[reliability] no files without a name here: temporaries are named from the start\n");
  int killed = 0, temporaries = 0;
  for (long at : killPoints(total, wanted, 20260102)) {
    SCOPED_TRACE("restore killed at point " + std::to_string(at) + " of " + std::to_string(total));
    oldData();
    const std::string settings = readFile(data + "/kestor.ini");
    const auto volumes = reliability::snapshot(set);
    const Outcome o = runCli(root.path(), restore, at, "", answers);
    killed += o.killed ? 1 : 0;
    // (Done with the warning gone past: exit code 1.)
    EXPECT_TRUE(o.killed || o.code == 0 || o.code == 1) << "exit code " << o.code << "\n" << log();
    EXPECT_EQ(tablesIntegrity(data), "ok");
    EXPECT_EQ(readFile(data + "/kestor.ini"), settings);
    EXPECT_EQ(reliability::snapshot(set), volumes);
    // In the set's order: restored files, then untouched ones.
    bool reached = true;
    std::string states;
    for (const auto& f : killData()) {
      const std::string now = readFile(data + "/" + f.name);
      const bool restored = now == f.bytes;
      const bool untouched = now == "old " + f.name;
      EXPECT_TRUE(restored || untouched) << f.name << " is torn (" << now.size() << " bytes)";
      if (untouched) reached = false;
      EXPECT_TRUE(reached || untouched) << f.name << " restored after a file the restore had not reached";
      EXPECT_TRUE(o.killed || restored) << f.name << " not restored by a restore that ran to its end";
      states += restored ? 'R' : untouched ? 'u' : '?';
    }
    if (HasFailure()) std::printf("  files in order: %s\n", states.c_str());
    // A temporary left by the kill: the whole file, named a moment before
    // it was to take its target's name (the next restore removes it).
    for (const auto& e : stdfs::directory_iterator(data)) {
      const std::string name = e.path().filename().string();
      if (name.size() < 4 || name.substr(name.size() - 4) != ".BKR") continue;
      ++temporaries;
      const std::string now = readFile(e.path().string());
      const bool whole = std::any_of(killData().begin(), killData().end(), [&](const auto& f) { return f.bytes == now; });
      if (unnamed) EXPECT_TRUE(whole) << name << " holds half a file (" << now.size() << " bytes)";
      stdfs::remove(e.path());
    }
    backupWorks(root.path() + "/next/" + std::to_string(at));
    if (HasFailure()) break;
  }
  std::printf("[reliability] restore: %d of %ld runs killed at points spread over %ld, %d temporaries left\n", killed,
              wanted, total, temporaries);
  EXPECT_EQ(killed, wanted);
}

// The real file system's syncs, seen in a trace of the system calls: every
// file renamed into place (a volume, the manifest, a restored table) was
// synced after its last write and before its rename, and the directory it
// went into was synced after the rename.
TEST_F(KillTest, EveryFileIsSyncedBeforeItsRenameAndEveryDirectoryAfter) {
  struct Trace {
    std::vector<std::string> lines;
  };
  auto traced = [&](const std::vector<std::string>& args, const std::string& input) {
    log();
    const Outcome o = runCli(root.path(), args, 0, "", input, {"KESTOR_CRASH_TRACE=1"});
    EXPECT_EQ(o.code, 0);
    std::vector<std::string> lines;
    std::istringstream in(log());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };
  // What a trace line names after its kind ("point 12: fsync /x/y" -> "/x/y").
  auto after = [](const std::string& line, const std::string& kind) -> std::optional<std::string> {
    const std::size_t at = line.find(": " + kind + " ");
    if (line.rfind("point ", 0) != 0 || at == std::string::npos) return std::nullopt;
    return line.substr(at + kind.size() + 3);
  };
  auto check = [&](const std::vector<std::string>& lines, const std::vector<std::string>& mustRename) {
    std::vector<std::string> renamed;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      auto r = after(lines[i], "rename");
      if (!r) continue;
      const std::size_t arrow = r->find(" -> ");
      ASSERT_NE(arrow, std::string::npos) << lines[i];
      const std::string from = r->substr(0, arrow), to = r->substr(arrow + 4);
      if (!stdfs::is_regular_file(to)) continue;  // a directory renamed, or a file gone again
      renamed.push_back(stdfs::path(to).filename().string());
      // Back from the rename: a sync of the file before any write to it. A
      // file made without a name took `from` by a link: before that, its
      // writes and syncs are traced under the name its descriptor had.
      bool synced = false;
      std::string file = from;
      for (std::size_t j = i; j-- > 0;) {
        if (after(lines[j], "fsync") == file || after(lines[j], "fdatasync") == file) {
          synced = true;
          break;
        }
        if (after(lines[j], "write") == file || after(lines[j], "pwrite") == file) break;
        if (auto l = after(lines[j], "link")) {
          const std::size_t arrow = l->find(" -> ");
          if (arrow != std::string::npos && l->substr(arrow + 4) == file) file = l->substr(0, arrow);
        }
      }
      EXPECT_TRUE(synced) << from << " renamed to " << to << " without a sync after its last write";
      const std::string dir = stdfs::path(to).parent_path().string();
      bool dirSynced = false;
      for (std::size_t j = i + 1; j < lines.size() && !dirSynced; ++j) dirSynced = lines[j] == "dirsync " + dir;
      EXPECT_TRUE(dirSynced) << dir << " not synced after " << to << " went into it";
    }
    for (const std::string& name : mustRename)
      EXPECT_NE(std::find(renamed.begin(), renamed.end(), name), renamed.end()) << name << " never renamed into place";
  };
  const std::string set = root.path() + "/traced";
  // A set already there: the new one is staged and renamed into place.
  backupWorks(set);
  check(traced({"backup", "--data", data, "--to", set, "--yes", "--quiet"}, ""), {"1.BKP", "KESTOR.SUM"});
  for (const auto& f : killData()) writeFile(data + "/" + f.name, "old " + f.name);
  std::vector<std::string> tables;
  for (const auto& f : killData()) tables.push_back(f.name);
  check(traced({"restore", "--data", data, "--from", set, "--quiet"}, "OK\nNo\n"), tables);
  for (const auto& f : killData()) EXPECT_TRUE(readFile(data + "/" + f.name) == f.bytes) << f.name;
}

// A month of nightly runs to one target, each with --verify --keep 7: three
// nights killed at a random moment, one night on a full disk, one night with
// a writer appending to a table all through the run. After each
// night the log lists every set the medium holds and no set that is not
// there; each report's number is its set's; at the end every kept set
// restores byte for byte to its night's data.
TEST_F(KillTest, AMonthOfNightsKeepsTheLogAndTheMediumInStep) {
  const std::string target = root.path() + "/month";
  const std::vector<std::string> nightly = {"backup", "--data", data, "--to", target, "--yes", "--quiet",
                                            "--verify", "--keep", "7", "--json"};
  std::map<long, std::map<std::string, std::string>> dataOfSet;  // set -> that night's tables
  std::mt19937 rng(20261218);
  const long points = countPoints({"backup", "--data", data, "--to", root.path() + "/count", "--yes", "--quiet",
                                   "--verify", "--keep", "7"});
  ASSERT_GT(points, 20);
  // The generations on the medium, by set number.
  auto onMedium = [&] {
    std::set<long> sets;
    if (!stdfs::exists(target)) return sets;
    for (const auto& e : stdfs::directory_iterator(target)) {
      const std::string name = e.path().filename().string();
      const std::size_t at = name.rfind("-SET");
      if (e.is_directory() && at != std::string::npos) sets.insert(std::atol(name.c_str() + at + 4));
    }
    return sets;
  };
  for (int night = 1; night <= 30; ++night) {
    SCOPED_TRACE("night " + std::to_string(night));
    std::map<std::string, std::string> tables;
    for (const auto& f : killData()) {
      std::string bytes = f.bytes;
      bytes.replace(0, 8, "night" + std::to_string(100 + night));  // the day's entries
      writeFile(data + "/" + f.name, bytes);
      tables[f.name] = bytes;
    }
    const bool killed = night == 5 || night == 14 || night == 23;
    const bool full = night == 18;
    // The writer's night: a 20 MB ledger appended to every millisecond while
    // the backup runs, and gone again the next night.
    const bool writer = night == 9;
    const std::string ledger = data + "/LEDGER.TPS";
    if (writer) writeFile(ledger, std::string(20 << 20, 'L'));
    std::atomic<bool> stopWriting{false};
    std::thread appender;
    if (writer)
      appender = std::thread([&] {
        std::ofstream f(ledger, std::ios::app | std::ios::binary);
        while (!stopWriting) {
          f << "another ledger row\n" << std::flush;
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      });
    const long stopAt = killed ? 1 + static_cast<long>(rng() % static_cast<uint32_t>(points)) : 0;
    log();
    const Outcome o = runCli(root.path(), nightly, stopAt, "", "",
                             full ? std::vector<std::string>{"KESTOR_FULL_UNDER=" + target} : std::vector<std::string>{});
    const std::string out = log();
    if (writer) {
      stopWriting = true;
      appender.join();
      stdfs::remove(ledger);
      EXPECT_EQ(o.code, 1) << out;
      EXPECT_TRUE(out.find("LEDGER.TPS (changed while it was being backed up)") != std::string::npos) << out;
    }
    if (full) EXPECT_EQ(o.code, 2) << out;
    if (!killed && !full && !writer) {
      EXPECT_EQ(o.code, 0) << out;
      const std::size_t at = out.find("\"set\":");
      ASSERT_NE(at, std::string::npos) << out;
      const long set = std::atol(out.c_str() + at + 6);
      EXPECT_EQ(newestLoggedSet(data), set);
      EXPECT_TRUE(onMedium().count(set)) << "set " << set << " reported but not on the medium";
      dataOfSet[set] = tables;
    }
    // `list` logs a set a killed run installed but could not log; then the
    // log holds every generation on the medium, and none newer that is not there.
    EXPECT_EQ(runCli(root.path(), {"list", "--data", data, "--quiet"}, 0).code, 0) << log();
    const std::set<long> there = onMedium();
    std::set<long> logged;
    {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open_v2((data + "/DMROG.TPS").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, "SELECT SETID FROM DMROGM", -1, &st, nullptr);
      while (sqlite3_step(st) == SQLITE_ROW) logged.insert(sqlite3_column_int(st, 0));
      sqlite3_finalize(st);
      sqlite3_close(db);
    }
    for (long s : there) EXPECT_TRUE(logged.count(s)) << "set " << s << " is on the medium but not in the log";
    const long oldestKept = there.empty() ? 0 : *there.begin();
    for (long s : logged)
      if (s >= oldestKept) EXPECT_TRUE(there.count(s)) << "set " << s << " is in the log but not on the medium";
    // (A run killed after installing its set and before pruning leaves one more.)
    if (!killed) EXPECT_LE(there.size(), 7u);
    if (HasFailure()) break;
  }
  // Every kept set of a night that ran to its end restores to that night's tables.
  for (long set : onMedium()) {
    if (!dataOfSet.count(set)) continue;  // a killed night's set, logged from its manifest
    SCOPED_TRACE("set " + std::to_string(set));
    std::string dir;
    for (const auto& e : stdfs::directory_iterator(target))
      if (e.path().filename().string().ends_with("-SET" + std::to_string(set))) dir = e.path().string();
    const std::string out = root.path() + "/restored-" + std::to_string(set);
    stdfs::create_directories(out);
    const Outcome r = runCli(root.path(), {"restore", "--data", data, "--from", dir, "--to", out, "--yes", "--older", "--quiet"}, 0);
    EXPECT_EQ(r.code, 0) << log();
    for (const auto& [name, bytes] : dataOfSet[set]) EXPECT_TRUE(readFile(out + "/" + name) == bytes) << name;
  }
}

}  // namespace
