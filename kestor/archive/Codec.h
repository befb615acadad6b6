#pragma once
// The compressor `zcomp` and the decompressor `zucomp` of compressed images
// (layout in kestor/archive/Image.h). Chunks are compressed with libdeflate's
// zlib-format compressor, one compressor per worker; every image it writes is
// a valid zlib image that zlib's uncompress() reads, and is the same bytes for
// the same level however many workers run. `zucomp` inflates through the
// image inflater (kestor/archive/Inflater.h).
//
// Both run on the caller's thread inside their "Compressing" window (run
// modally through the Desktop: its opened() event does the work, refreshing
// the window after every chunk, and closes it), with the busy cursor on until
// they finish. Chunks are compressed or inflated on a small pool of worker
// threads, a fixed number of chunk buffers in flight; all file access, every
// message and every write happens on the calling thread in chunk order, so the
// bytes written and the boxes shown are those of one chunk at a time.
//
// Neither procedure deletes its output on failure: a partly written image or
// restored file stays where it is for the caller to deal with.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/Desktop.h"
#include "common/Window.h"
#include "kestor/data/Context.h"
#include "kestor/data/Globals.h"
#include "platform/FileSystem.h"

namespace kestor::archive {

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
  Level level = Level::Normal;  // zcomp only
  // zcomp only: each piece of the file as it is read, in order, on the
  // calling thread - the bytes the image stands for (a backup hashes them for
  // its manifest without reading the file a second time).
  std::function<void(const char* data, std::size_t n)> plainRead;
};

// The temporary directory of rebuilt files, relative to the current directory.
constexpr const char* kRebuildDir = ".\\BKP236X7\\";

// The codec's window: procedure name and title "Compressing"; control
// "IMAGE1" shows the clock icon (its text is the icon resource "TIME001.ICO")
// and "STRING1" is an empty 40-character text.
class CompressingWindow : public common::Window {
 public:
  static constexpr const char* kProcedure = "Compressing";
  static constexpr const char* kIcon = "TIME001.ICO";

  // `work` runs when the window is on screen; the window then closes itself.
  explicit CompressingWindow(std::function<void(CompressingWindow&)> work);
  void opened() override;
  // The work runs to its end once started; the window closes with it.
  void closeRequested() override {}

 private:
  std::function<void(CompressingWindow&)> work_;
};

// Compresses the file `fileName` (the 8.3 short path the backup engine
// passes) into the image NAME.BKX in the current directory, NAME being the
// base name of `fileName`; an existing image is replaced. Sets glo.CODECIN to
// `fileName` and glo.CODECOUT to the image's name. Returns true when every
// chunk was compressed and written and the image closed without error; false
// otherwise, also for an empty file (empty image, no chunk) and when the file
// could not be read to the size it had when opened. Messages, all through the
// Desktop:
//   "Cannot Open File: " + fileName, caption "Error Opening File! " + error
//     text, Cancel only: the file or (after "Error creating ZlibOut: " + image)
//     the image cannot be opened;
//   "Insufficient memory for compression" / "Insufficient room in output
//     buffer for compression": no compressor could be had, or the chunk's
//     stream would not fit in 62000 bytes (the chunk is written anyway, with
//     what the compressor gave: nothing);
//   "Error adding to ZlibOut: " + image: an append failed (the loop goes on);
//   "Error closing ZlibOut: " + image, "Error closing Zlibin: " + fileName.
bool zcomp(data::Context& ctx, const std::string& fileName, const CodecOptions& options = {});
bool zcomp(common::Desktop& desktop, platform::FileSystem& fs, data::Globals& glo,
           const std::string& fileName, const CodecOptions& options = {});

// Rebuilds `fileName` (a name with extension and no directory, as the header
// record's PATH gives it) from the image NAME.BKX in the current directory,
// NAME being its base name, into ".\BKP236X7\" + fileName (replaced when it
// exists). Sets glo.CODECIN to the image's name and glo.CODECOUT to the
// output's name. Returns true when every chunk inflated to at least its plain
// length, every write succeeded, the last chunk was reached and the output
// closed without error; false otherwise (also for an empty image). A chunk
// that fails to inflate writes nothing (the chunks after it still do).
// Messages:
//   "Cannot Open File: " + fileName, caption "Error Opening File! " + error
//     text, Cancel only: the image or (after "Error creating ZlibOut: " +
//     output) the output cannot be opened;
//   "Input Data Corrupted": a stream is damaged, fails the zlib format's check
//     or inflates short of its plain length, or the image ends or breaks off
//     before its last chunk;
//   "Insufficient memory for compression" / "Insufficient room in output
//     buffer for decompression": no decompressor could be had, or the stream
//     inflates to more than 62035 bytes;
//   "Error adding to ZlibBKXOut: " + output: an append failed (loop goes on);
//   "Error closing ZlibBKXOut: " + output, "Error closing ZlibBKXIN: " + image.
bool zucomp(data::Context& ctx, const std::string& fileName, const CodecOptions& options = {});
bool zucomp(common::Desktop& desktop, platform::FileSystem& fs, data::Globals& glo,
            const std::string& fileName, const CodecOptions& options = {});

}  // namespace kestor::archive
