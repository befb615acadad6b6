// Unattended mode end to end: the real KESTOR program started with
// /PATH=E:\BACKUP\ in a data directory writes the whole set without input,
// records it in the log, advances the set number and ends with exit code 0.

#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "common/FixedText.h"
#include "common/IniFile.h"
#include "kestor/archive/SetReader.h"
#include "kestor/data/SampleData.h"
#include "kestor/data/Tables.h"
#include "platform/FileSystem.h"
#include "tests/backup/BackupFixture.h"

namespace {

namespace stdfs = std::filesystem;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int run(const std::string& cmd) {
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(AutoMode, PathSwitchBacksUpWithoutInputAndEnds) {
  std::string tmpl = (stdfs::temp_directory_path() / "kestor-auto-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const std::string root = tmpl;
  const std::string data = root + "/data";
  stdfs::create_directories(root + "/e");
  stdfs::create_directories(root + "/config");
  stdfs::create_directories(root + "/run");
  ::chmod((root + "/run").c_str(), 0700);

  ASSERT_EQ(run(std::string("'") + KESTOR_SAMPLE_DATA + "' '" + data + "' > /dev/null"), 0);
  {
    auto fs = platform::makeRealFileSystem("C=/");
    ASSERT_TRUE(fs->setCurrentDir(data).isOk());
    kestor::data::CfgTable cfg(*fs);
    ASSERT_TRUE(cfg.create().isOk());
    ASSERT_TRUE(cfg.open().isOk());
    kestor::data::CFGRecord row;
    row.SYSID = 1;
    row.SPARE11 = 3;
    row.DRIVE = "1";
    ASSERT_TRUE(cfg.add(row).isOk());
  }

  // A box would wait for a person who is not there: the timeout ends such a run.
  const std::string cmd = "cd '" + data + "' && env KESTOR_DRIVES='C=/;E=" + root +
                          "/e' QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME='" + root +
                          "/config' XDG_RUNTIME_DIR='" + root + "/run' timeout 120 '" +
                          KESTOR_PROGRAM + "' '/PATH=E:\\BACKUP\\' > '" + root + "/out.txt' 2>&1";
  EXPECT_EQ(run(cmd), 0) << readFile(root + "/out.txt");

  // The volume: every sample table, byte for byte (compressed ones through their image).
  const std::string volume = root + "/e/BACKUP/1.BKP";
  ASSERT_TRUE(stdfs::exists(volume));
  auto fs = platform::makeRealFileSystem("C=/");
  struct Collect : kestor::archive::SetVisitor {
    std::map<std::string, std::pair<kestor::archive::FHEAD, std::string>> files;
    std::string current;
    common::Status file(const kestor::archive::FHEAD& h) override {
      current = std::string(common::rtrim(h.FNAME));
      files[current].first = h;
      return common::Status::ok();
    }
    common::Status content(const char* d, std::size_t n) override {
      files[current].second.append(d, n);
      return common::Status::ok();
    }
  } collect;
  kestor::archive::SetReader reader([&](int n) {
    return kestor::archive::VolumeReader::open(*fs, root + "/e/BACKUP/" + std::to_string(n) + ".BKP");
  });
  auto summary = reader.read(collect);
  ASSERT_TRUE(summary.isOk()) << summary.status().text();
  EXPECT_EQ(summary->SYSID, 3);
  EXPECT_EQ(summary->volumes, 1);
  // Every sample table but DSSW2.TPS, which is never backed up.
  std::vector<std::string> tables;
  for (const auto& t : kestor::data::sampleTables())
    if (common::upper(t.name) != "DSSW2.TPS") tables.push_back(t.name);
  ASSERT_LT(tables.size(), kestor::data::sampleTables().size());
  ASSERT_EQ(collect.files.size(), tables.size());
  for (const std::string& t : tables) {
    auto it = collect.files.find(common::upper(t));
    ASSERT_NE(it, collect.files.end()) << t;
    const std::string original = readFile(data + "/" + t);
    const auto& [head, stored] = it->second;
    if (head.isCompressed()) {
      EXPECT_EQ(backuptest::inflateImage(stored), original) << t;
    } else {
      EXPECT_EQ(stored, original) << t;
    }
  }
  for (const auto& e : stdfs::directory_iterator(data))
    EXPECT_NE(common::upper(e.path().extension().string()), ".BKX") << e.path();

  // The log row, the set number and the settings file.
  ASSERT_TRUE(fs->setCurrentDir(data).isOk());
  kestor::data::LogTables log(*fs);
  ASSERT_TRUE(log.open().isOk());
  auto sets = log.sets(kestor::data::LogTables::SetOrder::BySetId, 0, -1);
  ASSERT_TRUE(sets.isOk());
  ASSERT_EQ(sets->size(), 1u);
  EXPECT_EQ(sets->at(0).SETID, 3);
  EXPECT_EQ(sets->at(0).DESTINATION, "E:\\BACKUP\\");
  EXPECT_EQ(sets->at(0).TOTALFILES, static_cast<int32_t>(tables.size()));
  EXPECT_EQ(log.itemCount(3).value(), static_cast<int64_t>(tables.size()));
  log.close();
  kestor::data::CfgTable cfg(*fs);
  ASSERT_TRUE(cfg.open().isOk());
  auto row = cfg.first();
  ASSERT_TRUE(row.isOk());
  EXPECT_EQ(row->SPARE11, 4);
  EXPECT_GT(row->LASTDATE, 0);
  EXPECT_EQ(row->DRIVE, "1");  // the /PATH drive was for that run only
  cfg.close();
  common::IniFile ini(data + "/kestor.ini");
  EXPECT_EQ(ini.get("setup", "Last Date").size(), 14u);

  std::error_code ec;
  stdfs::remove_all(root, ec);
}

}  // namespace
