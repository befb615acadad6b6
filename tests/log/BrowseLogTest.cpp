// The log browser: orders, opening on the last row, locate, the files list
// following the selection, type-ahead, column formats, paging, and one
// browser at a time through GLO:LOGTHREAD.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "common/FixedText.h"
#include "common/Pictures.h"
#include "kestor/log/BrowseLog.h"
#include "kestor/log/LogColumns.h"
#include "kestor/shell/Main.h"
#include "tests/log/LogFixture.h"

using kestor::data::DMROGIRecord;
using kestor::data::DMROGMRecord;
using kestor::log::Align;
using kestor::log::BrowseLog;
using kestor::log::LogBrowsers;

namespace {

class Browse : public logtest::LogDir {
 protected:
  // A browser opened beside the frame's own connection.
  std::shared_ptr<BrowseLog> open() {
    auto b = browsers->open();
    EXPECT_NE(b, nullptr);
    return b;
  }
  std::vector<std::string> column(BrowseLog& b, std::size_t col) {
    std::vector<std::string> out;
    for (int64_t r = 0; r < b.setRowCount(); ++r) out.push_back(common::trimmed(b.setCell(r, col)));
    return out;
  }
  std::vector<std::string> fileNames(BrowseLog& b) {
    std::vector<std::string> out;
    for (int64_t r = 0; r < b.itemRowCount(); ++r) out.push_back(b.itemCell(r, 0));
    return out;
  }
  void select(BrowseLog& b, int row) {
    b.control(BrowseLog::kSets).value = row;
    b.changed(BrowseLog::kSets);
  }
  void tab(BrowseLog& b, int t) {
    b.control(BrowseLog::kOrder).value = t;
    b.changed(BrowseLog::kOrder);
  }

  void SetUp() override {
    LogDir::SetUp();
    browsers = std::make_unique<LogBrowsers>(*ctx);
  }
  void TearDown() override {
    browsers.reset();
    LogDir::TearDown();
  }

  std::unique_ptr<LogBrowsers> browsers;
};

TEST_F(Browse, OpensOnTheLatestSetAndItsFilesInShortNameOrder) {
  openLog();
  addRange(1, 40, 3);
  auto b = open();
  EXPECT_EQ(b->title(), "Browse the Backup Log File");
  EXPECT_EQ(b->setRowCount(), 40);
  EXPECT_EQ(b->selectedSetRow(), 39);
  EXPECT_EQ(b->itemsSetId(), 40);
  // Added F002, F001, F000: listed by short name.
  EXPECT_EQ(fileNames(*b), (std::vector<std::string>{"C:\\SHOP\\F000.TPS", "C:\\SHOP\\F001.TPS", "C:\\SHOP\\F002.TPS"}));
  EXPECT_EQ(b->selectedItemRow(), 0);

  // Moving the selection refills the files list for that set.
  select(*b, 4);
  EXPECT_EQ(b->itemsSetId(), 5);
  EXPECT_EQ(b->itemRowCount(), 3);
  EXPECT_TRUE(desktop.boxes.empty());
}

TEST_F(Browse, EmptyLogAndSetWithoutFilesGiveEmptyLists) {
  openLog();
  auto b = open();
  EXPECT_EQ(b->setRowCount(), 0);
  EXPECT_EQ(b->itemRowCount(), 0);
  EXPECT_EQ(b->selectedSetRow(), -1);
  EXPECT_EQ(b->selectedItemRow(), -1);
  b->closeRequested();

  addSets({set(1), set(2)}, 0);
  addSets({set(3)}, 2);
  auto c = open();
  select(*c, 1);
  EXPECT_EQ(c->itemsSetId(), 2);
  EXPECT_EQ(c->itemRowCount(), 0);
  EXPECT_EQ(c->selectedItemRow(), -1);
}

TEST_F(Browse, DateTimeTabSortsOldestFirstAndKeepsTheSelectedSet) {
  openLog();
  // Set numbers out of date order; 2 and 4 on the same day.
  addSets({set(1, 80010, 500), set(2, 80005, 900), set(3, 80020, 1), set(4, 80005, 100)}, 1);
  auto b = open();
  EXPECT_EQ(column(*b, 0), (std::vector<std::string>{"1", "2", "3", "4"}));
  select(*b, 1);  // set 2
  tab(*b, BrowseLog::kByDateTab);
  EXPECT_EQ(column(*b, 0), (std::vector<std::string>{"4", "2", "1", "3"}));
  EXPECT_EQ(b->selectedSetRow(), 1);
  EXPECT_EQ(b->itemsSetId(), 2);
  EXPECT_FALSE(b->control(BrowseLog::kLocate).visible);
  EXPECT_FALSE(b->control(BrowseLog::kLocateHint).visible);
  // The locate entry does nothing on this tab.
  b->control(BrowseLog::kLocate).text = "3";
  b->accepted(BrowseLog::kLocate);
  EXPECT_EQ(b->itemsSetId(), 2);

  select(*b, 3);  // set 3
  tab(*b, BrowseLog::kBySetTab);
  EXPECT_EQ(column(*b, 0), (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(b->selectedSetRow(), 2);
  EXPECT_TRUE(b->control(BrowseLog::kLocate).visible);
}

TEST_F(Browse, LocateMovesToTheFirstSetAtOrAboveTheNumberTyped) {
  openLog();
  addSets({set(10), set(12), set(20)}, 1);
  auto b = open();
  struct Case {
    const char* typed;
    int32_t set;
  } cases[] = {{"15", 20}, {"12", 12}, {"1", 10}, {"", 10}, {"99", 20}, {"1,1", 12}};
  for (const auto& c : cases) {
    b->control(BrowseLog::kLocate).text = c.typed;
    b->accepted(BrowseLog::kLocate);
    EXPECT_EQ(b->itemsSetId(), c.set) << "typed " << c.typed;
    EXPECT_EQ(common::trimmed(b->setCell(b->selectedSetRow(), 0)), std::to_string(c.set));
  }
}

TEST_F(Browse, TypingInTheFilesListMovesToTheFirstShortNameWithThatLetter) {
  openLog();
  ASSERT_TRUE(ctx->log.addSet(set(1)).isOk());
  for (const char* name : {"stock.tps", "Cust.tps", "ACCT.TPS", "cash.tps", "Sales.TPS"}) {
    DMROGIRecord item;
    item.SETID = 1;
    item.FILENAME = name;
    item.SHORTNAME = name;
    ASSERT_TRUE(ctx->log.addItem(item).isOk());
  }
  auto b = open();
  EXPECT_EQ(fileNames(*b), (std::vector<std::string>{"ACCT.TPS", "cash.tps", "Cust.tps", "Sales.TPS", "stock.tps"}));
  struct Case {
    char typed;
    int row;
  } cases[] = {{'c', 1}, {'S', 3}, {'a', 0}, {'z', 0}, {'b', 0}};
  for (const auto& c : cases) {
    b->typeAhead(c.typed);
    EXPECT_EQ(b->selectedItemRow(), c.row) << c.typed;
  }
}

TEST_F(Browse, ColumnsHaveTheirHeadersWidthsAlignmentsAndPictures) {
  struct Col {
    const char* header;
    int width;
    Align align, headerAlign;
    bool resizable;
  };
  const Col sets[] = {
      {"Set ID", 40, Align::Right, Align::Center, true},
      {"Backup Date", 47, Align::Right, Align::Center, true},
      {"Time", 31, Align::Right, Align::Center, true},
      {"Version", 30, Align::Left, Align::Left, true},
      {"Total Files", 49, Align::Right, Align::Center, true},
      {"Total Bytes", 68, Align::Right, Align::Center, true},
      {"Disks", 27, Align::Right, Align::Center, false},
      {"Destination", 280, Align::Left, Align::Left, false},
  };
  const Col items[] = {
      {"File Name", 190, Align::Left, Align::Left, true},
      {"File Date", 45, Align::Right, Align::Center, true},
      {"Time", 39, Align::Right, Align::Center, false},
      {"File Size", 52, Align::Right, Align::Center, false},
      {"Disk", 20, Align::Right, Align::Center, false},
  };
  auto check = [](const std::vector<kestor::log::Column>& got, const Col* want, std::size_t n) {
    ASSERT_EQ(got.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_STREQ(got[i].header, want[i].header);
      EXPECT_EQ(got[i].width, want[i].width) << want[i].header;
      EXPECT_EQ(got[i].align, want[i].align) << want[i].header;
      EXPECT_EQ(got[i].headerAlign, want[i].headerAlign) << want[i].header;
      EXPECT_EQ(got[i].resizable, want[i].resizable) << want[i].header;
    }
  };
  check(kestor::log::setColumns(), sets, std::size(sets));
  check(kestor::log::itemColumns(), items, std::size(items));

  kestor::data::Globals glo;
  glo.DATEPICTURE = "@D2";
  glo.TIMEPICTURE = "@T3";
  DMROGMRecord s;
  s.SETID = 1234567;
  s.DATE = 72687;           // 1 January 2000
  s.TIME = 16 * 360000 + 5 * 6000 + 1;  // 4:05PM
  s.VERSION = "4.6xyz";     // more than its 5 characters
  s.TOTALFILES = -12;
  s.TOTALBYTES = 12345678901;  // a total over 10 GB, in full with its commas
  s.TOTALDISKS = 3;
  s.DESTINATION = std::string(75, 'D');
  const std::vector<std::string> setCells = {"     1,234,567", " 1/01/2000", " 4:05PM", "4.6xy",
                                             "      -12", "   12,345,678,901", "  3", std::string(70, 'D')};
  for (std::size_t i = 0; i < setCells.size(); ++i)
    EXPECT_EQ(kestor::log::setCell(s, i, glo), setCells[i]) << "set column " << i;
  DMROGIRecord f;
  f.FILENAME = "C:\\SHOP\\STOCK.TPS";
  f.DATE = 0;  // no date, no time: blank
  f.TIME = 0;
  f.FILESIZE = 98765;
  f.DISKNO = 2;
  const std::vector<std::string> itemCells = {"C:\\SHOP\\STOCK.TPS", "", "", "       98,765", "  2"};
  for (std::size_t i = 0; i < itemCells.size(); ++i)
    EXPECT_EQ(kestor::log::itemCell(f, i, glo), itemCells[i]) << "item column " << i;
  for (auto [size, shown] : {std::pair{1000000, "    1,000,000"}, {INT32_MAX, "2,147,483,647"}}) {
    f.FILESIZE = size;
    EXPECT_EQ(kestor::log::itemCell(f, 3, glo), shown);
  }
}

TEST_F(Browse, ALargeLogOpensOnItsLastRowReadingOnlyAFewPages) {
  openLog();
  addRange(1, 5000, 0);
  addSets({set(5001)}, 100);
  auto b = open();
  EXPECT_EQ(b->setRowCount(), 5001);
  EXPECT_EQ(b->selectedSetRow(), 5000);
  EXPECT_EQ(b->itemRowCount(), 100);
  // The last page of sets and the first page of the files.
  EXPECT_LE(b->pagesRead(), 2);
  b->control(BrowseLog::kLocate).text = "2500";
  b->accepted(BrowseLog::kLocate);
  EXPECT_EQ(b->selectedSetRow(), 2499);
  EXPECT_LE(b->pagesRead(), 4);
}

TEST_F(Browse, OneBrowserAtATimeThroughLogThread) {
  openLog();
  addRange(1, 3, 1);
  auto first = open();
  ASSERT_NE(first, nullptr);
  EXPECT_NE(ctx->glo.LOGTHREAD, 0);
  EXPECT_EQ(ctx->glo.LOGTHREAD, first->number());
  EXPECT_EQ(browsers->open(), nullptr);
  EXPECT_EQ(desktop.modeless.size(), 1u);

  // Its own Close clears the number; the next one gets a new number.
  first->accepted(BrowseLog::kClose);
  EXPECT_TRUE(first->isClosed());
  EXPECT_EQ(ctx->glo.LOGTHREAD, 0);
  auto second = open();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second->number(), first->number());

  // The frame's close request.
  browsers->close();
  EXPECT_TRUE(second->isClosed());
  EXPECT_EQ(ctx->glo.LOGTHREAD, 0);
  // A browser closing after the frame started another leaves that one's number.
  auto third = open();
  first->closeRequested();
  EXPECT_EQ(ctx->glo.LOGTHREAD, third->number());
}

TEST_F(Browse, FrameClosesTheBrowserBeforeBackupRestoreAndExit) {
  kestor::data::CfgTable cfg(*files);
  ASSERT_TRUE(cfg.create().isOk());
  ASSERT_TRUE(cfg.open().isOk());
  kestor::data::CFGRecord row;
  row.SYSID = 1;
  row.SPARE11 = 1;
  row.DRIVE = "1";
  ASSERT_TRUE(cfg.add(row).isOk());
  cfg.close();

  bool browserOpenAtBackup = true, browserOpenAtRestore = true;
  kestor::shell::FrameCommands c;
  c.browseLog = [&] { browsers->open(); };
  c.closeLogBrowser = [&] { browsers->close(); };
  c.backForm = [&] { browserOpenAtBackup = browsers->current() != nullptr; };
  c.restForm = [&] { browserOpenAtRestore = browsers->current() != nullptr; };
  kestor::shell::Main frame(*ctx, {}, c);
  ASSERT_TRUE(frame.start());
  EXPECT_TRUE(frame.control(kestor::shell::Main::kBrowseLogItem).enabled);
  EXPECT_TRUE(frame.control(kestor::shell::Main::kLogButton).enabled);

  frame.accepted(kestor::shell::Main::kBrowseLogItem);
  frame.accepted(kestor::shell::Main::kLogButton);
  EXPECT_EQ(desktop.modeless.size(), 1u);
  frame.accepted(kestor::shell::Main::kBackupItem);
  EXPECT_FALSE(browserOpenAtBackup);
  frame.accepted(kestor::shell::Main::kLogButton);
  frame.accepted(kestor::shell::Main::kRestoreItem);
  EXPECT_FALSE(browserOpenAtRestore);
  frame.accepted(kestor::shell::Main::kLogButton);
  auto last = browsers->current();
  ASSERT_NE(last, nullptr);
  frame.accepted(kestor::shell::Main::kExitButton);
  EXPECT_TRUE(last->isClosed());
  EXPECT_EQ(ctx->glo.LOGTHREAD, 0);
  EXPECT_EQ(desktop.modeless.size(), 3u);
  frame.finish();
}

}  // namespace

// Sets purged while the browser is open, some of its pages read before and
// kept, some let go, some never read: scrolled through (twice, so that let-go
// pages are read again), it shows every set still in the log once, in order,
// and no blank row (purged sets on pages it still keeps may show too).
TEST_F(Browse, APurgeWhileOpenNeverShowsASetTwiceNorBlankRows) {
  struct Case {
    const char* name;
    int tab;
    int64_t readFirst, readLast;  // rows read before the purge
    int32_t purgeFirst, purgeLast;
  };
  const Case cases[] = {
      {"early pages read, a long run purged", BrowseLog::kBySetTab, 0, 59, 20, 300},
      {"only the last page read, all but one purged", BrowseLog::kBySetTab, 0, -1, 1, 399},
      {"every page read, most let go", BrowseLog::kBySetTab, 0, 399, 1, 200},
      {"by date, middle pages read", BrowseLog::kByDateTab, 100, 160, 150, 250},
      {"by date, the tail purged", BrowseLog::kByDateTab, 0, 29, 1, 120},
  };
  openLog();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sql("DELETE FROM DMROGM");
    // Dates run backwards, so the two orders differ.
    std::vector<DMROGMRecord> sets;
    for (int32_t id = 1; id <= 400; ++id) sets.push_back(set(id, 90000 - id));
    addSets(sets, 0);
    // Pages of 10 rows, 16 of them kept.
    BrowseLog b(*ctx, 99, 10);
    b.opened();
    if (c.tab != BrowseLog::kBySetTab) tab(b, c.tab);
    for (int64_t r = c.readFirst; r <= c.readLast; ++r) b.setCell(r, 0);
    ASSERT_TRUE(ctx->log.transaction([&] {
                         common::Status st;
                         for (int32_t id = c.purgeFirst; id <= c.purgeLast && st; ++id) st = ctx->log.deleteSet(id);
                         return st;
                       }).isOk());

    std::vector<std::string> left;  // the sets still in the log, in the tab's order
    for (int32_t id = 400; id >= 1; --id)
      if (id < c.purgeFirst || id > c.purgeLast) left.push_back(common::trimmed(common::formatPicture("@n_14", id)));
    if (c.tab == BrowseLog::kBySetTab) std::reverse(left.begin(), left.end());
    for (int pass = 1; pass <= 2; ++pass) {
      SCOPED_TRACE(pass);
      std::vector<std::string> shown;
      for (int64_t r = 0; r < b.setRowCount(); ++r) {
        std::string cell = common::trimmed(b.setCell(r, 0));
        if (r >= b.setRowCount()) break;  // the list closed up under the row asked for
        EXPECT_FALSE(cell.empty()) << "blank row " << r;
        shown.push_back(cell);
      }
      std::set<std::string> once(shown.begin(), shown.end());
      EXPECT_EQ(once.size(), shown.size()) << "a set shown twice";
      std::vector<std::string> still;  // what is shown less the purged sets read before
      for (const auto& s : shown)
        if (std::find(left.begin(), left.end(), s) != left.end()) still.push_back(s);
      EXPECT_EQ(still, left);
    }
    b.closeRequested();
  }
}

// The files list of a set purged while it is shown: the page read stays,
// the rest closes up.
TEST_F(Browse, TheFilesOfASetPurgedWhileShownCloseUp) {
  openLog();
  addRange(1, 2, 80);
  BrowseLog b(*ctx, 99, 10);
  b.opened();
  ASSERT_EQ(b.itemsSetId(), 2);
  ASSERT_EQ(b.itemRowCount(), 80);
  EXPECT_EQ(b.itemCell(0, 0), "C:\\SHOP\\F000.TPS");
  sql("DELETE FROM DMROGI WHERE SETID = 2 AND SHORTNAME BETWEEN 'F005.TPS' AND 'F070.TPS'");
  std::vector<std::string> shown;
  for (int64_t r = 0; r < b.itemRowCount(); ++r) {
    std::string cell = b.itemCell(r, 0);
    if (r >= b.itemRowCount()) break;
    shown.push_back(cell);
  }
  std::vector<std::string> expected;
  for (int i = 0; i < 80; ++i) {
    if (i >= 10 && i <= 70) continue;  // F000..F009 were read: still shown
    char name[32];
    std::snprintf(name, sizeof name, "C:\\SHOP\\F%03d.TPS", i);
    expected.push_back(name);
  }
  EXPECT_EQ(shown, expected);
  b.closeRequested();
}
