#pragma once
// A small fixed pool of threads for the codec: jobs are identified by the
// index of the buffer slot they work on; the caller submits slots in order
// and waits for them in the same order, so results are written exactly as
// one chunk at a time would write them. With no threads every job runs on
// the calling thread at submit(). While the caller waits for a slot, it
// takes on jobs no worker has started yet, so no core idles behind a busy
// or slow-to-wake worker. Each job also learns which thread runs it
// (0 .. threads-1 for the workers, callerIndex() for the calling thread), so
// that each can keep an encoder of its own for all its jobs.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kestor::archive {

class ChunkWorkers {
 public:
  // Up to `threads` workers (started as jobs arrive) run `job(slot, worker)`
  // for slots 0..slots-1. `job` must not touch anything but its slot and what
  // belongs to its worker.
  using Job = std::function<void(std::size_t slot, unsigned worker)>;
  ChunkWorkers(unsigned threads, std::size_t slots, Job job);
  ~ChunkWorkers();  // waits for the jobs in hand, then stops the workers
  ChunkWorkers(const ChunkWorkers&) = delete;
  ChunkWorkers& operator=(const ChunkWorkers&) = delete;

  // Hands slot `slot` to a worker (or runs it here when there are none).
  void submit(std::size_t slot);
  // Returns once the job of `slot` has finished, running jobs still queued
  // (oldest first) on the calling thread meanwhile.
  void wait(std::size_t slot);
  // The worker number the calling thread's jobs get: `threads`.
  unsigned callerIndex() const { return maxThreads_; }

  // The number of workers the codec uses for `requested` threads: 0 asks for
  // one per core; the result is at least 1 and at most 16.
  static unsigned resolve(unsigned requested);

 private:
  void run(unsigned worker);

  const unsigned maxThreads_;
  Job job_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<std::size_t> queue_;
  std::vector<char> finished_;
  std::vector<std::thread> threads_;
  bool stop_ = false;
};

}  // namespace kestor::archive
