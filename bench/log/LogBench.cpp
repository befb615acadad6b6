// The log at scale: the browser's paged lists and the purge through the
// set-number key, side by side with read-everything variants on the same log
// file. Prints the best time of several runs and the ratios.
//
//   log_bench [sets=10000] [files per set=100] [sets purged=50] [repeats=5]

#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestor/data/Context.h"
#include "kestor/log/BrowseLog.h"
#include "kestor/log/LogColumns.h"
#include "kestor/log/PurgeProcess.h"
#include "platform/FileSystem.h"

namespace {

using kestor::data::DMROGIRecord;
using kestor::data::DMROGMRecord;
using kestor::data::LogTables;

constexpr int kVisibleRows = 25;  // rows a list shows at once

// Stands in for the screen so that windows can run in a console program: questions are answered at
// once and timers are driven by hand.
class NoDesktop : public common::Desktop {
 public:
  // The text goes to stderr, which keeps boxes out of the result table on stdout. Each box is
  // answered No, whatever buttons it offers.
  int message(const common::MessageBox& b) override {
    std::fprintf(stderr, "box: %s\n", b.text.c_str());
    return common::No;
  }
  // Calls the timer back to back without waiting out its interval, until the window closes or sets
  // the interval to 0. The work is finished when this returns, so best() can time a whole purge as
  // one call.
  void runModal(common::Window& w) override {
    w.opened();
    while (!w.isClosed() && w.timerInterval() > 0) w.timer();
  }
  void openModeless(std::shared_ptr<common::Window> w) override { w->opened(); }
  std::optional<std::string> pickFolder(const std::string&, const std::string&) override { return {}; }
  void busy(bool) override {}
  void beep() override {}
  void play(const std::string&) override {}
  void refresh(common::Window&) override {}
};

// Returns seconds. Only `run` lies between the two clock readings; `setup` may be an empty
// function and is then skipped. The minimum is kept because other load on the machine can only
// make a run slower.
double best(int repeats, const std::function<void()>& setup, const std::function<void()>& run) {
  double t = 1e30;
  for (int i = 0; i < repeats; ++i) {
    if (setup) setup();
    auto a = std::chrono::steady_clock::now();
    run();
    auto b = std::chrono::steady_clock::now();
    t = std::min(t, std::chrono::duration<double>(b - a).count());
  }
  return t;
}

void check(const common::Status& st, const char* what) {
  if (!st) {
    std::fprintf(stderr, "%s: %s\n", what, st.text().c_str());
    std::exit(1);
  }
}

// Formats `rows` rows of the sets list from `first`, as painting them does.
std::size_t paintSets(kestor::log::BrowseLog& b, int64_t first) {
  std::size_t chars = 0;
  for (int64_t r = first; r < first + kVisibleRows && r < b.setRowCount(); ++r)
    for (std::size_t c = 0; c < kestor::log::setColumns().size(); ++c) chars += b.setCell(r, c).size();
  return chars;
}

// The read-everything browser: every set in memory, sorted; the files of the
// selected set in memory.
struct NaiveBrowser {
  LogTables log;
  std::vector<DMROGMRecord> sets;
  std::vector<DMROGIRecord> items;
  // Index into `sets`, not a set number; -1 until the first select().
  int64_t selected = -1;
  const kestor::data::Globals& glo;

  NaiveBrowser(platform::FileSystem& fs, const kestor::data::Globals& g) : log(fs), glo(g) {}
  void open() {
    check(log.openForReading(), "naive open");
    fill(LogTables::SetOrder::BySetId);
    select(static_cast<int64_t>(sets.size()) - 1);
  }
  // Replaces the whole list in the order asked for. `selected` and `items` stay as they were; only
  // select() changes them.
  void fill(LogTables::SetOrder order) {
    auto all = log.sets(order, 0, -1);
    check(all.status(), "naive sets");
    sets = std::move(*all);
  }
  // `row` must be a valid index into `sets`, which is subscripted unchecked.
  void select(int64_t row) {
    selected = row;
    auto all = log.items(sets[static_cast<std::size_t>(row)].SETID, 0, -1);
    check(all.status(), "naive items");
    items = std::move(*all);
  }
  void locate(int32_t id) {
    // The binary search needs `sets` in SETID order, so it must not follow a fill() by date and
    // time. A number not in the log gives the next higher set, and one past the end gives the last
    // row. With sets 1 to 10000, 5000 gives row 4999.
    auto it = std::lower_bound(sets.begin(), sets.end(), id,
                               [](const DMROGMRecord& r, int32_t v) { return r.SETID < v; });
    select(it == sets.end() ? static_cast<int64_t>(sets.size()) - 1 : it - sets.begin());
  }
  std::size_t paint(int64_t first) {
    std::size_t chars = 0;
    for (int64_t r = first; r < first + kVisibleRows && r < static_cast<int64_t>(sets.size()); ++r)
      for (std::size_t c = 0; c < kestor::log::setColumns().size(); ++c)
        chars += kestor::log::setCell(sets[static_cast<std::size_t>(r)], c, glo).size();
    return chars;
  }
};

// The read-everything purge: every set read, and each set in range deleted
// with its items found by reading all item rows.
void naivePurge(const std::string& hostFile, int32_t first, int32_t last) {
  sqlite3* db = nullptr;
  if (sqlite3_open(hostFile.c_str(), &db) != SQLITE_OK) std::exit(1);
  std::vector<int32_t> ids;
  sqlite3_stmt* all = nullptr;
  // NOT INDEXED keeps SQLite off the secondary indexes. The numbers are collected first, so this
  // read is finalized before any row is deleted.
  sqlite3_prepare_v2(db, "SELECT SETID FROM DMROGM NOT INDEXED", -1, &all, nullptr);
  while (sqlite3_step(all) == SQLITE_ROW) ids.push_back(sqlite3_column_int(all, 0));
  sqlite3_finalize(all);
  sqlite3_stmt* items = nullptr;
  sqlite3_stmt* set = nullptr;
  sqlite3_prepare_v2(db, "DELETE FROM DMROGI NOT INDEXED WHERE SETID = ?1", -1, &items, nullptr);
  sqlite3_prepare_v2(db, "DELETE FROM DMROGM NOT INDEXED WHERE SETID = ?1", -1, &set, nullptr);
  // The loop below deletes the items itself, so the trigger must not do that work too. This
  // changes the file's schema, which is why each run needs a fresh copy. The deletes prepared
  // above stay usable: SQLite recompiles such statements at their next step.
  sqlite3_exec(db, "DROP TRIGGER \"DMROGM:cascade\"", nullptr, nullptr, nullptr);
  for (int32_t id : ids) {
    // Both ends of the range are included.
    if (id < first || id > last) continue;
    // One transaction for each set, so its items and its own row go together and the time includes
    // one commit per set.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (sqlite3_stmt* s : {items, set}) {
      sqlite3_bind_int(s, 1, id);
      sqlite3_step(s);
      // SQLite refuses to bind a new value to a statement that has been stepped and not reset, so
      // the next set depends on this.
      sqlite3_reset(s);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(items);
  sqlite3_finalize(set);
  sqlite3_close(db);
}

// Takes seconds and prints milliseconds. A ratio above 1 means the paged way is faster: 0.002 and
// 0.05 print as 2.000 ms, 50.000 ms and 25.00x.
void row(const char* what, double paged, double naive) {
  std::printf("%-34s %12.3f ms %12.3f ms %9.2fx\n", what, paged * 1e3, naive * 1e3, naive / paged);
}

}  // namespace

int main(int argc, char** argv) {
  const int32_t nSets = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int filesPerSet = argc > 2 ? std::atoi(argv[2]) : 100;
  const int32_t nPurged = argc > 3 ? std::atoi(argv[3]) : 50;
  const int repeats = argc > 4 ? std::atoi(argv[4]) : 5;

  // mkdtemp writes the final name over the X's in place, so the string must be writable and is
  // read only afterwards.
  std::string tmpl = (std::filesystem::temp_directory_path() / "kestor-logbench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return 1;
  const std::string dir = tmpl;
  auto fs = platform::makeRealFileSystem("C=/");
  // The log is created below without a path, while later steps look for it in `dir`, so this has
  // to come first.
  check(fs->setCurrentDir(dir), "cd");
  NoDesktop desktop;
  kestor::data::Context ctx(desktop, *fs, dir + "/KESTOR.INI", "BENCH");
  ctx.glo.DATEPICTURE = "@D2";
  ctx.glo.TIMEPICTURE = "@T3";

  std::printf("log of %d sets with %d files each: generating...\n", nSets, filesPerSet);
  {
    LogTables log(*fs);
    check(log.create(), "create");
    check(log.open(), "open");
    // A single transaction around all the inserts; with the default sizes that is a million item
    // rows, far too many to commit one by one.
    check(log.transaction([&]() -> common::Status {
      for (int32_t id = 1; id <= nSets; ++id) {
        DMROGMRecord s;
        s.SETID = id;
        // Two sets share a date and differ in time: set 2 gets 70001 and 1, set 3 gets 70001 and
        // 360001. Date and time order therefore equals set number order.
        s.DATE = 70000 + id / 2;
        s.TIME = 1 + (id % 2) * 360000;
        s.VERSION = "4.6";
        s.TOTALFILES = filesPerSet;
        s.TOTALBYTES = 1000000 + id;
        s.TOTALDISKS = 1;
        s.DESTINATION = "E:\\BACKUP\\";
        if (auto st = log.addSet(s); !st) return st;
        for (int f = 0; f < filesPerSet; ++f) {
          DMROGIRecord i;
          i.SETID = id;
          i.DATE = s.DATE;
          i.TIME = 100;
          i.FILENAME = "C:\\SHOP\\DATA\\TABLE" + std::to_string(f) + ".TPS";
          i.SHORTNAME = "TABLE" + std::to_string(f) + ".TPS";
          i.FILESIZE = 5000 + f;
          i.DISKNO = 1;
          if (auto st = log.addItem(i); !st) return st;
        }
      }
      return common::Status::ok();
    }), "fill");
  }
  const std::string file = dir + "/DMROG.TPS";
  std::printf("log file: %.1f MB\n\n", std::filesystem::file_size(file) / 1e6);
  std::printf("%-34s %15s %15s %10s\n", "operation", "paged", "read-all", "ratio");

  // Opening: the connection, the sets list on its last row, its files, and
  // painting the rows on screen.
  std::shared_ptr<kestor::log::BrowseLog> browser;
  auto openPaged = [&] {
    // Every run builds a new browser, so nothing read by an earlier one helps it. The last one
    // built stays open for the steps below.
    browser = std::make_shared<kestor::log::BrowseLog>(ctx, 1);
    browser->opened();
    paintSets(*browser, browser->setRowCount() - kVisibleRows);
  };
  std::unique_ptr<NaiveBrowser> naive;
  auto openNaive = [&] {
    naive = std::make_unique<NaiveBrowser>(*fs, ctx.glo);
    naive->open();
    naive->paint(static_cast<int64_t>(naive->sets.size()) - kVisibleRows);
  };
  row("open on the last row", best(repeats, nullptr, openPaged), best(repeats, nullptr, openNaive));
  // Taken from the last browser built, so it counts one opening, not all the repeats.
  const int64_t pagesAtOpen = browser->pagesRead();

  // Jumping from the first row to the last one.
  auto select = [](kestor::log::BrowseLog& b, int64_t r) {
    // The row is stored in the control first, then the change is reported, as a click in the list
    // would do.
    b.control("BROWSE:1").value = static_cast<int>(r);
    b.changed("BROWSE:1");
  };
  row("jump first -> last row",
      best(repeats, [&] { select(*browser, 0); paintSets(*browser, 0); },
           [&] { select(*browser, nSets - 1); paintSets(*browser, nSets - kVisibleRows); }),
      best(repeats, [&] { naive->select(0); naive->paint(0); },
           [&] { naive->select(nSets - 1); naive->paint(nSets - kVisibleRows); }));

  // Scrolling a page down in the middle of the log (a page not yet read).
  int64_t at = nSets / 3;
  // Steps of 997 rows go well past the 100 rows of a page. The modulo keeps the painted rows
  // inside the log and needs more than 50 sets. With 10000 sets, 3333 becomes 4330 and rows 4355
  // to 4379 are painted.
  row("scroll a page", best(repeats, [&] { at += 997; at %= nSets - 2 * kVisibleRows; },
                            [&] { paintSets(*browser, at + kVisibleRows); }),
      best(repeats, nullptr, [&] { naive->paint(at + kVisibleRows); }));

  // Locate: a set number typed and TAB.
  int32_t wanted = nSets / 2;
  // The new number is always between 1 and nSets, so the set exists: with 10000 sets, 5000 becomes
  // 35013 % 10000 + 1 = 5014.
  row("locate a set #",
      best(repeats, [&] { wanted = (wanted * 7 + 13) % nSets + 1; },
           [&] {
             browser->control("DMR1:SETID").text = std::to_string(wanted);
             browser->accepted("DMR1:SETID");
             paintSets(*browser, browser->selectedSetRow());
           }),
      best(repeats, nullptr, [&] {
        naive->locate(wanted);
        naive->paint(naive->selected);
      }));

  // Re-sorting by date and time (the second tab), keeping the selected set.
  row("re-sort by date/time",
      best(repeats,
           [&] {
             // Going back to the first tab is untimed setup; without it, later runs would switch
             // to a tab already showing.
             browser->control("CURRENTTAB").value = 1;
             browser->changed("CURRENTTAB");
           },
           [&] {
             browser->control("CURRENTTAB").value = 2;
             browser->changed("CURRENTTAB");
             paintSets(*browser, browser->selectedSetRow());
           }),
      best(repeats, nullptr, [&] {
        naive->fill(LogTables::SetOrder::ByDateTime);
        naive->paint(naive->selected);
      }));
  const int64_t pagesAtEnd = browser->pagesRead();
  // Both browsers are finished with before the purge runs start overwriting the log file.
  browser->closeRequested();
  naive.reset();

  // Purging a range in the middle, each run on a fresh copy of the log.
  const int32_t first = nSets / 2, last = first + nPurged - 1;
  const std::string copy = dir + "/DMROG.copy";
  std::filesystem::copy_file(file, copy);
  auto restore = [&] {
    // The file must not be replaced under an open connection. The paged run reopens it inside its
    // timed part, as naivePurge does, so both times include opening.
    ctx.log.close();
    std::filesystem::copy_file(copy, file, std::filesystem::copy_options::overwrite_existing);
  };
  // Half the repeats, but at least one: 5 gives 2, and 1 still gives 1.
  const int purgeRepeats = std::max(1, repeats / 2);
  double paged = best(purgeRepeats, restore, [&] {
    check(ctx.log.open(), "open for purge");
    // The range reaches the purge through the shared globals, so it is set before the process is
    // built and run.
    ctx.glo.PURGESTART = first;
    ctx.glo.PURGEEND = last;
    kestor::log::PurgeProcess process(ctx);
    desktop.runModal(process);
    // A wrong count is only reported on stderr; the run's time still counts.
    if (process.deleted() != nPurged) std::fprintf(stderr, "purged %lld\n", (long long)process.deleted());
  });
  double naiveTime = best(purgeRepeats, restore, [&] { naivePurge(file, first, last); });
  char label[64];
  std::snprintf(label, sizeof label, "purge %d sets", nPurged);
  row(label, paged, naiveTime);
  ctx.log.close();

  std::printf("\npages of %d rows read by the paged browser: %lld at opening, %lld after all steps\n",
              100, (long long)pagesAtOpen, (long long)pagesAtEnd);
  std::filesystem::remove_all(dir);
  return 0;
}
