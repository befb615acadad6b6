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
// calls damaged, no other takes. The first records of every volume are
// judged here (judgeVolume, VolumeFault): a caller that asks for each disk
// and words what is wrong with a volume itself (the restore) gives the
// reader its volumes through a VolumeSource, which hears each verdict, and
// may leave set numbers to its questions (ReadRules); the reading of the
// records, their kinds, counts and continuations, and the end record stay
// the reader's.
//
// The reader is pulled one record at a time (next(), for callers that work in
// steps) or runs to the end (read()).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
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

// What can be wrong with the first records of a volume offered as volume n
// of a set. The reader judges every volume it reads by these, and so does
// whoever looks at a volume on its own (judgeVolume): one classification,
// worded by each caller as it shows it.
enum class VolumeFault : unsigned {
  Missing,         // it could not be opened (VolumeVerdict::opened says why)
  Unreadable,      // its first record could not be read (readCode)
  Empty,           // it holds no records
  CutShort,        // its first record is cut short
  LaterVolume,     // volume 1 starts with a continuation record: a later disk
  FirstVolume,     // a later volume starts with a file header of disk 1
  NotAStart,       // its first record cannot start it (volume 1: neither a
                   // file header nor the end record; a later one: not a
                   // continuation record; a volume of no known number: no
                   // record canStartVolume takes)
  OtherSet,        // a later volume carries another set number than volume 1
  WrongDisk,       // its first record names another disk than n
  OtherFile,       // a later volume goes on with another file than the one in progress
  OtherRun,        // ... with a file of that name whose size, date or time differ
  NoSecondRecord,  // a later volume whose first record was read holds no
                   // whole record after it
};

// What is expected of the volume judged.
struct VolumeExpect {
  // Its number in the set (1, 2, ...); 0: any volume (the disk it says).
  int number = 1;
  // Later volumes: the header of the file in progress, or only its FNAME
  // (OtherRun is then not judged); the set number of volume 1 (-1: not
  // known, OtherSet not judged).
  const FHEAD* inProgress = nullptr;
  std::string_view inProgressName;
  int64_t set = -1;
};

// The verdict on a volume's first records.
struct VolumeVerdict {
  int number = 0;
  Status opened = Status::ok();  // opening it: a failure is Missing
  // Record 1 as read (zero past the end of one cut short). Nothing read:
  // the record buffer as it was.
  FHEAD first;
  bool read = false;      // record 1 was read, whole or cut short
  std::size_t bytes = 0;  // of record 1 in the volume
  int readCode = 0;       // reading record 1: 0, 38 (no record) or the failure's code
  // Later volumes whose first record is whole: record 2, and reading it
  // (0 whole; 38 none, or cut short; or the failure's code).
  FHEAD second;
  int secondCode = 38;
  // Under the reader's own rules: the first fault that refuses the volume
  // (with sameSet, OtherSet among them), and the reader's words for it.
  std::optional<VolumeFault> refusal;
  Status why = Status::ok();

  bool has(VolumeFault f) const { return (faults & bit(f)) != 0; }
  bool clean() const { return faults == 0; }
  void add(VolumeFault f) { faults |= bit(f); }

 private:
  static constexpr unsigned bit(VolumeFault f) { return 1u << static_cast<unsigned>(f); }
  unsigned faults = 0;
};

// Judges the volume `opened` (what opening it gave) against `expect`:
// reads its first record into `buffer` (left as it was when nothing could
// be read) and, for a later volume whose first record is whole, its second
// record. `sameSet`: whether OtherSet refuses the volume under the reader's
// own rules. The volume stays open in `opened`, at no particular record.
VolumeVerdict judgeVolume(Result<VolumeReader>& opened, const VolumeExpect& expect, Record& buffer,
                          bool sameSet = true);

// Hands a volume source's volumes to the reader's judgement.
class VolumeJudge {
 public:
  virtual ~VolumeJudge() = default;
  // Closes the volume offered before, opens one through `open` and judges it
  // as the volume wanted (VolumeSource::take's `number`). The verdict stands
  // until the next offer; the volume is the one the reader goes on with when
  // the source's take() ends well.
  virtual const VolumeVerdict& offer(const std::function<Result<VolumeReader>()>& open) = 0;
};

// Where a reader's volumes come from for a caller that opens them itself and
// words what is wrong with them (asking for the next disk, asking about a
// volume of another set, refusing a wrong one with its own box).
class VolumeSource {
 public:
  virtual ~VolumeSource() = default;
  // Volume `number` (1, 2, ...): the source opens it, or asks for its disk,
  // offering each volume it would take to `judge`, and says what each
  // verdict means to it. OK: the reader goes on at the second record of the
  // volume last offered, whatever its verdict; a later volume that does not
  // go on with the file in progress (not a continuation, another disk,
  // another file) is still refused by the reader (checkContinuation), and
  // volume 1's first record must still be a file header or the end record.
  // A failure stops the reading and is returned as it is; so does OK with
  // nothing offered.
  virtual Status take(int number, VolumeJudge& judge) = 0;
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
  // negative size; Caller: a visitor or the source stopped it; Other: the rest
  // (volume order, set numbers, a missing volume, an opener's failure).
  enum class Fault { None, Read, CutShort, Misplaced, NegativeSize, Caller, Other };

  explicit SetReader(OpenVolume openVolume, ReadRules rules = {})
      : open_(std::move(openVolume)), rules_(rules) {}
  // Volumes come from `source`, which opens them, has each judged and says
  // what the verdicts mean to it; the reader still refuses what it cannot
  // go on from (VolumeSource::take).
  explicit SetReader(VolumeSource& source, ReadRules rules = {}) : source_(&source), rules_(rules) {}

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
  // Takes volume volume_ into vol_ and its first record into `head`.
  Status openVolume(FHEAD& head);
  class Judge;
  // Handles rec_, a header, data or end record; or `first`, volume 1's
  // first record, when given.
  Status record(SetVisitor& visitor, const FHEAD* first);

  OpenVolume open_;
  VolumeSource* source_ = nullptr;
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
