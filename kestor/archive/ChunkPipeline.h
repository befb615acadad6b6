#pragma once
// The ring of chunk buffers the codec keeps in flight, and the stores that
// keep buffers and encoders from one image to the next. Used by the
// compressor (Codec.cpp) and the image inflater (Inflater.cpp).

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "kestor/archive/ChunkWorkers.h"

namespace kestor::archive {

// Things outlive the call that used them: the next image of a run takes them
// up again (chunk buffers, encoders and all) instead of asking the allocator
// anew for every file (freed memory goes back to the system and comes again
// as fresh pages, each at a price). At most `Kept` are kept.
template <class T, std::size_t Kept>
class KeptStore {
 public:
  // A kept one that `fits`, else nothing.
  static std::unique_ptr<T> take(const std::function<bool(const T&)>& fits = {}) {
    KeptStore& store = instance();
    std::lock_guard<std::mutex> lock(store.mutex_);
    for (std::size_t i = store.free_.size(); i-- > 0;) {
      if (fits && !fits(*store.free_[i])) continue;
      std::unique_ptr<T> t = std::move(store.free_[i]);
      store.free_.erase(store.free_.begin() + static_cast<std::ptrdiff_t>(i));
      return t;
    }
    return nullptr;
  }
  static void give(std::unique_ptr<T> t) {
    if (!t) return;
    KeptStore& store = instance();
    std::lock_guard<std::mutex> lock(store.mutex_);
    if (store.free_.size() >= Kept) store.free_.erase(store.free_.begin());  // the oldest goes
    store.free_.push_back(std::move(t));
  }

 private:
  static KeptStore& instance() {
    static KeptStore store;
    return store;
  }
  std::mutex mutex_;
  std::vector<std::unique_ptr<T>> free_;
};

// Slots are taken and handed back in order. Several chunks wait behind each
// one a worker has in hand, so that the workers keep busy while the calling
// thread (which reads and writes for all of them, in chunk order) waits for a
// core or for the oldest chunk; the total is capped to bound the memory.
//
// Every worker, and the calling thread when it helps, has one Engine (an
// encoder or a decoder) for all its chunks, got from `makeEngine` at its
// first chunk and handed to `keepEngine` when the pipeline ends:
// `job(slot, engine)` must give the same bytes whichever engine of the kind
// it gets.
template <class Slot, class Engine>
class Pipeline {
 public:
  static constexpr std::size_t kSlotsPerThread = 8;
  static constexpr std::size_t kMaxSlots = 32;

  Pipeline(unsigned threads, void (*job)(Slot&, Engine&), std::function<std::unique_ptr<Engine>()> makeEngine,
           std::function<void(std::unique_ptr<Engine>)> keepEngine)
      : makeEngine_(std::move(makeEngine)), keepEngine_(std::move(keepEngine)) {
    const std::size_t count =
        threads == 1 ? 1 : std::min(kSlotsPerThread * static_cast<std::size_t>(threads), kMaxSlots);
    for (std::size_t i = 0; i < count; ++i) {
      std::unique_ptr<Slot> slot = KeptStore<Slot, kMaxSlots>::take();
      slots_.push_back(slot ? std::move(slot) : std::make_unique<Slot>());
    }
    const unsigned workers = threads == 1 ? 0 : threads;
    engines_.resize(workers + 1);  // the last for the calling thread
    workers_ = std::make_unique<ChunkWorkers>(workers, slots_.size(),
                                              [this, job](std::size_t i, unsigned worker) {
                                                std::unique_ptr<Engine>& engine = engines_[worker];
                                                if (!engine) engine = makeEngine_();
                                                job(*slots_[i], *engine);
                                              });
  }
  ~Pipeline() {
    workers_.reset();  // no job touches a slot or an engine any more
    for (auto& slot : slots_) KeptStore<Slot, kMaxSlots>::give(std::move(slot));
    for (auto& engine : engines_) {
      if (engine) keepEngine_(std::move(engine));
    }
  }
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  bool full() const { return inFlight_.size() == slots_.size(); }
  bool empty() const { return inFlight_.empty(); }
  // The free slot to fill next (precondition: !full()).
  Slot& next() { return *slots_[next_]; }
  // Hands the filled next() slot to the workers.
  void submit() {
    inFlight_.push_back(next_);
    std::size_t i = next_;
    next_ = (next_ + 1) % slots_.size();
    workers_->submit(i);
  }
  // Waits for the oldest slot in flight and returns it; it is free again once
  // the next call to next() comes round to it.
  Slot& oldest() {
    std::size_t i = inFlight_.front();
    inFlight_.pop_front();
    workers_->wait(i);
    return *slots_[i];
  }

 private:
  std::function<std::unique_ptr<Engine>()> makeEngine_;
  std::function<void(std::unique_ptr<Engine>)> keepEngine_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::vector<std::unique_ptr<Engine>> engines_;  // one per worker, and one for the caller
  std::deque<std::size_t> inFlight_;
  std::size_t next_ = 0;
  std::unique_ptr<ChunkWorkers> workers_;
};

// Work over the chunks of one image in their order (hashing a file's bytes),
// done beside the calling thread by the threads that finish the chunks, one
// chunk at a time and never waiting for a turn: a chunk finished before the
// one ahead of it is left for the thread that passes that one, which goes on
// with every chunk it finds ready behind it. `each` must touch only what the
// caller set aside for it; that is the caller's again once waitFor(the last
// number) returned.
template <class Item>
class InOrder {
 public:
  explicit InOrder(std::function<void(const Item&)> each) : each_(std::move(each)) {}

  // Item `number` (1, 2, ...) is finished; it must stay as it is until
  // waitFor(number) returned.
  void ready(int number, const Item& item) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_[number] = &item;
    if (passing_) return;  // the thread at it takes this one when it comes
    passing_ = true;
    for (auto it = ready_.find(passed_ + 1); it != ready_.end(); it = ready_.find(passed_ + 1)) {
      const Item* next = it->second;
      ready_.erase(it);
      lock.unlock();
      each_(*next);
      lock.lock();
      ++passed_;
      if (waiting_) seen_.notify_all();
    }
    passing_ = false;
  }

  // Returns once items 1..number were passed to `each`.
  void waitFor(int number) {
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    seen_.wait(lock, [&] { return passed_ >= number; });
    --waiting_;
  }

 private:
  std::function<void(const Item&)> each_;
  std::mutex mutex_;
  std::condition_variable seen_;
  std::map<int, const Item*> ready_;  // finished, not yet passed
  int passed_ = 0;                    // items 1..passed_ were passed
  bool passing_ = false;              // a thread is passing items
  int waiting_ = 0;                   // threads in waitFor
};

}  // namespace kestor::archive
