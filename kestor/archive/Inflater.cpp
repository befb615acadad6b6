#include "kestor/archive/Inflater.h"

#include <libdeflate.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "kestor/archive/ChunkPipeline.h"

namespace kestor::archive {

ChunkInflater::ChunkInflater() : d_(libdeflate_alloc_decompressor()) {}

ChunkInflater::~ChunkInflater() { libdeflate_free_decompressor(d_); }

InflateResult ChunkInflater::inflate(const char* in, std::size_t n, char* out, std::size_t capacity,
                                     std::size_t& produced) {
  produced = 0;
  if (!d_) {
    d_ = libdeflate_alloc_decompressor();  // perhaps there is memory now
    if (!d_) return InflateResult::MemoryError;
  }
  std::size_t got = 0;
  std::size_t used = 0;  // asking for it lets bytes follow the stream
  switch (libdeflate_zlib_decompress_ex(d_, in, n, out, capacity, &used, &got)) {
    case LIBDEFLATE_SUCCESS:
      produced = got;
      return InflateResult::Ok;
    case LIBDEFLATE_INSUFFICIENT_SPACE:
      return InflateResult::BufferError;
    default:
      return InflateResult::DataError;
  }
}

namespace {

// The chunks of one image passed to the in-order work, one after the other,
// without a worker ever waiting for its turn: a chunk inflated before the
// one ahead of it is left for the thread that passes that one, which goes on
// with every chunk found ready behind it.
struct Turns {
  explicit Turns(ImageInflater::Each each) : inOrder(std::move(each)) {}

  // Chunk `c` (in its slot until it was passed) is inflated.
  void inflated(const InflatedChunk& c) {
    std::unique_lock<std::mutex> lock(mutex);
    ready[c.number] = &c;
    if (passing) return;  // the thread at it takes this one when it comes
    passing = true;
    for (auto it = ready.find(passed + 1); it != ready.end(); it = ready.find(passed + 1)) {
      const InflatedChunk* next = it->second;
      ready.erase(it);
      lock.unlock();
      inOrder(*next);
      lock.lock();
      passed = next->number;
      if (waiting) seen.notify_all();
    }
    passing = false;
  }

  // Returns once chunks 1..number were passed.
  void waitFor(int number) {
    std::unique_lock<std::mutex> lock(mutex);
    ++waiting;
    seen.wait(lock, [&] { return passed >= number; });
    --waiting;
  }

  ImageInflater::Each inOrder;
  std::mutex mutex;
  std::condition_variable seen;
  std::map<int, const InflatedChunk*> ready;  // inflated, not yet passed
  int passed = 0;        // chunks 1..passed were passed
  bool passing = false;  // a thread is passing chunks
  int waiting = 0;       // threads in waitFor
};

struct InflateSlot {
  std::vector<char> in = std::vector<char>(kChunkHeaderSize + kChunkCompressedMax);
  std::vector<char> out = std::vector<char>(kInflateAreaSize);
  InflatedChunk chunk;
  Turns* turns = nullptr;  // the image's in-order work, if any
};

void inflateSlot(InflateSlot& s, ChunkInflater& inflater) {
  InflatedChunk& c = s.chunk;
  c.result = inflater.inflate(s.in.data() + kChunkHeaderSize, c.header.compressedLength, s.out.data(),
                              s.out.size(), c.inflated);
  c.data = s.out.data();
  if (s.turns) s.turns->inflated(c);
}

using InflaterStore = KeptStore<ChunkInflater, 16>;

}  // namespace

struct ImageInflater::Work {
  Work(unsigned threads, Each deliver, Each inOrder)
      : deliver(std::move(deliver)),
        turns(inOrder ? std::make_unique<Turns>(std::move(inOrder)) : nullptr),
        pipe(ChunkWorkers::resolve(threads), &inflateSlot,
             [] {
               std::unique_ptr<ChunkInflater> kept = InflaterStore::take();
               return kept ? std::move(kept) : std::make_unique<ChunkInflater>();
             },
             [](std::unique_ptr<ChunkInflater> i) { InflaterStore::give(std::move(i)); }) {}

  void deliverOldest() {
    deliver(pipe.oldest().chunk);
    ++delivered;
  }

  Each deliver;
  std::unique_ptr<Turns> turns;  // before the pipeline: its workers use it till they stop
  Pipeline<InflateSlot, ChunkInflater> pipe;
  int submitted = 0;
  int delivered = 0;
};

ImageInflater::ImageInflater(unsigned threads, Each deliver, Each inOrder)
    : work_(std::make_unique<Work>(threads, std::move(deliver), std::move(inOrder))) {}

ImageInflater::~ImageInflater() = default;

char* ImageInflater::next() {
  if (work_->pipe.full()) work_->deliverOldest();
  // A slot is free once its chunk was delivered, and passed: the in-order
  // work may lag behind the deliveries.
  if (work_->turns) work_->turns->waitFor(work_->delivered);
  return work_->pipe.next().in.data();
}

void ImageInflater::submit(const ChunkHeader& header) {
  InflateSlot& slot = work_->pipe.next();
  slot.turns = work_->turns.get();
  InflatedChunk& c = slot.chunk;
  c = InflatedChunk{};
  c.number = ++work_->submitted;
  c.header = header;
  work_->pipe.submit();  // from here on the slot belongs to a worker
}

void ImageInflater::finish() {
  while (!work_->pipe.empty()) work_->deliverOldest();
  if (work_->turns) work_->turns->waitFor(work_->submitted);
}

}  // namespace kestor::archive
