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

Result<SetSummary> SetReader::read(SetVisitor& visitor) {
  SetSummary sum;
  Record rec{};
  VolumeReader vol;
  int64_t next = 1;  // 1-based position of the next record of the current volume
  volume_ = 1;
  position_ = 0;

  auto fail = [](int code, std::string text) { return Status::error(code, std::move(text)); };

  // Takes the next record of the current volume into `rec`; `eov` tells that
  // the volume has no more records.
  auto take = [&](bool& eov) -> Status {
    eov = false;
    Status s = vol.read(next, rec.data());
    if (!s) {
      if (s.code() == platform::err::HandleEof) {
        eov = true;
        return Status::ok();
      }
      return s;
    }
    if (vol.bytes() < kRecordSize)
      return fail(err::Truncated, "Volume " + std::to_string(volume_) +
                                      " ends in a partial record at byte " + std::to_string(next));
    position_ = next;
    next += static_cast<int64_t>(kRecordSize);
    return Status::ok();
  };

  auto openVolume = [&](int number) -> Status {
    auto opened = open_(number);
    if (!opened) {
      if (number > 1 && opened.code() == platform::err::FileNotFound)
        return fail(err::Truncated, "The set ends in volume " + std::to_string(number - 1) +
                                        " without its end record: volume " +
                                        std::to_string(number) + " is missing");
      return opened.status();
    }
    vol = std::move(opened.value());
    next = 1;
    ++sum.volumes;
    return Status::ok();
  };

  // Volume 1 and its first record.
  if (Status s = openVolume(1); !s) return s;
  bool eov = false;
  if (Status s = take(eov); !s) return s;
  if (eov) return fail(err::Truncated, "Volume 1 holds no records");
  FHEAD head = decode(rec.data());
  if (head.isContinuation())
    return fail(err::OutOfSequence, "Volume 1 starts with a continuation record: it is disk " +
                                        std::to_string(head.DISKNO) + " of a set");
  if (!head.isHeader() && !head.isEnd())
    return fail(err::Damaged, "Volume 1 does not start with a file header or an end record");
  if (head.isHeader() && head.DISKNO != 1)
    return fail(err::Damaged, "The first file header of volume 1 names disk " +
                                  std::to_string(head.DISKNO));
  sum.SYSID = head.SYSID;
  if (Status s = visitor.volume(1, head); !s) return s;

  FHEAD current;          // header of the file in progress
  int64_t remaining = 0;  // content bytes the current file still lacks
  bool haveRecord = true;

  for (;;) {
    if (!haveRecord) {
      if (Status s = take(eov); !s) return s;
      if (eov) {
        // The volume has no more records: the next one follows.
        vol.close();
        if (volume_ >= std::numeric_limits<int16_t>::max())
          return fail(err::Damaged, "The set goes on past the last possible volume");
        ++volume_;
        position_ = 0;
        if (Status s = openVolume(volume_); !s) return s;
        if (Status s = take(eov); !s) return s;
        if (eov) return fail(err::Truncated, "Volume " + std::to_string(volume_) + " holds no records");
        head = decode(rec.data());
        const std::string v = "Volume " + std::to_string(volume_);
        if (!head.isContinuation()) {
          if (head.isHeader() && head.DISKNO == 1)
            return fail(err::OutOfSequence, v + " is the first volume of a set");
          return fail(err::Damaged, v + " does not start with a continuation record");
        }
        if (head.SYSID != sum.SYSID)
          return fail(err::WrongSet, v + " belongs to set " + std::to_string(head.SYSID) +
                                         ", not to set " + std::to_string(sum.SYSID));
        if (Status s = checkContinuation(head, volume_, current.FNAME); !s) return s;
        if (Status s = visitor.volume(volume_, head); !s) return s;
        continue;  // the data the file still lacks, or what comes after it
      }
    }
    haveRecord = false;

    if (remaining > 0) {  // a data record of the current file
      const std::size_t n = static_cast<std::size_t>(std::min<int64_t>(remaining, kRecordSize));
      if (Status s = visitor.content(rec.data(), n); !s) return s;
      remaining -= static_cast<int64_t>(n);
      sum.contentBytes += static_cast<int64_t>(n);
      if (remaining == 0)
        if (Status s = visitor.fileEnd(current); !s) return s;
      continue;
    }

    head = decode(rec.data());
    if (head.SYSID != sum.SYSID && (head.isHeader() || head.isEnd()))
      return fail(err::WrongSet, "The record at " + at(volume_, position_) + " belongs to set " +
                                     std::to_string(head.SYSID) + ", not to set " +
                                     std::to_string(sum.SYSID));
    if (head.isHeader()) {
      if (head.FSIZE < 0)
        return fail(err::Damaged, "The file header at " + at(volume_, position_) +
                                      " gives a negative size");
      current = head;
      remaining = head.FSIZE;
      ++sum.files;
      if (Status s = visitor.file(current); !s) return s;
      if (remaining == 0)
        if (Status s = visitor.fileEnd(current); !s) return s;
      continue;
    }
    if (head.isEnd()) {
      if (head.DISKNO != volume_)
        return fail(err::OutOfSequence, "The end record in volume " + std::to_string(volume_) +
                                            " names disk " + std::to_string(head.DISKNO));
      const int64_t endPos = position_;
      if (Status s = take(eov); !s) return s;
      if (!eov)
        return fail(err::Damaged, "Volume " + std::to_string(volume_) +
                                      " holds records after the end record");
      position_ = endPos;
      sum.end = head;
      vol.close();
      return sum;
    }
    return fail(err::Damaged, "The record at " + at(volume_, position_) + " is " + show(recordId(rec.data())) +
                                  " where a file header or the end record belongs");
  }
}

}  // namespace kestor::archive
