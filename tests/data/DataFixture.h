#pragma once
// A fresh directory per test, made the current directory of a real
// FileSystem, and helpers that look at its files from the host side.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/FileSystem.h"
#include "tests/support/TempDir.h"

namespace datatest {

class DataDir : public ::testing::Test {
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

  // "ok" when SQLite finds the database file sound.
  std::string integrity(const std::string& name) const {
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open_v2(host(name).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
          sqlite3_step(st) == SQLITE_ROW)
        result = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return result;
  }

  testsupport::TempDir temp{"kestor-data"};
  std::string dir;
  std::unique_ptr<platform::FileSystem> fs;
};

}  // namespace datatest
