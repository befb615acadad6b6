#pragma once
// Starting another program from one command-line string, with or without
// waiting for it to end.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Status.h"

namespace platform {

enum class Wait { No, UntilEnd };

// Starts the program of `commandLine` with this process's environment and
// current directory.
//
// On Windows the string is the process's command line as given. Elsewhere it
// is split at blanks into the program and its arguments (runs of blanks count
// as one; there is no quoting), and a program named without a directory is
// looked up on the search path (PATH).
//
// Wait::No returns as soon as the program has started; the program is reaped
// when it ends, so no finished child is left behind. Wait::UntilEnd returns
// once the program has ended; `whileWaiting`, when given, is called
// repeatedly during that time (a few times a second at least) and once more
// after the program ended; without it the caller simply blocks.
//
// Returns the program's exit code for Wait::UntilEnd (128 + the signal number
// when a signal ended it) and 0 for Wait::No. Errors: 87 for a blank command
// line, 2 when the program is not found, 5 when it may not be run, other
// codes as the system reports them.
common::Result<int> startProgram(const std::string& commandLine, Wait wait,
                                 const std::function<void()>& whileWaiting = {});

// The words of `commandLine` split at blanks, empty ones dropped:
// "C60PRNTX  qv.TXR X /W" gives "C60PRNTX", "qv.TXR", "X", "/W".
std::vector<std::string> splitAtBlanks(std::string_view commandLine);

}  // namespace platform
