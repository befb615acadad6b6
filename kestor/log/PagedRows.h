#pragma once
// A list of table rows read on demand: the row count once per fill, then a
// page of rows at a time as rows are asked for, with a few pages kept. A list
// of any length opens and scrolls after reading only the pages it shows.

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "common/Status.h"

namespace kestor::log {

template <class Row>
class PagedRows {
 public:
  using Count = std::function<common::Result<int64_t>()>;
  using Fetch = std::function<common::Result<std::vector<Row>>(int64_t offset, int64_t limit)>;

  explicit PagedRows(int64_t pageSize = 100, std::size_t pagesKept = 16)
      : pageSize_(pageSize > 0 ? pageSize : 1), pagesKept_(pagesKept > 0 ? pagesKept : 1) {}

  // Forgets every row and reads the count afresh; rows then come through
  // `fetch`. On an error the list is empty and the error is returned.
  common::Status fill(Count count, Fetch fetch) {
    clear();
    auto n = count();
    if (!n) {
      status_ = n.status();
      return status_;
    }
    size_ = *n;
    fetch_ = std::move(fetch);
    return common::Status::ok();
  }

  // An empty list.
  void clear() {
    pages_.clear();
    fetch_ = nullptr;
    size_ = 0;
    status_ = common::Status::ok();
  }

  int64_t size() const { return size_; }

  // Row `index` (0-based), read with its page when that page is not kept.
  // nullptr when out of range or when its page could not be read (status()
  // then tells why). The pointer is valid until the next call of at() or fill().
  const Row* at(int64_t index) {
    if (index < 0 || index >= size_ || !fetch_) return nullptr;
    const int64_t number = index / pageSize_;
    auto it = pages_.find(number);
    if (it == pages_.end()) {
      auto rows = fetch_(number * pageSize_, pageSize_);
      ++pagesRead_;
      if (!rows) {
        status_ = rows.status();
        return nullptr;
      }
      if (pages_.size() >= pagesKept_) evict();
      it = pages_.emplace(number, Page{std::move(*rows), 0}).first;
    }
    it->second.used = ++clock_;
    const std::size_t offset = static_cast<std::size_t>(index - number * pageSize_);
    // A page may come back short when rows went away since the count.
    return offset < it->second.rows.size() ? &it->second.rows[offset] : nullptr;
  }

  // The last read error since fill(); ok when none.
  const common::Status& status() const { return status_; }
  // Pages read from the table since this object was made.
  int64_t pagesRead() const { return pagesRead_; }
  int64_t pageSize() const { return pageSize_; }

 private:
  struct Page {
    std::vector<Row> rows;
    uint64_t used;
  };

  void evict() {
    auto oldest = pages_.begin();
    for (auto it = pages_.begin(); it != pages_.end(); ++it) {
      if (it->second.used < oldest->second.used) oldest = it;
    }
    pages_.erase(oldest);
  }

  int64_t pageSize_;
  std::size_t pagesKept_;
  std::map<int64_t, Page> pages_;
  Fetch fetch_;
  int64_t size_ = 0;
  uint64_t clock_ = 0;
  int64_t pagesRead_ = 0;
  common::Status status_;
};

}  // namespace kestor::log
