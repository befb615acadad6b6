#pragma once
// The codec of compressed images (layout in kestor/archive/Image.h): it
// compresses a file into an image and rebuilds a file from an image, on the
// files it is given or (ImageRebuilder) from an image's bytes as they are
// read, and says what went wrong as values. Chunks are
// compressed with libdeflate's zlib-format compressor, one compressor per
// worker; every image it writes is a valid zlib image that zlib's
// uncompress() reads, and is the same bytes for the same level however many
// workers run. Images are rebuilt through the image inflater
// (kestor/archive/Inflater.h).
//
// Chunks are compressed or inflated on a small pool of worker threads, a
// fixed number of chunk buffers in flight; all file access, every progress
// call and every write happens on the calling thread in chunk order, so the
// bytes written and the failures reported are those of one chunk at a time.
//
// The output of either run is always a new file, never one opened through a
// link planted at its name; a name relative to the current directory is
// reached from there without following a link on the way (the rebuilt files'
// ".\BKP236X7\" must be a real directory of ours). An output that cannot be
// made anew is never added to: its old bytes would stand before the new ones.
// Neither run deletes its output on failure: a partly written image or
// rebuilt file stays where it is for the caller to deal with.
//
// The procedures zcomp and zucomp run this codec inside their "Compressing"
// window, show its messages and set the globals (kestor/compressing/).

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Status.h"
#include "common/Stop.h"
#include "platform/FileSystem.h"
#include "kestor/archive/OwnNames.h"

namespace kestor::archive {

class Sha256;

// How hard the compressor works: libdeflate levels 1, 6 and 12. On shop
// tables Normal is within 3 % of zlib's default level in size and several
// times faster; Fast is faster still and some 12 % larger; Best is some 10 %
// smaller than zlib's default level and some 25 times slower than Normal,
// worth it where the disk, not the processor, is the bottleneck.
enum class Level { Fast, Normal, Best };

// The encoder level of `level` (1, 6 or 12).
int encoderLevel(Level level);
// "fast", "normal" or "best" (any case, blanks round it ignored); nothing for
// anything else.
std::optional<Level> parseLevel(std::string_view text);
const char* levelName(Level level);

struct CodecOptions {
  // Threads that compress or inflate chunks: 0 takes one per core (at most
  // 16); 1 works one chunk at a time on the calling thread, with nothing read
  // ahead.
  unsigned threads = 0;
  Level level = Level::Normal;  // compressing only
  // Compressing only: each piece of the file as it is read - the bytes the
  // image stands for (a backup hashes them for its manifest without reading
  // the file a second time). Called in the file's order, one call at a time
  // (each call returns before the next begins), on whichever thread
  // compresses that piece, so it must touch nothing the calling thread
  // touches during the run; every call has returned when the codec returns.
  std::function<void(const char* data, std::size_t n)> plainRead;
  // Rebuilding only (ImageRebuilder): fed the file's bytes, those of the
  // chunks that inflate whole, on the workers that inflate them, in order;
  // the caller's again once the rebuilder finished or is gone.
  Sha256* plainHash = nullptr;
  // Asked before each chunk is read: once it is requested the run reads no
  // more, writes no more chunks, and ends incomplete with Stopped (its
  // output, partly written, stays for the caller to remove). Null: never.
  const common::StopToken* stop = nullptr;
};

// The temporary directory of rebuilt files, relative to the current directory.
inline const std::string kRebuildDir = ".\\" + std::string(kRebuildDirName) + "\\";

// The image of `fileName`: NAME.BKX in the current directory, NAME being the
// base name of `fileName` ("C:\DATA\STOCK.TPS" -> "STOCK.BKX").
std::string imageNameOf(const std::string& fileName);
// Where `fileName` (a name with extension and no directory) is rebuilt:
// ".\BKP236X7\" + fileName.
std::string rebuiltNameOf(const std::string& fileName);

// Each way a codec run can fail.
enum class CodecFault {
  CannotOpenInput,     // the file to compress or the image cannot be opened (status says why)
  CannotCreateOutput,  // the output cannot be made anew (status says why); nothing is written
  CannotOpenOutput,    // after CannotCreateOutput: the file at the output's name cannot be opened either
  NoMemory,            // no compressor or decompressor could be had for a chunk
  OutputAreaFull,      // a chunk's stream would not fit in 62000 bytes, or it inflates to more than 62035
  AppendFailed,        // a chunk's bytes could not be added to the output (the run goes on)
  InputCorrupted,      // a stream is damaged, fails its check or inflates short of its plain
                       // length, or the image ends or breaks off before its last chunk
  OutputCloseFailed,   // what was buffered may not have reached the output
  InputCloseFailed,    // costs nothing of the output
  ReadFailed,          // the file to compress could not be read to the size it had when opened
  EmptyInput,          // an empty file to compress or an empty image: no chunk at all
  Stopped,             // the run was asked to stop (CodecOptions::stop) before its last chunk
};

struct CodecError {
  CodecFault fault;
  std::string file;       // the file it concerns, named as the run was given it: the output for
                          // the output's faults, the input for all others
  common::Status status;  // the file system's reason, where it gave one
  int chunk = 0;          // the chunk it concerns (1 for the first); 0 for the run as a whole
};

struct CodecReport {
  // Every chunk was compressed (or inflated to at least its plain length) and
  // written, the last chunk was reached, and the output was closed without
  // error. A failing close of the input alone leaves a run complete.
  bool complete = false;
  int chunks = 0;                  // chunks handed to the output, or passed over as damaged
  std::vector<CodecError> errors;  // in the order they happened
};

// Told of a run as it goes, on the calling thread.
class CodecProgress {
 public:
  virtual ~CodecProgress() = default;
  // `error` happened (the report lists it too); a chunk's errors come before
  // its chunkDone.
  virtual void failed(const CodecError& error) {}
  // Chunk `number` (1 for the first) was written or passed over.
  virtual void chunkDone(int number) {}
  // Compressing: `done` bytes of the file's `size` are in the image's
  // chunks written so far (told before chunkDone).
  virtual void plainDone(int64_t done, int64_t size) {}
};

// Compresses the file `source` (opened for reading, others denied write: a
// read-only file compresses too) into a new image at `image`, replacing one
// there. An empty file gives an empty image and an incomplete run
// (EmptyInput).
CodecReport compressFile(platform::FileSystem& fs, const std::string& source, const std::string& image,
                         const CodecOptions& options = {}, CodecProgress* progress = nullptr);

// Rebuilds the file an image holds: inflates `image` (opened read-write,
// others denied write) into a new file at `output`, replacing one there. A
// chunk that fails to inflate writes nothing; the chunks after it still do.
// An empty image gives an empty file and an incomplete run (EmptyInput).
CodecReport rebuildFile(platform::FileSystem& fs, const std::string& image, const std::string& output,
                        const CodecOptions& options = {}, CodecProgress* progress = nullptr);

// Rebuilds the file an image holds from the image's bytes as they come (a
// record at a time, any cut), without the image ever being a file: whole
// chunks are inflated as soon as they are complete and the file's bytes go to
// `write` in order, on the calling thread. At most one chunk is gathered and a
// fixed number are in flight, whatever the size. The faults and the report are
// those of rebuildFile, the errors naming the image `imageName` and the output
// `outName`: a chunk that fails writes nothing (the chunks after it still do),
// a failing write is AppendFailed (the run goes on), an image that ends or
// breaks off before its last chunk, a chunk that breaks the image's rules
// (kestor/archive/Image.h: chunkRuleFault) and bytes after the last chunk are
// InputCorrupted, one of no bytes EmptyInput. Opening, syncing and
// closing the output are the caller's.
class ImageRebuilder {
 public:
  using Write = std::function<common::Status(const char* data, std::size_t n)>;
  ImageRebuilder(std::string imageName, std::string outName, Write write, const CodecOptions& options = {},
                 CodecProgress* progress = nullptr);
  ~ImageRebuilder();  // chunks still in flight are dropped unwritten
  ImageRebuilder(const ImageRebuilder&) = delete;
  ImageRebuilder& operator=(const ImageRebuilder&) = delete;

  // The next `n` bytes of the image.
  void feed(const char* data, std::size_t n);
  // Every byte of the image was fed: writes the chunks still in flight and
  // judges the image's end. Call once.
  const CodecReport& finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kestor::archive
