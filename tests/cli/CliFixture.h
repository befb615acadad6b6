#pragma once
// A temporary root with a data directory, the kestor-cli program run as a
// real process on it (answers fed to its standard input, its output and exit
// code collected), and a set over several floppies written by the backup
// engine itself in this process, its volumes then copied into one directory.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/FixedText.h"
#include "kestor/archive/Record.h"
#include "kestor/backup/BackupProcess.h"
#include "kestor/backup/GetNext.h"
#include "kestor/backup/ReadFileInfo.h"
#include "kestor/data/Context.h"
#include "kestor/shell/Program.h"
#include "platform/FileSystem.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/ScriptedDesktop.h"
#include "tests/support/TempDir.h"

namespace clitest {

// Whether `text` holds `part`.
inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

namespace stdfs = std::filesystem;

struct Ran {
  int code = -1;
  std::string out;
  std::string err;
  long maxRssKb = -1;  // peak resident memory of kestor-cli (GNU time's %M), -1 not known
};

// Bytes that look like table rows: they compress.
inline std::string rows(std::size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out;
  while (out.size() < n) out += "ITEM " + std::to_string(rng() % 100000) + "  PRICE " + std::to_string(rng() % 999) + "\n";
  out.resize(n);
  return out;
}
// Bytes that do not compress.
inline std::string noise(std::size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng() & 0xFF);
  return out;
}

// Where each stored file's header record lies in a volume holding whole files.
struct Stored {
  std::size_t headerRecord = 0;  // 0-based record index
  int32_t fsize = 0;
  bool compressed = false;
};
inline std::map<std::string, Stored> storedFiles(const std::string& volume) {
  std::map<std::string, Stored> out;
  int64_t remaining = 0;
  for (std::size_t i = 0; (i + 1) * 1024 <= volume.size(); ++i) {
    if (remaining > 0) {
      remaining -= 1024;
      continue;
    }
    const kestor::archive::FHEAD h = kestor::archive::decode(volume.data() + i * 1024);
    if (!h.isHeader()) continue;
    out[std::string(common::rtrim(h.FNAME))] = {i, h.FSIZE, h.isCompressed()};
    remaining = h.FSIZE;
  }
  return out;
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = temp.path();
    stdfs::create_directories(root + "/data");
  }
  void TearDown() override {
  }

  static std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  }

  // Runs kestor-cli in `root` with `args`, `input` on its standard input
  // (ended after two minutes, should it ever wait for ever).
  Ran cli(const std::vector<std::string>& args, const std::string& input = "",
          const std::string& drives = "C=/") {
    writeHost("run/in", input);
    // GNU time measures the program in a process of its own: a process
    // forked from this one would count this one's memory as its own.
    std::string cmd = "cd " + quoted(root) + " && KESTOR_DRIVES=" + quoted(drives) +
                      " /usr/bin/time -f %M -o run/rss timeout 120 " + quoted(KESTOR_CLI);
    for (const std::string& a : args) cmd += " " + quoted(a);
    cmd += " < run/in > run/out 2> run/err";
    const int status = std::system(cmd.c_str());
    Ran r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = readHost("run/out");
    r.err = readHost("run/err");
    // The last line ("Command exited with non-zero status 2" may come first).
    std::string rss = readHost("run/rss");
    while (!rss.empty() && rss.back() == '\n') rss.pop_back();
    rss = rss.substr(rss.find_last_of('\n') + 1);
    if (!rss.empty() && rss.find_first_not_of("0123456789") == std::string::npos) r.maxRssKb = std::stol(rss);
    return r;
  }

  std::string host(const std::string& rel) const { return root + "/" + rel; }
  void writeHost(const std::string& rel, const std::string& bytes) const {
    stdfs::create_directories(stdfs::path(host(rel)).parent_path());
    std::ofstream(host(rel), std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string readHost(const std::string& rel) const {
    std::ifstream in(host(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool hostExists(const std::string& rel) const { return stdfs::exists(host(rel)); }
  void flipByte(const std::string& rel, std::size_t at) const {
    std::string bytes = readHost(rel);
    ASSERT_LT(at, bytes.size());
    bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    writeHost(rel, bytes);
  }

  // The data files, as written on disk (names in mixed case).
  std::map<std::string, std::string> data;
  void writeData() {
    for (const auto& [name, bytes] : data) writeHost("data/" + name, bytes);
  }
  // Every data file has its bytes in `dir` under its name as it was on disk
  // (the set's manifest keeps the spelling).
  void expectRestoredIn(const std::string& dir) {
    for (const auto& [name, bytes] : data) {
      const std::string got = readHost(dir + "/" + name);
      EXPECT_EQ(got.size(), bytes.size()) << name;
      EXPECT_TRUE(got == bytes) << name << " differs";
    }
  }

  // Backs the data directory up onto floppies in drive A: with the engine
  // itself (free space per disk from `freePerDisk`), each disk taken out into
  // disks/<n>/, and copies every volume into `into`. Returns the volumes.
  int floppySet(const std::string& into, std::vector<int64_t> freePerDisk) {
    stdfs::remove_all(host("disks"));
    stdfs::remove_all(host("a"));
    stdfs::create_directories(host("a"));
    auto real = platform::makeRealFileSystem("A=" + host("a") + ";C=/");
    testsupport::FaultyFileSystem fs(*real);
    testsupport::ScriptedDesktop desktop;
    int disks = 0;
    {
      kestor::data::Context ctx(desktop, fs, host("run/KESTOR.INI"), "TEST-ID");
      EXPECT_TRUE(fs.setCurrentDir(host("data")).isOk());
      EXPECT_TRUE(ctx.cfg.open().isOk());
      ctx.CFG = ctx.cfg.first().value();
      ctx.CFG.DRIVE = "1";
      EXPECT_TRUE(ctx.log.open().isOk());
      kestor::shell::programDefaults(ctx.glo);
      ctx.glo.COMPRESSMETHOD = 1;
      ctx.glo.USECOMPRESS = 1;
      ctx.glo.DMRFLOPPYSIZE = 1;
      fs.setFreeBytes('A', std::move(freePerDisk));
      auto eject = [&] {
        ++disks;
        const std::string to = host("disks/" + std::to_string(disks));
        stdfs::create_directories(to);
        for (const auto& e : stdfs::directory_iterator(host("a")))
          stdfs::rename(e.path(), to + "/" + e.path().filename().string());
      };
      desktop.onWindow("BackupProcess", [](common::Window& w) { w.accepted(kestor::backup::BackupProcess::kOk); });
      desktop.onWindow("GetNext", [&](common::Window& w) {
        eject();
        w.accepted(kestor::backup::GetNext::kOk);
      });
      desktop.answer(common::OK, "Backup Completed");
      kestor::backup::ReadFileInfo::run(ctx);
      EXPECT_TRUE(ctx.lastBackupCompleted);
      eject();
    }
    stdfs::create_directories(host(into));
    for (int n = 1; n <= disks; ++n) {
      const std::string name = std::to_string(n) + ".BKP";
      stdfs::copy_file(host("disks/" + std::to_string(n) + "/" + name), host(into + "/" + name),
                       stdfs::copy_options::overwrite_existing);
    }
    return disks;
  }

  testsupport::TempDir temp{"kestor-cli"};
  std::string root;
};

}  // namespace clitest
