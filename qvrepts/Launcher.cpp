/*
 * Passes a command line to platform::startProgram and reduces the outcome to a status, dropping
 * the value of a successful start.
 */
#include "qvrepts/Launcher.h"

#include "platform/Process.h"

namespace qvrepts {

common::Status PlatformLauncher::launch(const std::string& commandLine, bool wait) {
  auto started = platform::startProgram(commandLine, wait ? platform::Wait::UntilEnd : platform::Wait::No,
                                        whileWaiting_);
  return started.isOk() ? common::Status::ok() : started.status();
}

}  // namespace qvrepts
