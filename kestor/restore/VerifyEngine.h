#pragma once
// The verify engine: reads a backup set without writing anything and tells,
// file by file, whether a restore would give it back. The set is read once,
// volume after volume, by the format's reading rules (archive/SetCheck.h over
// the set reader: record kinds, volume order, one set number throughout,
// every file's stored size), every compressed image inflated chunk by chunk
// on every core. Beyond that:
//  * with the set's manifest beside it (KESTOR.SUM in the set's directory;
//    on floppies on the last disk) every volume and every file is checked
//    against its SHA-256: a flipped byte in a file stored as it is, which
//    nothing in the volume format shows, is found and the file named. A
//    manifest of another set (another number or run) is ignored; a manifest
//    that cannot be read is reported and not used;
//  * without one, a file stored as it is can only be checked for its
//    structure (its bytes are all there); the report says so;
//  * a file the restore would refuse (another installation's backup identity,
//    a compression method this program cannot restore) is damaged;
//  * on request each file is compared with the live one in the current
//    directory (size, date, time, content).
// It asks for nothing but a disk: on a removable drive a volume that is not
// there is asked for through the host (volume 1 too when the disk in the
// drive holds the manifest: the last disk of a floppy set put in first).

#include <cstdint>
#include <string>

#include "common/Status.h"
#include "kestor/archive/SetCheck.h"
#include "kestor/archive/SetLock.h"
#include "platform/FileSystem.h"

namespace kestor::restore {

// What to verify.
struct VerifyJob {
  std::string source;          // the directory of the set's volumes ("E:\BACKUP\", "A:\")
  int lockWaitMs = archive::kLockWaitMs;  // how long a backup writing there is waited for
  bool compare = false;        // compare with the live files of the file system's current directory
  std::string backupIdentity;  // this installation's (a set stamped with another is refused by a restore)
  unsigned threads = 0;        // workers that inflate chunks: 0 one per core, 1 the calling thread
};

struct FileVerdict {
  enum Kind { Ok, Differs, Damaged };
  Kind kind = Ok;
  std::string name;          // the stored name (FNAME, trailing blanks removed)
  bool compressed = false;   // stored as a compressed image
  int64_t stored = 0;        // bytes stored in the volumes (FSIZE)
  int64_t size = 0;          // bytes of the file itself (the image's plain bytes when compressed)
  std::string why;           // what differs, or what is damaged
};

struct VerifyReport {
  // What the manifest beside the set came to.
  enum class Manifest {
    None,     // there is none: plain files were checked for their structure only
    Checked,  // every volume and file was checked against it
    Stale,    // it belongs to another set (another number or run) and was ignored
    Damaged,  // it cannot be read (manifestWhy) and was not used
  };
  Manifest manifest = Manifest::None;
  std::string manifestWhy;
  common::Status set;         // ok, or why the set could not be read to its end record
  int32_t SYSID = 0;          // the set's number, from volume 1
  int volumes = 0;            // volumes read
  bool cancelled = false;     // a disk asked for did not come
  bool removable = false;     // the source is drive A: or B:
  int ok = 0, differs = 0, damaged = 0;
  int damagedVolumes = 0;     // volumes that do not match the manifest, or are missing
};

class VerifyHost {
 public:
  virtual ~VerifyHost() = default;
  // Volume `number` is not at `name` on a removable drive (`why`): true once
  // its disk is in the drive, false to give up.
  virtual bool insertDisk(int number, const std::string& name, const common::Status& why) = 0;
  // Each file once judged, in the set's order (then those of the manifest the
  // set did not hold).
  virtual void file(const FileVerdict& v) {}
  // Each volume that does not match the manifest, or is missing.
  virtual void volume(const archive::VolumeCheck& v) {}
  // How far the reading has come: the file in hand and the bytes of the
  // volumes read so far (1024 a record), after each record.
  virtual void progress(const std::string& file, int64_t read) {}
};

class VerifyEngine {
 public:
  VerifyEngine(platform::FileSystem& fs, VerifyHost& host) : fs_(fs), host_(host) {}
  VerifyReport run(const VerifyJob& job);

 private:
  platform::FileSystem& fs_;
  VerifyHost& host_;
};

// The exit code of a verify (common/ExitCodes.h): 3 when a disk did not come;
// 2 when the set could not be read to its end, or a file or volume is
// damaged; 1 when a file differs from the live one or the manifest could not
// be read; 0 otherwise.
int exitCodeOf(const VerifyReport& report);

// The line printed for a file: "ok       NAME  ...", "differs  NAME  why",
// "damaged  NAME  why"; for a damaged volume "damaged  volume N  why".
std::string verdictLine(const FileVerdict& v);
std::string volumeLine(const archive::VolumeCheck& v);

}  // namespace kestor::restore
