#pragma once
// The "&Format a Floppy Disk" command: the platform's format dialog for drive
// A: (index 0), whatever drive the configuration row names, and a plain box
// for each failure it reports. A successful format shows nothing.

#include <functional>

#include "common/Desktop.h"

namespace kestor::shell {

// The format dialog: takes the drive index (0 = A:) and returns its result
// code (platform::FORMAT_ERROR, FORMAT_CANCEL, FORMAT_NOFORMAT or another
// value for a completed format).
using FormatDialog = std::function<int(int drive)>;

// Runs the format command through `dialog` (platform::formatDrive when
// empty). Returns the dialog's result.
int formatFloppy(common::Desktop& desktop, const FormatDialog& dialog = {});

}  // namespace kestor::shell
