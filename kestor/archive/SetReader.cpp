/*
 * Reads a set of volumes as a chain of fixed-size records and hands its files to a visitor, one
 * step per call of next(). openVolume() gets each volume judged through Judge and judgeVolume(),
 * take() fetches the following record into rec_, and record() decides from remaining_ whether it
 * is file data or a header or end record. current_ outlives its file's data because the next
 * volume's continuation record is compared with it. A failure goes through stop(), which closes
 * the volume and keeps the status for later calls.
 */
#include "kestor/archive/SetReader.h"

#include <algorithm>
#include <limits>

#include "common/FixedText.h"
#include "platform/Errors.h"

namespace kestor::archive {

namespace {

// Stored text goes into messages, so trailing blanks are dropped and each byte outside printable
// ASCII becomes '?': the bytes A, 0x01, B and two blanks show as "A?B" in quotes.
std::string show(std::string_view text) {
  std::string s;
  for (char c : common::rtrim(text)) s += (c >= 0x20 && c < 0x7F) ? c : '?';
  return "\"" + s + "\"";
}

std::string at(int volume, int64_t pos) {
  return "volume " + std::to_string(volume) + " at byte " + std::to_string(pos);
}

}  // namespace

// The tests run from record kind to disk number to name, and the first that fails gives the words.
// judgeVolume() picks its fault in the same order, so keep the two in step.
Status checkContinuation(const FHEAD& first, int disk, std::string_view inProgress) {
  const std::string v = "Volume " + std::to_string(disk);
  if (!first.isContinuation()) return Status::error(err::Damaged, v + " does not start with a continuation record");
  if (first.DISKNO != disk)
    return Status::error(err::OutOfSequence, v + " is disk " + std::to_string(first.DISKNO) + " of the set");
  if (!common::sameText(first.FNAME, inProgress))
    return Status::error(err::WrongSet, v + " continues " + show(first.FNAME) + ", not " + show(inProgress));
  return Status::ok();
}

// A name alone cannot tell two runs that stored the same file apart, so size, date and time must
// agree with the header in progress too.
Status checkContinuation(const FHEAD& first, int disk, const FHEAD& inProgress) {
  if (Status s = checkContinuation(first, disk, std::string_view(inProgress.FNAME)); !s) return s;
  if (first.FSIZE != inProgress.FSIZE || first.FDATE != inProgress.FDATE || first.FTIME != inProgress.FTIME)
    return Status::error(err::WrongSet, "Volume " + std::to_string(disk) + " continues another " +
                                            show(first.FNAME) + " (its size, date or time differ)");
  return Status::ok();
}

// Judges the first record of a volume against what is expected there. A number of 0 accepts
// whatever can start a volume, 1 wants a header or end record, and a higher one wants the
// continuation of the file in progress. The volume stays open in `opened` for the caller, and
// faults that are only added to the verdict leave `refusal` unset.
VolumeVerdict judgeVolume(Result<VolumeReader>& opened, const VolumeExpect& expect, Record& buffer, bool sameSet) {
  VolumeVerdict v;
  const int n = expect.number;
  v.number = n;
  const std::string vn = "Volume " + std::to_string(n);
  // Every fault found is noted; the first one the reader's own rules refuse
  // the volume for is kept with its words.
  auto refuse = [&v](VolumeFault f, Status why) {
    v.add(f);
    if (!v.refusal) {
      v.refusal = f;
      v.why = std::move(why);
    }
  };
  if (!opened) {
    v.opened = opened.status();
    v.readCode = opened.code();
    v.first = decode(buffer.data());
    // Past volume 1 a file that is not found means the set broke off, so the error becomes
    // Truncated. For volume 1, or with another error code, the opener's own status is passed on.
    if (n > 1 && opened.code() == platform::err::FileNotFound)
      refuse(VolumeFault::Missing, Status::error(err::Truncated, "The set ends in volume " + std::to_string(n - 1) +
                                                                     " without its end record: volume " +
                                                                     std::to_string(n) + " is missing"));
    else
      refuse(VolumeFault::Missing, opened.status());
    return v;
  }
  VolumeReader& volume = opened.value();
  // The read goes to a local record and is copied to `buffer` only once it succeeded, so a failed
  // read cannot overwrite what the caller had there.
  Record rec{};
  if (Status st = volume.read(1, rec.data()); !st) {
    // Nothing read: the buffer keeps the record read before.
    v.readCode = st.code();
    v.first = decode(buffer.data());
    if (st.code() == platform::err::HandleEof)
      refuse(VolumeFault::Empty, Status::error(err::Truncated, vn + " holds no records"));
    else
      refuse(VolumeFault::Unreadable, st);
    return v;
  }
  buffer = rec;
  v.read = true;
  v.bytes = volume.bytes();
  v.first = decode(buffer.data());
  const FHEAD& h = v.first;
  const bool cut = v.bytes < kRecordSize;
  // The judging goes on after this refusal. Later faults are still added, but the refusal and its
  // words stay CutShort.
  if (cut) refuse(VolumeFault::CutShort, Status::error(err::Truncated, vn + " ends in a partial record at byte 1"));
  if (n == 0) {
    if (!canStartVolume(h))
      refuse(VolumeFault::NotAStart,
             Status::error(err::Damaged, "The first record is not a file header, a continuation or an end record"));
    return v;
  }
  if (n == 1) {
    // A header or end record naming another disk is refused with the
    // record itself (SetReader::record): only noted here.
    if (h.DISKNO != 1) v.add(VolumeFault::WrongDisk);
    if (h.isContinuation())
      refuse(VolumeFault::LaterVolume,
             Status::error(err::OutOfSequence, "Volume 1 starts with a continuation record: it is disk " +
                                                   std::to_string(h.DISKNO) + " of a set"));
    else if (!h.isHeader() && !h.isEnd())
      refuse(VolumeFault::NotAStart,
             Status::error(err::Damaged, "Volume 1 does not start with a file header or an end record"));
    return v;
  }
  if (h.DISKNO != n) v.add(VolumeFault::WrongDisk);
  if (!h.isContinuation()) {
    // Headers name disk 1 in whichever volume they stand (record() insists on it), so this also
    // meets a later volume that begins with a header instead of a continuation.
    if (h.isHeader() && h.DISKNO == 1)
      refuse(VolumeFault::FirstVolume, Status::error(err::OutOfSequence, vn + " is the first volume of a set"));
    else
      refuse(VolumeFault::NotAStart, Status::error(err::Damaged, vn + " does not start with a continuation record"));
  } else {
    // A negative expected set means that none is known, and the comparison is skipped.
    if (expect.set >= 0 && h.SYSID != expect.set) {
      if (sameSet)
        refuse(VolumeFault::OtherSet, Status::error(err::WrongSet, vn + " belongs to set " + std::to_string(h.SYSID) +
                                                                     ", not to set " + std::to_string(expect.set)));
      else
        v.add(VolumeFault::OtherSet);
    }
    // With the whole header at hand the size, date and time are compared as well; with just a
    // name, only the name can be.
    const std::string_view name = expect.inProgress ? std::string_view(expect.inProgress->FNAME) : expect.inProgressName;
    if (!common::sameText(h.FNAME, name)) v.add(VolumeFault::OtherFile);
    const Status goesOn = expect.inProgress ? checkContinuation(h, n, *expect.inProgress) : checkContinuation(h, n, name);
    // The fault is chosen in the order checkContinuation() tests. If volume 3 is wanted and the
    // record says disk 2 and another file, both faults are noted but the refusal is WrongDisk,
    // matching the message. OtherRun is left for a record whose disk and name agree while its
    // size, date or time differ.
    if (!goesOn)
      refuse(h.DISKNO != n                      ? VolumeFault::WrongDisk
             : v.has(VolumeFault::OtherFile) ? VolumeFault::OtherFile
                                               : VolumeFault::OtherRun,
             goesOn);
  }
  // Whether a whole record follows the first.
  if (!cut) {
    Record next{};
    Status st = volume.read(1 + static_cast<int64_t>(kRecordSize), next.data());
    // Zero only when a full record was read: a failed read gives its own code, and a partial
    // record counts as the end of the volume.
    v.secondCode = !st ? st.code() : volume.bytes() < kRecordSize ? platform::err::HandleEof : 0;
    v.second = decode(next.data());
  }
  if (v.secondCode != 0) v.add(VolumeFault::NoSecondRecord);
  return v;
}

// The reader's judge of the volumes a source offers.
class SetReader::Judge : public VolumeJudge {
 public:
  // The expectation points at the reader's current_ instead of copying it, so a Judge must not
  // outlive the reader or be kept while current_ changes.
  Judge(SetReader& reader, int number) : reader_(reader) {
    expect_.number = number;
    if (number > 1) {
      expect_.inProgress = &reader.current_;
      expect_.set = reader.sum_.SYSID;
    }
  }
  const VolumeVerdict& offer(const std::function<Result<VolumeReader>()>& open) override {
    // The volume offered before is closed and destroyed before `open` runs, so two offered volumes
    // are not held open at once. The verdict returned is a reference that the next offer
    // overwrites.
    if (volume_ && *volume_) (void)volume_->value().close();
    volume_.reset();
    volume_.emplace(open());
    verdict_ = judgeVolume(*volume_, expect_, reader_.rec_, reader_.rules_.sameSet);
    return verdict_;
  }
  bool offered() const { return volume_.has_value(); }
  const VolumeVerdict& verdict() const { return verdict_; }
  // The volume last offered, when it could be opened.
  VolumeReader take() { return volume_ && *volume_ ? std::move(volume_->value()) : VolumeReader(); }

 private:
  SetReader& reader_;
  VolumeExpect expect_;
  std::optional<Result<VolumeReader>> volume_;
  VolumeVerdict verdict_;
};

Status SetReader::fail(Fault fault, int code, std::string text) {
  return stop(fault, Status::error(code, std::move(text)));
}

// Each failure of the reader ends here. The status is kept in failed_, so calling next() again
// returns the same error without reading.
Status SetReader::stop(Fault fault, Status st) {
  state_ = State::Failed;
  fault_ = fault;
  failed_ = st;
  vol_.close();
  return st;
}

// Reading past the last record is no error here: it sets `eov` and leaves position_ at the last
// record read. Positions count from 1, so with records of 1024 bytes the second one is at 1025. A
// partial record sets `cut` and does move position_, which lets messages name where it starts.
Status SetReader::take(bool& eov, bool& cut) {
  eov = cut = false;
  Status s = vol_.read(next_, rec_.data());
  if (!s) {
    if (s.code() == platform::err::HandleEof) {
      eov = true;
      return Status::ok();
    }
    return s;
  }
  cut = vol_.bytes() < kRecordSize;
  position_ = next_;
  next_ += static_cast<int64_t>(kRecordSize);
  return Status::ok();
}

Result<SetSummary> SetReader::read(SetVisitor& visitor) {
  while (!done())
    if (Status s = next(visitor); !s) return s;
  return sum_;
}

Status SetReader::next(SetVisitor& visitor) {
  switch (state_) {
    case State::Start:
      // Set before startSet(), since a failure in there must be able to leave the state at Failed.
      state_ = State::Reading;
      return startSet(visitor);
    case State::Done:
      return Status::ok();
    case State::Failed:
      return failed_;
    case State::Reading:
      break;
  }
  bool eov = false, cut = false;
  if (Status s = take(eov, cut); !s) return stop(Fault::Read, s);
  if (eov) return nextVolume(visitor);  // the volume has no more records
  if (cut) {
    // A partial record passes only if the rules allow it and it holds all the bytes the file still
    // lacks. With 300 lacking, 300 bytes are enough; with 2000 lacking, a full record is needed,
    // so a partial one is refused.
    const int64_t lacks = std::min<int64_t>(remaining_, kRecordSize);
    if (!rules_.takeCutLastData || remaining_ == 0 || static_cast<int64_t>(vol_.bytes()) < lacks)
      return fail(Fault::CutShort, err::Truncated,
                  "Volume " + std::to_string(volume_) + " ends in a partial record at byte " +
                      std::to_string(position_));
  }
  return record(visitor, nullptr);
}

Status SetReader::startSet(SetVisitor& visitor) {
  volume_ = 1;
  position_ = 0;
  sum_ = SetSummary{};
  FHEAD head;
  if (Status s = openVolume(head); !s) return s;
  ++sum_.volumes;
  // Must be set before record() runs, which compares the first record's SYSID with it under the
  // sameSet rule.
  sum_.SYSID = head.SYSID;
  if (Status s = visitor.volume(1, head); !s) return stop(Fault::Caller, s);
  // Volume 1's first record is itself a header or end record, so it is handled at once, unlike the
  // continuation record of a later volume.
  return record(visitor, &head);
}

Status SetReader::nextVolume(SetVisitor& visitor) {
  vol_.close();
  // Volume 32767 is the last one opened; the test comes before the increment.
  if (volume_ >= std::numeric_limits<int16_t>::max())
    return fail(Fault::Other, err::Damaged, "The set goes on past the last possible volume");
  ++volume_;
  position_ = 0;
  FHEAD head;
  if (Status s = openVolume(head); !s) return s;
  ++sum_.volumes;
  if (Status s = visitor.volume(volume_, head); !s) return stop(Fault::Caller, s);
  return Status::ok();  // the data the file still lacks, or what comes after it
}

Status SetReader::openVolume(FHEAD& head) {
  Judge judge(*this, volume_);
  if (source_) {
    // The source may offer several volumes to the judge before it settles; the last one offered is
    // the one used.
    if (Status s = source_->take(volume_, judge); !s) return stop(Fault::Caller, s);
    if (!judge.offered())
      return fail(Fault::Caller, err::Truncated, "Volume " + std::to_string(volume_) + " was not offered");
    vol_ = judge.take();
    head = judge.verdict().first;
    position_ = 1;
    next_ = 1 + static_cast<int64_t>(kRecordSize);
    // The source said what the verdict means to it; what the volume goes on
    // with is judged here as for any volume. Volume 1's first record is
    // judged as a record (record()).
    if (volume_ > 1)
      if (Status s = checkContinuation(head, volume_, current_); !s) return stop(Fault::Other, s);
    return Status::ok();
  }
  // The reader's own rules: any fault refuses the volume.
  const VolumeVerdict& v = judge.offer([this] { return open_(volume_); });
  if (v.refusal) {
    // With nothing read, position_ stays 0, as the caller set it.
    if (v.read) position_ = 1;
    Fault fault = Fault::Other;
    if (*v.refusal == VolumeFault::Unreadable) fault = Fault::Read;
    if (*v.refusal == VolumeFault::CutShort) fault = Fault::CutShort;
    // The same fault record() gives for a record of the wrong kind.
    if (*v.refusal == VolumeFault::NotAStart && volume_ == 1) fault = Fault::Misplaced;
    return stop(fault, v.why);
  }
  vol_ = judge.take();
  head = v.first;
  position_ = 1;
  next_ = 1 + static_cast<int64_t>(kRecordSize);
  return Status::ok();
}

Status SetReader::record(SetVisitor& visitor, const FHEAD* first) {
  if (remaining_ > 0) {  // a data record of the current file
    // While data is due, a record is not decoded, so content that looks like a header does no
    // harm. A file of 2500 bytes comes as 1024, 1024 and 452 bytes, and the rest of the third
    // record is passed over.
    const std::size_t n = static_cast<std::size_t>(std::min<int64_t>(remaining_, kRecordSize));
    if (Status s = visitor.content(rec_.data(), n); !s) return stop(Fault::Caller, s);
    remaining_ -= static_cast<int64_t>(n);
    sum_.contentBytes += static_cast<int64_t>(n);
    if (remaining_ == 0)
      if (Status s = visitor.fileEnd(current_); !s) return stop(Fault::Caller, s);
    return Status::ok();
  }

  const FHEAD head = first ? *first : decode(rec_.data());
  const bool isEnd = head.isEnd();
  const bool isHeader = head.isHeader();
  if (rules_.sameSet && head.SYSID != sum_.SYSID && (isHeader || isEnd))
    return fail(Fault::Other, err::WrongSet,
                "The record at " + at(volume_, position_) + " belongs to set " + std::to_string(head.SYSID) +
                    ", not to set " + std::to_string(sum_.SYSID));
  if (isHeader) {
    if (head.FSIZE < 0)
      return fail(Fault::NegativeSize, err::Damaged,
                  "The file header at " + at(volume_, position_) + " gives a negative size");
    if (head.DISKNO != 1)
      return fail(Fault::Other, err::Damaged,
                  "The file header at " + at(volume_, position_) + " names disk " + std::to_string(head.DISKNO));
    if (head.LETTERS != kCompressedLetters && head.LETTERS != kPlainLetters)
      return fail(Fault::Other, err::Damaged,
                  "The file header at " + at(volume_, position_) + " says neither YES nor NO in LETTERS");
    current_ = head;
    remaining_ = head.FSIZE;
    ++sum_.files;
    if (Status s = visitor.file(current_); !s) return stop(Fault::Caller, s);
    // An empty file has no data records, so its end is reported in the same step as its header.
    if (remaining_ == 0)
      if (Status s = visitor.fileEnd(current_); !s) return stop(Fault::Caller, s);
    return Status::ok();
  }
  if (isEnd) {
    if (head.DISKNO != volume_)
      return fail(Fault::Other, err::OutOfSequence,
                  "The end record in volume " + std::to_string(volume_) + " names disk " + std::to_string(head.DISKNO));
    // The look-ahead for the volume's end overwrites rec_ and may move position_. `head` is a copy
    // and survives it, and position_ is put back to the end record unless the look-ahead fails or
    // finds a partial record.
    const int64_t endPos = position_;
    bool eov = false, cut = false;
    if (Status s = take(eov, cut); !s) return stop(Fault::Read, s);
    if (cut)
      return fail(Fault::CutShort, err::Truncated,
                  "Volume " + std::to_string(volume_) + " ends in a partial record at byte " +
                      std::to_string(position_));
    position_ = endPos;
    if (!eov)
      return fail(Fault::Misplaced, err::Damaged,
                  "Volume " + std::to_string(volume_) + " holds records after the end record");
    sum_.end = head;
    vol_.close();
    state_ = State::Done;
    return Status::ok();
  }
  return fail(Fault::Misplaced, err::Damaged,
              "The record at " + at(volume_, position_) + " is " + show(recordId(rec_.data())) +
                  " where a file header or the end record belongs");
}

}  // namespace kestor::archive
