/*
 * Turns stop signals into a token request and a pipe byte, so that code polling the token and code
 * waiting on a descriptor both notice. A handler receives only the signal number, so its state
 * lives in globals, which catchStopSignals sets before it installs the handler.
 */
#include "platform/Signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace platform {

namespace {

common::StopToken* g_token = nullptr;
int g_secondExit = 3;
int g_pipe[2] = {-1, -1};
std::atomic<int> g_seen{0};
std::atomic<bool> g_atOnce{false};

extern "C" void onStopSignal(int sig) {
  // write can change errno, and the interrupted code may be about to read it.
  const int saved = errno;
  // fetch_add returns the count before this signal: 0 lets the first one pass, 1 ends the process
  // at the second. The count is shared, so SIGINT followed by SIGTERM also exits.
  if (g_seen.fetch_add(1, std::memory_order_relaxed) > 0 || g_atOnce.load(std::memory_order_relaxed))
    _exit(g_secondExit);
  if (g_token != nullptr) g_token->request(sig);
  if (g_pipe[1] >= 0) {
    const char byte = 1;
    (void)!write(g_pipe[1], &byte, 1);
  }
  errno = saved;
}

}  // namespace

void catchStopSignals(common::StopToken& token, int secondExitCode) {
  g_token = &token;
  g_secondExit = secondExitCode;
  // Nonblocking, so that the handler's write cannot hang on a full pipe. After a failure both ends
  // are -1 and the handler skips the write.
  if (g_pipe[0] < 0 && pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0) g_pipe[0] = g_pipe[1] = -1;
  struct sigaction sa = {};
  sa.sa_handler = onStopSignal;
  sigemptyset(&sa.sa_mask);
  // One handler at a time: a second signal finds the first one's work done.
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&sa.sa_mask, s);
  sa.sa_flags = SA_RESTART;
  for (int s : {SIGINT, SIGTERM, SIGHUP}) {
    // A signal ignored when the program started (nohup, a background job)
    // stays ignored.
    struct sigaction old = {};
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    (void)sigaction(s, &sa, nullptr);
  }
}

void endAtOnceOnStopSignal(bool on) { g_atOnce.store(on, std::memory_order_relaxed); }

int stopSignalFd() { return g_pipe[0]; }

std::string signalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: break;
  }
  return "signal " + std::to_string(signal);
}

std::string stopCause(const common::StopToken& token) {
  const int sig = token.signal();
  return sig > 0 ? "stopped by " + signalName(sig) : "cancelled";
}

}  // namespace platform
