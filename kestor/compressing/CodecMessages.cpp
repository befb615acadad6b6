/*
 * Maps each fault of a codec run to the message box shown for it, or to none. The run picks one of
 * two text tables, the fault picks the entry, and texts that end in a colon get the file name from
 * the error appended. Nothing is displayed here and no state is kept, so the caller decides where
 * the box appears.
 */
#include "kestor/compressing/CodecMessages.h"

namespace kestor::archive {

using common::MessageBox;

namespace {

// The messages that differ between the compressor and the decompressor.
struct Texts {
  // A fault worded differently in the two runs takes its text from here; the others have theirs
  // written out in codecMessage().
  const char* outputAreaFull;
  const char* adding;         // + the output's name
  const char* closingOutput;  // + the output's name
  const char* closingInput;   // + the input's name
};

constexpr Texts kCompressTexts{"Insufficient room in output buffer for compression", "Error adding to ZlibOut: ",
                               "Error closing ZlibOut: ", "Error closing Zlibin: "};
constexpr Texts kRebuildTexts{"Insufficient room in output buffer for decompression", "Error adding to ZlibBKXOut: ",
                              "Error closing ZlibBKXOut: ", "Error closing ZlibBKXIN: "};

}  // namespace

std::optional<MessageBox> codecMessage(const CodecError& e, const std::string& argument, CodecRun run) {
  const Texts& texts = run == CodecRun::Compress ? kCompressTexts : kRebuildTexts;
  auto plain = [](std::string text) { return MessageBox::plain(common::BoxId::CodecError, std::move(text)); };
  // There is no default case, so a compiler that warns about unhandled enum values can point out a
  // fault added later.
  switch (e.fault) {
    case CodecFault::CannotOpenInput:
    case CodecFault::CannotOpenOutput: {
      // "Cannot Open File: " + argument, captioned with the error text, Cancel only.
      MessageBox b = MessageBox::of(common::BoxId::CodecOpenError, "Cannot Open File: " + argument,
                                    "Error Opening File! " + e.status.text(), common::Icon::None, common::Cancel);
      return b;
    }
    case CodecFault::CannotCreateOutput: return plain("Error creating ZlibOut: " + e.file);
    case CodecFault::NoMemory: return plain("Insufficient memory for compression");
    case CodecFault::OutputAreaFull: return plain(texts.outputAreaFull);
    case CodecFault::AppendFailed: return plain(texts.adding + e.file);
    case CodecFault::InputCorrupted: return plain("Input Data Corrupted");
    case CodecFault::OutputCloseFailed: return plain(texts.closingOutput + e.file);
    case CodecFault::InputCloseFailed: return plain(texts.closingInput + e.file);
    // These faults leave the switch and give an empty result, which callers must test before
    // showing a box.
    case CodecFault::ReadFailed:
    case CodecFault::EmptyInput:
    case CodecFault::Stopped: break;
  }
  return std::nullopt;
}

std::optional<MessageBox> zucompMessage(const CodecError& error, const std::string& fileName) {
  return codecMessage(error, fileName, CodecRun::Rebuild);
}

}  // namespace kestor::archive
