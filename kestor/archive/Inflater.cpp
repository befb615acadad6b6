/*
 * Inflates the chunks of an image on a pipeline of workers and gives the results back in the order
 * submitted. A caller fills the buffer from next() and then calls submit() for it; delivery
 * happens inside next() when the pipeline is full, and inside finish(). Optional in-order work
 * runs beside that, and the counts of submitted and delivered chunks tell how far it must have
 * come before a slot is used again.
 */
#include "kestor/archive/Inflater.h"

#include <libdeflate.h>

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
  // The output size is asked for as well, since without it libdeflate succeeds only when the
  // stream fills the output area exactly.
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

struct InflateSlot {
  std::vector<char> in = std::vector<char>(kChunkHeaderSize + kChunkCompressedMax);
  std::vector<char> out = std::vector<char>(kInflateAreaSize);
  InflatedChunk chunk;
  InOrder<InflatedChunk>* inOrder = nullptr;  // the image's in-order work, if any
};

void inflateSlot(InflateSlot& s, ChunkInflater& inflater) {
  InflatedChunk& c = s.chunk;
  c.result = inflater.inflate(s.in.data() + kChunkHeaderSize, c.header.compressedLength, s.out.data(),
                              s.out.size(), c.inflated);
  c.data = s.out.data();
  // Comes last, once result, size and data pointer are set, because the in-order work may read
  // them from here on.
  if (s.inOrder) s.inOrder->ready(c.number, c);
}

using InflaterStore = KeptStore<ChunkInflater, 16>;

}  // namespace

struct ImageInflater::Work {
  Work(unsigned threads, Each deliver, Each each)
      : deliver(std::move(deliver)),
        inOrder(each ? std::make_unique<InOrder<InflatedChunk>>(std::move(each)) : nullptr),
        pipe(ChunkWorkers::resolve(threads), &inflateSlot,
             [] {
               // An empty pointer from the store means there is none to use again, and a new
               // decompressor is made.
               std::unique_ptr<ChunkInflater> kept = InflaterStore::take();
               return kept ? std::move(kept) : std::make_unique<ChunkInflater>();
             },
             [](std::unique_ptr<ChunkInflater> i) { InflaterStore::give(std::move(i)); }) {}

  void deliverOldest() {
    deliver(pipe.oldest().chunk);
    ++delivered;
  }

  Each deliver;
  std::unique_ptr<InOrder<InflatedChunk>> inOrder;  // before the pipeline: its workers use it till they stop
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
  if (work_->inOrder) work_->inOrder->waitFor(work_->delivered);
  return work_->pipe.next().in.data();
}

void ImageInflater::submit(const ChunkHeader& header) {
  InflateSlot& slot = work_->pipe.next();
  slot.inOrder = work_->inOrder.get();
  InflatedChunk& c = slot.chunk;
  // Slots are used again, so the result of an earlier chunk is wiped first.
  c = InflatedChunk{};
  c.number = ++work_->submitted;
  c.header = header;
  work_->pipe.submit();  // from here on the slot belongs to a worker
}

void ImageInflater::finish() {
  while (!work_->pipe.empty()) work_->deliverOldest();
  // Delivery alone is not enough: the in-order work may still be busy with the last chunks, and
  // what it touches is the caller's again after this.
  if (work_->inOrder) work_->inOrder->waitFor(work_->submitted);
}

}  // namespace kestor::archive
