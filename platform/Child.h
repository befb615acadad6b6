#pragma once
// Running another program to its end as a child process: an argument vector
// (no shell, no splitting), extra environment variables, its standard output
// handed over as it comes, its standard error kept, and a wall-clock bound
// after which it is killed. Its standard input is the bytes given, or
// /dev/null.
//
// Also: a private temporary directory (mode 0700) and its removal.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Status.h"

namespace platform {

struct ChildRun {
  // The program and its arguments; a program named without a directory is
  // looked up on PATH.
  std::vector<std::string> argv;
  // Set (or replaced) in the child's environment, over this process's.
  std::vector<std::pair<std::string, std::string>> environment;
  // Written to its standard input, which is then closed; empty: /dev/null.
  // A program that ends without reading it all gives no signal here.
  std::string input;
  // Killed (SIGKILL) once this much time has passed since it started.
  std::chrono::milliseconds limit{std::chrono::minutes(10)};
  // Each piece of standard output as it is read; returning false stops
  // reading: the child is killed and the run ends as `stopped`. Without it
  // standard output is read and dropped.
  std::function<bool(std::string_view)> out;
  // Each whole line of standard error as it comes (without its LF), besides
  // keeping the text in ChildEnd::err.
  std::function<void(std::string_view)> errLine;
};

struct ChildEnd {
  int exitCode = 0;      // the program's exit code; 128 + the signal that ended it
  bool timedOut = false;  // killed at the limit
  bool stopped = false;   // killed because `out` returned false
  std::string err;        // standard error (its last 64 KiB)
};

// Runs `run` to its end. Fails only when the program could not be started
// (2 not found, 5 not allowed, ...).
common::Result<ChildEnd> runChild(const ChildRun& run);

// Makes a new directory `<base>/<prefix>XXXXXX` that only this user may
// enter (0700) and returns its path; `base` "" is $TMPDIR, else /tmp.
common::Result<std::string> makePrivateTempDir(const std::string& prefix, const std::string& base = "");

// Removes `path` and everything below it, never following a link.
common::Status removeTree(const std::string& path);

}  // namespace platform
