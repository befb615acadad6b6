#pragma once
// The message boxes of the codec's failures, as zcomp and zucomp
// (Compressing.h) show them, for a front end that runs the codec without
// their window.

#include <optional>
#include <string>

#include "common/MessageBox.h"
#include "kestor/archive/Codec.h"

namespace kestor::archive {

// The box zcomp shows for `error`, `fileName` being the name it was called
// with; nothing for the faults it passes over in silence (a read cut short,
// an empty file, a stop).
std::optional<common::MessageBox> zcompMessage(const CodecError& error, const std::string& fileName);

// The box zucomp shows for `error`, `fileName` being the name it was called
// with; nothing for the faults it passes over in silence (an empty image).
// The restore shows the same boxes for the images it inflates as their
// records come.
std::optional<common::MessageBox> zucompMessage(const CodecError& error, const std::string& fileName);

}  // namespace kestor::archive
