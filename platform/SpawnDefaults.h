#pragma once
// Inside platform/ only: the attributes every program this one starts is
// given (posix_spawn), whatever this process does with its own signals.

#include <signal.h>
#include <spawn.h>

namespace platform {

// Initialises `attr`: the child starts with no blocked signals, and with
// SIGPIPE and SIGCHLD handled by default. Returns posix_spawnattr_init's
// error (0 when it succeeded); destroy `attr` after the spawn.
inline int initChildAttributes(posix_spawnattr_t* attr) {
  if (int rc = posix_spawnattr_init(attr); rc != 0) return rc;
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigmask(attr, &none);
  posix_spawnattr_setsigdefault(attr, &defaults);
  posix_spawnattr_setflags(attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  return 0;
}

}  // namespace platform
