#include "qvrepts/Launcher.h"

#include "platform/Process.h"

namespace qvrepts {

void PlatformLauncher::launch(const std::string& commandLine, bool wait) {
  // A print engine that is missing or fails to start shows nothing: the
  // launcher goes on as if the report had been launched.
  (void)platform::startProgram(commandLine, wait ? platform::Wait::UntilEnd : platform::Wait::No,
                               whileWaiting_);
}

}  // namespace qvrepts
