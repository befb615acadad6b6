#pragma once
// A compressed image read as a stream: its stored bytes are fed as they come
// out of the volumes (a record at a time, any cut), whole chunks are handed to
// the image inflater as soon as they are complete, and the file's bytes come
// back in order. At most one chunk is held; nothing else is kept.
//
// What is wrong with the image is gathered as text ("chunk 2 of its
// compressed image does not inflate: its data fails zlib's check"); a chunk
// that fails gives no bytes (its plain length is still counted).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kestor/archive/Inflater.h"
#include "kestor/archive/Sha256.h"

namespace kestor::archive {

// Words for an inflater result: "its data fails zlib's check", ...
std::string inflateWords(InflateResult result);

class ImageStream {
 public:
  // `plain` receives the file's bytes in order (valid during the call only).
  // `threads` as for ImageInflater: 0 one worker per core, 1 the calling thread.
  // `each`, when given, sees every chunk as inflated, good or not, in order,
  // before its bytes go to `plain`.
  // `hash`, when given, is fed the file's bytes (those `plain` gets) on the
  // workers that inflate them, in order, while the calling thread goes on:
  // it is the caller's again once finish() or abandon() returned.
  using Sink = std::function<void(const char* data, std::size_t n)>;
  using ChunkSink = std::function<void(const InflatedChunk& chunk)>;
  ImageStream(unsigned threads, Sink plain, ChunkSink each = {}, Sha256* hash = nullptr);
  ~ImageStream();
  ImageStream(const ImageStream&) = delete;
  ImageStream& operator=(const ImageStream&) = delete;

  // The next `n` stored bytes of the image.
  void feed(const char* data, std::size_t n);

  // All stored bytes were fed: delivers the chunks still in flight and judges
  // the image's end (empty, cut off in a chunk, bytes after the last chunk).
  // Returns damage(). Call once.
  const std::string& finish();

  // The stored bytes stop early (the set broke off): the chunks already
  // whole are delivered, nothing is judged about the end.
  void abandon();

  // What is wrong, "; " between reasons; empty while the image is whole.
  const std::string& damage() const { return damage_; }
  // Plain bytes the chunks stand for so far (also those of failed chunks).
  int64_t plainBytes() const { return plain_; }
  // Chunks handed to the inflater.
  int chunks() const { return chunks_; }
  // Stored bytes fed so far.
  int64_t storedBytes() const { return stored_; }
  // The last chunk was found whole (bytes after it are not its concern).
  bool reachedLast() const { return ended_ && !lost_; }

 private:
  void damaged(const std::string& why);
  void handOn();
  void inflated(const InflatedChunk& c);

  Sink sink_;
  ChunkSink each_;
  std::unique_ptr<ImageInflater> inflater_;
  std::string pending_;       // stored bytes not yet handed on (at most one chunk)
  std::string damage_;
  int64_t stored_ = 0;        // stored bytes fed
  int64_t plain_ = 0;
  int chunks_ = 0;
  bool ended_ = false;        // the last chunk (or an unreadable header) was seen
  bool trailing_ = false;     // bytes after the last chunk
  bool lost_ = false;         // a chunk header was unreadable: the rest cannot be followed
};

}  // namespace kestor::archive
