#pragma once
// A scratch machine for restore tests: drives A: (a floppy), C: (holding the
// data directory C:\DATA, the current directory) and E: mapped to fresh
// temporary directories; a Context with CFG and the backup log created; and
// a small set writer that lays stored files into volumes with the archive
// layer (compressed entries through zcomp), changing volume only right after
// a data record, as the backup does.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/FixedText.h"
#include "kestor/archive/Record.h"
#include "kestor/archive/Volume.h"
#include "kestor/compressing/Compressing.h"
#include "kestor/data/Context.h"
#include "kestor/restore/GetNext2.h"
#include "platform/FileSystem.h"
#include "tests/support/ScriptedDesktop.h"
#include "tests/support/TempDir.h"

namespace restoretest {

// `n` bytes that look like a shop table (seeded, repeatable), compressible
// but not trivially.
inline std::string shopBytes(std::size_t n, uint32_t seed = 1) {
  std::mt19937 rng(seed);
  static const char* names[] = {"JACKET WOOL  ", "DRESS SILK   ", "SHOES LEATHER", "SCARF        "};
  std::string out;
  out.reserve(n + 96);
  while (out.size() < n) {
    std::string row(96, ' ');
    row.replace(0, 13, names[rng() % 4]);
    std::string num = std::to_string(rng() % 1000000);
    row.replace(20, num.size(), num);
    for (int i = 0; i < 4; ++i) row[40 + rng() % 50] = static_cast<char>(rng() & 0xFF);
    out += row;
  }
  out.resize(n);
  return out;
}

// One file of a set.
struct Entry {
  std::string name;       // FNAME
  std::string content;    // the file's bytes
  bool compressed = false;
  std::string shortName;  // PATH of a compressed entry (default: the name's last part)
  std::string pathField;  // written as PATH instead of the short name, when given
};

// How the set is stamped and cut into volumes.
struct SetShape {
  int32_t sysid = 7;
  uint8_t method = 1;
  std::string bkpid;             // blank: not stamped
  std::string version = "4.6  ";
  int capacity = 0;              // records per volume; 0: one volume
  int32_t cdate = 75000;         // 2006-05-... date number of the records
  int32_t ctime = 6300001;       // 5:30PM
};

class RestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = temp.path();
    for (const char* d : {"a", "b", "c/DATA", "c/SRC", "e/SETS", "e/OUT"})
      std::filesystem::create_directories(root + "/" + d);
    fs = platform::makeRealFileSystem("A=" + root + "/a;C=" + root + "/c;E=" + root + "/e");
    ASSERT_TRUE(fs->setCurrentDir("C:\\DATA").isOk());
    ctx = std::make_unique<kestor::data::Context>(desk, *fs, root + "/KESTOR.INI", kIdentity);
    ctx->glo.BACKUPID = kIdentity;
    ctx->glo.COMPRESSMETHOD = 1;
    ctx->glo.OVERRIDEOPTION = kestor::data::OverrideOption::Original;
    ASSERT_TRUE(ctx->cfg.create().isOk());
    ASSERT_TRUE(ctx->cfg.open().isOk());
    kestor::data::CFGRecord row;
    row.SYSID = 1;
    row.DRIVE = "E";
    row.SPARE11 = 8;
    ASSERT_TRUE(ctx->cfg.add(row).isOk());
    ctx->CFG = row;
    ctx->glo.PATH = "\\SETS\\";
    ASSERT_TRUE(ctx->log.create().isOk());
    ASSERT_TRUE(ctx->log.open().isOk());
  }

  // Every volume change finds its disk at once (all volumes lie in one directory).
  void continueOnEveryDisk() {
    desk.onWindow("GetNext2", [](common::Window& w) { w.accepted(kestor::restore::GetNext2::kOk); });
  }

  void TearDown() override {
    ctx.reset();
    fs.reset();
  }

  static constexpr const char* kIdentity = "KESTOR-TEST-ID";

  // Host paths below the scratch root ("c/DATA/STOCK.TPS").
  std::string host(const std::string& rel) const { return root + "/" + rel; }
  bool hostExists(const std::string& rel) const { return std::filesystem::exists(host(rel)); }
  void writeHost(const std::string& rel, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(host(rel)).parent_path());
    std::ofstream(host(rel), std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string readHost(const std::string& rel) const {
    std::ifstream in(host(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Every file below the scratch root, as paths relative to it, but the lock
  // files a restore leaves beside the sets it read.
  std::set<std::string> allFiles() const {
    std::set<std::string> out;
    for (auto& e : std::filesystem::recursive_directory_iterator(root)) {
      if (e.is_regular_file() && e.path().filename() != ".kestor-lock") out.insert(std::filesystem::relative(e.path(), root).string());
    }
    return out;
  }

  // The stored content of `e`: its bytes, or its compressed image made by zcomp.
  static std::string shortNameOf(const Entry& e) {
    std::string s = e.shortName.empty() ? e.name : e.shortName;
    return s.substr(s.find_last_of('\\') + 1);
  }
  std::string storedContent(const Entry& e) {
    if (!e.compressed) return e.content;
    const std::string shortName = shortNameOf(e);
    const std::string base = shortName.substr(0, shortName.rfind('.'));
    writeHost("c/SRC/" + shortName, e.content);
    testsupport::ScriptedDesktop quiet;
    kestor::data::Globals g;
    EXPECT_TRUE(kestor::archive::zcomp(quiet, *fs, g, "C:\\SRC\\" + shortName, {1}));
    const std::string image = readHost("c/DATA/" + base + ".BKX");
    std::filesystem::remove(host("c/DATA/" + base + ".BKX"));
    std::filesystem::remove(host("c/SRC/" + shortName));
    return image;
  }

  // Writes `entries` as one set into `dir` ("E:\SETS\"): volumes 1.BKP, 2.BKP...
  // `edit` may change each FHEAD record before it is written. Returns the
  // number of volumes.
  int writeSet(const std::string& dir, const std::vector<Entry>& entries, const SetShape& shape = {},
               std::function<void(kestor::archive::FHEAD&)> edit = {}) {
    using namespace kestor::archive;
    SetStamp stamp{shape.sysid, shape.method, shape.bkpid};
    auto stampRecord = [&](FHEAD h) {
      h.VERSION = common::padded(shape.version, 5);
      if (edit) edit(h);
      return h;
    };
    int volume = 1;
    auto w = VolumeWriter::create(*fs, dir + "1.BKP");
    EXPECT_TRUE(w.isOk()) << w.status().text();
    VolumeWriter out = std::move(w.value());
    int inVolume = 0;
    auto put = [&](const FHEAD& h) {
      EXPECT_TRUE(out.append(h).isOk());
      ++inVolume;
    };
    for (const Entry& e : entries) {
      const std::string stored = storedContent(e);
      const std::string shortName = !e.pathField.empty() ? e.pathField : shortNameOf(e);
      const FHEAD header =
          stampRecord(makeHeader(stamp, e.name, static_cast<int32_t>(stored.size()), 72000, 360001,
                                 e.compressed, e.compressed ? shortName : "", shape.cdate, shape.ctime));
      put(header);
      for (std::size_t off = 0; off < stored.size(); off += kRecordSize) {
        const std::size_t n = std::min(kRecordSize, stored.size() - off);
        EXPECT_TRUE(out.appendData(stored.data() + off, n).isOk());
        ++inVolume;
        if (shape.capacity > 0 && inVolume >= shape.capacity) {
          EXPECT_TRUE(out.close().isOk());
          ++volume;
          auto next = VolumeWriter::create(*fs, dir + std::to_string(volume) + ".BKP");
          EXPECT_TRUE(next.isOk());
          out = std::move(next.value());
          inVolume = 0;
          put(stampRecord(makeContinuation(header, static_cast<int16_t>(volume), shape.cdate, shape.ctime)));
        }
      }
    }
    put(stampRecord(makeEnd(stamp, static_cast<int16_t>(volume), shape.cdate, shape.ctime)));
    EXPECT_TRUE(out.close().isOk());
    return volume;
  }

  // Texts and captions of the boxes shown.
  std::vector<std::string> captions() const {
    std::vector<std::string> out;
    for (const auto& b : desk.boxes) out.push_back(b.caption);
    return out;
  }

  testsupport::TempDir temp{"kestor-restore"};
  std::string root;
  std::unique_ptr<platform::FileSystem> fs;
  // Every restore that brings each file back ends by saying so: that box,
  // when no answer waits for it, is answered OK and kept apart in `passed`
  // (the tests about it look there; `boxes` holds the others).
  struct Desk : testsupport::ScriptedDesktop {
    int message(const common::MessageBox& box) override {
      if (box.caption == "Restore Completed" && pendingAnswers() == 0) {
        passed.push_back(box);
        return common::OK;
      }
      return ScriptedDesktop::message(box);
    }
    std::vector<common::MessageBox> passed;
  };
  Desk desk;
  std::unique_ptr<kestor::data::Context> ctx;
};

}  // namespace restoretest
