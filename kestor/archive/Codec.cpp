#include "kestor/archive/Codec.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "common/FixedText.h"
#include "kestor/archive/ChunkWorkers.h"
#include "kestor/archive/Image.h"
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
  b.caption = "Error Opening File! " + status.text();
  b.icon = common::Icon::None;
  b.buttons = common::Cancel;
  return b;
}

void plain(common::Desktop& desktop, std::string text) {
  desktop.message(MessageBox::plain(std::move(text)));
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

// Chunk slots outlive the call that used them: the next image of a run takes
// them up again, buffers and zlib state and all, instead of asking the
// allocator for them anew for every file (freed memory goes back to the
// system and comes again as fresh pages, each at a price).
template <class Slot>
class SlotStore {
 public:
  static std::unique_ptr<Slot> take() {
    {
      SlotStore& store = instance();
      std::lock_guard<std::mutex> lock(store.mutex_);
      if (!store.free_.empty()) {
        std::unique_ptr<Slot> slot = std::move(store.free_.back());
        store.free_.pop_back();
        return slot;
      }
    }
    return std::make_unique<Slot>();
  }
  static void give(std::unique_ptr<Slot> slot) {
    SlotStore& store = instance();
    std::lock_guard<std::mutex> lock(store.mutex_);
    if (store.free_.size() < kKept) store.free_.push_back(std::move(slot));
  }

 private:
  static constexpr std::size_t kKept = 32;  // Pipeline::kMaxSlots
  static SlotStore& instance() {
    static SlotStore store;
    return store;
  }
  std::mutex mutex_;
  std::vector<std::unique_ptr<Slot>> free_;
};

// The ring of chunk buffers in flight and the workers that fill them. Slots
// are taken and handed back in order. Several chunks wait behind each one a
// worker has in hand, so that the workers keep busy while the calling thread
// (which reads and writes for all of them, in chunk order) waits for a core
// or for the oldest chunk; the total is capped to bound the memory.
template <class Slot>
class Pipeline {
 public:
  static constexpr std::size_t kSlotsPerThread = 8;
  static constexpr std::size_t kMaxSlots = 32;

  Pipeline(unsigned threads, void (*job)(Slot&)) {
    const std::size_t count =
        threads == 1 ? 1 : std::min(kSlotsPerThread * static_cast<std::size_t>(threads), kMaxSlots);
    for (std::size_t i = 0; i < count; ++i) slots_.push_back(SlotStore<Slot>::take());
    workers_ = std::make_unique<ChunkWorkers>(threads == 1 ? 0 : threads, slots_.size(),
                                              [this, job](std::size_t i) { job(*slots_[i]); });
  }
  ~Pipeline() {
    workers_.reset();  // no job touches a slot any more
    for (auto& slot : slots_) SlotStore<Slot>::give(std::move(slot));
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
  std::vector<std::unique_ptr<Slot>> slots_;
  std::deque<std::size_t> inFlight_;
  std::size_t next_ = 0;
  std::unique_ptr<ChunkWorkers> workers_;
};

// ---------------------------------------------------------------- zcomp

// One zlib stream kept by a slot for all its chunks: set up on first use and
// reset before every chunk, so no chunk pays for zlib's allocations (a
// deflate state is some 270 KB, which the allocator hands back to the system
// and takes again, page faults and all, when every chunk makes its own).
// A reset stream starts from nothing, so every chunk's bytes are exactly
// those of compress() / uncompress() on that chunk alone.
class DeflateStream {
 public:
  DeflateStream() = default;
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;
  ~DeflateStream() {
    if (ready_) ::deflateEnd(&z_);
  }

  // What compress(dest, destLen, source, sourceLen) would do and return: the
  // zlib stream of the whole input at the default level, Z_BUF_ERROR when it
  // does not fit, Z_MEM_ERROR when zlib cannot get its memory.
  int compress(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen) {
    int rc = ready_ ? ::deflateReset(&z_) : ::deflateInit(&z_, Z_DEFAULT_COMPRESSION);
    if (rc != Z_OK) {
      *destLen = 0;
      return rc;
    }
    ready_ = true;
    z_.next_in = const_cast<Bytef*>(source);
    z_.avail_in = static_cast<uInt>(sourceLen);
    z_.next_out = dest;
    z_.avail_out = static_cast<uInt>(*destLen);
    rc = ::deflate(&z_, Z_FINISH);
    *destLen = z_.total_out;
    if (rc == Z_STREAM_END) return Z_OK;
    return rc == Z_OK ? Z_BUF_ERROR : rc;  // Z_OK here: the output area is full
  }

 private:
  z_stream z_{};
  bool ready_ = false;
};

class InflateStream {
 public:
  InflateStream() = default;
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;
  ~InflateStream() {
    if (ready_) ::inflateEnd(&z_);
  }

  // What uncompress(dest, destLen, source, sourceLen) would do and return:
  // Z_DATA_ERROR for a damaged or cut-off stream, Z_BUF_ERROR when the output
  // area is too small, Z_MEM_ERROR when zlib cannot get its memory.
  int uncompress(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen) {
    int rc = ready_ ? ::inflateReset(&z_) : ::inflateInit(&z_);
    if (rc != Z_OK) {
      *destLen = 0;
      return rc;
    }
    ready_ = true;
    z_.next_in = const_cast<Bytef*>(source);
    z_.avail_in = static_cast<uInt>(sourceLen);
    z_.next_out = dest;
    z_.avail_out = static_cast<uInt>(*destLen);
    do {
      rc = ::inflate(&z_, Z_NO_FLUSH);
    } while (rc == Z_OK);
    *destLen = z_.total_out;
    if (rc == Z_STREAM_END) return Z_OK;
    if (rc == Z_NEED_DICT) return Z_DATA_ERROR;
    if (rc == Z_BUF_ERROR && z_.avail_out != 0) return Z_DATA_ERROR;  // the input ran out
    return rc;
  }

 private:
  z_stream z_{};
  bool ready_ = false;
};

struct CompressSlot {
  std::vector<char> in = std::vector<char>(kChunkPlainSize);
  std::vector<char> out = std::vector<char>(kImageRecordSize);
  std::size_t plain = 0;       // bytes of the file in `in`
  bool last = false;           // the running total reached the file's size
  int rc = Z_OK;               // what compress returned
  std::size_t compressed = 0;  // compressed length zlib reported
  DeflateStream zlib;
};

void compressChunk(CompressSlot& s) {
  uLongf destLen = kChunkCompressedMax;
  s.rc = s.zlib.compress(reinterpret_cast<Bytef*>(s.out.data() + kChunkHeaderSize), &destLen,
                         reinterpret_cast<const Bytef*>(s.in.data()), kChunkPlainSize);
  s.compressed = std::min<std::size_t>(destLen, kChunkCompressedMax);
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
  auto created = fs.create(outName);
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

  Pipeline<CompressSlot> pipe(ChunkWorkers::resolve(options.threads), &compressChunk);
  int64_t readPos = 1;
  int64_t total = 0;
  bool reading = ok;
  int chunks = 0;
  int lastRc = Z_OK;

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
    lastRc = s.rc;
    if (s.rc != Z_OK) ok = false;
    if (s.rc == Z_MEM_ERROR) plain(desktop, "Insufficient memory for compression");
    if (s.rc == Z_BUF_ERROR) plain(desktop, "Insufficient room in output buffer for compression");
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
  return ok && chunks > 0 && lastRc == Z_OK;
}

// ---------------------------------------------------------------- zucomp

struct InflateSlot {
  std::vector<char> in = std::vector<char>(kChunkHeaderSize + kChunkCompressedMax);
  std::vector<char> out = std::vector<char>(kInflateAreaSize);
  ChunkHeader header;
  int rc = Z_OK;             // what uncompress returned
  std::size_t inflated = 0;  // bytes it produced
  InflateStream zlib;
};

void inflateChunk(InflateSlot& s) {
  uLongf destLen = kInflateAreaSize;
  s.rc = s.zlib.uncompress(reinterpret_cast<Bytef*>(s.out.data()), &destLen,
                           reinterpret_cast<const Bytef*>(s.in.data() + kChunkHeaderSize),
                           s.header.compressedLength);
  s.inflated = std::min<std::size_t>(destLen, kInflateAreaSize);
  // Whatever the stream did not fill is zero, so a damaged chunk writes the
  // same bytes however the chunks were shared out.
  std::memset(s.out.data() + s.inflated, 0, kInflateAreaSize - s.inflated);
}

// How reading one chunk of the image went.
enum class ChunkRead { Ok, NoMore, Broken };

ChunkRead readChunk(platform::File& image, int64_t pos, InflateSlot& s) {
  auto got = image.readAt(pos, s.in.data(), kChunkHeaderSize);
  if (!got) return got.code() == platform::err::HandleEof ? ChunkRead::NoMore : ChunkRead::Broken;
  if (*got < kChunkHeaderSize) return ChunkRead::Broken;
  auto header = parseChunkHeader(s.in.data());
  if (!header) return ChunkRead::Broken;
  s.header = *header;
  const std::size_t len = header->compressedLength;
  if (len > 0) {
    auto body = image.readAt(pos + static_cast<int64_t>(kChunkHeaderSize),
                             s.in.data() + kChunkHeaderSize, len);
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

  Pipeline<InflateSlot> pipe(ChunkWorkers::resolve(options.threads), &inflateChunk);
  int64_t chunkPos = 1;
  bool reading = true;
  bool broken = false;   // the image breaks off before its last chunk
  bool reachedLast = false;
  bool ok = true;
  int chunks = 0;
  int lastRc = Z_OK;

  for (;;) {
    while (reading && !pipe.full()) {
      InflateSlot& s = pipe.next();
      ChunkRead r = readChunk(image, chunkPos, s);
      if (r != ChunkRead::Ok) {
        reading = false;
        // An empty image has no chunk at all; anything else that stops short
        // of the last chunk is damage.
        broken = !(r == ChunkRead::NoMore && chunkPos == 1);
        break;
      }
      const bool more = s.header.more;
      const std::size_t length = s.header.compressedLength;
      pipe.submit();  // from here on the slot belongs to a worker
      if (!more) {
        reading = false;
        reachedLast = true;
      } else {
        chunkPos += static_cast<int64_t>(kChunkHeaderSize + length);
      }
    }
    if (pipe.empty()) break;

    InflateSlot& s = pipe.oldest();
    ++chunks;
    lastRc = s.rc;
    if (s.rc == Z_OK && s.inflated < s.header.plainLength) {
      plain(desktop, "Input Data Corrupted");
      ok = false;
    } else if (s.rc != Z_OK) {
      ok = false;
      if (s.rc == Z_DATA_ERROR) plain(desktop, "Input Data Corrupted");
      if (s.rc == Z_MEM_ERROR) plain(desktop, "Insufficient memory for compression");
      if (s.rc == Z_BUF_ERROR) plain(desktop, "Insufficient room in output buffer for decompression");
    }
    if (!output.append(s.out.data(), s.header.plainLength)) {
      plain(desktop, "Error adding to ZlibBKXOut: " + outName);
      ok = false;  // the rebuilt file lacks this chunk
    }
    desktop.refresh(window);
  }
  if (broken) {
    plain(desktop, "Input Data Corrupted");
    ok = false;
  }

  if (!output.close()) {
    plain(desktop, "Error closing ZlibBKXOut: " + outName);
    ok = false;  // what was buffered may not have reached the file
  }
  if (!image.close()) plain(desktop, "Error closing ZlibBKXIN: " + imageName);
  return ok && chunks > 0 && reachedLast && lastRc == Z_OK;
}

}  // namespace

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
