#include "kestor/archive/Codec.h"

#include <libdeflate.h>

#include <cstring>
#include <memory>
#include <vector>

#include "common/FixedText.h"
#include "kestor/archive/ChunkPipeline.h"
#include "kestor/archive/Image.h"
#include "kestor/archive/Inflater.h"
#include "platform/Errors.h"
#include "platform/Paths.h"

namespace kestor::archive {

using common::MessageBox;

CompressingWindow::CompressingWindow(std::function<void(CompressingWindow&)> work)
    : common::Window(kProcedure, "Compressing"), work_(std::move(work)) {
  control("IMAGE1").text = kIcon;
  control("STRING1").text = "";
}

void CompressingWindow::opened() {
  if (work_) {
    auto work = std::move(work_);
    work_ = nullptr;
    work(*this);
  }
  close();
}

namespace {

// "Cannot Open File: " + name, captioned with the error text, Cancel only.
MessageBox cannotOpen(const std::string& name, const common::Status& status) {
  MessageBox b;
  b.text = "Cannot Open File: " + name;
  b.id = common::BoxId::CodecOpenError;
  b.caption = "Error Opening File! " + status.text();
  b.icon = common::Icon::None;
  b.buttons = common::Cancel;
  return b;
}

void plain(common::Desktop& desktop, std::string text) {
  desktop.message(MessageBox::plain(common::BoxId::CodecError, std::move(text)));
}

// Runs `work` inside the codec's window with the busy cursor on.
bool inWindow(common::Desktop& desktop, const std::function<bool(CompressingWindow&)>& work) {
  bool result = false;
  CompressingWindow window([&](CompressingWindow& w) {
    desktop.busy(true);
    result = work(w);
    desktop.busy(false);
  });
  desktop.runModal(window);
  return result;
}

// ---------------------------------------------------------------- zcomp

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
}

// Opens `inName` (`inMode`, others denied write: the compressor only reads
// its input, so a read-only table compresses too) and creates `outName` for one codec run; on failure shows the run's messages ("Cannot Open File: " + argument,
// "Error creating ZlibOut: " + output) and gives false. An output that could
// not be replaced is never appended to: its old bytes would stand before the
// new ones, so the run ends then too.
bool openPair(common::Desktop& desktop, platform::FileSystem& fs, const std::string& argument,
              const std::string& inName, const std::string& outName, platform::OpenMode inMode,
              std::unique_ptr<platform::File>& in, std::unique_ptr<platform::File>& out) {
  auto opened = fs.open(inName, inMode);
  if (!opened) {
    desktop.message(cannotOpen(argument, opened.status()));
    return false;
  }
  // Always a new file, never opened through a link planted at its name; a
  // name relative to the current directory is reached from there without
  // following a link on the way (the restore's ".\BKP236X7\" must be a real
  // directory of ours).
  const platform::PathParts where = platform::splitPath(outName);
  const bool relative = where.drive.empty() && !where.directory.empty() && where.directory.front() != '\\';
  const std::string base =
      relative || where.directory.empty() ? std::string(".") : where.drive + where.directory;
  auto created = fs.createNew(outName, base);
  if (!created) {
    plain(desktop, "Error creating ZlibOut: " + outName);
    auto old = fs.open(outName, platform::OpenMode::ReadWriteDenyWrite);
    if (!old) desktop.message(cannotOpen(argument, old.status()));
    if (old) (*old)->close();
    (*opened)->close();
    return false;
  }
  in = std::move(*opened);
  out = std::move(*created);
  return true;
}

bool compressFile(common::Desktop& desktop, platform::FileSystem& fs, data::Globals& glo,
                  const std::string& fileName, const CodecOptions& options,
                  CompressingWindow& window) {
  const std::string imageName = platform::splitPath(fileName).base + ".BKX";
  glo.CODECIN = common::cut(fileName, data::glolen::CODECIN);
  glo.CODECOUT = common::cut(imageName, data::glolen::CODECOUT);

  std::unique_ptr<platform::File> in, out;
  if (!openPair(desktop, fs, fileName, fileName, imageName, platform::OpenMode::ReadDenyWrite, in, out))
    return false;
  platform::File& input = *in;
  platform::File& image = *out;

  auto size = input.size();
  bool ok = size.isOk();
  const int64_t fileSize = ok ? *size : 0;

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
  CompressResult lastResult = CompressResult::Ok;

  for (;;) {
    while (reading && !pipe.full()) {
      CompressSlot& s = pipe.next();
      auto got = input.readAt(readPos, s.in.data(), kChunkPlainSize);
      if (!got || *got == 0) {  // end of the file (at once for an empty one) or a read error
        reading = false;
        if (total < fileSize) ok = false;  // the file was not read to its size
        break;
      }
      const std::size_t n = *got;
      if (n < kChunkPlainSize) std::memset(s.in.data() + n, 0, kChunkPlainSize - n);
      if (options.plainRead) options.plainRead(s.in.data(), n);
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
    ++chunks;
    lastResult = s.result;
    if (s.result != CompressResult::Ok) ok = false;
    if (s.result == CompressResult::MemoryError) plain(desktop, "Insufficient memory for compression");
    if (s.result == CompressResult::BufferError)
      plain(desktop, "Insufficient room in output buffer for compression");
    if (!image.append(s.out.data(), kChunkHeaderSize + s.compressed)) {
      plain(desktop, "Error adding to ZlibOut: " + imageName);
      ok = false;  // the image lacks this chunk
    }
    desktop.refresh(window);
  }

  if (!image.close()) {
    plain(desktop, "Error closing ZlibOut: " + imageName);
    ok = false;  // what was buffered may not have reached the image
  }
  if (!input.close()) plain(desktop, "Error closing Zlibin: " + fileName);
  return ok && chunks > 0 && lastResult == CompressResult::Ok;
}

// ---------------------------------------------------------------- zucomp

// How reading one chunk of the image went.
enum class ChunkRead { Ok, NoMore, Broken };

// Reads the chunk at `pos` into buffer[0..35 + its compressed length).
ChunkRead readChunk(platform::File& image, int64_t pos, char* buffer, ChunkHeader& header) {
  auto got = image.readAt(pos, buffer, kChunkHeaderSize);
  if (!got) return got.code() == platform::err::HandleEof ? ChunkRead::NoMore : ChunkRead::Broken;
  if (*got < kChunkHeaderSize) return ChunkRead::Broken;
  auto parsed = parseChunkHeader(buffer);
  if (!parsed) return ChunkRead::Broken;
  header = *parsed;
  const std::size_t len = header.compressedLength;
  if (len > 0) {
    auto body = image.readAt(pos + static_cast<int64_t>(kChunkHeaderSize), buffer + kChunkHeaderSize, len);
    if (!body || *body < len) return ChunkRead::Broken;
  }
  return ChunkRead::Ok;
}

bool inflateImage(common::Desktop& desktop, platform::FileSystem& fs, data::Globals& glo,
                  const std::string& fileName, const CodecOptions& options,
                  CompressingWindow& window) {
  const std::string imageName = platform::splitPath(fileName).base + ".BKX";
  const std::string outName = std::string(kRebuildDir) + fileName;
  glo.CODECIN = common::cut(imageName, data::glolen::CODECIN);
  glo.CODECOUT = common::cut(outName, data::glolen::CODECOUT);

  std::unique_ptr<platform::File> in, out;
  if (!openPair(desktop, fs, fileName, imageName, outName, platform::OpenMode::ReadWriteDenyWrite, in, out))
    return false;
  platform::File& image = *in;
  platform::File& output = *out;

  bool broken = false;  // the image breaks off before its last chunk
  bool reachedLast = false;
  bool ok = true;
  int chunks = 0;
  bool lastGood = true;

  ImageInflater inflater(options.threads, [&](const InflatedChunk& c) {
    ++chunks;
    lastGood = c.good();
    // A stream that inflates short of its plain length is as damaged as one
    // that fails.
    if (c.result == InflateResult::DataError || (c.result == InflateResult::Ok && !c.good()))
      plain(desktop, "Input Data Corrupted");
    if (c.result == InflateResult::MemoryError) plain(desktop, "Insufficient memory for compression");
    if (c.result == InflateResult::BufferError)
      plain(desktop, "Insufficient room in output buffer for decompression");
    if (!c.good()) {
      ok = false;  // the stream's output is not to be trusted: nothing of it is written
    } else if (!output.append(c.data, c.header.plainLength)) {
      plain(desktop, "Error adding to ZlibBKXOut: " + outName);
      ok = false;  // the rebuilt file lacks this chunk
    }
    desktop.refresh(window);
  });
  int64_t chunkPos = 1;
  for (;;) {
    ChunkHeader header;
    const ChunkRead r = readChunk(image, chunkPos, inflater.next(), header);
    if (r != ChunkRead::Ok) {
      // An empty image has no chunk at all; anything else that stops short
      // of the last chunk is damage.
      broken = !(r == ChunkRead::NoMore && chunkPos == 1);
      break;
    }
    inflater.submit(header);
    if (!header.more) {
      reachedLast = true;
      break;
    }
    chunkPos += static_cast<int64_t>(kChunkHeaderSize + header.compressedLength);
  }
  inflater.finish();
  if (broken) {
    plain(desktop, "Input Data Corrupted");
    ok = false;
  }

  if (!output.close()) {
    plain(desktop, "Error closing ZlibBKXOut: " + outName);
    ok = false;  // what was buffered may not have reached the file
  }
  if (!image.close()) plain(desktop, "Error closing ZlibBKXIN: " + imageName);
  return ok && chunks > 0 && reachedLast && lastGood;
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

bool zcomp(common::Desktop& desktop, platform::FileSystem& fs, data::Globals& glo,
           const std::string& fileName, const CodecOptions& options) {
  return inWindow(desktop, [&](CompressingWindow& w) {
    return compressFile(desktop, fs, glo, fileName, options, w);
  });
}

bool zcomp(data::Context& ctx, const std::string& fileName, const CodecOptions& options) {
  return zcomp(ctx.desktop, ctx.fs, ctx.glo, fileName, options);
}

bool zucomp(common::Desktop& desktop, platform::FileSystem& fs, data::Globals& glo,
            const std::string& fileName, const CodecOptions& options) {
  return inWindow(desktop, [&](CompressingWindow& w) {
    return inflateImage(desktop, fs, glo, fileName, options, w);
  });
}

bool zucomp(data::Context& ctx, const std::string& fileName, const CodecOptions& options) {
  return zucomp(ctx.desktop, ctx.fs, ctx.glo, fileName, options);
}

}  // namespace kestor::archive
