#pragma once
// A data directory with a backup log, held open as the frame holds it, and
// helpers that fill it and look at it.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kestor/data/Context.h"
#include "kestor/shell/Program.h"
#include "tests/support/ScriptedDesktop.h"
#include "tests/support/TempDir.h"

namespace logtest {

using kestor::data::DMROGIRecord;
using kestor::data::DMROGMRecord;

class LogDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = temp.path();
    files = platform::makeRealFileSystem("C=/");
    ASSERT_TRUE(files->setCurrentDir(dir).isOk());
    {
      kestor::data::LogTables log(*files);
      ASSERT_TRUE(log.create().isOk());
    }
    ctx = std::make_unique<kestor::data::Context>(desktop, *files, dir + "/KESTOR.INI", "TEST-ID");
    kestor::shell::programDefaults(ctx->glo);
  }
  void TearDown() override {
    ctx.reset();
    files.reset();
  }

  // The frame's connection, as frame start leaves it.
  void openLog() { ASSERT_TRUE(ctx->log.open().isOk()); }

  static DMROGMRecord set(int32_t id, int32_t date = 80000, int32_t time = 1) {
    DMROGMRecord r;
    r.SETID = id;
    r.DATE = date;
    r.TIME = time;
    r.VERSION = "4.6";
    r.TOTALFILES = 3;
    r.TOTALBYTES = 1000 * id;
    r.TOTALDISKS = 1;
    r.DESTINATION = "E:\\BACKUP\\";
    return r;
  }
  // Adds `sets`, each with `itemsPerSet` files named F000.TPS... (added in
  // reverse order, so the key and not the order of adding sorts them).
  void addSets(const std::vector<DMROGMRecord>& sets, int itemsPerSet) {
    auto& log = ctx->log;
    ASSERT_TRUE(log.transaction([&]() -> common::Status {
                     for (const auto& s : sets) {
                       if (auto st = log.addSet(s); !st) return st;
                       for (int i = itemsPerSet - 1; i >= 0; --i) {
                         DMROGIRecord item;
                         item.SETID = s.SETID;
                         char name[16];
                         std::snprintf(name, sizeof name, "F%03d.TPS", i);
                         item.FILENAME = std::string("C:\\SHOP\\") + name;
                         item.SHORTNAME = name;
                         item.DATE = s.DATE;
                         item.TIME = 360001;
                         item.FILESIZE = 100 + i;
                         if (auto st = log.addItem(item); !st) return st;
                       }
                     }
                     return common::Status::ok();
                   }).isOk());
  }
  void addRange(int32_t first, int32_t last, int itemsPerSet) {
    std::vector<DMROGMRecord> sets;
    for (int32_t id = first; id <= last; ++id) sets.push_back(set(id, 80000 + id));
    addSets(sets, itemsPerSet);
  }

  // The set numbers in the log, ascending.
  std::vector<int32_t> setIds() {
    auto rows = ctx->log.sets(kestor::data::LogTables::SetOrder::BySetId, 0, -1);
    EXPECT_TRUE(rows.isOk());
    std::vector<int32_t> ids;
    for (const auto& r : *rows) ids.push_back(r.SETID);
    return ids;
  }
  int64_t items(int32_t setId) {
    auto n = ctx->log.itemCount(setId);
    EXPECT_TRUE(n.isOk());
    return n ? *n : -1;
  }

  // Runs SQL on the log file through a connection of the test's own.
  void sql(const std::string& text) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir + "/DMROG.TPS").c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    int rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &err);
    EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
  }
  // "ok" when SQLite finds the log file sound.
  std::string integrity() {
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open_v2((dir + "/DMROG.TPS").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
          sqlite3_step(st) == SQLITE_ROW)
        result = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return result;
  }

  testsupport::TempDir temp{"kestor-log"};
  std::string dir;
  std::unique_ptr<platform::FileSystem> files;
  testsupport::ScriptedDesktop desktop;
  std::unique_ptr<kestor::data::Context> ctx;
};

}  // namespace logtest
