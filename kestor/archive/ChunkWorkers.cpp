/*
 * Runs jobs for numbered slots on threads started on demand. submit() marks a slot unfinished and
 * queues it, run() takes slots from the front, and wait() runs queued slots itself or sleeps until
 * its own is finished. One mutex guards this state and is released while a job runs.
 */
#include "kestor/archive/ChunkWorkers.h"

#include <algorithm>
#include <system_error>

namespace kestor::archive {

// Flags start at 1, so wait() returns at once for a slot never submitted or run inside submit().
ChunkWorkers::ChunkWorkers(unsigned threads, std::size_t slots, Job job)
    : maxThreads_(threads), job_(std::move(job)), finished_(slots, 1) {}

ChunkWorkers::~ChunkWorkers() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  for (auto& t : threads_) t.join();
}

unsigned ChunkWorkers::resolve(unsigned requested) {
  unsigned n = requested != 0 ? requested : std::thread::hardware_concurrency();
  // hardware_concurrency() may report 0, which becomes 1; a request for 40 becomes 16.
  return std::clamp(n, 1u, 16u);
}

void ChunkWorkers::submit(std::size_t slot) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (threads_.size() < maxThreads_) {
      try {
        const unsigned worker = static_cast<unsigned>(threads_.size());
        threads_.emplace_back([this, worker] { run(worker); });
      } catch (const std::system_error&) {
        // No thread to be had: the workers already there (or this thread) do the work.
      }
    }
    if (!threads_.empty()) {
      finished_[slot] = 0;
      queue_.push_back(slot);
      work_.notify_one();
      return;
    }
  }
  job_(slot, callerIndex());
}

void ChunkWorkers::wait(std::size_t slot) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (finished_[slot] == 0) {
    if (queue_.empty()) {
      done_.wait(lock);
      continue;
    }
    const std::size_t other = queue_.front();
    queue_.pop_front();
    lock.unlock();
    job_(other, callerIndex());
    lock.lock();
    finished_[other] = 1;
  }
}

void ChunkWorkers::run(unsigned worker) {
  for (;;) {
    std::size_t slot;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      // A stop request alone does not end the loop: slots still queued are run first.
      if (queue_.empty()) return;  // stopping, nothing left
      slot = queue_.front();
      queue_.pop_front();
    }
    job_(slot, worker);
    {
      // Setting the flag under the lock keeps wait() from missing it between its check and its
      // sleep.
      std::lock_guard<std::mutex> lock(mutex_);
      finished_[slot] = 1;
    }
    done_.notify_all();
  }
}

}  // namespace kestor::archive
