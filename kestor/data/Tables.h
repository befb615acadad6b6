#pragma once
// The utility's tables on SQLite, one database file per table file, in the
// current directory of the FileSystem (the data directory):
//   "cfg.tps"      CFG
//   "DMROG.TPS"    DMROGM and DMROGI (the backup log), related by SETID with
//                  cascade delete
//   "DMRSels.tps"  DMRSels
// Open() takes the file read-write with others denied write access (a real
// hold a second process cannot take), never creates a missing table, and waits
// up to 10 s on a lock. A file at a table's name that is not one of our tables
// fails to open with err::InvalidData and is never overwritten.
// Every multi-row change is one transaction. Errors come back as values whose
// text is the error text of the platform's table (platform/Errors.h): a lock
// still held after 10 s is err::SharingViolation, a full disk err::DiskFull, a
// damaged file err::InvalidData, a duplicate in a unique key
// err::AlreadyExists, a call on a closed table err::InvalidHandle.
// Texts are stored cut to their field length without trailing blanks and come
// back so (a blank TAGFIELD reads as ""); compare them with common::sameText or
// common::isBlank.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/Status.h"
#include "kestor/data/Records.h"
#include "platform/FileSystem.h"

namespace kestor::data {

using common::Result;
using common::Status;

class Database;  // one SQLite connection and the hold on its file (private)

// Table CFG.
class CfgTable {
 public:
  static constexpr const char* kFileName = "cfg.tps";
  explicit CfgTable(platform::FileSystem& fs);
  ~CfgTable();

  // Opens the existing table read-write, others denied write.
  // err::FileNotFound when missing, err::SharingViolation while another
  // holds it, err::InvalidData when the file is not one of our CFG tables.
  Status open();
  // Creates an empty table and leaves it closed, replacing nothing: whatever
  // file is at the name (one that is not one of our tables, or a table that
  // could not be opened) is first renamed aside to "cfg.tps.old", or
  // "cfg.tps.old2", ...; `movedAside` then receives that name ("" when none).
  // A file another holder has is left alone: err::SharingViolation.
  Status create(std::string* movedAside = nullptr);
  void close();
  bool isOpen() const;

  // The first row (by key); err::HandleEof (38) when the table is empty.
  Result<CFGRecord> first();
  // Adds a row; fails on a duplicate SYSID (err::AlreadyExists).
  Status add(const CFGRecord& row);
  // Writes `row` over the row with its SYSID; err::HandleEof when there is none.
  Status update(const CFGRecord& row);

 private:
  platform::FileSystem& fs_;
  std::unique_ptr<Database> db_;
};

// The backup log DMROGM + DMROGI.
class LogTables {
 public:
  static constexpr const char* kFileName = "DMROG.TPS";
  explicit LogTables(platform::FileSystem& fs);
  ~LogTables();

  // Opens the existing log read-write, others denied write.
  Status open();
  // Opens the existing log for reading beside a writer (the log browser's own
  // connection); takes no hold.
  Status openForReading();
  // Creates an empty log (used to set up a new data directory); leaves it
  // closed. Fails with err::FileExists when any file is at the name.
  Status create();
  // Creates an empty log as create() does; a file at the name that is not one
  // of our tables is first renamed aside ("DMROG.TPS.old", or ".old2", ...),
  // `movedAside` receiving that name ("" when none). One of our logs at the
  // name is kept: err::FileExists.
  Status createMovingAside(std::string* movedAside);
  void close();
  bool isOpen() const;

  // DMROGM insert (errors reported), DMROGI add.
  Status addSet(const DMROGMRecord& row);
  Status addItem(const DMROGIRecord& row);
  // DMR1:TOTALDISKS of the set row last added for `setId`: the number of
  // volumes written, known only when the set ends.
  Status setTotalDisks(int32_t setId, int16_t disks);
  // Deletes the sets whose SETID is `setId` with all their items (cascade).
  Status deleteSet(int32_t setId);

  // Sets in key order: by SETID ("By Set #"), or by DATE, TIME ("By Date/Time").
  enum class SetOrder { BySetId, ByDateTime };
  Result<int64_t> setCount();
  // Up to `limit` sets starting at the 0-based `offset` in `order` (a
  // negative limit: all the rest). Equal keys keep the order rows were added.
  Result<std::vector<DMROGMRecord>> sets(SetOrder order, int64_t offset, int64_t limit);
  // Sets between two rows read before, in `order`: those after `after` (from
  // the first when null) and before `before` (to the last when null), less the
  // first `skip` of them, up to `limit`. Rows are compared by their key and,
  // among equal keys, by the order they were added, so pages read this way
  // never overlap however rows come and go between the reads.
  Result<std::vector<DMROGMRecord>> setsBetween(SetOrder order, const DMROGMRecord* after,
                                                const DMROGMRecord* before, int64_t skip,
                                                int64_t limit);
  Result<int64_t> setCountBetween(SetOrder order, const DMROGMRecord* after,
                                  const DMROGMRecord* before);
  // The first set (in key order) whose SETID is `setId`; nothing when none.
  Result<std::optional<DMROGMRecord>> findSet(int32_t setId);
  // 0-based position in BySetId order of the first set whose SETID >= setId;
  // nothing when there is none.
  Result<std::optional<int64_t>> positionOfSetAtLeast(int32_t setId);
  // SETIDs of the sets with first <= SETID <= last, ascending, each once.
  Result<std::vector<int32_t>> setIdsInRange(int32_t first, int32_t last);

  // Items of a set in DMR2:K_NAME order (SETID, SHORTNAME, no case).
  Result<int64_t> itemCount(int32_t setId);
  // Up to `limit` of them from the 0-based `offset` (a negative limit: all).
  Result<std::vector<DMROGIRecord>> items(int32_t setId, int64_t offset, int64_t limit);
  // Items of a set between two of its rows read before, as setsBetween().
  Result<std::vector<DMROGIRecord>> itemsBetween(int32_t setId, const DMROGIRecord* after,
                                                 const DMROGIRecord* before, int64_t skip,
                                                 int64_t limit);
  Result<int64_t> itemCountBetween(int32_t setId, const DMROGIRecord* after,
                                   const DMROGIRecord* before);

  // Runs `work` in one transaction: committed when it returns ok, rolled back
  // otherwise.
  Status transaction(const std::function<Status()>& work);

 private:
  platform::FileSystem& fs_;
  std::unique_ptr<Database> db_;
};

// The restore selection list DMRSels.
class SelsTable {
 public:
  static constexpr const char* kFileName = "DMRSels.tps";
  explicit SelsTable(platform::FileSystem& fs);
  ~SelsTable();

  Status open();
  // Deletes the table file (when present) and creates it empty; leaves it open.
  // The same as removeFile(), create(), open().
  Status recreate();
  // Closes and deletes the table file; ok when there is none. A file at the
  // name that is not one of our tables is renamed aside ("DMRSels.tps.old",
  // ...), never deleted. Fails with err::SharingViolation while another holds it.
  Status removeFile();
  // Creates an empty table; leaves it closed. Fails with err::FileExists when
  // any file is at the name.
  Status create();
  void close();
  bool isOpen() const;

  Status add(const DMRSelsRecord& row);
  // All rows in DMRS:K_NAME order (FILENAME, no case; equal names in the order
  // added), each with its rowId.
  Result<std::vector<DMRSelsRecord>> all();
  // The first row whose FILENAME equals `name` (no case, trailing blanks ignored).
  Result<std::optional<DMRSelsRecord>> find(const std::string& name);
  // Sets TAGFIELD of the rows named `name`; of every row when `name` is empty.
  Status setTag(const std::string& name, const std::string& tag);
  // Sets TAGFIELD of the one row `rowId` (from all() or find()); err::HandleEof
  // when there is no such row.
  Status setTagOfRow(int64_t rowId, const std::string& tag);
  Status transaction(const std::function<Status()>& work);

 private:
  platform::FileSystem& fs_;
  std::unique_ptr<Database> db_;
};

}  // namespace kestor::data
