/*
 * Runs SQL on SQLite table files and turns SQLite's result codes into platform errors through
 * statusOf. open and check share one path: connect tests the file and opens the connection, then
 * verify probes the tables; create makes an empty file, connects without the header test and
 * writes the layout. A Query borrows a prepared statement from the Database's cache and hands it
 * back reset, so it must end before its Database does. transaction counts its depth and uses
 * savepoints inside the outer transaction.
 */
#include "kestor/data/Database.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "common/FixedText.h"
#include "platform/Errors.h"

namespace kestor::data {

namespace err = platform::err;

namespace {

constexpr int kBusyTimeoutMs = 10000;  // wait up to 10 s on a lock

// The low byte of an extended code is its primary code, so variants share a case:
// SQLITE_BUSY_SNAPSHOT, 517, masks to 5, SQLITE_BUSY, and becomes SharingViolation.
Status statusOf(sqlite3* db, int rc) {
  switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return Status::ok();
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return platform::error(err::SharingViolation);
    case SQLITE_FULL:
      return platform::error(err::DiskFull);
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_FORMAT:
      return platform::error(err::InvalidData);
    case SQLITE_NOMEM:
      return platform::error(err::NotEnoughMemory);
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return platform::error(err::AccessDenied);
    case SQLITE_CONSTRAINT:  // a duplicate in a unique key
      return platform::error(err::AlreadyExists);
    case SQLITE_MISUSE:
      return platform::error(err::InvalidHandle);
    case SQLITE_TOOBIG:
    case SQLITE_RANGE:
    case SQLITE_MISMATCH:
      return platform::error(err::InvalidParameter);
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR: {
      // The tests on SQLITE_IOERR_ codes need the unmasked rc, which carries that detail because
      // connect turns extended result codes on. The system's errno, when there is one, goes first
      // as the more exact cause.
      if (rc == SQLITE_IOERR_NOMEM) return platform::error(err::NotEnoughMemory);
      int e = db ? sqlite3_system_errno(db) : 0;
      if (e != 0) return platform::fromErrno(e);
      if ((rc & 0xff) == SQLITE_CANTOPEN) return platform::error(err::AccessDenied);
      if (rc == SQLITE_IOERR_READ || rc == SQLITE_IOERR_SHORT_READ)
        return platform::error(err::ReadFault);
      return platform::error(err::WriteFault);
    }
    default:
      // SQLITE_ERROR on our own fixed statements: the file does not hold the
      // tables we expect.
      return platform::error(err::InvalidData);
  }
}

}  // namespace

std::string storedText(std::string_view text, std::size_t length) {
  // Cut before trimming, so that blanks the cut leaves at the end go too: "AB  CD" at length 4
  // becomes "AB  " and then "AB".
  return std::string(common::rtrim(std::string_view(text).substr(0, std::min(length, text.size()))));
}

// ---------------------------------------------------------------- Database

// Whether the file starts with the header of an SQLite database that carries
// our application id; read before SQLite sees the file, so that SQLite never
// acts on a file that is not ours (a journal beside it, a WAL file to create).
Status hasOurHeader(platform::FileSystem& fs, std::string_view name) {
  auto file = fs.open(name, platform::OpenMode::ReadShared);
  if (!file) return file.status();
  unsigned char header[100];
  auto got = (*file)->readAt(1, reinterpret_cast<char*>(header), sizeof header);
  (*file)->close();
  // Hitting the end of a short file is not passed on as a read error: it falls through to
  // InvalidData, since a file without a full header is not ours.
  if (!got && got.code() != err::HandleEof) return got.status();
  static const char kMagic[] = "SQLite format 3";  // and its terminating NUL
  if (!got || *got < sizeof header || std::memcmp(header, kMagic, sizeof kMagic) != 0)
    return platform::error(err::InvalidData);
  // Each byte is widened before the shift, so one of 0x80 or more cannot overflow a signed int; 4B
  // 53 54 52 gives 0x4B535452.
  const uint32_t id = (uint32_t{header[68]} << 24) | (uint32_t{header[69]} << 16) |
                      (uint32_t{header[70]} << 8) | uint32_t{header[71]};  // big-endian
  if (id != static_cast<uint32_t>(kApplicationId)) return platform::error(err::InvalidData);
  return Status::ok();
}

Result<std::unique_ptr<Database>> Database::connect(platform::FileSystem& fs,
                                                    std::string_view name, Access access,
                                                    bool ourHeader) {
  auto host = fs.hostPath(name);
  if (!host) return host.status();
  if (!fs.exists(name)) return platform::error(err::FileNotFound);

  std::unique_ptr<platform::FileHold> hold;
  if (access == Access::ReadWriteHold) {
    auto h = fs.hold(name);
    if (!h) return h.status();
    hold = std::move(*h);
  }
  // Must come before sqlite3_open_v2: the test opens and closes a descriptor of its own, which
  // would drop the connection's locks if it were already open.
  if (ourHeader) {
    Status st = hasOurHeader(fs, name);
    if (!st) return st;
  }

  sqlite3* db = nullptr;
  // Never SQLITE_OPEN_CREATE: a table that is missing stays missing.
  int flags = access == Access::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  int rc = sqlite3_open_v2(host->c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails. The error is read from it first,
    // then it is closed; closing a null handle does nothing.
    Status st = statusOf(db, rc);
    sqlite3_close_v2(db);
    return st;  // the hold goes after the connection
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // From here the Database owns both the connection and the hold, so an early return releases them
  // in the right order.
  std::unique_ptr<Database> result(new Database(db, std::move(hold), access));
  // Off until set, per connection. The log's relation is a trigger, but any
  // declared reference is enforced too.
  Status st = result->exec("PRAGMA foreign_keys = ON");
  if (!st) return st;
  return result;
}

Status Database::verify(const Schema& schema) {
  {
    Query q(*this, "PRAGMA application_id");
    auto row = q.step();
    if (!row) return row.status();
    if (!*row || q.int64(0) != kApplicationId) return platform::error(err::InvalidData);
  }
  for (const char* probe : schema.probes) {
    sqlite3_stmt* stmt = nullptr;
    // Preparing compiles the probe against the file's tables without running it. After a failure
    // stmt is null, which sqlite3_finalize accepts.
    int rc = sqlite3_prepare_v2(db_, probe, -1, &stmt, nullptr);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_OK) return statusOf(db_, rc);  // a missing table or column: InvalidData
  }
  return Status::ok();
}

Result<std::unique_ptr<Database>> Database::open(platform::FileSystem& fs, std::string_view name,
                                                 Access access, const Schema& schema) {
  auto db = connect(fs, name, access, true);
  if (!db) return db.status();
  Status st = (*db)->verify(schema);
  if (!st) return st;
  return std::move(*db);
}

Status Database::check(platform::FileSystem& fs, std::string_view name, const Schema& schema) {
  auto db = connect(fs, name, Access::ReadOnly, true);
  if (!db) return db.status();
  return (*db)->verify(schema);
}

Status Database::create(platform::FileSystem& fs, std::string_view name, const Schema& schema) {
  auto host = fs.hostPath(name);
  if (!host) return host.status();
  if (fs.exists(name)) return platform::error(err::FileExists);
  {
    auto file = fs.create(name);
    if (!file) return file.status();
    Status st = (*file)->close();
    if (!st) {
      file->reset();
      fs.remove(name);
      return st;
    }
  }
  // The block below ends the connection and its hold before the file is removed.
  Status st;
  {
    auto db = connect(fs, name, Access::ReadWriteHold, false);  // empty so far
    if (!db) {
      // Held by someone who slipped in since: theirs now, leave it.
      if (db.code() == err::SharingViolation) return db.status();
      st = db.status();
    } else {
      // The application id is set in the same transaction as the tables, so a file never carries
      // our mark without its layout.
      std::string sql = "BEGIN IMMEDIATE;"
                        "PRAGMA application_id = " + std::to_string(kApplicationId) + ";"
                        "PRAGMA user_version = " + std::to_string(kSchemaVersion) + ";" +
                        schema.createSql + ";COMMIT;";
      st = (*db)->exec(sql.c_str());
      // sqlite3_exec stops at the first failing statement, which can leave the transaction open.
      if (!st) (*db)->exec("ROLLBACK");
    }
  }
  if (!st) fs.remove(name);  // ours, half made
  return st;
}

Result<std::string> Database::moveAside(platform::FileSystem& fs, std::string_view name) {
  {
    // Never pull a file from under a copy of the program that holds it.
    auto h = fs.hold(name);
    // Only a sharing violation stops the move; after any other failure the rename is still tried
    // and reports its own error. A hold that was obtained ends with this block, before the rename.
    if (!h && h.code() == err::SharingViolation) return h.status();
  }
  const std::string base = std::string(name) + ".old";
  std::string target = base;
  // With "X.old" and "X.old2" taken, n reaches 3 and "X.old3" is used; once "X.old9999" is taken
  // too, the search gives up.
  for (int n = 2; fs.exists(target); ++n) {
    if (n > 9999) return platform::error(err::AlreadyExists);
    target = base + std::to_string(n);
  }
  Status st = fs.rename(name, target);
  if (!st) return st;
  return target;
}

Database::~Database() {
  // Statements go first: sqlite3_close_v2 keeps a connection alive while any remain, and the file
  // would then still be open when the hold is released.
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  cache_.clear();
  sqlite3_close_v2(db_);
  db_ = nullptr;
  hold_.reset();  // only now: its descriptor outlived the connection
}

Status Database::status(int rc) const { return statusOf(db_, rc); }

Status Database::exec(const char* sql) {
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  return statusOf(db_, rc);
}

sqlite3_stmt* Database::statement(const char* sql, int* rc, bool* owned) {
  *owned = false;
  // Entries stay until the destructor, so each distinct SQL text costs a statement for the life of
  // the connection: pass values through bind, not in the text.
  auto it = cache_.find(std::string_view(sql));
  if (it != cache_.end() && !sqlite3_stmt_busy(it->second)) {
    *rc = SQLITE_OK;
    return it->second;
  }
  // Not cached yet, or in use by an outer Query: the second one is the caller's.
  const bool cache = it == cache_.end();
  sqlite3_stmt* stmt = nullptr;
  *rc = sqlite3_prepare_v3(db_, sql, -1, cache ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, nullptr);
  if (*rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return nullptr;
  }
  if (cache)
    cache_.emplace(sql, stmt);
  else
    *owned = true;
  return stmt;
}

int64_t Database::changes() const { return sqlite3_changes64(db_); }

Status Database::transaction(const std::function<Status()>& work) {
  const bool outer = depth_ == 0;
  // IMMEDIATE takes the write lock at the start, so work does not fail halfway when it goes from
  // reading to writing; a read-only connection cannot take that lock.
  Status st = exec(outer ? (readOnly() ? "BEGIN" : "BEGIN IMMEDIATE") : "SAVEPOINT nested");
  if (!st) return st;
  ++depth_;
  Status result = work();
  --depth_;
  if (result) {
    st = exec(outer ? "COMMIT" : "RELEASE nested");
    if (st) return st;
    // A failed COMMIT or RELEASE goes on to the rollback below, and its error becomes the result.
    result = st;
  }
  if (outer) {
    // SQLite rolls back by itself after some errors, such as a full disk; autocommit is then on
    // again and there is nothing left to undo.
    if (!sqlite3_get_autocommit(db_)) exec("ROLLBACK");
  } else {
    // ROLLBACK TO undoes the work but keeps the savepoint, so RELEASE must remove it. The shared
    // name is no problem, as SQLite picks the innermost one; the outer transaction stays open.
    exec("ROLLBACK TO nested");
    exec("RELEASE nested");
  }
  return result;
}

// ------------------------------------------------------------------- Query

Query::Query(Database& db, const char* sql) : db_(db) {
  int rc = SQLITE_OK;
  stmt_ = db_.statement(sql, &rc, &owned_);
  if (!stmt_) status_ = db_.status(rc);
}

Query::~Query() {
  if (owned_) {
    sqlite3_finalize(stmt_);
  } else if (stmt_) {
    // The reset ends the statement's read and frees it for the next Query. Bindings survive a
    // reset, so they are cleared separately or the next user would inherit them.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
}

Query& Query::bind(int index, int64_t value) {
  if (status_ && stmt_) {
    int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK) status_ = db_.status(rc);
  }
  return *this;
}

Query& Query::bind(int index, std::string_view text) {
  if (status_ && stmt_) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go before step runs.
    int rc = sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                               SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) status_ = db_.status(rc);
  }
  return *this;
}

Result<bool> Query::step() {
  if (!status_) return status_;
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  status_ = db_.status(rc);
  return status_;
}

Status Query::run() {
  for (;;) {
    auto r = step();
    if (!r) return r.status();
    if (!*r) return Status::ok();
  }
}

// Columns count from 0, while bind's indexes count from 1. Read them only after step returned
// true; a NULL reads as 0.
int64_t Query::int64(int column) const { return sqlite3_column_int64(stmt_, column); }
int32_t Query::int32(int column) const { return static_cast<int32_t>(int64(column)); }
int16_t Query::int16(int column) const { return static_cast<int16_t>(int64(column)); }

std::string Query::text(int column) const {
  // Ask for the text before its byte count, since fetching it may convert the value. The pointer
  // lasts only until the next step, hence the copy.
  const unsigned char* p = sqlite3_column_text(stmt_, column);
  if (!p) return std::string();
  return std::string(reinterpret_cast<const char*>(p),
                     static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

}  // namespace kestor::data
