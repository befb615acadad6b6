/*
 * Cuts stored bytes, fed in pieces of any size, into chunks, has them inflated and passes the
 * plain bytes on in order, gathering what is wrong as text. feed() appends to pending_, and
 * handOn() copies each whole chunk into a buffer of the inflater. Results come back through
 * inflated() while a later feed(), finish() or abandon() runs. Once ended_ is set, further bytes
 * are counted and noted as trailing, but no longer kept.
 */
#include "kestor/archive/ImageStream.h"

#include <cstring>

namespace kestor::archive {

std::string inflateWords(InflateResult result) {
  switch (result) {
    case InflateResult::DataError: return "its data fails zlib's check";
    case InflateResult::MemoryError: return "there was not enough memory to inflate it";
    case InflateResult::BufferError:
      return "its stream inflates to more than " + std::to_string(kInflateAreaSize) + " bytes";
    case InflateResult::Ok: break;
  }
  return "it inflates";
}

ImageStream::ImageStream(unsigned threads, Sink plain, ChunkSink each, Sha256* hash)
    : sink_(std::move(plain)),
      each_(std::move(each)),
      inflater_(std::make_unique<ImageInflater>(
          threads, [this](const InflatedChunk& c) { inflated(c); },
          hash ? ImageInflater::Each([hash](const InflatedChunk& c) {
            // This may run on a worker, so it touches nothing but the hash. A failed chunk adds
            // nothing to it, just as the sink gets nothing for one.
            if (c.good()) hash->update(c.data, c.header.plainLength);
          })
               : ImageInflater::Each())) {}

ImageStream::~ImageStream() = default;

void ImageStream::damaged(const std::string& why) {
  if (!damage_.empty()) damage_ += "; ";
  damage_ += why;
}

void ImageStream::feed(const char* data, std::size_t n) {
  stored_ += static_cast<int64_t>(n);
  if (ended_) {
    if (n > 0) trailing_ = true;
    return;
  }
  pending_.append(data, n);
  handOn();
}

// Hands every whole chunk gathered so far to the inflater.
void ImageStream::handOn() {
  std::size_t at = 0;
  while (!ended_ && pending_.size() - at >= kChunkHeaderSize) {
    auto header = parseChunkHeader(pending_.data() + at);
    // A chunk that breaks the image's rules is damage as much as a header
    // that cannot be read, though its stream may still inflate: the file it
    // would give is not the one that was stored.
    const std::string rule = header ? chunkRuleFault(*header) : std::string();
    if (!header || !rule.empty()) {
      inflater_->finish();  // the chunks before it are judged first
      const std::string chunk = "chunk " + std::to_string(chunks_ + 1) + " of its compressed image";
      damaged(header ? chunk + ": " + rule : "the header of " + chunk + " is not readable");
      ended_ = lost_ = true;  // nothing after it is followed
      at = pending_.size();
      break;
    }
    // With a compressed length of 1000 the chunk needs 1035 bytes; while fewer are gathered it
    // waits in pending_ for the next feed().
    const std::size_t need = kChunkHeaderSize + header->compressedLength;
    if (pending_.size() - at < need) break;
    ++chunks_;
    // parseChunkHeader() has capped the compressed length at 62000, so the copy fits the buffer.
    // next() may deliver an older chunk first, which calls inflated() from inside this loop.
    std::memcpy(inflater_->next(), pending_.data() + at, need);
    inflater_->submit(*header);
    at += need;
    if (!header->more) {
      ended_ = true;
      if (pending_.size() > at) trailing_ = true;
      at = pending_.size();
    }
  }
  pending_.erase(0, at);
}

void ImageStream::inflated(const InflatedChunk& c) {
  if (each_) each_(c);
  const std::string chunk = "chunk " + std::to_string(c.number) + " of its compressed image";
  if (c.result != InflateResult::Ok) {
    damaged(chunk + " does not inflate: " + inflateWords(c.result));
  } else if (!c.good()) {
    damaged(chunk + " inflates to " + std::to_string(c.inflated) + " bytes, short of the " +
            std::to_string(c.header.plainLength) + " it stands for");
  } else if (sink_) {
    sink_(c.data, c.header.plainLength);
  }
  plain_ += static_cast<int64_t>(c.header.plainLength);
}

const std::string& ImageStream::finish() {
  inflater_->finish();
  if (stored_ == 0) {
    damaged("its compressed image is empty");
  } else if (!ended_) {
    // An empty pending_ means the bytes stopped exactly between two chunks; a remainder belongs to
    // the chunk after the last one handed on.
    damaged(pending_.empty() ? "its compressed image ends before its last chunk"
                             : "its compressed image breaks off in chunk " + std::to_string(chunks_ + 1));
  } else if (trailing_ && !lost_) {
    damaged("bytes follow the last chunk of its compressed image");
  }
  pending_.clear();
  return damage_;
}

void ImageStream::abandon() {
  inflater_->finish();
  pending_.clear();
}

}  // namespace kestor::archive
