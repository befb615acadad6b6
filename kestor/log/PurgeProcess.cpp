#include "kestor/log/PurgeProcess.h"

#include <algorithm>

#include "kestor/log/LogErrors.h"

namespace kestor::log {

PurgeProcess::PurgeProcess(data::Context& ctx, PurgeSlices slices)
    : common::Window(kProcedure, kTitle), ctx_(ctx), slices_(slices) {
  control(kThermometer).value = 0;
  control(kPercent).text = "0% Completed";
  control(kUserText).text = "";
  control(kCancel).text = "Cancel";
  setTimerInterval(kTimerMs);
}

void PurgeProcess::opened() {
  if (!ctx_.log.isOpen()) {
    common::Status st = ctx_.log.open();
    if (!st) {
      ctx_.desktop.message(logOpenError(st));
      finish();
      return;
    }
    openedLog_ = true;
  }
  // The sets in range, in DMR1:K_SETID order; the rows outside it are left alone.
  auto ids = ctx_.log.setIdsInRange(ctx_.glo.PURGESTART, ctx_.glo.PURGEEND);
  if (!ids) {
    ctx_.desktop.message(logReadError(ids.status()));
    finish();
    return;
  }
  ids_ = std::move(*ids);
  progress(0);
}

void PurgeProcess::progress(int32_t reached) {
  int pct = 100;
  if (!ids_.empty()) {
    // Advances with the set number reached within the range's numbers.
    const int64_t low = ids_.front(), high = ids_.back();
    pct = reached < low ? 0 : static_cast<int>(((int64_t{reached} - low + 1) * 100) / (high - low + 1));
  }
  if (next_ == 0 && !ids_.empty()) pct = 0;
  percent_ = std::clamp(pct, 0, 100);
  control(kThermometer).value = percent_;
  control(kPercent).text = std::to_string(percent_) + "% Completed";
}

void PurgeProcess::timer() {
  if (isClosed()) return;
  if (next_ >= ids_.size()) {
    finish();
    return;
  }
  slice();
  if (next_ >= ids_.size()) finish();
}

void PurgeProcess::slice() {
  const auto start = std::chrono::steady_clock::now();
  // The sets of one slice are committed together; each set within it is a
  // savepoint of its own, so a set that fails is rolled back whole while the
  // ones before it stay deleted.
  std::size_t pos = next_;
  common::Status failure;
  common::Status st = ctx_.log.transaction([&]() -> common::Status {
    int count = 0;
    while (pos < ids_.size()) {
      const int32_t id = ids_[pos];
      common::Status one = ctx_.log.transaction([&] { return ctx_.log.deleteSet(id); });
      if (!one) {
        failure = one;
        break;
      }
      ++pos;
      ++count;
      if (slices_.maxSets > 0 && count >= slices_.maxSets) break;
      if (std::chrono::steady_clock::now() - start >= slices_.budget) break;
    }
    return common::Status::ok();
  });
  if (!st) {
    // Nothing of this slice was committed: every one of its sets is whole.
    failure = st;
    pos = next_;
  }
  deleted_ += static_cast<int64_t>(pos - next_);
  next_ = pos;
  if (next_ > 0) progress(ids_[next_ - 1]);
  if (failure) return;  // no failure
  // The set at next_ could not be deleted and is still whole.
  if (ctx_.desktop.message(logDeleteError(ids_[next_], failure)) != common::Yes) {
    ++next_;  // left in the log; on with the next set
    progress(ids_[next_ - 1]);
  }
}

void PurgeProcess::accepted(const std::string& name) {
  if (name == kCancel) finish();
}

void PurgeProcess::closeRequested() { finish(); }

void PurgeProcess::finish() {
  setTimerInterval(0);
  if (openedLog_) {
    ctx_.log.close();
    openedLog_ = false;
  }
  close();
}

}  // namespace kestor::log
