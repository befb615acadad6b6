#pragma once
// The lock of a directory that holds backup sets: one backup writes there at
// a time, and a restore or verify reads only while no backup writes. The lock
// is a flock() on a file of ours in the directory, kLockName; it is never
// deleted (removing it would let two holders lock two different files), and
// the system releases it when its holder dies.

#include <memory>
#include <string>
#include <string_view>

#include "common/Status.h"
#include "platform/FileSystem.h"

namespace kestor::archive {

// The lock file's name in the directory it guards (hidden from listings and
// from the sweep).
constexpr std::string_view kLockName = ".kestor-lock";

// How long a run waits for another holder to let go of the lock.
constexpr int kLockWaitMs = 10000;

// What the writer says when another backup holds the lock.
constexpr std::string_view kTargetBusy = "another backup is writing to this target";

// Takes the lock of the directory `dir` (with or without its trailing
// backslash), waiting up to `waitMs` milliseconds: Exclusive for a backup,
// Shared for a reader. Fails with err::SharingViolation when another holder
// kept it for the whole wait; see FileSystem::lock for the rest.
common::Result<std::unique_ptr<platform::FileHold>> lockSetDirectory(platform::FileSystem& fs, std::string_view dir,
                                                                     platform::LockMode mode,
                                                                     int waitMs = kLockWaitMs);

// The shared lock of a reader: nothing (and no error) where the medium cannot
// hold a lock file (read-only), or a link stands at its name; fails only when
// a backup keeps the directory for the whole wait (err::SharingViolation).
common::Result<std::unique_ptr<platform::FileHold>> lockForReading(platform::FileSystem& fs, std::string_view dir,
                                                                   int waitMs = kLockWaitMs);

}  // namespace kestor::archive
