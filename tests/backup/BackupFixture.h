#pragma once
// A data directory and target drives in a fresh temporary directory, a
// context on a FaultyFileSystem over the real one and a ScriptedDesktop, CFG
// and the backup log made and opened as the frame leaves them; helpers that
// read a written set back through the archive's SetReader.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/FixedText.h"
#include "kestor/archive/Image.h"
#include "kestor/archive/Record.h"
#include "kestor/archive/SetReader.h"
#include "kestor/archive/Volume.h"
#include "kestor/data/Context.h"
#include "kestor/shell/Program.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/ScriptedDesktop.h"
#include "tests/support/TempDir.h"

namespace backuptest {

namespace stdfs = std::filesystem;

// One stored file as read back from a set.
struct StoredFile {
  kestor::archive::FHEAD header;
  std::string content;  // stored bytes (the image for a compressed entry)
};

struct ReadBack {
  common::Status status;
  kestor::archive::SetSummary summary;
  std::vector<StoredFile> files;
};

// The file an image stands for.
inline std::string inflateImage(const std::string& image) {
  using namespace kestor::archive;
  std::string out;
  std::size_t pos = 0;
  std::vector<unsigned char> area(kInflateAreaSize);
  while (pos + kChunkHeaderSize <= image.size()) {
    auto h = parseChunkHeader(image.data() + pos);
    if (!h) return out + "<bad chunk header>";
    uLongf n = area.size();
    const int rc = uncompress(area.data(), &n,
                              reinterpret_cast<const Bytef*>(image.data() + pos + kChunkHeaderSize),
                              h->compressedLength);
    if (rc != Z_OK) return out + "<bad stream>";
    out.append(reinterpret_cast<const char*>(area.data()), h->plainLength);
    pos += kChunkHeaderSize + h->compressedLength;
    if (!h->more) break;
  }
  return out;
}

// Repeatable bytes that look like table rows (compress well enough).
inline std::string tableBytes(std::size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out;
  out.reserve(n + 64);
  while (out.size() < n) {
    std::string row = "ITEM " + std::to_string(rng() % 100000) + "      PRICE " +
                      std::to_string(rng() % 1000) + "                  ";
    row += static_cast<char>(rng() & 0xFF);
    out += row;
  }
  out.resize(n);
  return out;
}

class BackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = temp.path();
    for (const char* d : {"data", "a", "b", "e"}) stdfs::create_directories(root + "/" + d);
    real = platform::makeRealFileSystem("A=" + root + "/a;B=" + root + "/b;C=/;E=" + root + "/e");
    faulty = std::make_unique<testsupport::FaultyFileSystem>(*real);
    ctx = std::make_unique<kestor::data::Context>(desktop, *faulty, root + "/KESTOR.INI", "TEST-ID");
    ASSERT_TRUE(faulty->setCurrentDir(root + "/data").isOk());
    dataDir = faulty->currentDir();
    {
      kestor::data::CfgTable cfg(*faulty);
      ASSERT_TRUE(cfg.create().isOk());
      ASSERT_TRUE(cfg.open().isOk());
      kestor::data::CFGRecord row;
      row.SYSID = 1;
      row.SPARE11 = 5;
      row.DRIVE = "E";
      ASSERT_TRUE(cfg.add(row).isOk());
    }
    ASSERT_TRUE(ctx->log.create().isOk());
    ASSERT_TRUE(ctx->log.open().isOk());
    ASSERT_TRUE(ctx->cfg.open().isOk());
    ctx->CFG = ctx->cfg.first().value();
    auto& glo = ctx->glo;
    kestor::shell::programDefaults(glo);
    glo.COMPRESSMETHOD = 1;
    glo.DMRFLOPPYSIZE = 1;
    glo.USECOMPRESS = 1;
  }

  void TearDown() override {
    ctx.reset();
    faulty.reset();
    real.reset();
  }

  // The drive choice as the options window stores it ("1" A:, "2" B:, a letter).
  void useDrive(const std::string& drive) {
    ctx->CFG.DRIVE = drive;
    ASSERT_TRUE(ctx->cfg.update(ctx->CFG).isOk());
  }

  // Host-side files: `rel` below the temporary root ("data/X.TPS", "e/1.BKP").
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
  // The names in a host directory, but the lock file a backup, restore or
  // verify leaves there for good (the lock's own tests look at it).
  std::vector<std::string> hostNames(const std::string& rel) const {
    std::vector<std::string> out;
    for (const auto& e : stdfs::directory_iterator(host(rel)))
      if (e.path().filename() != ".kestor-lock") out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Reads the set whose volume n is the host file `volumePath(n)`.
  ReadBack readSet(const std::function<std::string(int)>& volumePath) {
    using namespace kestor::archive;
    struct Collect : SetVisitor {
      std::vector<StoredFile>* files;
      common::Status file(const FHEAD& h) override {
        files->push_back({h, {}});
        return common::Status::ok();
      }
      common::Status content(const char* data, std::size_t n) override {
        files->back().content.append(data, n);
        return common::Status::ok();
      }
    } collect;
    ReadBack out;
    collect.files = &out.files;
    SetReader reader([&](int n) { return VolumeReader::open(*real, volumePath(n)); });
    auto r = reader.read(collect);
    if (r) {
      out.summary = r.value();
    } else {
      out.status = r.status();
    }
    return out;
  }

  // The set written to a directory of drive E: ("e/BACKUP").
  ReadBack readSetIn(const std::string& rel) {
    return readSet([&](int n) { return host(rel) + "/" + std::to_string(n) + ".BKP"; });
  }

  // CFG as stored in the table now (read beside the context's own handle).
  kestor::data::CFGRecord storedCfg() {
    if (ctx->cfg.isOpen()) return ctx->cfg.first().value();
    kestor::data::CfgTable cfg(*real);
    EXPECT_TRUE(cfg.open().isOk());
    return cfg.first().value();
  }

  std::vector<kestor::data::DMROGMRecord> sets() {
    return ctx->log.sets(kestor::data::LogTables::SetOrder::BySetId, 0, -1).value();
  }
  std::vector<kestor::data::DMROGIRecord> items(int32_t setId) {
    return ctx->log.items(setId, 0, -1).value();
  }

  std::vector<std::string> captions() const {
    std::vector<std::string> out;
    for (const auto& b : desktop.boxes) out.push_back(b.caption.empty() ? b.text : b.caption);
    return out;
  }

  testsupport::TempDir temp{"kestor-backup"};
  std::string root;
  std::string dataDir;  // the data directory as the file system names it
  testsupport::ScriptedDesktop desktop;
  std::unique_ptr<platform::FileSystem> real;
  std::unique_ptr<testsupport::FaultyFileSystem> faulty;
  std::unique_ptr<kestor::data::Context> ctx;
};

}  // namespace backuptest
