#pragma once
// How the report menu starts the print engine. The program hands command lines
// to the platform layer; tests record them.

#include <functional>
#include <string>

#include "common/Status.h"

namespace qvrepts {

class Launcher {
 public:
  virtual ~Launcher() = default;

  // Starts the program of `commandLine`. With `wait` it returns once that
  // program has ended, else at once. Returns why the program could not be
  // started; the exit code of a program that ran is of no concern.
  virtual common::Status launch(const std::string& commandLine, bool wait) = 0;
};

// The Launcher of the program: platform::startProgram with the launcher's own
// environment and current directory.
class PlatformLauncher : public Launcher {
 public:
  // `whileWaiting` runs repeatedly while a waited-for program runs, and once
  // more after it ended (the window repaints there and swallows input).
  explicit PlatformLauncher(std::function<void()> whileWaiting = {})
      : whileWaiting_(std::move(whileWaiting)) {}

  common::Status launch(const std::string& commandLine, bool wait) override;

 private:
  std::function<void()> whileWaiting_;
};

}  // namespace qvrepts
