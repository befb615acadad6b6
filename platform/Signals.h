#pragma once
// The signals that ask a program to end (SIGINT from Ctrl-C, SIGTERM from a
// service manager or a shutdown, SIGHUP from a closed terminal), turned into a
// stop request that the run honours at its next record: it then cleans up,
// reports and ends with the exit code of a cancelled run. A second such
// signal ends the process at once with that exit code, nothing cleaned up.

#include <string>

#include "common/Stop.h"

namespace platform {

// Installs the handlers for SIGINT, SIGTERM and SIGHUP: the first requests
// `token` (with the signal's number) and writes one byte to the pipe
// stopSignalFd() reads; the second calls _exit(`secondExitCode`). Interrupted
// system calls are restarted; a signal ignored when the program
// started stays ignored. Call once, before the run starts.
void catchStopSignals(common::StopToken& token, int secondExitCode);

// With `on`, the first stop signal already ends the process at once with the
// second's exit code: for work that writes nothing and has nothing to clean
// up (a verify, a listing), which therefore never asks the token.
void endAtOnceOnStopSignal(bool on);

// A descriptor that becomes readable when the first stop signal came (the
// read end of a pipe, nonblocking and closed on exec), for an event loop
// that must wake up for it; -1 before catchStopSignals or where there is
// none.
int stopSignalFd();

// "SIGTERM", "SIGINT", "SIGHUP", or "signal N".
std::string signalName(int signal);

// Why a run stopped at `token`'s request, in words: "stopped by SIGTERM", or
// "cancelled" where no signal asked.
std::string stopCause(const common::StopToken& token);

}  // namespace platform
