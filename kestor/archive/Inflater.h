#pragma once
// The one inflater of compressed images (layout in kestor/archive/Image.h),
// shared by the decompressor `zucomp` (and so the restore) and by `verify`.
//
// A chunk's stream is read with libdeflate's zlib-format decompressor, which
// accepts the streams zlib's uncompress() accepts and gives the same bytes
// (fuzz/InflateFuzz.cpp holds it to that). Its output is undefined when a
// stream fails, so a failed chunk has no bytes to offer: callers write
// nothing for it.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "kestor/archive/Image.h"

struct libdeflate_decompressor;

namespace kestor::archive {

enum class InflateResult {
  Ok,
  DataError,    // the stream is damaged or cut off, or fails its check
  MemoryError,  // no memory for the decompressor
  BufferError,  // the stream inflates to more than the output area holds
};

// One decompressor, used for one chunk at a time.
class ChunkInflater {
 public:
  ChunkInflater();
  ~ChunkInflater();
  ChunkInflater(const ChunkInflater&) = delete;
  ChunkInflater& operator=(const ChunkInflater&) = delete;

  // Inflates the zlib stream in[0..n) into out[0..capacity) and sets
  // `produced` to the bytes it gave (0 unless the result is Ok). Bytes after
  // the end of the stream are ignored, as uncompress() ignores them.
  InflateResult inflate(const char* in, std::size_t n, char* out, std::size_t capacity, std::size_t& produced);

 private:
  libdeflate_decompressor* d_ = nullptr;
};

// One chunk as inflated, handed to the caller in image order.
struct InflatedChunk {
  int number = 0;           // 1 for the image's first chunk
  ChunkHeader header;
  InflateResult result = InflateResult::Ok;
  std::size_t inflated = 0;  // bytes the stream gave
  const char* data = nullptr;  // those bytes (valid during the call only)

  // The stream inflated and gave at least the plain length; only then are
  // data[0..header.plainLength) the file's bytes.
  bool good() const { return result == InflateResult::Ok && inflated >= header.plainLength; }
};

// Inflates the chunks of one image on `threads` workers (0: one per core;
// 1: each chunk at once on the calling thread), a bounded number in flight,
// and hands each to `deliver` on the calling thread in the order submitted.
//
// `inOrder`, when given, sees every chunk too, in the order submitted, one
// call at a time, but on the workers: a chunk is passed to it as soon as it
// and the chunks before it are inflated (so that work over the image's
// bytes in order, such as hashing them, runs beside the calling thread
// instead of on it), before or while it is delivered. It must touch only
// what the caller set aside for it, never the file system; that is the
// caller's again once finish() returned or the inflater is gone.
class ImageInflater {
 public:
  using Each = std::function<void(const InflatedChunk&)>;
  ImageInflater(unsigned threads, Each deliver, Each inOrder = {});
  ~ImageInflater();  // drops the chunks still in flight undelivered
  ImageInflater(const ImageInflater&) = delete;
  ImageInflater& operator=(const ImageInflater&) = delete;

  // The buffer for the next chunk: room for its 35-byte header and
  // kChunkCompressedMax bytes of stream after it. When every buffer is in
  // flight, the oldest chunk is delivered first to free one.
  char* next();
  // Hands the chunk written into next()'s buffer, whose header reads
  // `header`, to the workers.
  void submit(const ChunkHeader& header);
  // Delivers every chunk still in flight.
  void finish();

 private:
  struct Work;
  std::unique_ptr<Work> work_;
};

}  // namespace kestor::archive
