#pragma once
// The file, directory and drive services the system relies on, behind one
// interface so that tests can swap in a double (free space, drive type, a call
// that fails). Paths are Windows-style ("A:\1.BKP", "\BACKUP\", ".\BKP236X7\X",
// "cfg.tps"); a path that starts with "/" is taken as a host path.
//
// Drive letters map to host directories through KESTOR_DRIVES
// ("A=/media/floppy;E=/mnt/backup"; default "C=/"). A and B are removable
// drives when mapped; a letter with no mapping is a drive that is not ready.
// A directory written as "mount:/media/backup" (E=mount:/media/backup) is a
// mount point: the drive is ready only while a file system is mounted there
// (the directory lies on another device than its parent); with nothing
// mounted, the disk below it is never written to (see mounted()).
// Existing names are found without regard to case; new ones are created as
// spelled. The current directory belongs to the FileSystem object (it starts
// as the process's working directory) and relative paths resolve against it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/Status.h"

namespace platform {

using common::Result;
using common::Status;

// Attribute bits of a directory entry.
constexpr uint8_t ATTR_READONLY = 0x01;
constexpr uint8_t ATTR_HIDDEN = 0x02;
constexpr uint8_t ATTR_SYSTEM = 0x04;
constexpr uint8_t ATTR_DIRECTORY = 0x10;
constexpr uint8_t ATTR_ARCHIVE = 0x20;

// What a directory entry itself is, its name not followed when it is a link.
enum class EntryKind { Missing, Regular, Directory, Link, Other };

// One entry of a directory listing (a DirList row).
struct DirEntry {
  std::string LNAME;       // long name (up to 256)
  std::string LSHORTNAME;  // short 8.3 name; the long name where there is none
  int32_t LDATE = 0;       // date number of the last write, local time
  int32_t LTIME = 0;       // time number of the last write, hundredths 0
  int32_t LSIZE = 0;       // size in bytes (files over 2 GB are clamped)
  uint8_t LATTRIB = 0;     // attribute bits; directories have ATTR_DIRECTORY
  // The entry itself: Link for a link (whatever it names; LSIZE, LDATE,
  // LTIME and LATTRIB then describe what it names), else Regular or Directory.
  EntryKind kind = EntryKind::Regular;
  int64_t bytes = 0;       // size in bytes, not clamped (0 for a directory)
};

// How a lock on a file is taken (see FileSystem::lock).
enum class LockMode {
  Exclusive,  // one holder; the file is made when missing
  Shared,     // many holders together, none while an exclusive one holds it
};

enum class ListKind {
  NormalFiles,          // ordinary files only
  FilesAndDirectories,  // ordinary files and directories ("." and ".." left out)
};

enum class DriveType { NotReady, Removable, Fixed };

// What tells one state of a file from another: its size, the moment of its
// last change (nanoseconds) and which file it is (device and inode).
struct FileState {
  int64_t size = 0;
  int64_t modifiedNs = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileState&) const = default;
};

enum class OpenMode {
  ReadShared,          // read-only, others allowed everything
  ReadWriteDenyWrite,  // read and write, others denied write access
  ReadDenyWrite,       // read-only, others denied write access (a read-only file opens too)
};

// Which file an open file is on its device: a name that still stands for
// it has the same identity.
struct FileId {
  uint64_t device = 0;
  uint64_t node = 0;
  bool operator==(const FileId&) const = default;
};

// An open file. Appends are buffered: a record is never one system call.
// Not thread-safe.
class File {
 public:
  virtual ~File() = default;

  // The file's identity; err::InvalidParameter where a file has none (a
  // double in a test).
  virtual Result<FileId> identity() { return Status::error(87, "no identity"); }

  // Reads up to `n` bytes at the 1-based byte position `pos` into `buf`.
  // Returns the number of bytes read (fewer than `n` at the end of the file);
  // a read that starts at or past the end fails with err::HandleEof (38).
  virtual Result<std::size_t> readAt(int64_t pos, char* buf, std::size_t n) = 0;

  // Appends exactly `n` bytes at the end of the file.
  virtual Status append(const char* data, std::size_t n) = 0;

  // A hint for a file written in one long run: appends are gathered into
  // writes of up to `bytes` (more memory, fewer system calls, longer runs
  // for the device). A failed write is still reported by a later append,
  // sync or close.
  virtual void gather(std::size_t bytes) {}

  // Size of the file in bytes, appended bytes included.
  virtual Result<int64_t> size() = 0;

  // Makes the file's bytes durable: writes what is buffered and waits until
  // the device holds it (fsync). Until a sync succeeded, a power cut or a
  // medium pulled out may lose everything appended since the last one. A
  // failed sync is a failed write: the bytes must be taken as lost.
  virtual Status sync() = 0;

  // sync() in two halves, so that the device works while the caller goes
  // on: startSync() writes what is buffered and starts the sync (on a thread
  // of its own where the file can, which touches this file's descriptor
  // only); finishSync() waits for it and returns what sync() would have.
  // Between the two nothing but finishSync() may be called on the file; the
  // destructor waits too. By default the whole sync is made in finishSync().
  virtual void startSync() {}
  virtual Status finishSync() { return sync(); }

  // Writes what is buffered and closes; reports a failed write. Close does
  // not sync: what must survive a power cut is synced first. A failed close
  // may have lost what was still buffered. Further calls fail with
  // err::InvalidHandle. The destructor closes silently. A file made by
  // FileSystem::createUnnamed that was never given its name is gone with
  // its bytes once closed.
  virtual Status close() = 0;

  // Gives a file made by FileSystem::createUnnamed the name it was made for,
  // in the directory it was made in (that directory is not looked up again:
  // no link can be swapped in on the way since). Whatever stands at the name
  // by then, a file or a link, is removed first (a link itself, never what
  // it names) and the file takes the name in one step; a directory there is
  // refused with err::AccessDenied, a file another holder has with
  // err::SharingViolation, and the file then stays without a name. The name
  // is durable once the directory is synced. Sync first: from this call on
  // the name stands for the file's bytes. Fails with err::NotSupported for
  // any other file, err::AlreadyExists once the file has its name.
  virtual Status giveName() { return Status::error(50, "not supported"); }  // err::NotSupported
};

// An exclusive hold on a file that other holders (in this or another process)
// cannot take at the same time: "others denied write access". Released when
// destroyed.
class FileHold {
 public:
  virtual ~FileHold() = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Creates `path` (replacing an existing file) and opens it read-write with
  // others denied write access. A link at the name is never written through:
  // it is refused with err::AccessDenied ("Link at the name: " + the path).
  virtual Result<std::unique_ptr<File>> create(std::string_view path) = 0;

  // Opens an existing file. ReadWriteDenyWrite and ReadDenyWrite fail with
  // err::SharingViolation (32) while another holder has it so.
  virtual Result<std::unique_ptr<File>> open(std::string_view path, OpenMode mode) = 0;

  // Copies `from` over `to` (replacing it; synced before it takes the name).
  // A link at `to` is replaced by the copy, never followed; a device, FIFO or
  // directory there is refused with err::AccessDenied, and so is a `from`
  // that is not a regular file (it is opened without blocking).
  virtual Status copy(std::string_view from, std::string_view to) = 0;
  // Renames `from` to `to`; fails when `to` exists.
  virtual Status rename(std::string_view from, std::string_view to) = 0;
  // Moves the file `from` over `to` in one step (an atomic rename-over): at
  // every moment, a power cut included once the directory is synced, `to`
  // names either its old file or the whole of `from`, never nothing. `to` is
  // missing, a regular file or a link; a link is replaced itself, never
  // followed. A device, FIFO or directory at `to` is
  // refused with err::AccessDenied and "Not a regular file: " + the path, and
  // nothing changes. Both names must be on one drive (err::NotSameDevice
  // otherwise). Sync `from` before, and the directory of `to` after.
  virtual Status replace(std::string_view from, std::string_view to) = 0;
  // Deletes a file.
  virtual Status remove(std::string_view path) = 0;
  // Deletes the file or link `path` (a link itself, never what it names),
  // every directory from `base` down to it entered as createNew enters them:
  // a link on the way is refused with err::AccessDenied and nothing is
  // removed. A directory at the name is refused; nothing there is no error.
  virtual Status removeBelow(std::string_view path, std::string_view base) = 0;
  // Creates `path` as a new file (read-write, others denied write access),
  // whatever stood at its name: a file or a link found there, in any letter
  // case, is removed first (a link is removed, never followed) and the file
  // is made afresh, never opened through a link planted at the name. Every
  // directory from `base` (a directory the user chose, which may itself be
  // reached through links) down to the file is entered without following a
  // link. Fails with err::AccessDenied when `path` does not lie below `base`,
  // when a link stands on the way, or when a directory stands at the name;
  // nothing is created then.
  virtual Result<std::unique_ptr<File>> createNew(std::string_view path, std::string_view base) = 0;

  // Creates a file for the name `path` without giving it the name yet: it
  // is made in the directory of `path`, reached from `base` as createNew
  // reaches it, and opened read-write with others denied write access, but
  // no listing shows it and a process that dies or closes it leaves nothing
  // behind. It takes its name only through File::giveName. A file or a link
  // at `path` (found in any letter case: a leftover) is removed as createNew
  // removes it, and `path` must meet createNew's other conditions. Fails
  // with err::NotSupported, nothing changed, where the file system cannot
  // make such a file: the caller then uses createNew. A double need not
  // make one.
  virtual Result<std::unique_ptr<File>> createUnnamed(std::string_view path, std::string_view base) {
    return Status::error(50, "not supported");  // err::NotSupported
  }

  // Gives the file `from` the name `to` in one step. An entry at `to` is
  // replaced: a file, or a link, which is replaced itself and never followed
  // (a hard link is broken rather than written through); a directory there
  // is refused with err::AccessDenied. The directories from `base` down to
  // `to` are entered as createNew enters them (`from` is the caller's own new
  // file). Both names must lie on one drive (err::NotSameDevice otherwise).
  virtual Status moveOver(std::string_view from, std::string_view to, std::string_view base) = 0;
  // moveOver for the caller's own file `from`, open as `file` (identity
  // `id`): it is moved only while the name `from` still stands for that
  // file, and after the move `to` must stand for it, else it fails with
  // err::AccessDenied ("... was replaced while it was written") and the
  // caller takes the file as not put in place. Where identities cannot be
  // told (a double), this is moveOver.
  virtual Status moveOwnOver(std::string_view from, std::string_view to, std::string_view base, const FileId& id) {
    return moveOver(from, to, base);
  }

  // Sets the time of the last write of the file `path` to the local date and
  // time numbers given (what a directory listing then shows as LDATE/LTIME).
  virtual Status setModified(std::string_view path, int32_t date, int32_t time) = 0;
  // Creates one directory level; fails with err::AlreadyExists when it exists,
  // err::PathNotFound when its parent is missing.
  virtual Status makeDir(std::string_view path) = 0;
  // Removes an empty directory (err::DirNotEmpty when it is not).
  virtual Status removeDir(std::string_view path) = 0;
  // Makes the entries of directory `path` durable: files created, renamed,
  // replaced or removed in it survive a power cut once this succeeded (a
  // file's own bytes need File::sync). A file system that cannot sync a
  // directory (EINVAL) is not an error: there is nothing more to be had.
  virtual Status syncDir(std::string_view path) = 0;

  // Drops the cached pages of the file `path` once they are on the medium
  // (synced first), so that the next read of it comes from the medium itself,
  // not from memory: how a set written a moment ago is read back. Advice to
  // the system, not a promise: where it cannot drop them (a file system kept
  // in memory, a double in a test) the file is simply read again.
  virtual Status dropCache(std::string_view path) { return Status::ok(); }

  // Entries matching `mask` ("A:\*.BKP", "*.TPS", "A:\OLD\*.*"), in the order
  // the file system returns them. Hidden (leading dot) and system entries are
  // left out. A directory that cannot be read gives an error.
  virtual Result<std::vector<DirEntry>> list(std::string_view mask, ListKind kind) = 0;

  // Whether `path` exists, and whether it is a directory (a link to one
  // counts: see entryKind for what the entry itself is).
  virtual bool exists(std::string_view path) = 0;
  virtual bool isDirectory(std::string_view path) = 0;
  // What the entry at `path` (found without regard to case) is itself: a
  // link is reported as Link and not followed; Missing when nothing is there
  // or the path cannot be reached. Hidden names are found too.
  virtual EntryKind entryKind(std::string_view path) = 0;

  // The current directory, Windows-style and without a trailing backslash
  // except at a drive root ("C:\HOME\SHOP", "E:\").
  virtual std::string currentDir() = 0;
  // Makes `path` the current directory; fails when it cannot be reached
  // (err::PathNotFound, or err::NotReady for a drive that is not ready).
  virtual Status setCurrentDir(std::string_view path) = 0;

  // The short (8.3) form of a path: the path itself here, as file systems
  // without short names answer; a path that does not exist comes back unchanged.
  virtual std::string shortPath(std::string_view path) = 0;

  // Free bytes of drive `letter` (what an unprivileged writer may use); 0
  // when the drive is not ready.
  virtual int64_t freeBytes(char letter) = 0;

  // Whether drive `letter`'s medium is there: always for a plain mapping;
  // for one marked as a mount point, only while something is mounted on its
  // directory. Fails with err::NotReady and the reason otherwise; paths on
  // such a drive then resolve as on a drive that is not ready.
  virtual Status mounted(char letter) = 0;

  // Removable for mapped A: and B:, Fixed for other mapped letters, NotReady
  // for letters without a mapping.
  virtual DriveType driveType(char letter) = 0;

  // The host path `path` stands for (existing components resolved without
  // regard to case), for libraries that need one (tables, INI files).
  virtual Result<std::string> hostPath(std::string_view path) = 0;

  // Takes the exclusive hold on an existing file (see FileHold). Fails with
  // err::SharingViolation when another holder has it, err::FileNotFound when
  // the file is missing.
  virtual Result<std::unique_ptr<FileHold>> hold(std::string_view path) = 0;

  // Takes a lock on the file `path` (a lock file of the caller's own, its
  // name hidden), held until the FileHold is destroyed and released by the
  // system if the process dies. Exclusive makes the file when it is missing;
  // Shared opens it, and makes it where the medium lets it be made. Waits up
  // to `waitMs` milliseconds for another holder to let go, then fails with
  // err::SharingViolation. A link at the name is never followed: Exclusive
  // removes it (the link itself) and makes the file; Shared fails with
  // err::AccessDenied. A medium that cannot hold a lock file (read-only, or
  // no write permission) fails Shared with err::WriteProtect, which a reader
  // may take as leave to go on unlocked. Anything else at the name that is
  // not a regular file fails with err::AccessDenied.
  virtual Result<std::unique_ptr<FileHold>> lock(std::string_view path, LockMode mode, int waitMs) = 0;
  // The state of the file at `path` (its link, were it one, followed, as an
  // open would). Where a file system cannot tell, err::NotSupported.
  virtual Result<FileState> state(std::string_view path) {
    return Status::error(50, "not supported");  // err::NotSupported
  }
};

// The real file system of this machine, with drive mapping from the
// KESTOR_DRIVES environment variable (or `drives` when given, same syntax).
std::unique_ptr<FileSystem> makeRealFileSystem();
std::unique_ptr<FileSystem> makeRealFileSystem(const std::string& drives);

}  // namespace platform
