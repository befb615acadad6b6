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
//   * every file header names disk 1 and says "YES" (a compressed image) or
//     "NO " (the file's own bytes) in LETTERS;
//   * when a volume has no more records and the end record has not been read,
//     volume n + 1 follows; it starts with a continuation record whose DISKNO
//     is n + 1 and whose FNAME, FSIZE, FDATE and FTIME are those of the file
//     in progress, followed by the data records that file still lacks
//     (possibly none);
//   * after a file's data comes the next header record or the end record,
//     whose DISKNO is the number of the volume holding it; nothing follows it;
//   * every header, continuation and end record carries the set's SYSID.
// These are the reader's own rules, and every caller's: whatever one reader
// calls damaged, no other takes. A caller that asks for each disk and puts its
// own questions about it (the restore) takes the volumes through a
// VolumeGate, and may leave set numbers to its questions (ReadRules); the
// reading of the records, their kinds, counts and continuations, and the end
// record stay the reader's.
//
// The reader is pulled one record at a time (next(), for callers that work in
// steps) or runs to the end (read()).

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
// The same against the whole header of the file in progress: FSIZE, FDATE
// and FTIME must be the header's too, or the volume goes on with another
// run's file of the same name (WrongSet).
Status checkContinuation(const FHEAD& first, int disk, const FHEAD& inProgress);

struct SetSummary {
  FHEAD end;                 // the end record
  int32_t SYSID = 0;         // the set's number
  int volumes = 0;           // volumes read
  int files = 0;             // stored files
  int64_t contentBytes = 0;  // stored content bytes of all files
};

// Takes each volume for a reader whose caller opens the volumes and judges
// their first records itself (asking for the next disk, asking about a
// volume of another set).
class VolumeGate {
 public:
  virtual ~VolumeGate() = default;
  // Volume `number` (1, 2, ...), opened into `volume` with its first record
  // judged and given in `first`; the reader goes on at the second record.
  // `inProgress`: the FNAME of the last header read (blank for volume 1).
  // A failure stops the reading and is returned as it is.
  virtual Status take(int number, std::string_view inProgress, VolumeReader& volume, FHEAD& first) = 0;
};

// Where a caller's rules differ from the reader's own.
struct ReadRules {
  // Every header, continuation and end record carries the set's number
  // (volume 1's SYSID). Off: set numbers are not judged here.
  bool sameSet = true;
  // A data record cut short by the end of its volume is taken when it still
  // holds every byte its file lacks (the next volume then follows). Off: any
  // record cut short stops the reading.
  bool takeCutLastData = false;
};

class SetReader {
 public:
  // Opens volume `number` (1, 2, ...). The caller decides where volumes come
  // from (a directory, a disk the person is asked to insert, memory). A
  // FileNotFound (2) for a volume after the first is reported as a truncated
  // set; any other failure is returned as it is.
  using OpenVolume = std::function<Result<VolumeReader>(int number)>;

  // What stopped the reading, beside its status (for callers that word their
  // own messages). Read: a volume could not be read (the status is the
  // volume's); CutShort: a record cut short; Misplaced: a record where a file
  // header or the end record belongs; NegativeSize: a file header giving a
  // negative size; Caller: a visitor or the gate stopped it; Other: the rest
  // (volume order, set numbers, a missing volume, an opener's failure).
  enum class Fault { None, Read, CutShort, Misplaced, NegativeSize, Caller, Other };

  explicit SetReader(OpenVolume openVolume, ReadRules rules = {})
      : open_(std::move(openVolume)), rules_(rules) {}
  // Volumes come through `gate`, which opens them and puts its questions
  // about their first records; the reader still judges those records by its
  // rules (volume 1 starts with a header or the end record, a continuation
  // goes on with the file in progress).
  explicit SetReader(VolumeGate& gate, ReadRules rules = {}) : gate_(&gate), rules_(rules) {}

  // Reads the set from volume 1 to its end record. On success returns what it
  // saw; otherwise a status with one of the codes above (its text says which
  // volume and byte), an opener's status, a read failure, or a visitor's status.
  Result<SetSummary> read(SetVisitor& visitor);

  // Takes the next record (volume 1 to begin with; at a volume's end the
  // next volume and its first record) and reports it to `visitor`. OK while
  // the reading goes on and once the end record is read (done()); a failure
  // ends the reading and is returned again by later calls.
  Status next(SetVisitor& visitor);
  bool done() const { return state_ == State::Done; }
  // What was read so far (complete once done()).
  const SetSummary& summary() const { return sum_; }
  Fault fault() const { return fault_; }

  // Where reading stopped: the volume number and the 1-based byte position of
  // the last record taken, or of the record that stopped the reading.
  int volume() const { return volume_; }
  int64_t position() const { return position_; }

 private:
  enum class State { Start, Reading, Done, Failed };
  Status fail(Fault fault, int code, std::string text);
  Status stop(Fault fault, Status st);
  // Takes the next record of the current volume into rec_: `eov` when the
  // volume has no more records, `cut` when the record is cut short.
  Status take(bool& eov, bool& cut);
  Status startSet(SetVisitor& visitor);
  Status nextVolume(SetVisitor& visitor);
  // Handles rec_, a header, data or end record; or `first`, volume 1's
  // first record, when given.
  Status record(SetVisitor& visitor, const FHEAD* first);

  OpenVolume open_;
  VolumeGate* gate_ = nullptr;
  ReadRules rules_;
  State state_ = State::Start;
  Status failed_;
  Fault fault_ = Fault::None;
  SetSummary sum_;
  VolumeReader vol_;
  Record rec_{};
  int64_t next_ = 1;       // 1-based position of the next record of the current volume
  FHEAD current_;          // header of the file in progress
  int64_t remaining_ = 0;  // content bytes the current file still lacks
  int volume_ = 0;
  int64_t position_ = 0;
};

}  // namespace kestor::archive
