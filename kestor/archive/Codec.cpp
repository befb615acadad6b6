#include "kestor/archive/Codec.h"

#include <libdeflate.h>

#include <cstring>
#include <memory>
#include <vector>

#include "common/FixedText.h"
#include "kestor/archive/ChunkPipeline.h"
#include "kestor/archive/Image.h"
#include "kestor/archive/ImageStream.h"
#include "kestor/archive/Inflater.h"
#include "platform/Errors.h"
#include "platform/Paths.h"

namespace kestor::archive {

namespace {

// The report of one run, and whoever follows it.
class Run {
 public:
  explicit Run(CodecProgress* progress) : progress_(progress) {}
  void fail(CodecFault fault, const std::string& file, common::Status status = {}, int chunk = 0) {
    report.errors.push_back(CodecError{fault, file, std::move(status), chunk});
    if (progress_) progress_->failed(report.errors.back());
  }
  void chunkDone(int number) {
    report.chunks = number;
    if (progress_) progress_->chunkDone(number);
  }
  void plainDone(int64_t done, int64_t size) {
    if (progress_) progress_->plainDone(done, size);
  }
  CodecReport report;

 private:
  CodecProgress* progress_;
};

// One libdeflate compressor at one level, kept by a worker for all its
// chunks and by the store between images. libdeflate starts every buffer
// from nothing, so a chunk's bytes are those of its level and its 55000
// bytes alone, whichever compressor makes them.
class Deflater {
 public:
  explicit Deflater(int level) : level_(level), c_(libdeflate_alloc_compressor(level)) {}
  ~Deflater() { libdeflate_free_compressor(c_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  int level() const { return level_; }
  libdeflate_compressor* get() {
    if (!c_) c_ = libdeflate_alloc_compressor(level_);  // perhaps there is memory now
    return c_;
  }

 private:
  int level_;
  libdeflate_compressor* c_;
};

using DeflaterStore = KeptStore<Deflater, 16>;

enum class CompressResult { Ok, MemoryError, BufferError };

struct CompressSlot {
  InOrder<CompressSlot>* plainInOrder = nullptr;  // null: nobody wants the plain bytes
  int number = 0;                                 // the chunk's place in the file, from 1
  std::vector<char> in = std::vector<char>(kChunkPlainSize);
  std::vector<char> out = std::vector<char>(kImageRecordSize);
  std::size_t plain = 0;       // bytes of the file in `in`
  bool last = false;           // the running total reached the file's size
  CompressResult result = CompressResult::Ok;
  std::size_t compressed = 0;  // bytes of stream the compressor gave
};

// The whole 55000-byte buffer goes to the compressor (past the plain length
// of the last chunk it is zero), into at most 62000 bytes.
void compressChunk(CompressSlot& s, Deflater& deflater) {
  libdeflate_compressor* c = deflater.get();
  s.compressed = 0;
  if (!c) {
    s.result = CompressResult::MemoryError;
  } else {
    s.compressed = libdeflate_zlib_compress(c, s.in.data(), kChunkPlainSize, s.out.data() + kChunkHeaderSize,
                                            kChunkCompressedMax);
    s.result = s.compressed == 0 ? CompressResult::BufferError : CompressResult::Ok;
  }
  putChunkHeader(s.out.data(), s.compressed, s.plain, s.last);
  if (s.plainInOrder) s.plainInOrder->ready(s.number, s);
}

// Opens `inName` (`inMode`, others denied write) and creates `outName` for
// one run; on failure reports why and gives false.
bool openPair(Run& run, platform::FileSystem& fs, const std::string& inName, const std::string& outName,
              platform::OpenMode inMode, std::unique_ptr<platform::File>& in, std::unique_ptr<platform::File>& out) {
  auto opened = fs.open(inName, inMode);
  if (!opened) {
    run.fail(CodecFault::CannotOpenInput, inName, opened.status());
    return false;
  }
  // Always a new file, never opened through a link planted at its name; a
  // name relative to the current directory is reached from there without
  // following a link on the way.
  const platform::PathParts where = platform::splitPath(outName);
  const bool relative = where.drive.empty() && !where.directory.empty() && where.directory.front() != '\\';
  const std::string base =
      relative || where.directory.empty() ? std::string(".") : where.drive + where.directory;
  auto created = fs.createNew(outName, base);
  if (!created) {
    run.fail(CodecFault::CannotCreateOutput, outName, created.status());
    auto old = fs.open(outName, platform::OpenMode::ReadWriteDenyWrite);
    if (!old) run.fail(CodecFault::CannotOpenOutput, outName, old.status());
    if (old) (*old)->close();
    (*opened)->close();
    return false;
  }
  in = std::move(*opened);
  out = std::move(*created);
  return true;
}

// One chunk of an image as inflated: its faults reported, and its bytes
// handed to `write` only when it inflated whole (a failed stream's output is
// not to be trusted). False when the output lacks the chunk's bytes.
bool writeChunk(Run& run, const InflatedChunk& c, const std::string& imageName, const std::string& outName,
                const std::function<common::Status(const char*, std::size_t)>& write) {
  // A stream that inflates short of its plain length is as damaged as one
  // that fails.
  if (c.result == InflateResult::DataError || (c.result == InflateResult::Ok && !c.good()))
    run.fail(CodecFault::InputCorrupted, imageName, {}, c.number);
  if (c.result == InflateResult::MemoryError) run.fail(CodecFault::NoMemory, imageName, {}, c.number);
  if (c.result == InflateResult::BufferError) run.fail(CodecFault::OutputAreaFull, imageName, {}, c.number);
  bool ok = c.good();
  if (ok) {
    if (common::Status added = write(c.data, c.header.plainLength); !added) {
      run.fail(CodecFault::AppendFailed, outName, added, c.number);
      ok = false;
    }
  }
  run.chunkDone(c.number);
  return ok;
}

// How reading one chunk of the image went.
enum class ChunkRead { Ok, NoMore, Broken };

// Reads the chunk at `pos` into buffer[0..35 + its compressed length).
ChunkRead readChunk(platform::File& image, int64_t pos, char* buffer, ChunkHeader& header) {
  auto got = image.readAt(pos, buffer, kChunkHeaderSize);
  if (!got) return got.code() == platform::err::HandleEof ? ChunkRead::NoMore : ChunkRead::Broken;
  if (*got < kChunkHeaderSize) return ChunkRead::Broken;
  auto parsed = parseChunkHeader(buffer);
  if (!parsed || !chunkRuleFault(*parsed).empty()) return ChunkRead::Broken;
  header = *parsed;
  const std::size_t len = header.compressedLength;
  if (len > 0) {
    auto body = image.readAt(pos + static_cast<int64_t>(kChunkHeaderSize), buffer + kChunkHeaderSize, len);
    if (!body || *body < len) return ChunkRead::Broken;
  }
  return ChunkRead::Ok;
}

}  // namespace

int encoderLevel(Level level) {
  switch (level) {
    case Level::Fast: return 1;
    case Level::Best: return 12;
    case Level::Normal: break;
  }
  return 6;
}

std::optional<Level> parseLevel(std::string_view text) {
  const std::string word = common::upper(std::string(common::ltrim(common::rtrim(text))));
  if (word == "FAST") return Level::Fast;
  if (word == "NORMAL") return Level::Normal;
  if (word == "BEST") return Level::Best;
  return std::nullopt;
}

const char* levelName(Level level) {
  switch (level) {
    case Level::Fast: return "fast";
    case Level::Best: return "best";
    case Level::Normal: break;
  }
  return "normal";
}

std::string imageNameOf(const std::string& fileName) { return platform::splitPath(fileName).base + std::string(kImageExtension); }

std::string rebuiltNameOf(const std::string& fileName) { return kRebuildDir + fileName; }

// ---------------------------------------------------------------- compressing

CodecReport compressFile(platform::FileSystem& fs, const std::string& source, const std::string& imageName,
                         const CodecOptions& options, CodecProgress* progress) {
  Run run(progress);
  std::unique_ptr<platform::File> in, out;
  if (!openPair(run, fs, source, imageName, platform::OpenMode::ReadDenyWrite, in, out)) return std::move(run.report);
  platform::File& input = *in;
  platform::File& image = *out;

  auto size = input.size();
  bool ok = size.isOk();
  if (!ok) run.fail(CodecFault::ReadFailed, source, size.status());
  const int64_t fileSize = ok ? *size : 0;

  // The plain bytes go to plainRead in the file's order from the threads that
  // compress them. Outlives the pipeline, whose workers use it.
  std::unique_ptr<InOrder<CompressSlot>> plainInOrder;
  if (options.plainRead) {
    plainInOrder = std::make_unique<InOrder<CompressSlot>>(
        [&see = options.plainRead](const CompressSlot& s) { see(s.in.data(), s.plain); });
  }
  int submitted = 0;
  int taken = 0;  // chunks taken back from the pipeline
  const int level = encoderLevel(options.level);
  Pipeline<CompressSlot, Deflater> pipe(
      ChunkWorkers::resolve(options.threads), &compressChunk,
      [level] {
        std::unique_ptr<Deflater> kept = DeflaterStore::take([level](const Deflater& d) { return d.level() == level; });
        return kept ? std::move(kept) : std::make_unique<Deflater>(level);
      },
      [](std::unique_ptr<Deflater> d) { DeflaterStore::give(std::move(d)); });
  int64_t readPos = 1;
  int64_t total = 0;
  bool reading = ok;
  int chunks = 0;
  int64_t plainWritten = 0;
  bool stopped = false;
  CompressResult lastResult = CompressResult::Ok;

  for (;;) {
    while (reading && !pipe.full()) {
      if (options.stop && options.stop->requested()) {
        reading = false;
        stopped = true;
        ok = false;
        run.fail(CodecFault::Stopped, source);
        break;
      }
      // A slot is free once its last chunk was taken back, and its plain
      // bytes were passed on (which may lag behind).
      if (plainInOrder) plainInOrder->waitFor(taken);
      CompressSlot& s = pipe.next();
      auto got = input.readAt(readPos, s.in.data(), kChunkPlainSize);
      if (!got || *got == 0) {  // end of the file (at once for an empty one) or a read error
        reading = false;
        if (total < fileSize) {  // the file was not read to its size
          ok = false;
          run.fail(CodecFault::ReadFailed, source, got.status());
        }
        break;
      }
      const std::size_t n = *got;
      if (n < kChunkPlainSize) std::memset(s.in.data() + n, 0, kChunkPlainSize - n);
      s.plainInOrder = plainInOrder.get();
      s.number = ++submitted;
      total += static_cast<int64_t>(n);
      s.plain = n;
      s.last = total >= fileSize;
      const bool last = s.last;
      pipe.submit();  // from here on the slot belongs to a worker
      if (last)
        reading = false;
      else
        readPos += static_cast<int64_t>(kChunkPlainSize);
    }
    if (pipe.empty()) break;

    CompressSlot& s = pipe.oldest();
    ++taken;
    if (stopped) continue;  // asked to stop: the chunks in flight are passed over unwritten
    ++chunks;
    lastResult = s.result;
    if (s.result != CompressResult::Ok) ok = false;
    if (s.result == CompressResult::MemoryError) run.fail(CodecFault::NoMemory, source, {}, chunks);
    if (s.result == CompressResult::BufferError) run.fail(CodecFault::OutputAreaFull, source, {}, chunks);
    // The chunk is written whatever the compressor gave (nothing, on failure).
    if (common::Status added = image.append(s.out.data(), kChunkHeaderSize + s.compressed); !added) {
      run.fail(CodecFault::AppendFailed, imageName, added, chunks);
      ok = false;  // the image lacks this chunk
    }
    plainWritten += static_cast<int64_t>(s.plain);
    run.plainDone(plainWritten, fileSize);
    run.chunkDone(chunks);
  }
  if (plainInOrder) plainInOrder->waitFor(submitted);
  if (chunks == 0 && size.isOk() && fileSize == 0) run.fail(CodecFault::EmptyInput, source);

  if (common::Status closed = image.close(); !closed) {
    run.fail(CodecFault::OutputCloseFailed, imageName, closed);
    ok = false;  // what was buffered may not have reached the image
  }
  if (common::Status closed = input.close(); !closed) run.fail(CodecFault::InputCloseFailed, source, closed);
  run.report.complete = ok && chunks > 0 && lastResult == CompressResult::Ok;
  return std::move(run.report);
}

// ---------------------------------------------------------------- rebuilding

CodecReport rebuildFile(platform::FileSystem& fs, const std::string& imageName, const std::string& outName,
                        const CodecOptions& options, CodecProgress* progress) {
  Run run(progress);
  std::unique_ptr<platform::File> in, out;
  if (!openPair(run, fs, imageName, outName, platform::OpenMode::ReadWriteDenyWrite, in, out))
    return std::move(run.report);
  platform::File& image = *in;
  platform::File& output = *out;

  bool reachedLast = false;
  bool ok = true;
  int chunks = 0;
  const auto write = [&output](const char* data, std::size_t n) { return output.append(data, n); };
  ImageInflater inflater(options.threads, [&](const InflatedChunk& c) {
    chunks = c.number;
    if (!writeChunk(run, c, imageName, outName, write)) ok = false;
  });
  int64_t chunkPos = 1;
  bool broken = false;  // the image breaks off before its last chunk
  bool empty = false;   // no chunk at all
  for (;;) {
    if (options.stop && options.stop->requested()) {
      run.fail(CodecFault::Stopped, imageName);
      ok = false;
      break;
    }
    ChunkHeader header;
    const ChunkRead r = readChunk(image, chunkPos, inflater.next(), header);
    if (r != ChunkRead::Ok) {
      // An empty image has no chunk at all; anything else that stops short
      // of the last chunk is damage.
      empty = r == ChunkRead::NoMore && chunkPos == 1;
      broken = !empty;
      break;
    }
    inflater.submit(header);
    chunkPos += static_cast<int64_t>(kChunkHeaderSize + header.compressedLength);
    if (!header.more) {
      reachedLast = true;
      // Nothing follows the last chunk: bytes after it mean the mark came early.
      auto size = image.size();
      broken = !size || *size >= chunkPos;
      break;
    }
  }
  inflater.finish();
  if (broken) {
    run.fail(CodecFault::InputCorrupted, imageName);
    ok = false;
  }
  if (empty) run.fail(CodecFault::EmptyInput, imageName);

  if (common::Status closed = output.close(); !closed) {
    run.fail(CodecFault::OutputCloseFailed, outName, closed);
    ok = false;  // what was buffered may not have reached the file
  }
  if (common::Status closed = image.close(); !closed) run.fail(CodecFault::InputCloseFailed, imageName, closed);
  run.report.complete = ok && chunks > 0 && reachedLast;
  return std::move(run.report);
}

struct ImageRebuilder::State {
  State(std::string image, std::string out, Write w, const CodecOptions& options, CodecProgress* progress)
      : run(progress),
        imageName(std::move(image)),
        outName(std::move(out)),
        write(std::move(w)),
        stream(
            options.threads, nullptr,
            [this](const InflatedChunk& c) {
              if (!writeChunk(run, c, imageName, outName, write)) ok = false;
            },
            options.plainHash) {}

  Run run;
  std::string imageName, outName;
  Write write;
  bool ok = true;
  ImageStream stream;  // last: it goes first, before what its chunks reach
};

ImageRebuilder::ImageRebuilder(std::string imageName, std::string outName, Write write, const CodecOptions& options,
                               CodecProgress* progress)
    : state_(std::make_unique<State>(std::move(imageName), std::move(outName), std::move(write), options, progress)) {}

ImageRebuilder::~ImageRebuilder() = default;

void ImageRebuilder::feed(const char* data, std::size_t n) { state_->stream.feed(data, n); }

const CodecReport& ImageRebuilder::finish() {
  State& s = *state_;
  const std::string& damage = s.stream.finish();
  if (s.stream.storedBytes() == 0) {
    s.run.fail(CodecFault::EmptyInput, s.imageName);
  } else if (!s.stream.reachedLast()) {
    // It ends, or a chunk header cannot be read, before its last chunk.
    s.run.fail(CodecFault::InputCorrupted, s.imageName);
  } else if (s.ok && !damage.empty()) {
    // A chunk broke the image's rules, or bytes follow the last chunk: the
    // file rebuilt is not the one stored, whatever its chunks inflated to.
    s.run.fail(CodecFault::InputCorrupted, s.imageName);
    s.ok = false;
  }
  s.run.report.complete = s.ok && s.stream.chunks() > 0 && s.stream.reachedLast();
  return s.run.report;
}

}  // namespace kestor::archive
