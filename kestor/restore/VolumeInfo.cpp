/*
 * Picks a volume out of the source's listing, opens it, has it judged and decodes its first
 * record. The result feeds the two functions below: one builds the message for a volume that did
 * not open, the other the texts to display. Neither reads the disk again.
 */
#include "kestor/restore/VolumeInfo.h"

#include <algorithm>
#include <cstring>

#include "common/FixedText.h"
#include "common/Pictures.h"
#include "kestor/restore/Source.h"

namespace kestor::restore {

FirstRecord readFirstRecord(platform::FileSystem& fs, const std::string& drive, const std::string& path,
                            std::size_t cut) {
  FirstRecord first;
  // A record as it stands after being cleared: blank texts, zero numbers.
  archive::Record rec = archive::encode(archive::FHEAD{});
  // A listing that fails counts as an empty one, so the open below still runs and supplies the
  // status to report.
  auto listed = fs.list(volumeMask(drive, path), platform::ListKind::NormalFiles);
  const std::string candidate = chooseVolume(listed ? listed.value() : std::vector<platform::DirEntry>{}, cut);
  first.volume = candidateName(drive, path, candidate);
  common::Result<archive::VolumeReader> opened = archive::VolumeReader::open(fs, first.volume);
  archive::Record read = rec;
  archive::VolumeExpect any;
  any.number = 0;
  first.verdict = archive::judgeVolume(opened, any, read);
  first.opened = first.verdict.opened;
  // A short volume shows what could be read over the cleared record.
  if (first.verdict.read) std::memcpy(rec.data(), read.data(), std::min<std::size_t>(500, first.verdict.bytes));
  // After a read of 200 bytes, bytes 0 to 199 come from the volume and 200 to 499 keep their
  // cleared values, so the decode meets blanks and zeros there.
  first.head = archive::decode(rec.data());
  return first;
}

// The caption carries the reason the open failed.
common::MessageBox noBackupFoundBox(const FirstRecord& first) {
  common::MessageBox box =
      common::MessageBox::of(common::BoxId::NoBackupFound, std::string(kNoBackupText) + first.volume + ")",
                             std::string(kNoBackupCaption) + std::string(common::rtrim(first.opened.text())),
                             common::Icon::Exclamation, common::OK, common::OK);
  return box;
}

FirstRecordTexts firstRecordTexts(const archive::FHEAD& head) {
  FirstRecordTexts t;
  t.version = common::cut(head.VERSION, 5);
  t.time = common::formatHourMinute(head.CTIME);
  t.disk = std::to_string(head.DISKNO);
  t.set = std::to_string(head.SYSID);
  t.firstFile = common::cut(head.FNAME, 80);
  t.date = common::formatLongDate(head.CDATE);
  return t;
}

}  // namespace kestor::restore
