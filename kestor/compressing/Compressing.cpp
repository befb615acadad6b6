/*
 * Runs the codec inside a modal window that shows its progress and can ask it to stop. Each
 * procedure wraps its work in a function, the window calls it once on opening and then closes, and
 * the result travels back through a captured variable. During the run, an adapter turns the
 * codec's callbacks into message boxes, new figures and repaints. The work runs inside the
 * window's opening event, so the procedures return when the run is over.
 */
#include "kestor/compressing/Compressing.h"

#include <optional>

#include "common/FixedText.h"
#include "common/MessageBox.h"
#include "common/Pictures.h"

namespace kestor::archive {

using common::MessageBox;

CompressingWindow::CompressingWindow(std::function<void(CompressingWindow&)> work, common::StopToken* cancel)
    : common::Window(kProcedure, "Compressing"), work_(std::move(work)), cancel_(cancel) {
  control(kClock).text = kIcon;
  control(kBlankField).text = "";
  control(kFile).text = "";
  control(kDone).text = "";
  control(kCancel).text = "&Cancel";
  // Without a token there is nothing to request, so the button stays disabled.
  control(kCancel).enabled = cancel_ != nullptr;
}

void CompressingWindow::accepted(const std::string& name) {
  // The enabled test makes a second press do nothing, as the first one disables the button.
  if (name != kCancel || cancel_ == nullptr || !control(kCancel).enabled) return;
  cancel_->request();
  control(kCancel).enabled = false;
  control(kDone).text = "Cancelling...";
}

void CompressingWindow::show(const std::string& file, int64_t done, int64_t size) {
  control(kFile).text = file;
  // With size 0 the name alone is set, which also avoids "0 of 0 bytes" before the first figures
  // arrive.
  if (size <= 0 || (cancel_ != nullptr && cancel_->requested())) return;  // "Cancelling..." stays
  auto grouped = [](int64_t n) { return common::trimmed(common::formatPicture("@n-20", n)); };
  control(kDone).text = grouped(done) + " of " + grouped(size) + " bytes";
}

void CompressingWindow::opened() {
  if (work_) {
    // The work is moved out and the member cleared before the call, because a moved-from function
    // has no guaranteed state. Another opened() would then find nothing to run.
    auto work = std::move(work_);
    work_ = nullptr;
    work(*this);
  }
  close();
}

namespace {

// Shows each failure of a codec run as its message box when it happens, and
// repaints the window after every chunk.
class Boxes : public CodecProgress {
 public:
  Boxes(common::Desktop& desktop, CompressingWindow& window, const std::string& argument, CodecRun run)
      : desktop_(desktop), window_(window), argument_(argument), run_(run) {}

  void failed(const CodecError& e) override {
    if (auto box = codecMessage(e, argument_, run_)) desktop_.message(*box);
  }
  void chunkDone(int) override { desktop_.refresh(window_); }
  void plainDone(int64_t done, int64_t size) override { window_.show(argument_, done, size); }

 private:
  common::Desktop& desktop_;
  CompressingWindow& window_;
  // Kept as a reference, so the string must outlive the run; both procedures pass their own
  // fileName parameter.
  const std::string& argument_;
  CodecRun run_;
};

// Runs `work` inside the codec's window with the busy cursor on.
bool inWindow(common::Desktop& desktop, const std::function<bool(CompressingWindow&)>& work,
              common::StopToken* cancel = nullptr) {
  // Stays false if the window never runs its work. The work writes to this local by reference,
  // which holds because runModal() returns before it goes out of scope.
  bool result = false;
  CompressingWindow window(
      [&](CompressingWindow& w) {
        desktop.busy(true);
        result = work(w);
        desktop.busy(false);
      },
      cancel);
  desktop.runModal(window);
  return result;
}

}  // namespace

bool zcomp(common::Desktop& desktop, platform::FileSystem& fs, data::Globals& glo, const std::string& fileName,
           const CodecOptions& options, common::StopToken* cancel) {
  return inWindow(
      desktop,
      [&](CompressingWindow& w) {
        const std::string imageName = imageNameOf(fileName);
        // Cut to the length of the global's field; the codec itself gets the full name.
        glo.CODECIN = common::cut(fileName, data::glolen::CODECIN);
        glo.CODECOUT = common::cut(imageName, data::glolen::CODECOUT);
        Boxes boxes(desktop, w, fileName, CodecRun::Compress);
        w.show(fileName, 0, 0);  // drawn with the first chunk
        // `cancel` goes to the window alone. The codec sees just `options`, so options.stop must
        // be tied to the same token for the button to end the run.
        return compressFile(fs, fileName, imageName, options, &boxes).complete;
      },
      cancel);
}

bool zcomp(data::Context& ctx, const std::string& fileName, const CodecOptions& options, common::StopToken* cancel) {
  return zcomp(ctx.desktop, ctx.fs, ctx.glo, fileName, options, cancel);
}

bool zucomp(common::Desktop& desktop, platform::FileSystem& fs, data::Globals& glo, const std::string& fileName,
            const CodecOptions& options) {
  // No token is passed, so Cancel is disabled while a file is rebuilt.
  return inWindow(desktop, [&](CompressingWindow& w) {
    const std::string imageName = imageNameOf(fileName);
    const std::string outName = rebuiltNameOf(fileName);
    glo.CODECIN = common::cut(imageName, data::glolen::CODECIN);
    glo.CODECOUT = common::cut(outName, data::glolen::CODECOUT);
    // The boxes get the caller's fileName and not the image's name, so "Cannot Open File" names
    // the file asked for even when the image is what failed to open.
    Boxes boxes(desktop, w, fileName, CodecRun::Rebuild);
    return rebuildFile(fs, imageName, outName, options, &boxes).complete;
  });
}

bool zucomp(data::Context& ctx, const std::string& fileName, const CodecOptions& options) {
  return zucomp(ctx.desktop, ctx.fs, ctx.glo, fileName, options);
}

}  // namespace kestor::archive
