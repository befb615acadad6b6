/*
 * Exercises the CFG, log and selection tables on real SQLite files: who may hold them at once,
 * transactions, key order, text widths and file-system failures. For CFG and the log, create makes
 * the file and open then takes a hold that lasts until close; the selection table's recreate does
 * both at once. The rival users are a second FileSystem in this process and forked children, since
 * a hold has to keep out both. Failures come back as Status codes, which the tests compare
 * exactly.
 */
#include "kestor/data/Tables.h"

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "platform/Errors.h"
#include "tests/data/DataFixture.h"
#include "tests/support/FaultyFileSystem.h"

namespace {

using namespace kestor::data;
namespace err = platform::err;
using datatest::DataDir;

// Adds to the fresh directory the means to act as a second user of the same tables, and builders
// for rows with just enough fields filled.
class Tables : public DataDir {
 protected:
  // A second copy of the program in this process: its own FileSystem object.
  std::unique_ptr<platform::FileSystem> other() {
    auto fs2 = platform::makeRealFileSystem();
    // The tables find their files through the current directory, so the second FileSystem has to
    // be moved to the same one before use.
    EXPECT_TRUE(fs2->setCurrentDir(dir).isOk());
    return fs2;
  }

  // Runs `body` in a forked child process and returns its exit code.
  static int inChild(const std::function<int()>& body) {
    pid_t pid = ::fork();
    // _exit skips the exit handlers and static destructors the child inherited from the test
    // program, and the fixture is not torn down a second time. Only the low eight bits of the
    // result reach the parent, so `body` must return 0 to 255.
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that was killed gives -1, which no exit code can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static DMROGMRecord set(int32_t id, int32_t date = 0, int32_t time = 0) {
    DMROGMRecord r;
    r.SETID = id;
    r.DATE = date;
    r.TIME = time;
    r.VERSION = "4.6";
    r.TOTALDISKS = 1;
    r.DESTINATION = "A:\\";
    return r;
  }
  static DMROGIRecord item(int32_t setId, const std::string& shortName) {
    DMROGIRecord r;
    r.SETID = setId;
    r.FILENAME = shortName;
    r.SHORTNAME = shortName;
    r.FILESIZE = 100;
    return r;
  }
  static std::vector<int32_t> ids(const std::vector<DMROGMRecord>& rows) {
    std::vector<int32_t> v;
    for (const auto& r : rows) v.push_back(r.SETID);
    return v;
  }

  // A new open log holding `sets` with `perSet` items each.
  void makeLog(LogTables& log, const std::vector<DMROGMRecord>& sets, int perSet) {
    // A failed ASSERT here leaves only this helper; the calling test runs on.
    ASSERT_TRUE(log.create().isOk());
    ASSERT_TRUE(log.open().isOk());
    // The first Status that fails ends both loops and is returned, which undoes the rows added so
    // far.
    ASSERT_TRUE(log.transaction([&] {
                     for (const auto& s : sets) {
                       Status st = log.addSet(s);
                       for (int i = 0; st && i < perSet; ++i)
                         st = log.addItem(item(s.SETID, "F" + std::to_string(i) + ".TPS"));
                       if (!st) return st;
                     }
                     return Status::ok();
                   }).isOk());
  }
};

TEST_F(Tables, CfgCreateOpenFirstAddUpdate) {
  CfgTable cfg(*fs);
  // Starts with text in it to show that create clears the name when there was nothing to move
  // aside.
  std::string moved = "stale";
  ASSERT_TRUE(cfg.create(&moved).isOk());
  EXPECT_EQ(moved, "");
  EXPECT_FALSE(cfg.isOpen());

  ASSERT_TRUE(cfg.open().isOk());
  // An empty table is reported as HandleEof, not as a blank row. The update further down gives the
  // same code when no row has its SYSID.
  EXPECT_EQ(cfg.first().code(), err::HandleEof);
  CFGRecord row;
  row.SYSID = 1;
  row.SPARE11 = 1;
  row.DRIVE = "1";
  ASSERT_TRUE(cfg.add(row).isOk());
  EXPECT_EQ(cfg.add(row).code(), err::AlreadyExists);  // K_SYSID is unique

  row.DRIVE = "EXTRA";                   // STRING(1)
  row.MSPATH = std::string(50, 'M');     // STRING(40)
  row.SPARE11 = 236;
  row.LASTDATE = 72687;
  row.LASTTIME = 360001;
  ASSERT_TRUE(cfg.update(row).isOk());
  row.SYSID = 7;
  EXPECT_EQ(cfg.update(row).code(), err::HandleEof);
  cfg.close();

  // Reopened so that the values come from the file and not from memory. DRIVE went in as "EXTRA"
  // and comes back as "E".
  ASSERT_TRUE(cfg.open().isOk());
  auto first = cfg.first();
  ASSERT_TRUE(first.isOk());
  EXPECT_EQ(first->SYSID, 1);
  EXPECT_EQ(first->DRIVE, "E");
  EXPECT_EQ(first->MSPATH, std::string(40, 'M'));
  EXPECT_EQ(first->SPARE11, 236);
  EXPECT_EQ(first->LASTDATE, 72687);
  EXPECT_EQ(first->LASTTIME, 360001);
  cfg.close();
  EXPECT_EQ(integrity(CfgTable::kFileName), "ok");
}

TEST_F(Tables, MissingTablesFailWithFileNotFoundAndStayMissing) {
  CfgTable cfg(*fs);
  LogTables log(*fs);
  SelsTable sels(*fs);
  EXPECT_EQ(cfg.open().code(), err::FileNotFound);
  EXPECT_EQ(log.open().code(), err::FileNotFound);
  EXPECT_EQ(log.openForReading().code(), err::FileNotFound);
  EXPECT_EQ(sels.open().code(), err::FileNotFound);
  EXPECT_FALSE(cfg.isOpen() || log.isOpen() || sels.isOpen());
  // SQLite's plain open creates a missing file; a failed open of these tables must leave the
  // directory empty.
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  EXPECT_EQ(cfg.first().code(), err::InvalidHandle);
  EXPECT_EQ(log.addSet(set(1)).code(), err::InvalidHandle);
}

TEST_F(Tables, FileThatIsNotOneOfOursIsNeverOverwritten) {
  // An SQLite database of some other program, and one of ours of another table.
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(host("foreign.db").c_str(), &db), SQLITE_OK);
    // The foreign database has a CFG table with a SYSID column, so the table's name alone can't be
    // what marks a file as ours.
    sqlite3_exec(db, "CREATE TABLE CFG (SYSID INTEGER)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_TRUE(LogTables(*fs).create().isOk());
  }
  const std::string foreignDb = readHost("foreign.db");
  const std::string logFile = readHost(LogTables::kFileName);
  // The order of the cases matters: files moved aside in earlier rounds stay, so each round must
  // take the next free suffix, from .old to .old4.
  struct Case {
    const char* what;
    std::string bytes;
    const char* movedTo;
  } cases[] = {
      {"text", "SHOP DATA, NOT A TABLE\r\n", "cfg.tps.old"},
      {"empty file", "", "cfg.tps.old2"},
      {"another program's database", foreignDb, "cfg.tps.old3"},
      {"our log under the CFG name", logFile, "cfg.tps.old4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears away the table the previous round created, so that the file written next is the only
    // one under that name in either case. In the first round there is nothing to remove, which is
    // no error.
    std::filesystem::remove(host("cfg.tps"));
    writeHost("CFG.TPS", c.bytes);  // found in whatever case it is written
    CfgTable cfg(*fs);
    // open only refuses and leaves the bytes alone; moving the file aside is left to create.
    EXPECT_EQ(cfg.open().code(), err::InvalidData);
    EXPECT_EQ(readHost("CFG.TPS"), c.bytes);

    std::string moved;
    ASSERT_TRUE(cfg.create(&moved).isOk());
    EXPECT_EQ(moved, c.movedTo);
    EXPECT_EQ(readHost(c.movedTo), c.bytes);
    EXPECT_FALSE(hostExists("CFG.TPS"));
    EXPECT_TRUE(cfg.open().isOk());
  }
}

TEST_F(Tables, HeldTableRefusesAnotherHolderButNotReaders) {
  CfgTable cfg(*fs);
  ASSERT_TRUE(cfg.create().isOk());
  ASSERT_TRUE(cfg.open().isOk());
  LogTables log(*fs);
  makeLog(log, {set(1)}, 2);

  // Another copy in this process.
  auto fs2 = other();
  CfgTable cfg2(*fs2);
  LogTables log2(*fs2);
  EXPECT_EQ(cfg2.open().code(), err::SharingViolation);
  EXPECT_EQ(log2.open().code(), err::SharingViolation);
  std::string moved;
  EXPECT_EQ(cfg2.create(&moved).code(), err::SharingViolation);  // not pulled from under us
  EXPECT_EQ(moved, "");
  ASSERT_TRUE(log2.openForReading().isOk());
  // The reader sees committed rows without reopening: 2 items now, 3 after the writer adds one.
  EXPECT_EQ(*log2.itemCount(1), 2);
  ASSERT_TRUE(log.addItem(item(1, "NEW.TPS")).isOk());  // the writer writes beside the reader
  EXPECT_EQ(*log2.itemCount(1), 3);
  // The refusal is AccessDenied here, not SharingViolation, because log2 was opened for reading
  // only.
  EXPECT_EQ(log2.addSet(set(2)).code(), err::AccessDenied);
  log2.close();

  // Another process.
  EXPECT_EQ(inChild([&] {
              // The parent still has cfg open, so the child meets a hold that belongs to another
              // process. The error code travels back as the exit code.
              auto fs3 = other();
              return CfgTable(*fs3).open().code();
            }),
            err::SharingViolation);
  EXPECT_EQ(inChild([&] {
              auto fs3 = other();
              LogTables reader(*fs3);
              // 100 and 101 can't be confused with the expected count of 1 and tell which step
              // failed.
              if (!reader.openForReading()) return 100;
              auto n = reader.setCount();
              return n ? static_cast<int>(*n) : 101;
            }),
            1);

  // The holds end with the connections.
  cfg.close();
  log.close();
  EXPECT_TRUE(cfg2.open().isOk());
  // cfg2 holds CFG by now, so the child tries the log, which nobody has open. Its exit code 0 is
  // the code of a successful open.
  EXPECT_EQ(inChild([&] {
              auto fs3 = other();
              return LogTables(*fs3).open().code();
            }),
            0);
}

TEST_F(Tables, DeleteSetCascadesToExactlyItsItems) {
  LogTables log(*fs);
  makeLog(log, {set(1), set(2), set(3), set(2)}, 3);  // set number 2 twice
  // An item whose set has no row. It must outlive the delete, which goes by set number and does
  // not sweep up orphans.
  ASSERT_TRUE(log.addItem(item(9, "ORPHAN.TPS")).isOk());

  ASSERT_TRUE(log.deleteSet(2).isOk());
  EXPECT_EQ(ids(*log.sets(LogTables::SetOrder::BySetId, 0, -1)), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(*log.itemCount(1), 3);
  // Both rows numbered 2 brought three items each, and all six are gone.
  EXPECT_EQ(*log.itemCount(2), 0);
  EXPECT_EQ(*log.itemCount(3), 3);
  EXPECT_EQ(*log.itemCount(9), 1);
  EXPECT_TRUE(log.deleteSet(2).isOk());  // nothing left to delete is not an error
  log.close();
  EXPECT_EQ(integrity(LogTables::kFileName), "ok");
}

TEST_F(Tables, TransactionCommitsWholeOrNothing) {
  LogTables log(*fs);
  makeLog(log, {set(1)}, 1);
  // The outer body returns the inner error as its own, so set 2 and A.TPS, added before the
  // savepoint, are undone as well.
  Status st = log.transaction([&] {
    log.addSet(set(2));
    log.addItem(item(2, "A.TPS"));
    return log.transaction([&] {  // nested: a savepoint
      log.addItem(item(2, "B.TPS"));
      return platform::error(err::DiskFull);
    });
  });
  EXPECT_EQ(st.code(), err::DiskFull);
  EXPECT_EQ(*log.setCount(), 1);
  EXPECT_EQ(*log.itemCount(2), 0);

  // Here the outer body does not pass on the second inner failure. Only Y.TPS is rolled back;
  // X.TPS and set 2 are committed with the outer transaction.
  st = log.transaction([&] {
    Status inner = log.transaction([&] { return log.addItem(item(2, "X.TPS")); });
    EXPECT_TRUE(inner.isOk());
    Status bad = log.transaction([&] {
      log.addItem(item(2, "Y.TPS"));
      return platform::error(err::WriteFault);
    });
    EXPECT_EQ(bad.code(), err::WriteFault);
    return log.addSet(set(2));
  });
  ASSERT_TRUE(st.isOk());
  EXPECT_EQ(*log.setCount(), 2);
  auto items = log.items(2, 0, -1);
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].SHORTNAME, "X.TPS");
}

TEST_F(Tables, SetsPagedInKeyOrder) {
  LogTables log(*fs);
  // Added out of order; sets 5 and 12 share a date and time, 12 added first.
  makeLog(log,
          {set(12, 80005, 100), set(3, 80001, 500), set(20, 80000, 1), set(5, 80005, 100),
           set(7, 80002, 0), set(5, 79000, 9)},
          0);
  using O = LogTables::SetOrder;
  EXPECT_EQ(*log.setCount(), 6);
  EXPECT_EQ(ids(*log.sets(O::BySetId, 0, -1)), (std::vector<int32_t>{3, 5, 5, 7, 12, 20}));
  // The arguments after the order are the rows to skip and the most to return, with -1 for no
  // limit. Skipping 2 of 3, 5, 5, 7, 12, 20 starts at the second 5, the one dated 79000 that was
  // added last.
  EXPECT_EQ(ids(*log.sets(O::BySetId, 2, 3)), (std::vector<int32_t>{5, 7, 12}));
  EXPECT_EQ(log.sets(O::BySetId, 2, 3)->at(0).DATE, 79000);  // equal keys: order added
  EXPECT_EQ(ids(*log.sets(O::BySetId, 6, 10)), (std::vector<int32_t>{}));
  // Date comes first, then time. Sets 12 and 5 tie on 80005 and 100, so 12 leads as the one added
  // first, although its number is higher.
  EXPECT_EQ(ids(*log.sets(O::ByDateTime, 0, -1)), (std::vector<int32_t>{5, 20, 3, 7, 12, 5}));
  EXPECT_EQ(ids(*log.sets(O::ByDateTime, 4, 2)), (std::vector<int32_t>{12, 5}));

  // The position is that of the first row whose number is not below the one asked for. For 6 that
  // is set 7 at position 3, because the two rows of set 5 take 1 and 2. Past the last set there is
  // no position.
  struct {
    int32_t at;
    std::optional<int64_t> position;
  } locate[] = {{-1, 0}, {3, 0}, {4, 1}, {5, 1}, {6, 3}, {20, 5}, {21, std::nullopt}};
  for (const auto& c : locate)
    EXPECT_EQ(*log.positionOfSetAtLeast(c.at), c.position) << "set # " << c.at;

  // A number comes once even when two rows share it.
  EXPECT_EQ(*log.setIdsInRange(4, 12), (std::vector<int32_t>{5, 7, 12}));
  EXPECT_EQ(*log.setIdsInRange(13, 19), (std::vector<int32_t>{}));
  auto found = log.findSet(5);
  ASSERT_TRUE(found.isOk() && found->has_value());
  // Of the two rows numbered 5, this is the one added first.
  EXPECT_EQ((*found)->DATE, 80005);
  EXPECT_FALSE(log.findSet(4)->has_value());
}

TEST_F(Tables, ItemsInShortNameOrderWithoutCase) {
  LogTables log(*fs);
  makeLog(log, {set(1), set(2)}, 0);
  for (const char* name : {"b.tps", "A.TPS", "c.TPS", "B2.TPS", "a.tps"})
    ASSERT_TRUE(log.addItem(item(1, name)).isOk());
  // Would sort ahead of the others if items of another set leaked into the list.
  ASSERT_TRUE(log.addItem(item(2, "0.TPS")).isOk());
  std::vector<std::string> names;
  auto all = log.items(1, 0, -1);
  ASSERT_TRUE(all.isOk());
  for (const auto& r : *all) names.push_back(r.SHORTNAME);
  // Plain byte order would put B2.TPS before a.tps. Without case, b.tps comes before B2.TPS
  // because a dot sorts below a digit.
  EXPECT_EQ(names, (std::vector<std::string>{"A.TPS", "a.tps", "b.tps", "B2.TPS", "c.TPS"}));
  auto page = log.items(1, 1, 2);
  ASSERT_EQ(page->size(), 2u);
  EXPECT_EQ((*page)[0].SHORTNAME, "a.tps");
  EXPECT_EQ((*page)[1].SHORTNAME, "b.tps");
  EXPECT_EQ(*log.itemCount(1), 5);
}

TEST_F(Tables, TextsAreCutAndShortsKeepTheirRange) {
  LogTables log(*fs);
  ASSERT_TRUE(log.create().isOk());
  ASSERT_TRUE(log.open().isOk());
  // The texts are longer than their columns and the two numbers are the ends of the 16-bit range.
  // VERSION keeps five characters, so "4.6.12345" becomes "4.6.1".
  DMROGMRecord s = set(1);
  s.VERSION = "4.6.12345";
  s.DESTINATION = std::string(80, 'D');
  s.TOTALDISKS = -32768;
  ASSERT_TRUE(log.addSet(s).isOk());
  DMROGIRecord i = item(1, std::string(60, 'S'));
  i.FILENAME = std::string(95, 'F');
  i.TAGFIELD = "1X";
  i.DISKNO = 32767;
  i.USER1 = "PADDED   ";
  ASSERT_TRUE(log.addItem(i).isOk());

  DMROGMRecord s2 = log.sets(LogTables::SetOrder::BySetId, 0, 1)->at(0);
  EXPECT_EQ(s2.VERSION, "4.6.1");
  EXPECT_EQ(s2.DESTINATION, std::string(70, 'D'));
  EXPECT_EQ(s2.TOTALDISKS, -32768);
  DMROGIRecord i2 = log.items(1, 0, 1)->at(0);
  EXPECT_EQ(i2.FILENAME, std::string(90, 'F'));
  EXPECT_EQ(i2.SHORTNAME, std::string(50, 'S'));
  EXPECT_EQ(i2.TAGFIELD, "1");
  EXPECT_EQ(i2.DISKNO, 32767);
  EXPECT_EQ(i2.USER1, "PADDED");  // trailing blanks are not kept
}

TEST_F(Tables, SelsRecreateFindAndTag) {
  SelsTable sels(*fs);
  ASSERT_TRUE(sels.recreate().isOk());  // no file yet
  ASSERT_TRUE(sels.isOpen());
  for (const char* name : {"stock.tps", "SALES.TPS", "Consign.TPS", "STOCK.TPS"}) {
    DMRSelsRecord r;
    r.FILENAME = name;
    r.TAGFIELD = "1";
    r.FILESIZE = 10;
    ASSERT_TRUE(sels.add(r).isOk());
  }
  auto rows = sels.all();
  ASSERT_EQ(rows->size(), 4u);
  std::vector<std::string> names;
  for (const auto& r : *rows) names.push_back(r.FILENAME);
  EXPECT_EQ(names, (std::vector<std::string>{"Consign.TPS", "SALES.TPS", "stock.tps", "STOCK.TPS"}));

  // Case and trailing blanks are ignored. The two stock rows differ only in case and stay in the
  // order added, so the lower-case one is found.
  auto found = sels.find("STOCK.TPS   ");
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->FILENAME, "stock.tps");  // the first in key order
  EXPECT_FALSE(sels.find("")->has_value());
  EXPECT_FALSE(sels.find("NOPE.TPS")->has_value());

  ASSERT_TRUE(sels.setTag("Stock.tps", " ").isOk());  // both rows of the name
  // The row id comes from the list read before setTag; changing tags leaves it valid. Row 1 is
  // SALES.TPS.
  ASSERT_TRUE(sels.setTagOfRow((*rows)[1].rowId, "").isOk());
  std::vector<std::string> tags;
  auto tagged = sels.all();
  for (const auto& r : *tagged) tags.push_back(r.TAGFIELD);
  // The blank tag set by name reads back as an empty string, since trailing blanks are not kept.
  // Only Consign.TPS still has its "1".
  EXPECT_EQ(tags, (std::vector<std::string>{"1", "", "", ""}));
  // An empty name means every row to setTag, though find matches nothing with it.
  ASSERT_TRUE(sels.setTag("", "1").isOk());
  tagged = sels.all();
  for (const auto& r : *tagged) EXPECT_EQ(r.TAGFIELD, "1");
  // Unlike deleteSet in the log, naming a row that isn't there is an error.
  EXPECT_EQ(sels.setTagOfRow(999, "1").code(), err::HandleEof);

  ASSERT_TRUE(sels.recreate().isOk());  // replaces our own table
  EXPECT_TRUE(sels.all()->empty());
  sels.close();
  EXPECT_EQ(integrity(SelsTable::kFileName), "ok");
}

TEST_F(Tables, SelsRecreateKeepsForeignFileAndRespectsHolder) {
  writeHost("dmrsels.TPS", "SOMEONE ELSE'S");
  SelsTable sels(*fs);
  EXPECT_EQ(sels.open().code(), err::InvalidData);
  // recreate moves a foreign file aside as create does, under the table's own spelling of the
  // name, and leaves the table open and held.
  ASSERT_TRUE(sels.recreate().isOk());
  EXPECT_EQ(readHost("DMRSels.tps.old"), "SOMEONE ELSE'S");

  auto fs2 = other();
  SelsTable sels2(*fs2);
  EXPECT_EQ(sels2.recreate().code(), err::SharingViolation);
  EXPECT_FALSE(sels2.isOpen());
  DMRSelsRecord r;
  r.FILENAME = "KEPT.TPS";
  // The refused recreate must not have harmed the holder's table, which still takes and returns
  // rows.
  EXPECT_TRUE(sels.add(r).isOk());
  EXPECT_EQ(sels.all()->size(), 1u);
}

// File-system calls the faulty double cannot make fail yet: the host path and
// the hold.
class RefusingFileSystem : public testsupport::FaultyFileSystem {
 public:
  using FaultyFileSystem::FaultyFileSystem;
  // While a code is nonzero, each such call fails with it whatever the path; 0 passes the call on
  // to the base class.
  int holdCode = 0, hostPathCode = 0;
  platform::Result<std::unique_ptr<platform::FileHold>> hold(std::string_view path) override {
    if (holdCode) return platform::error(holdCode);
    return FaultyFileSystem::hold(path);
  }
  platform::Result<std::string> hostPath(std::string_view path) override {
    if (hostPathCode) return platform::error(hostPathCode);
    return FaultyFileSystem::hostPath(path);
  }
};

TEST_F(Tables, FileSystemFailuresComeBackAsStatus) {
  RefusingFileSystem faulty(*fs);
  CfgTable cfg(faulty);
  LogTables log(faulty);

  faulty.failPath(testsupport::Op::Create, "cfg.tps", err::AccessDenied);
  EXPECT_EQ(cfg.create().code(), err::AccessDenied);
  // A create that fails leaves no file behind.
  EXPECT_FALSE(hostExists("cfg.tps"));

  ASSERT_TRUE(log.create().isOk());
  faulty.holdCode = err::LockViolation;
  EXPECT_EQ(log.open().code(), err::LockViolation);
  EXPECT_TRUE(log.openForReading().isOk());  // takes no hold
  log.close();
  faulty.holdCode = 0;
  // With the hold working again, the host path is the next thing to fail. Opening, opening for
  // reading and creating all need it.
  faulty.hostPathCode = err::PathNotFound;
  EXPECT_EQ(log.open().code(), err::PathNotFound);
  EXPECT_EQ(log.openForReading().code(), err::PathNotFound);
  EXPECT_EQ(cfg.create().code(), err::PathNotFound);
  faulty.hostPathCode = 0;

  // A rename that fails leaves the file where it was.
  writeHost("cfg.tps", "LEFTOVER");
  // create has to rename the leftover before it can make its own file. When that is refused it
  // must stop there and leave `moved` empty, since no file went anywhere.
  faulty.failPath(testsupport::Op::Rename, "cfg.tps", err::AccessDenied);
  std::string moved;
  EXPECT_EQ(cfg.create(&moved).code(), err::AccessDenied);
  EXPECT_EQ(moved, "");
  EXPECT_EQ(readHost("cfg.tps"), "LEFTOVER");
}

}  // namespace
