// The cost of a verified set: the same backup of a shop-like data directory
// to a directory target, in turns, as it runs by default (the manifest made
// on the way: every volume and file hashed as written and read) and with the
// set read back from the disk and checked against its manifest before it
// counts as complete (kestor-cli backup --verify). Prints both times and
// their ratio, and SHA-256 alone over the same bytes in memory twice over
// (a file's bytes and a volume's), which bounds what the manifest adds to a
// backup; then a verify of the set made, with its manifest (every volume and
// file hashed) and without it (the structure alone). The runs take turns so
// that a change in the machine's load falls on both alike.
//
//   readback_bench [megabytes=64] [rounds=3] [target-directory=./readback-bench-target]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/BenchBackup.h"
#include "bench/ShopData.h"
#include "kestor/archive/Sha256.h"
#include "kestor/backup/ReadFileInfo.h"
#include "kestor/data/Context.h"
#include "kestor/restore/VerifyEngine.h"
#include "platform/FileSystem.h"

namespace {

namespace stdfs = std::filesystem;

using bench::backupOnce;
using bench::seconds;

class NoDisks : public kestor::restore::VerifyHost {
 public:
  bool insertDisk(int, const std::string&, const common::Status&) override { return false; }
  void file(const kestor::restore::FileVerdict& v) override {
    if (v.kind != kestor::restore::FileVerdict::Ok) std::fprintf(stderr, "verify: %s %s\n", v.name.c_str(), v.why.c_str());
  }
};

// A verify of the set on drive E:; seconds of wall-clock time.
double verifyOnce(platform::FileSystem& fs) {
  NoDisks host;
  kestor::restore::VerifyJob job;
  job.source = "E:\\";
  const auto start = std::chrono::steady_clock::now();
  const auto report = kestor::restore::VerifyEngine(fs, host).run(job);
  const double secs = seconds(start);
  if (kestor::restore::exitCodeOf(report) != 0) {
    std::fprintf(stderr, "the verify failed\n");
    std::exit(1);
  }
  return secs;
}

}  // namespace

int main(int argc, char** argv) {
  const int mb = argc > 1 ? std::atoi(argv[1]) : 64;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::string target = stdfs::absolute(argc > 3 ? argv[3] : "readback-bench-target").string();
  const std::string data = target + "-data";
  stdfs::remove_all(data);
  stdfs::remove_all(target);
  stdfs::create_directories(data);
  stdfs::create_directories(target);
  const int files = 40;
  const std::size_t each = static_cast<std::size_t>(mb) * 1024 * 1024 / files;
  std::string all;
  for (int i = 0; i < files; ++i) {
    const std::string table = bench::shopTable(each, i + 1);
    all += table;
    std::ofstream(data + "/T" + std::to_string(i) + ".TPS", std::ios::binary) << table;
  }
  auto real = platform::makeRealFileSystem("C=/;E=" + target);
  {
    kestor::data::CfgTable cfg(*real);
    kestor::data::LogTables log(*real);
    real->setCurrentDir(data);
    if (!cfg.create().isOk() || !cfg.open().isOk() || !log.create().isOk()) {
      std::fprintf(stderr, "tables cannot be made\n");
      return 1;
    }
    kestor::data::CFGRecord row;
    row.SYSID = 1;
    row.SPARE11 = 1;
    row.DRIVE = "E";
    cfg.add(row);
  }
  std::printf("readback_bench: %d MB in %d tables to %s, %d rounds\n", mb, files, target.c_str(), rounds);
  double hashing = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (int twice = 0; twice < 2; ++twice) {
      kestor::archive::Sha256 sha;
      sha.update(all);
      (void)sha.hex();
    }
    hashing += seconds(start);
  }
  std::printf("SHA-256 of the data twice over, in memory: %.3f s (%.0f MB/s)\n", hashing / rounds,
              2.0 * mb / (hashing / rounds));
  for (bool compress : {false, true}) {
    double plain = 0, verified = 0;
    for (int r = 0; r < rounds; ++r) {
      plain += backupOnce(*real, data, compress, false);
      verified += backupOnce(*real, data, compress, true);
    }
    std::printf("%-14s backup %.3f s   with read-back %.3f s   read-back / backup %.2f   hashing / backup %.2f\n",
                compress ? "compressed" : "not compressed", plain / rounds, verified / rounds, verified / plain,
                (hashing / rounds) / (plain / rounds));
    // The set just made, verified with its manifest and without.
    const std::string manifest = target + "/KESTOR.SUM";
    const std::string aside = target + "-KESTOR.SUM";
    double with = 0, without = 0;
    for (int r = 0; r < rounds; ++r) {
      with += verifyOnce(*real);
      stdfs::rename(manifest, aside);
      without += verifyOnce(*real);
      stdfs::rename(aside, manifest);
    }
    std::printf("%-14s verify with the manifest %.3f s   structure only %.3f s   ratio %.2f\n",
                compress ? "compressed" : "not compressed", with / rounds, without / rounds, with / without);
  }
  stdfs::remove_all(data);
  stdfs::remove_all(target);
  return 0;
}
