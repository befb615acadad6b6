#pragma once
// The procedures `zcomp`, which the backup calls on each compressed file, and
// `zucomp`, which rebuilds a file from an image file (the restore inflates
// images as it reads them and shows zucomp's messages for what goes wrong,
// CodecMessages.h): the codec of kestor/archive/Codec.h run inside the
// "Compressing" window (run modally through the Desktop: its opened() event
// does the work, refreshing the window after every chunk, and closes it),
// with the busy cursor on until they finish, each failure shown as its
// message box when it happens, and CODECIN / CODECOUT set in the globals.
//
// They keep the archive namespace their callers have always named them by;
// they live a layer above it because they show a window and set the globals,
// which the archive layer knows nothing of.
//
// Neither procedure deletes its output on failure: a partly written image or
// restored file stays where it is for the caller to deal with.

#include <functional>
#include <optional>
#include <string>

#include "common/Desktop.h"
#include "common/MessageBox.h"
#include "common/Stop.h"
#include "common/Window.h"
#include "kestor/archive/Codec.h"
#include "kestor/compressing/CodecMessages.h"
#include "kestor/data/Context.h"
#include "kestor/data/Globals.h"
#include "platform/FileSystem.h"

namespace kestor::archive {

// The codec's window: procedure name and title "Compressing"; kClock shows
// the clock icon (its text is the icon resource kIcon) and kBlankField is an
// empty 40-character text. While a file is compressed kFile names it and
// kDone says how many of its bytes are done ("1,234,567 of 5,000,000
// bytes"). kCancel is enabled when the window was given a token to stop the
// run with: pressing it requests the token (once), and the run stops at its
// next chunk.
class CompressingWindow : public common::Window {
 public:
  static constexpr const char* kProcedure = "Compressing";
  static constexpr const char* kIcon = "TIME001.ICO";

  // Controls.
  static constexpr const char* kClock = "IMAGE1";
  static constexpr const char* kBlankField = "STRING1";
  static constexpr const char* kFile = "STRING2";
  static constexpr const char* kDone = "STRING3";
  static constexpr const char* kCancel = common::kCancelButton;

  // `work` runs when the window is on screen; the window then closes itself.
  // `cancel`: the token its Cancel button requests (null: Cancel stays off).
  explicit CompressingWindow(std::function<void(CompressingWindow&)> work, common::StopToken* cancel = nullptr);
  void opened() override;
  // kCancel asks the run to stop.
  void accepted(const std::string& control) override;
  // The work runs until it ends or is cancelled; the close box does not stop it.
  void closeRequested() override {}
  // The figures of the file being compressed.
  void show(const std::string& file, int64_t done, int64_t size);

 private:
  std::function<void(CompressingWindow&)> work_;
  common::StopToken* cancel_;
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
// The window names the file and counts its bytes as its chunks are written.
// With `cancel`, its Cancel button requests that token; the run stops at
// its next chunk when options.stop is requested (no message: the caller
// says what a stop means) and returns false, the partial image left.
bool zcomp(data::Context& ctx, const std::string& fileName, const CodecOptions& options = {},
           common::StopToken* cancel = nullptr);
bool zcomp(common::Desktop& desktop, platform::FileSystem& fs, data::Globals& glo,
           const std::string& fileName, const CodecOptions& options = {}, common::StopToken* cancel = nullptr);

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
