#pragma once
// A request to stop a run: set by whoever wants the run to end (a signal
// handler, a Cancel button) and asked by the engines at each record and by
// the codec at each chunk. Setting it is one lock-free atomic store, safe in
// a signal handler and from any thread; asking is one atomic load.
//
// A run's token may follow an outer one (a window's Cancel follows the
// process's signals): it then counts as requested when either is.

#include <atomic>

namespace common {

class StopToken {
 public:
  constexpr explicit StopToken(const StopToken* outer = nullptr) : outer_(outer) {}
  StopToken(const StopToken&) = delete;
  StopToken& operator=(const StopToken&) = delete;

  // Asks the run to stop; `signal` says which signal asked (0: none, a
  // person or a caller). Async-signal-safe. The first request's signal is kept.
  void request(int signal = 0) noexcept {
    int none = -1;
    (void)signal_.compare_exchange_strong(none, signal, std::memory_order_relaxed);
    requested_.store(true, std::memory_order_release);
  }
  // Whether this token, or the one it follows, was asked to stop.
  bool requested() const noexcept {
    return requested_.load(std::memory_order_acquire) || (outer_ != nullptr && outer_->requested());
  }
  // The signal that asked this token (or the one it follows) to stop; 0 when
  // none did.
  int signal() const noexcept {
    const int own = signal_.load(std::memory_order_relaxed);
    if (own > 0) return own;
    return outer_ != nullptr ? outer_->signal() : 0;
  }
  // Forgets a request of this token (not of the one it follows): a window
  // whose run was cancelled may run again.
  void reset() noexcept {
    requested_.store(false, std::memory_order_relaxed);
    signal_.store(-1, std::memory_order_relaxed);
  }

 private:
  static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
  std::atomic<bool> requested_{false};
  std::atomic<int> signal_{-1};
  const StopToken* outer_;
};

// The process's own token: the programs' handlers of SIGINT, SIGTERM and
// SIGHUP request it (platform/Signals.h). A run's token follows it.
// (Constant-initialised: asking it from a signal handler takes no lock.)
inline StopToken& processStop() {
  static StopToken token;
  return token;
}

}  // namespace common
