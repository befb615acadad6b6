#pragma once
// A list of table rows read on demand: the row count once per fill, then a
// page of rows at a time as rows are asked for, with a few pages kept. A list
// of any length opens and scrolls after reading only the pages it shows.
//
// Pages are read by key, never by a bare offset: each page read is a run of
// rows whose first and last rows are remembered (also after its rows were let
// go), and every later read is bounded by the runs beside it, so the rows of
// two runs never overlap. Rows that others remove while the list is open stay
// shown as long as their page is kept; when a page has to be read again, or a
// stretch not read yet turns out shorter than counted, the list closes up over
// the missing rows (layoutChanges() counts those moments), so no row shows
// twice and no row is left blank.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "common/Status.h"

namespace kestor::log {

// Row: a table row with `rowId`, the last part of its key.
template <class Row>
class PagedRows {
 public:
  // The rows after `after` (from the first when null) and before `before`
  // (to the last when null) in the list's order: how many; and a page of
  // them, less the first `skip`, up to `limit`.
  using Count = std::function<common::Result<int64_t>(const Row* after, const Row* before)>;
  using Fetch = std::function<common::Result<std::vector<Row>>(const Row* after, const Row* before,
                                                               int64_t skip, int64_t limit)>;

  explicit PagedRows(int64_t pageSize = 100, std::size_t pagesKept = 16)
      : pageSize_(pageSize > 0 ? pageSize : 1), pagesKept_(pagesKept > 0 ? pagesKept : 1) {}

  // Forgets every row and reads the count afresh; rows then come through
  // `fetch`. On an error the list is empty and the error is returned.
  common::Status fill(Count count, Fetch fetch) {
    clear();
    auto n = count(nullptr, nullptr);
    if (!n) {
      status_ = n.status();
      return status_;
    }
    size_ = *n;
    count_ = std::move(count);
    fetch_ = std::move(fetch);
    return common::Status::ok();
  }

  // An empty list.
  void clear() {
    runs_.clear();
    fetch_ = nullptr;
    count_ = nullptr;
    size_ = 0;
    status_ = common::Status::ok();
  }

  int64_t size() const { return size_; }

  // Row `index` (0-based), read with its page when that page is not kept.
  // nullptr when out of range or when its page could not be read (status()
  // then tells why). The pointer is valid until the next call of at() or
  // fill(). Reading may close the list up over rows removed meanwhile, so
  // size() may be smaller afterwards.
  const Row* at(int64_t index) {
    // Each pass reads a page; a pass that finds the list shorter than it was
    // sends the index round again (every kept run may turn out empty). A table
    // changing under every pass gives up.
    const std::size_t passes = runs_.size() + 8;
    for (std::size_t pass = 0; pass < passes; ++pass) {
      if (index < 0 || index >= size_ || !fetch_) return nullptr;
      auto next = std::upper_bound(runs_.begin(), runs_.end(), index,
                                   [](int64_t i, const Run& r) { return i < r.start; });
      const std::size_t at = static_cast<std::size_t>(next - runs_.begin());
      if (at > 0 && index < runs_[at - 1].start + runs_[at - 1].count) {
        Run& run = runs_[at - 1];
        if (!run.rows.empty()) {
          run.used = ++clock_;
          return &run.rows[static_cast<std::size_t>(index - run.start)];
        }
        if (!reread(at - 1)) return nullptr;
      } else if (!readGap(index, at)) {
        return nullptr;
      }
    }
    return nullptr;
  }

  // The last read error since fill(); ok when none.
  const common::Status& status() const { return status_; }
  // Pages read from the table since this object was made.
  int64_t pagesRead() const { return pagesRead_; }
  int64_t pageSize() const { return pageSize_; }
  // Times the list closed up over removed rows since this object was made:
  // the rows from some index on moved.
  int64_t layoutChanges() const { return layoutChanges_; }

 private:
  // Rows [start, start + count) of the list: first and last, and all of them
  // while the page is kept (empty once let go).
  struct Run {
    int64_t start;
    int64_t count;
    Row first, last;
    std::vector<Row> rows;
    uint64_t used;
  };

  // Moves the runs from `from` on, and the end of the list, by `delta` rows.
  void shift(std::size_t from, int64_t delta) {
    if (delta == 0) return;
    for (std::size_t i = from; i < runs_.size(); ++i) runs_[i].start += delta;
    size_ += delta;
    ++layoutChanges_;
  }

  // Reads the page holding `index`, which lies in the stretch not read yet
  // between runs_[at - 1] (if any) and runs_[at] (if any).
  bool readGap(int64_t index, std::size_t at) {
    const Run* before = at > 0 ? &runs_[at - 1] : nullptr;
    const Run* after = at < runs_.size() ? &runs_[at] : nullptr;
    const int64_t gapStart = before ? before->start + before->count : 0;
    const int64_t gapEnd = after ? after->start : size_;
    // Next to a run the page starts there; further in, on the page grid.
    const int64_t start =
        index - gapStart < pageSize_ ? gapStart : std::max(gapStart, index - index % pageSize_);
    const int64_t want = std::min(pageSize_, gapEnd - start);
    const Row* lo = before ? &before->last : nullptr;
    const Row* hi = after ? &after->first : nullptr;
    auto rows = fetch_(lo, hi, start - gapStart, want);
    ++pagesRead_;
    if (!rows) {
      status_ = rows.status();
      return false;
    }
    if (static_cast<int64_t>(rows->size()) < want) {
      // Fewer rows there than counted: count the stretch again and close up.
      auto n = count_(lo, hi);
      if (!n) {
        status_ = n.status();
        return false;
      }
      shift(at, *n - (gapEnd - gapStart));  // none when it changed back between the reads
      return true;
    }
    Run run{start, want, rows->front(), rows->back(), std::move(*rows), ++clock_};
    runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(at), std::move(run));
    letGo(at);
    return true;
  }

  // Reads the let-go page runs_[i] again, from its first row to its last.
  bool reread(std::size_t i) {
    Run& run = runs_[i];
    Row from = run.first, to = run.last;
    --from.rowId;  // after the row before the first: from the first on
    ++to.rowId;
    auto rows = fetch_(&from, &to, 0, run.count);
    ++pagesRead_;
    if (!rows) {
      status_ = rows.status();
      return false;
    }
    const int64_t got = static_cast<int64_t>(rows->size());
    if (got == 0) {
      const int64_t count = run.count;
      runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(i));
      shift(i, -count);
      return true;
    }
    const int64_t lost = run.count - got;
    run.count = got;
    run.first = rows->front();
    run.last = rows->back();
    run.rows = std::move(*rows);
    run.used = ++clock_;
    shift(i + 1, -lost);
    letGo(i);
    return true;
  }

  // Lets go of the rows of the least recently used page when more than
  // pagesKept_ are kept, never those of runs_[keep].
  void letGo(std::size_t keep) {
    std::size_t kept = 0;
    std::size_t oldest = runs_.size();
    for (std::size_t i = 0; i < runs_.size(); ++i) {
      if (runs_[i].rows.empty()) continue;
      ++kept;
      if (i != keep && (oldest == runs_.size() || runs_[i].used < runs_[oldest].used)) oldest = i;
    }
    if (kept > pagesKept_ && oldest < runs_.size()) {
      runs_[oldest].rows.clear();
      runs_[oldest].rows.shrink_to_fit();
    }
  }

  int64_t pageSize_;
  std::size_t pagesKept_;
  std::vector<Run> runs_;  // by start, never overlapping
  Count count_;
  Fetch fetch_;
  int64_t size_ = 0;
  uint64_t clock_ = 0;
  int64_t pagesRead_ = 0;
  int64_t layoutChanges_ = 0;
  common::Status status_;
};

}  // namespace kestor::log
