#pragma once
// The log browser "Browse the Backup Log File": the backup sets of DMROGM in
// set-number or date/time order, with a locate entry on the set number, and
// the files of the selected set from DMROGI in DMR2:K_NAME order. It reads the
// log through a connection of its own and changes no row. Both lists read
// their rows on demand, a page at a time by key, so a log of any size opens at
// once and a purge meanwhile never shows a set twice or leaves blank rows.

#include <cstdint>
#include <memory>
#include <string>

#include "common/Window.h"
#include "kestor/data/Context.h"
#include "kestor/data/Tables.h"
#include "kestor/log/PagedRows.h"

namespace kestor::log {

class BrowseLog : public common::Window {
 public:
  static constexpr const char* kProcedure = "BrowseLog";
  static constexpr const char* kTitle = "Browse the Backup Log File";
  static constexpr int kBySetTab = 1;
  static constexpr int kByDateTab = 2;

  // Controls.
  static constexpr const char* kOrder = "CURRENTTAB";  // the sort sheet: value kBySetTab or kByDateTab
  static constexpr const char* kBySetCaption = "TAB1";
  static constexpr const char* kByDateCaption = "TAB2";
  static constexpr const char* kLocateLabel = "DMR1:SETID:PROMPT";
  static constexpr const char* kLocate = "DMR1:SETID";  // a set number; accepted when left with TAB or Enter
  static constexpr const char* kLocateHint = "LOCATEHINT";
  static constexpr const char* kSets = "BROWSE:1";  // value: the selected row of the sets, -1 when empty
  static constexpr const char* kFiles = "LIST";     // value: the selected row of the files, -1 when empty
  static constexpr const char* kClose = "CLOSEBUTTON";

  // `number`: this browser's number, kept in glo.LOGTHREAD while it is open.
  // `pageSize`: rows read at a time.
  BrowseLog(data::Context& ctx, int32_t number, int64_t pageSize = 100);
  ~BrowseLog() override;

  // Opens the log for reading and moves the sets list to its last row (the
  // latest backup with the default order); the files list shows that set.
  void opened() override;
  // kClose closes; kLocate locates the first set whose number is equal to
  // or greater than the number typed (the last set when none is).
  void accepted(const std::string& control) override;
  // kOrder re-sorts the sets list keeping the selected set; kSets (its value
  // the new row) refills the files list for the selected set; kFiles takes
  // the new row of the files list.
  void changed(const std::string& control) override;
  // Closes the tables and clears glo.LOGTHREAD (when it still names this browser).
  void closeRequested() override;

  // A character typed in the files list: moves to the first file whose short
  // name begins with it (without regard to case); stays put when none does.
  void typeAhead(char c);

  // The lists, read on demand. A row that cannot be read shows as blanks.
  int64_t setRowCount() const { return sets_.size(); }
  int64_t itemRowCount() const { return items_.size(); }
  std::string setCell(int64_t row, std::size_t column);
  std::string itemCell(int64_t row, std::size_t column);
  // Bumped whenever a list is refilled or closes up over rows removed
  // meanwhile (all its rows may have moved).
  int setsGeneration() const { return setsGeneration_ + static_cast<int>(sets_.layoutChanges()); }
  int itemsGeneration() const { return itemsGeneration_ + static_cast<int>(items_.layoutChanges()); }
  int64_t selectedSetRow() const { return controlValue(kSets); }
  int64_t selectedItemRow() const { return controlValue(kFiles); }
  // The set whose files the files list shows; 0 when none.
  int32_t itemsSetId() const { return itemsSetId_; }
  data::LogTables::SetOrder order() const { return order_; }
  int32_t number() const { return number_; }
  // Pages read from the log so far, both lists together.
  int64_t pagesRead() const { return sets_.pagesRead() + items_.pagesRead(); }

 private:
  int64_t controlValue(const char* name) const;
  void fillSets();
  void selectSet(int64_t row, bool refillItems);
  void fillItems(int32_t setId);
  int64_t positionInOrder(const data::DMROGMRecord& set);
  void locate();
  void report(const common::Status& st);
  void shut();

  data::Context& ctx_;
  int32_t number_;
  data::LogTables log_;  // the browser's own connection
  data::LogTables::SetOrder order_ = data::LogTables::SetOrder::BySetId;
  PagedRows<data::DMROGMRecord> sets_;
  PagedRows<data::DMROGIRecord> items_;
  int32_t itemsSetId_ = 0;
  int setsGeneration_ = 0;
  int itemsGeneration_ = 0;
  bool reported_ = false;  // a read error of this fill was shown
};

// "&Browse Log File" / LOG FILE and the frame's closing of the browser: one
// browser at a time, its number in glo.LOGTHREAD while it is open.
class LogBrowsers {
 public:
  explicit LogBrowsers(data::Context& ctx) : ctx_(ctx) {}

  // Opens a browser beside the frame when none is open (glo.LOGTHREAD is 0)
  // and sets glo.LOGTHREAD to its number. Returns it; nullptr when one was
  // open already.
  std::shared_ptr<BrowseLog> open();
  // Asks the open browser to close and sets glo.LOGTHREAD to 0.
  void close();
  // The open browser; nullptr when none.
  std::shared_ptr<BrowseLog> current() const;

 private:
  data::Context& ctx_;
  std::weak_ptr<BrowseLog> current_;
  int32_t lastNumber_ = 0;
};

}  // namespace kestor::log
