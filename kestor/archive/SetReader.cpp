#include "kestor/archive/SetReader.h"

#include <algorithm>
#include <limits>

#include "common/FixedText.h"
#include "platform/Errors.h"

namespace kestor::archive {

namespace {

std::string show(std::string_view text) {
  std::string s;
  for (char c : common::rtrim(text)) s += (c >= 0x20 && c < 0x7F) ? c : '?';
  return "\"" + s + "\"";
}

std::string at(int volume, int64_t pos) {
  return "volume " + std::to_string(volume) + " at byte " + std::to_string(pos);
}

}  // namespace

Status checkContinuation(const FHEAD& first, int disk, std::string_view inProgress) {
  const std::string v = "Volume " + std::to_string(disk);
  if (!first.isContinuation()) return Status::error(err::Damaged, v + " does not start with a continuation record");
  if (first.DISKNO != disk)
    return Status::error(err::OutOfSequence, v + " is disk " + std::to_string(first.DISKNO) + " of the set");
  if (!common::sameText(first.FNAME, inProgress))
    return Status::error(err::WrongSet, v + " continues " + show(first.FNAME) + ", not " + show(inProgress));
  return Status::ok();
}

Status checkContinuation(const FHEAD& first, int disk, const FHEAD& inProgress) {
  if (Status s = checkContinuation(first, disk, std::string_view(inProgress.FNAME)); !s) return s;
  if (first.FSIZE != inProgress.FSIZE || first.FDATE != inProgress.FDATE || first.FTIME != inProgress.FTIME)
    return Status::error(err::WrongSet, "Volume " + std::to_string(disk) + " continues another " +
                                            show(first.FNAME) + " (its size, date or time differ)");
  return Status::ok();
}

Status SetReader::fail(Fault fault, int code, std::string text) {
  return stop(fault, Status::error(code, std::move(text)));
}

Status SetReader::stop(Fault fault, Status st) {
  state_ = State::Failed;
  fault_ = fault;
  failed_ = st;
  vol_.close();
  return st;
}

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
  if (gate_) {
    if (Status s = gate_->take(1, {}, vol_, head); !s) return stop(Fault::Caller, s);
    position_ = 1;
    next_ = 1 + static_cast<int64_t>(kRecordSize);
    // Its questions come first; a first record that is neither a header nor
    // the end record is then refused as anywhere else.
  } else {
    auto opened = open_(1);
    if (!opened) return stop(Fault::Other, opened.status());
    vol_ = std::move(opened.value());
    next_ = 1;
    bool eov = false, cut = false;
    if (Status s = take(eov, cut); !s) return stop(Fault::Read, s);
    if (eov) return fail(Fault::Other, err::Truncated, "Volume 1 holds no records");
    if (cut)
      return fail(Fault::CutShort, err::Truncated, "Volume 1 ends in a partial record at byte 1");
    head = decode(rec_.data());
    if (head.isContinuation())
      return fail(Fault::Other, err::OutOfSequence,
                  "Volume 1 starts with a continuation record: it is disk " + std::to_string(head.DISKNO) +
                      " of a set");
    if (!head.isHeader() && !head.isEnd())
      return fail(Fault::Misplaced, err::Damaged, "Volume 1 does not start with a file header or an end record");
  }
  ++sum_.volumes;
  sum_.SYSID = head.SYSID;
  if (Status s = visitor.volume(1, head); !s) return stop(Fault::Caller, s);
  return record(visitor, &head);
}

Status SetReader::nextVolume(SetVisitor& visitor) {
  vol_.close();
  if (volume_ >= std::numeric_limits<int16_t>::max())
    return fail(Fault::Other, err::Damaged, "The set goes on past the last possible volume");
  ++volume_;
  position_ = 0;
  FHEAD head;
  if (gate_) {
    if (Status s = gate_->take(volume_, common::rtrim(current_.FNAME), vol_, head); !s)
      return stop(Fault::Caller, s);
    position_ = 1;
    next_ = 1 + static_cast<int64_t>(kRecordSize);
    // The gate asked its questions; what the volume goes on with is judged
    // here as for any volume.
    if (Status s = checkContinuation(head, volume_, current_); !s) return stop(Fault::Other, s);
  } else {
    auto opened = open_(volume_);
    if (!opened) {
      if (opened.code() == platform::err::FileNotFound)
        return fail(Fault::Other, err::Truncated,
                    "The set ends in volume " + std::to_string(volume_ - 1) +
                        " without its end record: volume " + std::to_string(volume_) + " is missing");
      return stop(Fault::Other, opened.status());
    }
    vol_ = std::move(opened.value());
    next_ = 1;
    bool eov = false, cut = false;
    if (Status s = take(eov, cut); !s) return stop(Fault::Read, s);
    const std::string v = "Volume " + std::to_string(volume_);
    if (eov) return fail(Fault::Other, err::Truncated, v + " holds no records");
    if (cut) return fail(Fault::CutShort, err::Truncated, v + " ends in a partial record at byte 1");
    head = decode(rec_.data());
    if (!head.isContinuation()) {
      if (head.isHeader() && head.DISKNO == 1) return fail(Fault::Other, err::OutOfSequence, v + " is the first volume of a set");
      return fail(Fault::Other, err::Damaged, v + " does not start with a continuation record");
    }
    if (rules_.sameSet && head.SYSID != sum_.SYSID)
      return fail(Fault::Other, err::WrongSet,
                  v + " belongs to set " + std::to_string(head.SYSID) + ", not to set " + std::to_string(sum_.SYSID));
    if (Status s = checkContinuation(head, volume_, current_); !s) return stop(Fault::Other, s);
  }
  ++sum_.volumes;
  if (Status s = visitor.volume(volume_, head); !s) return stop(Fault::Caller, s);
  return Status::ok();  // the data the file still lacks, or what comes after it
}

Status SetReader::record(SetVisitor& visitor, const FHEAD* first) {
  if (remaining_ > 0) {  // a data record of the current file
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
    if (remaining_ == 0)
      if (Status s = visitor.fileEnd(current_); !s) return stop(Fault::Caller, s);
    return Status::ok();
  }
  if (isEnd) {
    if (head.DISKNO != volume_)
      return fail(Fault::Other, err::OutOfSequence,
                  "The end record in volume " + std::to_string(volume_) + " names disk " + std::to_string(head.DISKNO));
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
