/*
 * Turns error numbers into the codes and wording shown to users. A POSIX errno goes through
 * codeFromErrno to a Windows code, and error() pairs that code with the words from errorText to
 * build the Status. Code 0 becomes an ok Status on that path, so fromErrno(0) is a success. The
 * errno comes in as an argument and is not read here, so a caller must take it before another call
 * can overwrite it.
 */
#include "platform/Errors.h"

#include <cctype>
#include <cerrno>
#include <iterator>

namespace platform {

namespace {

struct CodeText {
  int code;
  const char* text;
};

// The one table of codes and the words the system shows for them.
constexpr CodeText kTexts[] = {
    {err::None, "No Error"},
    {err::FileNotFound, "File Not Found"},
    {err::PathNotFound, "Path Not Found"},
    {err::TooManyOpenFiles, "Too Many Open Files"},
    {err::AccessDenied, "Access Denied"},
    {err::InvalidHandle, "Invalid File Handle"},
    {err::NotEnoughMemory, "Not Enough Memory"},
    {err::InvalidData, "Invalid Data File"},
    {err::InvalidDrive, "Invalid Drive"},
    {err::NotSameDevice, "Not Same Device"},
    {err::WriteProtect, "Disk Is Write Protected"},
    {err::NotReady, "Drive Not Ready"},
    {err::WriteFault, "Write Fault"},
    {err::ReadFault, "Read Fault"},
    {err::SharingViolation, "Sharing Violation"},
    {err::LockViolation, "Lock Violation"},
    {err::HandleEof, "Reached End Of File"},
    {err::HandleDiskFull, "Disk Full"},
    {err::FileExists, "File Already Exists"},
    {err::CannotMake, "Cannot Make Directory Entry"},
    {err::InvalidParameter, "Invalid Parameter"},
    {err::DiskFull, "Disk Full"},
    {err::InvalidName, "Invalid File Name"},
    {err::DirNotEmpty, "Directory Not Empty"},
    {err::AlreadyExists, "File Already Exists"},
};

}  // namespace

// The letter is upper-cased first: 'b' gives B with the example /media/floppy, 'e' gives E with
// /mnt/backup. The cast to unsigned char keeps toupper defined for negative char values.
std::string unmappedDriveText(char letter) {
  const char l = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  const std::string drive(1, l);
  const std::string example = l == 'A' || l == 'B' ? "/media/floppy" : "/mnt/backup";
  return "Drive " + drive + ": is not mapped to a directory; set KESTOR_DRIVES to map it, as in KESTOR_DRIVES='C=/;" +
         drive + "=" + example + "'";
}

std::string errorText(int code) {
  // The first matching row wins. A code without a row falls through to its number: NotSupported
  // has none, so 50 gives "Error 50".
  for (const auto& entry : kTexts) {
    if (entry.code == code) return entry.text;
  }
  return "Error " + std::to_string(code);
}

common::Status error(int code) {
  if (code == err::None) return common::Status::ok();
  return common::Status::error(code, errorText(code));
}

int codeFromErrno(int e) {
  switch (e) {
    case 0:
      return err::None;
    case ENOENT:
      return err::FileNotFound;
    case ENOTDIR:
    case ELOOP:
      return err::PathNotFound;
    case EMFILE:
    case ENFILE:
      return err::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
      return err::AccessDenied;
    case EBADF:
      return err::InvalidHandle;
    case ENOMEM:
      return err::NotEnoughMemory;
    case EROFS:
      return err::WriteProtect;
    case ENXIO:
    case ENODEV:
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
      return err::NotReady;
    case EIO:
      return err::WriteFault;
    // EAGAIN has the same value as EWOULDBLOCK on Linux, where a second case label for it would
    // not compile.
    case EWOULDBLOCK:
    case EBUSY:
    case ETXTBSY:
      return err::SharingViolation;
    case EDEADLK:
      return err::LockViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return err::DiskFull;
    case EEXIST:
      return err::AlreadyExists;
    case EINVAL:
      return err::InvalidParameter;
    case ENAMETOOLONG:
      return err::InvalidName;
    case ENOTEMPTY:
      return err::DirNotEmpty;
    case EXDEV:
      return err::NotSameDevice;
    default:
      // An errno without a case still gives a failure, so an unfamiliar error is not taken for
      // success.
      return err::AccessDenied;
  }
}

common::Status fromErrno(int errnoValue) { return error(codeFromErrno(errnoValue)); }

}  // namespace platform
