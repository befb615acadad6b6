#pragma once
// Error codes and texts in Windows terms: one table for the whole system.

#include <string>

#include "common/Status.h"

namespace platform {

namespace err {
constexpr int None = 0;
constexpr int FileNotFound = 2;
constexpr int PathNotFound = 3;
constexpr int TooManyOpenFiles = 4;
constexpr int AccessDenied = 5;
constexpr int InvalidHandle = 6;
constexpr int InvalidData = 13;   // a file that is not one of our tables
constexpr int NotEnoughMemory = 8;
constexpr int InvalidDrive = 15;
constexpr int WriteProtect = 19;
constexpr int NotReady = 21;
constexpr int WriteFault = 29;
constexpr int ReadFault = 30;
constexpr int SharingViolation = 32;
constexpr int LockViolation = 33;
constexpr int NotSameDevice = 17;
constexpr int HandleEof = 38;
constexpr int HandleDiskFull = 39;
constexpr int NotSupported = 50;
constexpr int FileExists = 80;
constexpr int CannotMake = 82;
constexpr int InvalidParameter = 87;
constexpr int DiskFull = 112;
constexpr int InvalidName = 123;
constexpr int DirNotEmpty = 145;
constexpr int AlreadyExists = 183;
}  // namespace err

// The text for a code ("File Not Found", "Access Denied", ...); unknown codes
// give "Error <code>".
std::string errorText(int code);

// What a person is told of a drive letter that KESTOR_DRIVES does not map:
// "Drive E: is not mapped to a directory; set KESTOR_DRIVES ..." with an
// example that maps it. Every window, engine and command that meets such a
// letter says it in these words.
std::string unmappedDriveText(char letter);

// A Status carrying `code` and its text.
common::Status error(int code);

// The Windows code for a POSIX errno value (ENOENT 2, EACCES 5, ENOSPC 112, ...).
int codeFromErrno(int errnoValue);
common::Status fromErrno(int errnoValue);

}  // namespace platform
