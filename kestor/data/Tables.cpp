/*
 * Stores the records as rows of SQLite database files: CFG, the log's two tables together in one
 * file, and the selection list. Each class owns one Database pointer, which open fills and close,
 * create and the removing calls empty; while it is empty the row methods return InvalidHandle.
 * Records go in through numbered binds with their texts cut by storedText, and come back by column
 * position, so the column lists, the binds and the row builders must keep one order. Lists are
 * read along an index with rowid as the last part of the key, which gives every row a fixed place
 * for paging.
 */
#include "kestor/data/Tables.h"

#include "common/FixedText.h"
#include "kestor/data/Database.h"
#include "platform/Errors.h"

namespace kestor::data {

namespace err = platform::err;

namespace {

// The answer of the row methods when open was not called or did not succeed.
Status notOpen() { return platform::error(err::InvalidHandle); }

// ---------------------------------------------------------------- layouts
// Keys are indexes named after the key's label; the comment gives the name
// the key is registered under. Text keys compare without regard to case, and
// texts are stored without trailing blanks so that keys match as the padded
// fields do. Rows with equal keys keep the order they were added in (rowid).

const Schema kCfgSchema{
    "CREATE TABLE CFG ("
    " SYSID INTEGER NOT NULL,"
    " DRIVE TEXT NOT NULL DEFAULT '',"
    " LASTDATE INTEGER NOT NULL DEFAULT 0,"
    " LASTTIME INTEGER NOT NULL DEFAULT 0,"
    " MSPATH TEXT NOT NULL DEFAULT '',"
    " SPARE11 INTEGER NOT NULL DEFAULT 0,"
    " SPARE12 INTEGER NOT NULL DEFAULT 0);"
    // CFG:K_SYSID, registered as "CFG:k_sysid": unique, primary.
    "CREATE UNIQUE INDEX \"CFG:K_SYSID\" ON CFG (SYSID)",
    {"SELECT SYSID, DRIVE, LASTDATE, LASTTIME, MSPATH, SPARE11, SPARE12 FROM CFG"}};

// Both tables share a file, so that the trigger can reach the items and one transaction can cover
// a set and its items. The CHECKs keep disk numbers within the int16_t they are read into.
const Schema kLogSchema{
    "CREATE TABLE DMROGM ("
    " SETID INTEGER NOT NULL,"
    " DATE INTEGER NOT NULL,"
    " TIME INTEGER NOT NULL,"
    " VERSION TEXT NOT NULL,"
    " USERID TEXT NOT NULL,"
    " TOTALFILES INTEGER NOT NULL,"
    " TOTALBYTES INTEGER NOT NULL,"
    " TOTALDISKS INTEGER NOT NULL CHECK (TOTALDISKS BETWEEN -32768 AND 32767),"
    " USER1 TEXT NOT NULL, USER2 TEXT NOT NULL, USER3 TEXT NOT NULL,"
    " DESTINATION TEXT NOT NULL);"
    // DMR1:K_SETID, registered as "By Set #" (duplicates allowed).
    "CREATE INDEX \"DMR1:K_SETID\" ON DMROGM (SETID);"
    // DMR1:K_DATE, registered as "By Date/Time" (duplicates allowed).
    "CREATE INDEX \"DMR1:K_DATE\" ON DMROGM (DATE, TIME);"
    "CREATE TABLE DMROGI ("
    " SETID INTEGER NOT NULL,"
    " DATE INTEGER NOT NULL,"
    " TIME INTEGER NOT NULL,"
    " FILENAME TEXT NOT NULL,"
    " FILESIZE INTEGER NOT NULL,"
    " SHORTNAME TEXT NOT NULL COLLATE NOCASE,"
    " TAGFIELD TEXT NOT NULL,"
    " DISKNO INTEGER NOT NULL CHECK (DISKNO BETWEEN -32768 AND 32767),"
    " USER1 TEXT NOT NULL, USER2 TEXT NOT NULL, USER3 TEXT NOT NULL);"
    // DMR2:K_NAME, registered as "DMR2:K_Name" (duplicates allowed).
    "CREATE INDEX \"DMR2:K_NAME\" ON DMROGI (SETID, SHORTNAME COLLATE NOCASE);"
    // DMR2:K_SETID, registered as "DMR2:K_SetID" (duplicates allowed).
    "CREATE INDEX \"DMR2:K_SETID\" ON DMROGI (SETID);"
    // The relation DMROGM -> DMROGI on SETID: deleting a set row deletes the
    // items of its set number; changing a set row leaves them alone. A
    // trigger, since the set number allows duplicates and so cannot be the
    // parent of a declared foreign key.
    "CREATE TRIGGER \"DMROGM:cascade\" AFTER DELETE ON DMROGM"
    " BEGIN DELETE FROM DMROGI WHERE SETID = old.SETID; END",
    {"SELECT SETID, DATE, TIME, VERSION, USERID, TOTALFILES, TOTALBYTES, TOTALDISKS,"
     " USER1, USER2, USER3, DESTINATION FROM DMROGM",
     "SELECT SETID, DATE, TIME, FILENAME, FILESIZE, SHORTNAME, TAGFIELD, DISKNO,"
     " USER1, USER2, USER3 FROM DMROGI"}};

// SQLite's NOCASE folds only the letters A to Z, so names that differ in the case of an accented
// letter count as different.
const Schema kSelsSchema{
    "CREATE TABLE DMRSels ("
    " FILEDATE INTEGER NOT NULL,"
    " TIME INTEGER NOT NULL,"
    " FILENAME TEXT NOT NULL COLLATE NOCASE,"
    " TAGFIELD TEXT NOT NULL,"
    " FILESIZE INTEGER NOT NULL);"
    // DMRS:K_NAME, registered as "Filename" (duplicates allowed).
    "CREATE INDEX \"DMRS:K_NAME\" ON DMRSels (FILENAME COLLATE NOCASE)",
    {"SELECT FILEDATE, TIME, FILENAME, TAGFIELD, FILESIZE FROM DMRSels"}};

// Used for both INSERT and SELECT. The column numbers in setRow and the binds in addSet follow
// this order; the SELECTs add rowid after these twelve, as column 12.
#define SET_COLUMNS                                                                         \
  "SETID, DATE, TIME, VERSION, USERID, TOTALFILES, TOTALBYTES, TOTALDISKS, USER1, USER2, " \
  "USER3, DESTINATION"
// The same arrangement for itemRow and addItem: eleven columns, then rowid as column 11.
#define ITEM_COLUMNS \
  "SETID, DATE, TIME, FILENAME, FILESIZE, SHORTNAME, TAGFIELD, DISKNO, USER1, USER2, USER3"

// The query must stand on a row, that is, its last step must have returned true.
DMROGMRecord setRow(const Query& q) {
  DMROGMRecord r;
  r.SETID = q.int32(0);
  r.DATE = q.int32(1);
  r.TIME = q.int32(2);
  r.VERSION = q.text(3);
  r.USERID = q.text(4);
  r.TOTALFILES = q.int32(5);
  r.TOTALBYTES = q.int64(6);
  r.TOTALDISKS = q.int16(7);
  r.USER1 = q.text(8);
  r.USER2 = q.text(9);
  r.USER3 = q.text(10);
  r.DESTINATION = q.text(11);
  r.rowId = q.int64(12);
  return r;
}

DMROGIRecord itemRow(const Query& q) {
  DMROGIRecord r;
  r.SETID = q.int32(0);
  r.DATE = q.int32(1);
  r.TIME = q.int32(2);
  r.FILENAME = q.text(3);
  r.FILESIZE = q.int32(4);
  r.SHORTNAME = q.text(5);
  r.TAGFIELD = q.text(6);
  r.DISKNO = q.int16(7);
  r.USER1 = q.text(8);
  r.USER2 = q.text(9);
  r.USER3 = q.text(10);
  r.rowId = q.int64(11);
  return r;
}

DMRSelsRecord selsRow(const Query& q) {
  DMRSelsRecord r;
  r.FILEDATE = q.int32(0);
  r.TIME = q.int32(1);
  r.FILENAME = q.text(2);
  r.TAGFIELD = q.text(3);
  r.FILESIZE = q.int32(4);
  // The handle setTagOfRow takes to change just this row.
  r.rowId = q.int64(5);
  return r;
}

// Reads every row of `q` with `make`.
template <class Row, class Make>
Result<std::vector<Row>> readAll(Query& q, Make make) {
  std::vector<Row> rows;
  for (;;) {
    auto r = q.step();
    // An error part way drops the rows read so far, so a caller gets the full list or none of it.
    if (!r) return r.status();
    if (!*r) return rows;
    rows.push_back(make(q));
  }
}

Result<int64_t> countOf(Query& q) {
  auto r = q.step();
  if (!r) return r.status();
  return *r ? q.int64(0) : int64_t{0};
}

// A page of rows: a negative limit means all rows from `offset` on.
int64_t pageLimit(int64_t limit) { return limit < 0 ? -1 : limit; }
// SQLite takes LIMIT -1 as no limit, which is what pageLimit passes on; a negative offset starts
// at the first row.
int64_t pageOffset(int64_t offset) { return offset < 0 ? 0 : offset; }

// Keys with the rowid as their last part, so that rows with equal keys keep
// the order they were added in and every row has a key of its own.
const char* setKey(LogTables::SetOrder order) {
  // Must name the same columns in the same order as the index from setIndex and the ORDER BY in
  // setsBetween. SQLite keeps the rowid at the end of every index entry, so the index covers the
  // whole key.
  return order == LogTables::SetOrder::BySetId ? "(SETID, rowid)" : "(DATE, TIME, rowid)";
}
const char* setIndex(LogTables::SetOrder order) {
  // Goes into INDEXED BY, with which SQLite refuses the statement if the index cannot be used,
  // instead of scanning and sorting the table.
  return order == LogTables::SetOrder::BySetId ? "\"DMR1:K_SETID\"" : "\"DMR1:K_DATE\"";
}
// SETID is left out because the item queries already fix it with an equals test.
constexpr const char* kItemKey = "(SHORTNAME, rowid)";  // SHORTNAME compares without case

// " AND key > (?, ...) AND key < (?, ...)" for the bounds given; the values
// are bound in that order by bindSetKey / bindItemKey.
std::string keyBounds(const char* key, bool after, bool before) {
  // One placeholder per key column, counted by the commas: "(DATE, TIME, rowid)" has two and gives
  // "(?, ?, ?)".
  std::string places = "(?";
  for (const char* c = key; *c; ++c)
    if (*c == ',') places += ", ?";
  places += ")";
  std::string s;
  // Strict comparisons, so the bounding rows themselves are left out. SQLite compares such lists
  // from left to right: TIME counts only where DATE is equal, and rowid only where both are.
  if (after) s += std::string(" AND ") + key + " > " + places;
  if (before) s += std::string(" AND ") + key + " < " + places;
  return s;
}

// Binds as many values as keyBounds made placeholders, two by set number or three by date, and
// moves param on so that the next bound follows.
void bindSetKey(Query& q, int& param, LogTables::SetOrder order, const DMROGMRecord& r) {
  if (order == LogTables::SetOrder::BySetId) {
    q.bind(param++, r.SETID);
  } else {
    q.bind(param++, r.DATE);
    q.bind(param++, r.TIME);
  }
  // Separates rows with equal keys. A record whose rowId is still 0 marks a place before all of
  // them, since SQLite numbers new rows from 1.
  q.bind(param++, r.rowId);
}

void bindItemKey(Query& q, int& param, const DMROGIRecord& r) {
  // Cut the way addItem stores it; a longer name would not equal the key of its own row.
  q.bind(param++, storedText(r.SHORTNAME, len::DMR2_SHORTNAME));
  q.bind(param++, r.rowId);
}

Status openTable(platform::FileSystem& fs, const char* name, Database::Access access,
            const Schema& schema, std::unique_ptr<Database>& db) {
  // The old database goes first, so a failed open leaves the table closed and not still on the
  // earlier file.
  db.reset();
  auto opened = Database::open(fs, name, access, schema);
  if (!opened) return opened.status();
  db = std::move(*opened);
  return Status::ok();
}

}  // namespace

// -------------------------------------------------------------------- CFG

CfgTable::CfgTable(platform::FileSystem& fs) : fs_(fs) {}
CfgTable::~CfgTable() = default;

Status CfgTable::open() {
  // The hold lasts until close; the start code takes a sharing violation here as the sign of
  // another running copy.
  return openTable(fs_, kFileName, Database::Access::ReadWriteHold, kCfgSchema, db_);
}

// Does not look at whether the file there is a good CFG table, so callers must first rule out one
// that is merely in use. The new table has no row and is left closed.
Status CfgTable::create(std::string* movedAside) {
  if (movedAside) movedAside->clear();
  // Our own database is let go before its file is renamed.
  db_.reset();
  if (fs_.exists(kFileName)) {
    // Whatever is there (a file that is not one of our tables, or a table we
    // could not open) is kept under another name, never overwritten.
    auto moved = Database::moveAside(fs_, kFileName);
    if (!moved) return moved.status();
    if (movedAside) *movedAside = *moved;
  }
  return Database::create(fs_, kFileName, kCfgSchema);
}

void CfgTable::close() { db_.reset(); }
bool CfgTable::isOpen() const { return db_ != nullptr; }

Result<CFGRecord> CfgTable::first() {
  if (!db_) return notOpen();
  Query q(*db_,
          "SELECT SYSID, DRIVE, LASTDATE, LASTTIME, MSPATH, SPARE11, SPARE12 FROM CFG"
          " ORDER BY SYSID LIMIT 1");
  auto r = q.step();
  if (!r) return r.status();
  // An empty table has a code of its own, by which setUpCfg tells it from a read error and adds
  // the row.
  if (!*r) return platform::error(err::HandleEof);
  CFGRecord row;
  row.SYSID = q.int32(0);
  row.DRIVE = q.text(1);
  row.LASTDATE = q.int32(2);
  row.LASTTIME = q.int32(3);
  row.MSPATH = q.text(4);
  row.SPARE11 = q.int32(5);
  row.SPARE12 = q.int32(6);
  return row;
}

// The unique index on SYSID turns down a second row with the same key.
Status CfgTable::add(const CFGRecord& row) {
  if (!db_) return notOpen();
  Query q(*db_,
          "INSERT INTO CFG (SYSID, DRIVE, LASTDATE, LASTTIME, MSPATH, SPARE11, SPARE12)"
          " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  q.bind(1, row.SYSID)
      .bind(2, storedText(row.DRIVE, len::CFG_DRIVE))
      .bind(3, row.LASTDATE)
      .bind(4, row.LASTTIME)
      .bind(5, storedText(row.MSPATH, len::CFG_MSPATH))
      .bind(6, row.SPARE11)
      .bind(7, row.SPARE12);
  return q.run();
}

// SYSID only finds the row and is not changed; all other columns are overwritten, so pass a row
// that was read first and then altered.
Status CfgTable::update(const CFGRecord& row) {
  if (!db_) return notOpen();
  Query q(*db_,
          "UPDATE CFG SET DRIVE = ?2, LASTDATE = ?3, LASTTIME = ?4, MSPATH = ?5, SPARE11 = ?6,"
          " SPARE12 = ?7 WHERE SYSID = ?1");
  q.bind(1, row.SYSID)
      .bind(2, storedText(row.DRIVE, len::CFG_DRIVE))
      .bind(3, row.LASTDATE)
      .bind(4, row.LASTTIME)
      .bind(5, storedText(row.MSPATH, len::CFG_MSPATH))
      .bind(6, row.SPARE11)
      .bind(7, row.SPARE12);
  Status st = q.run();
  if (!st) return st;
  // An UPDATE that matches nothing still succeeds in SQL; only the count shows that the row is
  // missing.
  if (db_->changes() == 0) return platform::error(err::HandleEof);
  return Status::ok();
}

// -------------------------------------------------------------------- log

LogTables::LogTables(platform::FileSystem& fs) : fs_(fs) {}
LogTables::~LogTables() = default;

Status LogTables::open() {
  return openTable(fs_, kFileName, Database::Access::ReadWriteHold, kLogSchema, db_);
}

Status LogTables::openForReading() {
  // Takes the place of any database this object had open, including one opened for writing.
  return openTable(fs_, kFileName, Database::Access::ReadOnly, kLogSchema, db_);
}

Status LogTables::create() {
  db_.reset();
  // Leaves the log closed; open has to follow before rows can be added.
  return Database::create(fs_, kFileName, kLogSchema);
}

// Unlike CfgTable::create, this looks inside the file first, and only one that is not a log of
// ours is moved aside.
Status LogTables::createMovingAside(std::string* movedAside) {
  if (movedAside) movedAside->clear();
  db_.reset();
  if (fs_.exists(kFileName)) {
    Status ours = Database::check(fs_, kFileName, kLogSchema);
    // FileExists says that a good log is already there; setUpLog turns it into "kept".
    if (ours) return platform::error(err::FileExists);
    // Other errors say nothing about what the file holds, so it stays where it is.
    if (ours.code() != err::InvalidData) return ours;
    // Not one of our tables: kept under another name, never overwritten.
    auto moved = Database::moveAside(fs_, kFileName);
    if (!moved) return moved.status();
    if (movedAside) *movedAside = *moved;
  }
  return Database::create(fs_, kFileName, kLogSchema);
}

void LogTables::close() { db_.reset(); }
bool LogTables::isOpen() const { return db_ != nullptr; }

// A set number already in use is accepted; the new row then follows the older one in set order by
// its rowid.
Status LogTables::addSet(const DMROGMRecord& row) {
  if (!db_) return notOpen();
  Query q(*db_, "INSERT INTO DMROGM (" SET_COLUMNS
                ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
  q.bind(1, row.SETID)
      .bind(2, row.DATE)
      .bind(3, row.TIME)
      .bind(4, storedText(row.VERSION, len::DMR1_VERSION))
      .bind(5, storedText(row.USERID, len::DMR1_USER))
      .bind(6, row.TOTALFILES)
      .bind(7, row.TOTALBYTES)
      .bind(8, row.TOTALDISKS)
      .bind(9, storedText(row.USER1, len::DMR1_USER))
      .bind(10, storedText(row.USER2, len::DMR1_USER))
      .bind(11, storedText(row.USER3, len::DMR1_USER))
      .bind(12, storedText(row.DESTINATION, len::DMR1_DESTINATION));
  return q.run();
}

// No matching set row is required, so items can be added before their set. They belong to it by
// number alone.
Status LogTables::addItem(const DMROGIRecord& row) {
  if (!db_) return notOpen();
  Query q(*db_, "INSERT INTO DMROGI (" ITEM_COLUMNS
                ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
  q.bind(1, row.SETID)
      .bind(2, row.DATE)
      .bind(3, row.TIME)
      .bind(4, storedText(row.FILENAME, len::DMR2_FILENAME))
      .bind(5, row.FILESIZE)
      .bind(6, storedText(row.SHORTNAME, len::DMR2_SHORTNAME))
      .bind(7, storedText(row.TAGFIELD, len::DMR2_TAGFIELD))
      .bind(8, row.DISKNO)
      .bind(9, storedText(row.USER1, len::DMR2_USER))
      .bind(10, storedText(row.USER2, len::DMR2_USER))
      .bind(11, storedText(row.USER3, len::DMR2_USER));
  return q.run();
}

// Removes every set row with this number, duplicates included. A number that is not found is also
// a success, since the row count is not looked at.
Status LogTables::deleteSet(int32_t setId) {
  if (!db_) return notOpen();
  // One statement: the set rows and, through the trigger, their items go
  // together or not at all.
  Query q(*db_, "DELETE FROM DMROGM WHERE SETID = ?1");
  q.bind(1, setId);
  return q.run();
}

// Where a number occurs more than once, only the row added last is changed, the one with the
// highest rowid. With no such set the inner SELECT gives NULL, nothing matches and the result is
// still success.
Status LogTables::setTotalDisks(int32_t setId, int16_t disks) {
  if (!db_) return notOpen();
  Query q(*db_,
          "UPDATE DMROGM SET TOTALDISKS = ?2 WHERE rowid ="
          " (SELECT MAX(rowid) FROM DMROGM WHERE SETID = ?1)");
  q.bind(1, setId).bind(2, disks);
  return q.run();
}

Result<int64_t> LogTables::setCount() {
  if (!db_) return notOpen();
  Query q(*db_, "SELECT COUNT(*) FROM DMROGM");
  return countOf(q);
}

Result<std::vector<DMROGMRecord>> LogTables::sets(SetOrder order, int64_t offset, int64_t limit) {
  if (!db_) return notOpen();
  Query q(*db_, order == SetOrder::BySetId
                    ? "SELECT " SET_COLUMNS ", rowid FROM DMROGM INDEXED BY \"DMR1:K_SETID\""
                      " ORDER BY SETID, rowid LIMIT ?1 OFFSET ?2"
                    : "SELECT " SET_COLUMNS ", rowid FROM DMROGM INDEXED BY \"DMR1:K_DATE\""
                      " ORDER BY DATE, TIME, rowid LIMIT ?1 OFFSET ?2");
  // Offset 20 with limit 10 gives the 21st to 30th row; offset 5 with limit -1 skips five and
  // gives all the rest.
  q.bind(1, pageLimit(limit)).bind(2, pageOffset(offset));
  return readAll<DMROGMRecord>(q, setRow);
}

// Rows strictly between two known ones; a null pointer leaves that side open. The order is
// ascending and skip counts from the low end, so the page just ahead of `before` needs the count
// first: with 50 rows ahead and pages of 10, skip is 40.
Result<std::vector<DMROGMRecord>> LogTables::setsBetween(SetOrder order, const DMROGMRecord* after,
                                                         const DMROGMRecord* before, int64_t skip,
                                                         int64_t limit) {
  if (!db_) return notOpen();
  // "WHERE 1" is true for every row and lets each bound begin with AND, or be absent.
  const std::string sql = std::string("SELECT " SET_COLUMNS ", rowid FROM DMROGM INDEXED BY ") +
                          setIndex(order) + " WHERE 1" + keyBounds(setKey(order), after, before) +
                          " ORDER BY " +
                          (order == SetOrder::BySetId ? "SETID, rowid" : "DATE, TIME, rowid") +
                          " LIMIT ? OFFSET ?";
  Query q(*db_, sql.c_str());
  // Plain question marks are numbered from the left. By date with both bounds, `after` takes 1 to
  // 3, `before` 4 to 6, the limit 7 and the offset 8.
  int param = 1;
  if (after) bindSetKey(q, param, order, *after);
  if (before) bindSetKey(q, param, order, *before);
  q.bind(param, pageLimit(limit)).bind(param + 1, pageOffset(skip));
  return readAll<DMROGMRecord>(q, setRow);
}

// Uses the same bounds as setsBetween, so the count fits the rows that call would give without
// skip and limit.
Result<int64_t> LogTables::setCountBetween(SetOrder order, const DMROGMRecord* after,
                                           const DMROGMRecord* before) {
  if (!db_) return notOpen();
  const std::string sql = std::string("SELECT COUNT(*) FROM DMROGM INDEXED BY ") + setIndex(order) +
                          " WHERE 1" + keyBounds(setKey(order), after, before);
  Query q(*db_, sql.c_str());
  int param = 1;
  if (after) bindSetKey(q, param, order, *after);
  if (before) bindSetKey(q, param, order, *before);
  return countOf(q);
}

// Of several sets with one number this gives the oldest row, while setTotalDisks changes the
// newest. An empty optional means no such set; a failed status means the read went wrong.
Result<std::optional<DMROGMRecord>> LogTables::findSet(int32_t setId) {
  if (!db_) return notOpen();
  Query q(*db_, "SELECT " SET_COLUMNS ", rowid FROM DMROGM WHERE SETID = ?1 ORDER BY rowid LIMIT 1");
  q.bind(1, setId);
  auto r = q.step();
  if (!r) return r.status();
  if (!*r) return std::optional<DMROGMRecord>();
  return std::optional<DMROGMRecord>(setRow(q));
}

// The place, counted from 0, of the first set with this number or a higher one, ready to use as
// the offset of sets in set number order. With sets 3, 5, 5, 9, asking for 4 or 5 gives 1, and
// asking for 10 gives nothing.
Result<std::optional<int64_t>> LogTables::positionOfSetAtLeast(int32_t setId) {
  if (!db_) return notOpen();
  Query q(*db_,
          "SELECT EXISTS (SELECT 1 FROM DMROGM WHERE SETID >= ?1),"
          " (SELECT COUNT(*) FROM DMROGM WHERE SETID < ?1)");
  q.bind(1, setId);
  auto r = q.step();
  if (!r) return r.status();
  // Without the EXISTS part, a number above all sets would give the place just past the end.
  if (!*r || q.int64(0) == 0) return std::optional<int64_t>();
  return std::optional<int64_t>(q.int64(1));
}

// Both ends are included and duplicates appear once; first above last gives an empty list.
Result<std::vector<int32_t>> LogTables::setIdsInRange(int32_t first, int32_t last) {
  if (!db_) return notOpen();
  Query q(*db_, "SELECT DISTINCT SETID FROM DMROGM WHERE SETID BETWEEN ?1 AND ?2 ORDER BY SETID");
  q.bind(1, first).bind(2, last);
  return readAll<int32_t>(q, [](const Query& q) { return q.int32(0); });
}

// Goes by number alone: sets that share a number share their items and get the same count.
Result<int64_t> LogTables::itemCount(int32_t setId) {
  if (!db_) return notOpen();
  Query q(*db_, "SELECT COUNT(*) FROM DMROGI WHERE SETID = ?1");
  q.bind(1, setId);
  return countOf(q);
}

// With SETID fixed, the index already runs in name order, then rowid, so a page needs no sorting.
Result<std::vector<DMROGIRecord>> LogTables::items(int32_t setId, int64_t offset, int64_t limit) {
  if (!db_) return notOpen();
  Query q(*db_, "SELECT " ITEM_COLUMNS ", rowid FROM DMROGI INDEXED BY \"DMR2:K_NAME\" WHERE SETID = ?1"
                " ORDER BY SHORTNAME COLLATE NOCASE, rowid LIMIT ?2 OFFSET ?3");
  q.bind(1, setId).bind(2, pageLimit(limit)).bind(3, pageOffset(offset));
  return readAll<DMROGIRecord>(q, itemRow);
}

// Works as setsBetween does, within one set. The set number of the bounding records is not looked
// at; only their SHORTNAME and rowId count.
Result<std::vector<DMROGIRecord>> LogTables::itemsBetween(int32_t setId, const DMROGIRecord* after,
                                                          const DMROGIRecord* before, int64_t skip,
                                                          int64_t limit) {
  if (!db_) return notOpen();
  const std::string sql = std::string("SELECT " ITEM_COLUMNS ", rowid FROM DMROGI INDEXED BY \"DMR2:K_NAME\""
                                      " WHERE SETID = ?") +
                          keyBounds(kItemKey, after, before) +
                          " ORDER BY SHORTNAME COLLATE NOCASE, rowid LIMIT ? OFFSET ?";
  Query q(*db_, sql.c_str());
  // The set number takes 1; with both bounds, `after` takes 2 and 3, `before` 4 and 5, the limit 6
  // and the offset 7.
  int param = 1;
  q.bind(param++, setId);
  if (after) bindItemKey(q, param, *after);
  if (before) bindItemKey(q, param, *before);
  q.bind(param, pageLimit(limit)).bind(param + 1, pageOffset(skip));
  return readAll<DMROGIRecord>(q, itemRow);
}

// Must keep the bounds of itemsBetween, or a skip worked out from this count lands on the wrong
// row.
Result<int64_t> LogTables::itemCountBetween(int32_t setId, const DMROGIRecord* after,
                                            const DMROGIRecord* before) {
  if (!db_) return notOpen();
  const std::string sql = std::string("SELECT COUNT(*) FROM DMROGI INDEXED BY \"DMR2:K_NAME\""
                                      " WHERE SETID = ?") +
                          keyBounds(kItemKey, after, before);
  Query q(*db_, sql.c_str());
  int param = 1;
  q.bind(param++, setId);
  if (after) bindItemKey(q, param, *after);
  if (before) bindItemKey(q, param, *before);
  return countOf(q);
}

// The work runs on this object's open database, so it must not close, reopen or create the log:
// that would destroy the database in the middle of the transaction.
Status LogTables::transaction(const std::function<Status()>& work) {
  if (!db_) return notOpen();
  return db_->transaction(work);
}

// ---------------------------------------------------------------- DMRSels

SelsTable::SelsTable(platform::FileSystem& fs) : fs_(fs) {}
SelsTable::~SelsTable() = default;

Status SelsTable::open() {
  return openTable(fs_, kFileName, Database::Access::ReadWriteHold, kSelsSchema, db_);
}

// Leaves the name free: a list of ours is deleted and a foreign file renamed. With no file there
// it succeeds at once.
Status SelsTable::removeFile() {
  db_.reset();
  if (!fs_.exists(kFileName)) return Status::ok();
  Status ours = Database::check(fs_, kFileName, kSelsSchema);
  if (ours.code() == err::InvalidData) {
    // Not one of our tables: kept under another name.
    auto moved = Database::moveAside(fs_, kFileName);
    return moved ? Status::ok() : moved.status();
  }
  // The file could not be judged, so it is neither deleted nor renamed.
  if (!ours) return ours;
  {
    // Not from under another holder.
    auto h = fs_.hold(kFileName);
    // If the hold cannot be had, the file stays. A hold gained here ends with the block, before
    // the file is removed.
    if (!h) return h.status();
  }
  return fs_.remove(kFileName);
}

Status SelsTable::create() {
  db_.reset();
  return Database::create(fs_, kFileName, kSelsSchema);
}

// Ends with an empty list, open for use. The old list is gone once removeFile succeeds, even if
// create or open then fails.
Status SelsTable::recreate() {
  Status st = removeFile();
  if (!st) return st;
  st = create();
  if (!st) return st;
  return open();
}

void SelsTable::close() { db_.reset(); }
bool SelsTable::isOpen() const { return db_ != nullptr; }

Status SelsTable::add(const DMRSelsRecord& row) {
  if (!db_) return notOpen();
  Query q(*db_,
          "INSERT INTO DMRSels (FILEDATE, TIME, FILENAME, TAGFIELD, FILESIZE)"
          " VALUES (?1, ?2, ?3, ?4, ?5)");
  q.bind(1, row.FILEDATE)
      .bind(2, row.TIME)
      .bind(3, storedText(row.FILENAME, len::DMRS_FILENAME))
      .bind(4, storedText(row.TAGFIELD, len::DMRS_TAGFIELD))
      .bind(5, row.FILESIZE);
  return q.run();
}

// Names in order without regard to case; equal names in the order they were added.
Result<std::vector<DMRSelsRecord>> SelsTable::all() {
  if (!db_) return notOpen();
  Query q(*db_, "SELECT FILEDATE, TIME, FILENAME, TAGFIELD, FILESIZE, rowid FROM DMRSels"
                " INDEXED BY \"DMRS:K_NAME\" ORDER BY FILENAME COLLATE NOCASE, rowid");
  return readAll<DMRSelsRecord>(q, selsRow);
}

Result<std::optional<DMRSelsRecord>> SelsTable::find(const std::string& name) {
  if (!db_) return notOpen();
  // Cut as add stores it, so a name over 90 characters still finds its row. It also finds any
  // other name with the same first 90.
  const std::string key = storedText(name, len::DMRS_FILENAME);
  if (key.empty()) return std::optional<DMRSelsRecord>();  // the key leaves out blank names
  Query q(*db_, "SELECT FILEDATE, TIME, FILENAME, TAGFIELD, FILESIZE, rowid FROM DMRSels"
                " WHERE FILENAME = ?1 COLLATE NOCASE ORDER BY rowid LIMIT 1");
  q.bind(1, key);
  auto r = q.step();
  if (!r) return r.status();
  if (!*r) return std::optional<DMRSelsRecord>();
  return std::optional<DMRSelsRecord>(selsRow(q));
}

// Tags every row with this name, and a blank name tags the whole list. A name that is not found
// still counts as success, unlike in setTagOfRow.
Status SelsTable::setTag(const std::string& name, const std::string& tag) {
  if (!db_) return notOpen();
  const std::string key = storedText(name, len::DMRS_FILENAME);
  const std::string value = storedText(tag, len::DMRS_TAGFIELD);
  if (key.empty()) {
    Query q(*db_, "UPDATE DMRSels SET TAGFIELD = ?1");
    q.bind(1, value);
    return q.run();
  }
  Query q(*db_, "UPDATE DMRSels SET TAGFIELD = ?1 WHERE FILENAME = ?2 COLLATE NOCASE");
  q.bind(1, value).bind(2, key);
  return q.run();
}

// Picks out one row even where names repeat; rowId comes from a record that all or find returned.
Status SelsTable::setTagOfRow(int64_t rowId, const std::string& tag) {
  if (!db_) return notOpen();
  Query q(*db_, "UPDATE DMRSels SET TAGFIELD = ?1 WHERE rowid = ?2");
  q.bind(1, storedText(tag, len::DMRS_TAGFIELD)).bind(2, rowId);
  Status st = q.run();
  if (!st) return st;
  // The row is gone, for instance because the list was made anew since the record was read.
  if (db_->changes() == 0) return platform::error(err::HandleEof);
  return Status::ok();
}

// As with the log, the work must not close or recreate this table. Many add or setTag calls can be
// put in one transaction this way.
Status SelsTable::transaction(const std::function<Status()>& work) {
  if (!db_) return notOpen();
  return db_->transaction(work);
}

}  // namespace kestor::data
