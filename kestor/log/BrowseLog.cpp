/*
 * Drives two paged lists in which the selected set decides the files shown. Opening, re-sorting
 * and locating all go through selectSet(), which clamps the row and refills the files when the set
 * differs or a refill is forced. Control values hold the selections, and the generation counters
 * rise whenever rows are replaced. Closing goes through shut(), which also gives back the number
 * in LOGTHREAD that LogBrowsers uses to allow one browser at a time.
 */
#include "kestor/log/BrowseLog.h"

#include <algorithm>
#include <limits>

#include "common/FixedText.h"
#include "common/Pictures.h"
#include "kestor/log/LogColumns.h"
#include "kestor/log/LogErrors.h"

namespace kestor::log {

using data::LogTables;

namespace {

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The entry's text as a set number: its digits (up to 14, as the picture
// allows), capped at the largest set number.
int32_t setNumberOf(const std::string& text) {
  // Other characters are skipped, so "12-34" gives 1234 and a text without digits gives 0.
  // Fourteen digits fit in 64 bits, so the sum cannot overflow before the cap: 99999999999 becomes
  // 2147483647.
  int64_t n = 0;
  int digits = 0;
  for (char c : text) {
    if (c < '0' || c > '9') continue;
    if (++digits > 14) break;
    n = n * 10 + (c - '0');
  }
  return static_cast<int32_t>(std::min<int64_t>(n, std::numeric_limits<int32_t>::max()));
}

}  // namespace

BrowseLog::BrowseLog(data::Context& ctx, int32_t number, int64_t pageSize)
    : common::Window(kProcedure, kTitle),
      ctx_(ctx),
      number_(number),
      log_(ctx.fs),
      sets_(pageSize),
      items_(pageSize) {
  control(kOrder).value = kBySetTab;
  control(kBySetCaption).text = "By Set #";
  control(kByDateCaption).text = "By Date/Time";
  control(kSets).value = -1;
  control(kFiles).value = -1;
  control(kLocateLabel).text = "Locate Set #";
  control(kLocate).text = "";
  control(kLocateHint).text = "Enter set # and press TAB to locate";
  control(kClose).text = "&Close";
}

BrowseLog::~BrowseLog() = default;

int64_t BrowseLog::controlValue(const char* name) const {
  const common::Control* c = findControl(name);
  return c ? c->value : -1;
}

void BrowseLog::opened() {
  common::Status st = log_.openForReading();
  if (!st) {
    ctx_.desktop.message(logOpenError(st));
    shut();
    return;
  }
  fillSets();
  // The last row is -1 for an empty log, which selectSet() handles. The refill is forced because
  // itemsSetId_ starts at 0 and could equal the set's number.
  selectSet(sets_.size() - 1, true);
}

// One message per fill of the sets: the flag is reset only in fillSets(), so later errors, those
// of the files list included, stay quiet until then.
void BrowseLog::report(const common::Status& st) {
  if (st || reported_) return;
  reported_ = true;
  ctx_.desktop.message(logReadError(st));
}

void BrowseLog::fillSets() {
  reported_ = false;
  // Copied into the callbacks, so pages read later keep the order this fill began with.
  const LogTables::SetOrder order = order_;
  report(sets_.fill(
      [this, order](const data::DMROGMRecord* after, const data::DMROGMRecord* before) {
        return log_.setCountBetween(order, after, before);
      },
      [this, order](const data::DMROGMRecord* after, const data::DMROGMRecord* before, int64_t skip,
                    int64_t limit) { return log_.setsBetween(order, after, before, skip, limit); }));
  ++setsGeneration_;
}

void BrowseLog::fillItems(int32_t setId) {
  itemsSetId_ = setId;
  // Zero alone does not mean "no set": it also stands for a row that could not be read. The list
  // is cleared without a query only when there are no sets.
  if (setId == 0 && sets_.size() == 0) {
    items_.clear();
  } else {
    report(items_.fill(
        [this, setId](const data::DMROGIRecord* after, const data::DMROGIRecord* before) {
          return log_.itemCountBetween(setId, after, before);
        },
        [this, setId](const data::DMROGIRecord* after, const data::DMROGIRecord* before, int64_t skip,
                      int64_t limit) { return log_.itemsBetween(setId, after, before, skip, limit); }));
  }
  ++itemsGeneration_;
  control(kFiles).value = items_.size() > 0 ? 0 : -1;
}

void BrowseLog::selectSet(int64_t row, bool refillItems) {
  if (sets_.size() == 0) {
    control(kSets).value = -1;
    if (refillItems || itemsSetId_ != 0) fillItems(0);
    return;
  }
  // With 10 sets, row 12 becomes 9 and row -1 becomes 0.
  row = std::clamp<int64_t>(row, 0, sets_.size() - 1);
  control(kSets).value = static_cast<int>(row);
  const data::DMROGMRecord* set = sets_.at(row);
  // Checked after at(), since fetching the row may itself read a page and fail.
  report(sets_.status());
  const int32_t setId = set ? set->SETID : 0;
  if (refillItems || setId != itemsSetId_) fillItems(setId);
}

int64_t BrowseLog::positionInOrder(const data::DMROGMRecord& set) {
  if (order_ == LogTables::SetOrder::BySetId) {
    auto pos = log_.positionOfSetAtLeast(set.SETID);
    report(pos.status());
    // When no set has this number or a greater one, the last row is taken.
    return pos && *pos ? **pos : sets_.size() - 1;
  }
  // By date and time: the first row not before (DATE, TIME), then on to the
  // row of this set among those with the same date and time.
  auto before = [&](const data::DMROGMRecord& r) {
    return r.DATE < set.DATE || (r.DATE == set.DATE && r.TIME < set.TIME);
  };
  // For dates 10, 20, 20, 30 and a set dated 20, the search tries rows 2, 1 and 0 and ends with lo
  // = 1; the scan below then compares SETID in rows 1 and 2.
  int64_t lo = 0, hi = sets_.size();
  while (lo < hi) {
    int64_t mid = lo + (hi - lo) / 2;
    const data::DMROGMRecord* r = sets_.at(mid);
    if (!r) break;
    if (before(*r)) lo = mid + 1; else hi = mid;
  }
  for (int64_t i = lo; i < sets_.size(); ++i) {
    const data::DMROGMRecord* r = sets_.at(i);
    if (!r || r->DATE != set.DATE || r->TIME != set.TIME) break;
    if (r->SETID == set.SETID) return i;
  }
  // The set is no longer found, so its place in the order is returned. This can be one past the
  // last row, which selectSet() clamps.
  return lo;
}

void BrowseLog::locate() {
  if (order_ != LogTables::SetOrder::BySetId || sets_.size() == 0) return;
  auto pos = log_.positionOfSetAtLeast(setNumberOf(control(kLocate).text));
  report(pos.status());
  // After a failed read the selection stays where it was.
  if (!pos) return;
  selectSet(*pos ? **pos : sets_.size() - 1, false);
}

void BrowseLog::accepted(const std::string& name) {
  if (name == kClose) {
    shut();
  } else if (name == kLocate) {
    locate();
  }
}

void BrowseLog::changed(const std::string& name) {
  if (name == kOrder) {
    const int tab = control(kOrder).value == kByDateTab ? kByDateTab : kBySetTab;
    control(kOrder).value = tab;
    const LogTables::SetOrder order =
        tab == kByDateTab ? LogTables::SetOrder::ByDateTime : LogTables::SetOrder::BySetId;
    // Done before the early return, so the locate controls match the tab even when the order is
    // unchanged.
    for (const char* c : {kLocateLabel, kLocate, kLocateHint}) control(c).visible = tab == kBySetTab;
    if (order == order_) return;
    std::optional<data::DMROGMRecord> selected;
    // The record is copied because fillSets() replaces the rows the pointer refers to.
    if (const data::DMROGMRecord* r = sets_.at(selectedSetRow())) selected = *r;
    order_ = order;
    fillSets();
    // No forced refill: if the same set stays selected, its files and the selected file are kept.
    selectSet(selected ? positionInOrder(*selected) : sets_.size() - 1, false);
  } else if (name == kSets) {
    selectSet(control(kSets).value, false);
  } else if (name == kFiles) {
    int64_t row = control(kFiles).value;
    control(kFiles).value = items_.size() == 0 ? -1 : static_cast<int>(std::clamp<int64_t>(row, 0, items_.size() - 1));
  }
}

void BrowseLog::typeAhead(char c) {
  if (items_.size() == 0) return;
  const char key = fold(c);
  // Lower bound of the key among the short names (the list's order).
  int64_t lo = 0, hi = items_.size();
  // Names A, B, B, D and key c: row 2 is below the key, row 3 is not, so lo ends at 3. D does not
  // match, and the selection stays. Bytes compare as unsigned, so those above 127 come after the
  // ASCII letters, and empty names count as lowest.
  while (lo < hi) {
    int64_t mid = lo + (hi - lo) / 2;
    const data::DMROGIRecord* r = items_.at(mid);
    if (!r) return;
    const std::string& name = r->SHORTNAME;
    const char first = name.empty() ? '\0' : fold(name[0]);
    if (static_cast<unsigned char>(first) < static_cast<unsigned char>(key) || name.empty())
      lo = mid + 1;
    else
      hi = mid;
  }
  const data::DMROGIRecord* r = items_.at(lo);
  if (r && !r->SHORTNAME.empty() && fold(r->SHORTNAME[0]) == key) control(kFiles).value = static_cast<int>(lo);
}

std::string BrowseLog::setCell(int64_t row, std::size_t column) {
  const data::DMROGMRecord* r = sets_.at(row);
  return r ? log::setCell(*r, column, ctx_.glo) : std::string();
}

std::string BrowseLog::itemCell(int64_t row, std::size_t column) {
  const data::DMROGIRecord* r = items_.at(row);
  return r ? log::itemCell(*r, column, ctx_.glo) : std::string();
}

void BrowseLog::closeRequested() { shut(); }

void BrowseLog::shut() {
  log_.close();
  sets_.clear();
  items_.clear();
  ++setsGeneration_;
  ++itemsGeneration_;
  // Cleared only if it still holds this browser's number, so that of another browser is left
  // alone.
  if (ctx_.glo.LOGTHREAD == number_) ctx_.glo.LOGTHREAD = 0;
  close();
}

// ------------------------------------------------------------ LogBrowsers

std::shared_ptr<BrowseLog> LogBrowsers::current() const {
  // The weak pointer does not keep the browser alive, and one that is closed but still held
  // elsewhere counts as none.
  auto b = current_.lock();
  return b && !b->isClosed() ? b : nullptr;
}

std::shared_ptr<BrowseLog> LogBrowsers::open() {
  if (ctx_.glo.LOGTHREAD != 0 || current()) return nullptr;
  // Numbers are never 0 and never repeat within a run.
  if (++lastNumber_ <= 0) lastNumber_ = 1;
  auto browser = std::make_shared<BrowseLog>(ctx_, lastNumber_);
  current_ = browser;
  // Set before the window opens: if opened() fails during the next call, shut() clears the number,
  // and setting it afterwards would leave a closed browser registered and block later calls.
  ctx_.glo.LOGTHREAD = lastNumber_;
  ctx_.desktop.openModeless(browser);
  return browser;
}

void LogBrowsers::close() {
  if (auto b = current()) b->closeRequested();
  // Reset even when no browser is found, so a leftover number cannot block open().
  ctx_.glo.LOGTHREAD = 0;
}

}  // namespace kestor::log
