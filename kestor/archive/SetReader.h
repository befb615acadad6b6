#pragma once
// Reads a whole backup set, volume after volume, and reports each stored file
// with its content as it goes (nothing is held in memory beyond one record).
//
// The order it expects:
//   * volume 1 starts with a header record (DISKNO 1) or, for an empty set,
//     with the end record;
//   * a header record is followed by ceil(FSIZE / 1024) data records; of the
//     last one only the first FSIZE - 1024 * (count - 1) bytes belong to the
//     file. Data records carry no marker, so they are counted, never looked at;
//   * when a volume has no more records and the end record has not been read,
//     volume n + 1 follows; it starts with a continuation record whose DISKNO
//     is n + 1 and whose FNAME names the file in progress, followed by the
//     data records that file still lacks (possibly none);
//   * after a file's data comes the next header record or the end record,
//     whose DISKNO is the number of the volume holding it; nothing follows it;
//   * every header, continuation and end record carries the set's SYSID.
// The restore engine applies its own rules and questions; this reader serves
// verification and listing.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/Status.h"
#include "kestor/archive/Record.h"
#include "kestor/archive/Volume.h"

namespace kestor::archive {

// Error codes of the set reader, beside the platform's codes.
namespace err {
constexpr int Damaged = 9001;        // a record that cannot be where it is
constexpr int OutOfSequence = 9002;  // a volume of the set in the wrong place
constexpr int WrongSet = 9003;       // a volume of another set
constexpr int Truncated = 9004;      // the set ends early (short volume, volume missing)
}  // namespace err

// Receives the set as it is read. Each method may return an error to stop the
// reading; read() then returns that status unchanged.
class SetVisitor {
 public:
  virtual ~SetVisitor() = default;
  // Volume `number` is open and its first record (a header, a continuation or
  // the end record) passed the checks.
  virtual Status volume(int number, const FHEAD& first) { return Status::ok(); }
  // A stored file begins: its header record.
  virtual Status file(const FHEAD& header) { return Status::ok(); }
  // The next 1 to 1024 bytes of the current file's stored content.
  virtual Status content(const char* data, std::size_t n) { return Status::ok(); }
  // All FSIZE bytes of the current file were delivered.
  virtual Status fileEnd(const FHEAD& header) { return Status::ok(); }
};

// The first record of volume `disk` (2 or later) against the file in
// progress, `inProgress` (the FNAME of the last header read): OK when it is a
// continuation record of disk `disk` going on with that file; OutOfSequence
// when it is another disk's; WrongSet when it goes on with another file (a
// volume of another set, or of this set in the wrong place). The set number
// is not judged here: the reader refuses another set's volume, the restore
// asks about it. The text names the volume.
Status checkContinuation(const FHEAD& first, int disk, std::string_view inProgress);

struct SetSummary {
  FHEAD end;                 // the end record
  int32_t SYSID = 0;         // the set's number
  int volumes = 0;           // volumes read
  int files = 0;             // stored files
  int64_t contentBytes = 0;  // stored content bytes of all files
};

class SetReader {
 public:
  // Opens volume `number` (1, 2, ...). The caller decides where volumes come
  // from (a directory, a disk the person is asked to insert, memory). A
  // FileNotFound (2) for a volume after the first is reported as a truncated
  // set; any other failure is returned as it is.
  using OpenVolume = std::function<Result<VolumeReader>(int number)>;

  explicit SetReader(OpenVolume openVolume) : open_(std::move(openVolume)) {}

  // Reads the set from volume 1 to its end record. On success returns what it
  // saw; otherwise a status with one of the codes above (its text says which
  // volume and byte), an opener's status, a read failure, or a visitor's status.
  Result<SetSummary> read(SetVisitor& visitor);

  // Where reading stopped: the volume number and the 1-based byte position of
  // the last record taken (for reports after a failure).
  int volume() const { return volume_; }
  int64_t position() const { return position_; }

 private:
  OpenVolume open_;
  int volume_ = 0;
  int64_t position_ = 0;
};

}  // namespace kestor::archive
