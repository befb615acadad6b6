#include "kestor/compressing/Compressing.h"

#include "common/FixedText.h"
#include "common/MessageBox.h"

namespace kestor::archive {

using common::MessageBox;

CompressingWindow::CompressingWindow(std::function<void(CompressingWindow&)> work)
    : common::Window(kProcedure, "Compressing"), work_(std::move(work)) {
  control(kClock).text = kIcon;
  control(kBlankField).text = "";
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

// The messages that differ between the compressor and the decompressor.
struct Texts {
  const char* outputAreaFull;
  const char* adding;         // + the output's name
  const char* closingOutput;  // + the output's name
  const char* closingInput;   // + the input's name
};

constexpr Texts kCompressTexts{"Insufficient room in output buffer for compression", "Error adding to ZlibOut: ",
                               "Error closing ZlibOut: ", "Error closing Zlibin: "};
constexpr Texts kRebuildTexts{"Insufficient room in output buffer for decompression", "Error adding to ZlibBKXOut: ",
                              "Error closing ZlibBKXOut: ", "Error closing ZlibBKXIN: "};

// Shows each failure of a codec run as its message box when it happens, and
// repaints the window after every chunk.
class Boxes : public CodecProgress {
 public:
  // `argument` is the file name the procedure was called with: the
  // "Cannot Open File" box names it, whichever file could not be opened.
  Boxes(common::Desktop& desktop, CompressingWindow& window, const std::string& argument, const Texts& texts)
      : desktop_(desktop), window_(window), argument_(argument), texts_(texts) {}

  void failed(const CodecError& e) override {
    switch (e.fault) {
      case CodecFault::CannotOpenInput:
      case CodecFault::CannotOpenOutput: desktop_.message(cannotOpen(e.status)); break;
      case CodecFault::CannotCreateOutput: plain("Error creating ZlibOut: " + e.file); break;
      case CodecFault::NoMemory: plain("Insufficient memory for compression"); break;
      case CodecFault::OutputAreaFull: plain(texts_.outputAreaFull); break;
      case CodecFault::AppendFailed: plain(texts_.adding + e.file); break;
      case CodecFault::InputCorrupted: plain("Input Data Corrupted"); break;
      case CodecFault::OutputCloseFailed: plain(texts_.closingOutput + e.file); break;
      case CodecFault::InputCloseFailed: plain(texts_.closingInput + e.file); break;
      // No message: the procedure just returns false.
      case CodecFault::ReadFailed:
      case CodecFault::EmptyInput: break;
    }
  }
  void chunkDone(int) override { desktop_.refresh(window_); }

 private:
  // "Cannot Open File: " + argument, captioned with the error text, Cancel only.
  MessageBox cannotOpen(const common::Status& status) const {
    MessageBox b;
    b.text = "Cannot Open File: " + argument_;
    b.id = common::BoxId::CodecOpenError;
    b.caption = "Error Opening File! " + status.text();
    b.icon = common::Icon::None;
    b.buttons = common::Cancel;
    return b;
  }
  void plain(std::string text) { desktop_.message(MessageBox::plain(common::BoxId::CodecError, std::move(text))); }

  common::Desktop& desktop_;
  CompressingWindow& window_;
  const std::string& argument_;
  const Texts& texts_;
};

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

}  // namespace

bool zcomp(common::Desktop& desktop, platform::FileSystem& fs, data::Globals& glo, const std::string& fileName,
           const CodecOptions& options) {
  return inWindow(desktop, [&](CompressingWindow& w) {
    const std::string imageName = imageNameOf(fileName);
    glo.CODECIN = common::cut(fileName, data::glolen::CODECIN);
    glo.CODECOUT = common::cut(imageName, data::glolen::CODECOUT);
    Boxes boxes(desktop, w, fileName, kCompressTexts);
    return compressFile(fs, fileName, imageName, options, &boxes).complete;
  });
}

bool zcomp(data::Context& ctx, const std::string& fileName, const CodecOptions& options) {
  return zcomp(ctx.desktop, ctx.fs, ctx.glo, fileName, options);
}

bool zucomp(common::Desktop& desktop, platform::FileSystem& fs, data::Globals& glo, const std::string& fileName,
            const CodecOptions& options) {
  return inWindow(desktop, [&](CompressingWindow& w) {
    const std::string imageName = imageNameOf(fileName);
    const std::string outName = rebuiltNameOf(fileName);
    glo.CODECIN = common::cut(imageName, data::glolen::CODECIN);
    glo.CODECOUT = common::cut(outName, data::glolen::CODECOUT);
    Boxes boxes(desktop, w, fileName, kRebuildTexts);
    return rebuildFile(fs, imageName, outName, options, &boxes).complete;
  });
}

bool zucomp(data::Context& ctx, const std::string& fileName, const CodecOptions& options) {
  return zucomp(ctx.desktop, ctx.fs, ctx.glo, fileName, options);
}

}  // namespace kestor::archive
