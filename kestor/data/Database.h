#pragma once
// Private to kestor/data: one SQLite connection on one table file, with the
// hold that denies others write access. Not for use outside this directory.
//
// Our table files are SQLite databases marked with kApplicationId. Opening
// never creates a file and never writes to a file that is not one of ours:
// such a file fails with err::InvalidData and is left untouched.
//
// The hold (platform::FileHold) is taken before the connection is opened and
// released only after it is closed: closing any descriptor of the file would
// drop this process's SQLite locks on it, so the hold's descriptor outlives
// the connection.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/Status.h"
#include "platform/FileSystem.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kestor::data {

using common::Result;
using common::Status;

// PRAGMA application_id of every table file of this system ("KSTR").
constexpr int32_t kApplicationId = 0x4B535452;
// PRAGMA user_version of the layouts below.
constexpr int32_t kSchemaVersion = 1;

// What a table file must hold: its layout (to create it) and one probe
// statement per table that prepares only when the table has every column we use.
struct Schema {
  const char* createSql;
  std::vector<const char*> probes;
};

class Database {
 public:
  enum class Access {
    ReadWriteHold,  // read-write, others denied write access (takes the hold)
    ReadOnly,       // read-only, no hold: reads beside a writer
  };

  // Opens the existing table file `name` and checks that it is one of ours
  // with the tables of `schema`. Missing: err::FileNotFound; held by another:
  // err::SharingViolation; not one of our tables: err::InvalidData.
  static Result<std::unique_ptr<Database>> open(platform::FileSystem& fs, std::string_view name,
                                                Access access, const Schema& schema);

  // Creates table file `name` with `schema`, empty; fails with err::FileExists
  // when any file is at the name. A file half made is removed again.
  static Status create(platform::FileSystem& fs, std::string_view name, const Schema& schema);

  // Whether the file at `name` is one of our tables with `schema`: ok when it
  // is, err::InvalidData when it is not, another error when it cannot tell.
  static Status check(platform::FileSystem& fs, std::string_view name, const Schema& schema);

  // Renames the file at `name` aside to "<name>.old", or "<name>.old2",
  // "<name>.old3", ... when taken; returns the new name. Fails with
  // err::SharingViolation while another holder has the file.
  static Result<std::string> moveAside(platform::FileSystem& fs, std::string_view name);

  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  sqlite3* handle() { return db_; }
  bool readOnly() const { return access_ == Access::ReadOnly; }

  // The Status for SQLite result code `rc` on this connection.
  Status status(int rc) const;

  // Runs statements without results.
  Status exec(const char* sql);

  // A prepared statement for `sql`: the cached one, or (when that one is in
  // use) a new one that the caller finalizes (`*owned` true).
  sqlite3_stmt* statement(const char* sql, int* rc, bool* owned);

  // Runs `work` in one transaction (a savepoint when one is already running):
  // committed when `work` returns ok, rolled back otherwise.
  Status transaction(const std::function<Status()>& work);

  // Rows changed by the last statement.
  int64_t changes() const;

 private:
  Database(sqlite3* db, std::unique_ptr<platform::FileHold> hold, Access access)
      : db_(db), hold_(std::move(hold)), access_(access) {}
  // `ourHeader`: refuse (err::InvalidData) a file without our header before
  // SQLite opens it.
  static Result<std::unique_ptr<Database>> connect(platform::FileSystem& fs, std::string_view name,
                                                   Access access, bool ourHeader);
  Status verify(const Schema& schema);

  sqlite3* db_ = nullptr;
  std::unique_ptr<platform::FileHold> hold_;  // released after db_ is closed
  Access access_;
  std::map<std::string, sqlite3_stmt*, std::less<>> cache_;
  int depth_ = 0;  // running transactions (outer one plus savepoints)
};

// A cached statement in use: bind, step, read columns. The first failure is
// kept; later calls do nothing and status() reports it.
class Query {
 public:
  Query(Database& db, const char* sql);
  ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  Query& bind(int index, int64_t value);
  Query& bind(int index, std::string_view text);

  // true when a row is ready, false at the end; an error as a Status.
  Result<bool> step();
  // Steps to the end (statements without rows).
  Status run();

  int64_t int64(int column) const;
  int32_t int32(int column) const;
  int16_t int16(int column) const;
  std::string text(int column) const;

  const Status& status() const { return status_; }

 private:
  Database& db_;
  sqlite3_stmt* stmt_ = nullptr;
  bool owned_ = false;
  Status status_;
};

// The stored form of a text field: cut to `length`, trailing blanks dropped
// (comparisons ignore them, and keys then match as their padded forms do).
std::string storedText(std::string_view text, std::size_t length);

}  // namespace kestor::data
