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
};

void inflateSlot(InflateSlot& s, ChunkInflater& inflater) {
  InflatedChunk& c = s.chunk;
  c.result = inflater.inflate(s.in.data() + kChunkHeaderSize, c.header.compressedLength, s.out.data(),
                              s.out.size(), c.inflated);
  c.data = s.out.data();
}

using InflaterStore = KeptStore<ChunkInflater, 16>;

}  // namespace

struct ImageInflater::Work {
  Work(unsigned threads, std::function<void(const InflatedChunk&)> deliver)
      : deliver(std::move(deliver)),
        pipe(ChunkWorkers::resolve(threads), &inflateSlot,
             [] {
               std::unique_ptr<ChunkInflater> kept = InflaterStore::take();
               return kept ? std::move(kept) : std::make_unique<ChunkInflater>();
             },
             [](std::unique_ptr<ChunkInflater> i) { InflaterStore::give(std::move(i)); }) {}

  void deliverOldest() { deliver(pipe.oldest().chunk); }

  std::function<void(const InflatedChunk&)> deliver;
  Pipeline<InflateSlot, ChunkInflater> pipe;
  int submitted = 0;
};

ImageInflater::ImageInflater(unsigned threads, std::function<void(const InflatedChunk&)> deliver)
    : work_(std::make_unique<Work>(threads, std::move(deliver))) {}

ImageInflater::~ImageInflater() = default;

char* ImageInflater::next() {
  if (work_->pipe.full()) work_->deliverOldest();
  return work_->pipe.next().in.data();
}

void ImageInflater::submit(const ChunkHeader& header) {
  InflatedChunk& c = work_->pipe.next().chunk;
  c = InflatedChunk{};
  c.number = ++work_->submitted;
  c.header = header;
  work_->pipe.submit();  // from here on the slot belongs to a worker
}

void ImageInflater::finish() {
  while (!work_->pipe.empty()) work_->deliverOldest();
}

}  // namespace kestor::archive
