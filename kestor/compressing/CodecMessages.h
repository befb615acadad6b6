#pragma once
// The message boxes of the codec's faults, as the procedures zcomp and zucomp
// (Compressing.h) show them; no window and no global, so that the restore
// engine shows the same boxes for the images it inflates as their records
// come.

#include <optional>
#include <string>

#include "common/MessageBox.h"
#include "kestor/archive/Codec.h"

namespace kestor::archive {

// Which procedure's texts: zcomp's or zucomp's.
enum class CodecRun { Compress, Rebuild };

// The message box of `e`, `argument` being the file name the procedure was
// called with (the "Cannot Open File" box names it, whichever file could not
// be opened); nothing where the procedure just returns false (a read that
// failed, an empty input, a stop asked for).
std::optional<common::MessageBox> codecMessage(const CodecError& e, const std::string& argument, CodecRun run);

// zucomp's box for `error`, `fileName` being the name it was called with.
std::optional<common::MessageBox> zucompMessage(const CodecError& error, const std::string& fileName);

}  // namespace kestor::archive
