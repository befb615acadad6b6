#pragma once
// A fresh directory per test, made the current directory of a real
// FileSystem; host-side helpers to look at its files; generated file
// contents; and a small set writer that lays stored files into volumes of a
// given record capacity, changing volume only right after a data record.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kestor/archive/Record.h"
#include "kestor/archive/Volume.h"
#include "platform/FileSystem.h"
#include "tests/support/TempDir.h"

namespace archivetest {

class ArchiveDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = temp.path();
    fs = platform::makeRealFileSystem();
    ASSERT_TRUE(fs->setCurrentDir(dir).isOk());
  }
  void TearDown() override { fs.reset(); }

  std::string host(const std::string& name) const { return temp.host(name); }
  bool hostExists(const std::string& name) const { return temp.exists(name); }
  void writeHost(const std::string& name, const std::string& bytes) const { temp.write(name, bytes); }
  std::string readHost(const std::string& name) const { return temp.read(name); }
  void makeHostDir(const std::string& name) const { std::filesystem::create_directories(host(name)); }

  testsupport::TempDir temp{"kestor-archive"};
  std::string dir;
  std::unique_ptr<platform::FileSystem> fs;
};

// `n` bytes that look like a shop table: fixed-length rows of names, numbers
// and blanks, with some noise so that chunks differ (seeded, repeatable).
inline std::string shopBytes(std::size_t n, uint32_t seed = 1) {
  std::mt19937 rng(seed);
  static const char* names[] = {"JACKET WOOL  ", "DRESS SILK   ", "SHOES LEATHER", "SCARF        ",
                                "COAT TWEED   ", "HANDBAG      "};
  std::string out;
  out.reserve(n + 128);
  while (out.size() < n) {
    std::string row(96, ' ');
    const char* name = names[rng() % 6];
    row.replace(0, 13, name);
    std::string num = std::to_string(rng() % 1000000);
    row.replace(20, num.size(), num);
    for (int i = 0; i < 4; ++i) row[40 + rng() % 50] = static_cast<char>(rng() & 0xFF);
    out += row;
  }
  out.resize(n);
  return out;
}

// One file as stored in a set: its header fields and content.
struct Stored {
  std::string name;
  std::string content;
  bool compressed = false;
  bool operator==(const Stored&) const = default;
};

// Writes `files` as one set into volumes "<prefix>1.BKP", "<prefix>2.BKP", ...
// A volume is full once it holds `capacity` records (0: never); the change
// happens only right after a data record. Returns the number of volumes.
inline int writeSet(platform::FileSystem& fs, const std::string& prefix,
                    const std::vector<Stored>& files, int capacity, int32_t sysid = 7) {
  using namespace kestor::archive;
  SetStamp stamp{sysid, kZlibCompression, ""};
  int volume = 1;
  auto w = VolumeWriter::create(fs, prefix + "1.BKP");
  EXPECT_TRUE(w.isOk()) << w.status().text();
  VolumeWriter out = std::move(w.value());
  int64_t inVolume = 0;
  auto put = [&](const FHEAD& h) {
    EXPECT_TRUE(out.append(h).isOk());
    ++inVolume;
  };
  for (const Stored& f : files) {
    const FHEAD header = makeHeader(stamp, f.name, static_cast<int32_t>(f.content.size()), 80000,
                                    360001, f.compressed, f.compressed ? "SHORT.TPS" : "", 80001, 2);
    put(header);
    for (std::size_t off = 0; off < f.content.size(); off += kRecordSize) {
      const std::size_t n = std::min(kRecordSize, f.content.size() - off);
      EXPECT_TRUE(out.appendData(f.content.data() + off, n).isOk());
      ++inVolume;
      if (capacity > 0 && inVolume >= capacity) {
        EXPECT_TRUE(out.close().isOk());
        ++volume;
        auto next = VolumeWriter::create(fs, prefix + std::to_string(volume) + ".BKP");
        EXPECT_TRUE(next.isOk());
        out = std::move(next.value());
        inVolume = 0;
        put(makeContinuation(header, static_cast<int16_t>(volume), 80002, 3));
      }
    }
  }
  put(makeEnd(stamp, static_cast<int16_t>(volume), 80003, 4));
  EXPECT_TRUE(out.close().isOk());
  return volume;
}

}  // namespace archivetest
