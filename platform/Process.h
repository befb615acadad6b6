#pragma once
// Starting another program from one command-line string, with or without
// waiting for it to end.

#include <chrono>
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

// What a program run by runProgram did.
struct ProgramRun {
  int exitCode = 0;    // 128 + the signal number when a signal ended it
  std::string output;  // its standard output and error as they came, up to 64 KB
};

// Runs `argv[0]` with the arguments `argv[1..]` as they are (no shell, no
// splitting: a word may hold blanks or start with '-'), looked up on PATH
// when it names no directory, with this process's environment. `input` is
// written to its standard input, which is then closed; its standard output
// and error are read into `output`. Waits for it to end, at most `timeout`:
// a program still running then is killed and the result is an error (110).
// Errors: 87 for an empty `argv`, 2 when the program is not found, 5 when it
// may not be run, other codes as the system reports them.
common::Result<ProgramRun> runProgram(const std::vector<std::string>& argv, const std::string& input,
                                      std::chrono::milliseconds timeout);

// The words of `commandLine` split at blanks, empty ones dropped:
// "C60PRNTX  qv.TXR X /W" gives "C60PRNTX", "qv.TXR", "X", "/W".
std::vector<std::string> splitAtBlanks(std::string_view commandLine);

}  // namespace platform
