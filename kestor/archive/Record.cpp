/*
 * Converts between FHEAD values and the 1024-byte records of a volume, and builds each kind of
 * record. The make functions for headers and end records start from one shared template, while a
 * continuation starts from the header it repeats. The FHEAD they return becomes bytes only through
 * encode, and decode reverses that field by field at the same offsets, so a change to one needs
 * the same change to the other. No state is kept between calls.
 */
#include "kestor/archive/Record.h"

#include <algorithm>
#include <cstring>

#include "common/FixedText.h"

namespace kestor::archive {

using common::getField;
using common::putField;

void putLong(char* p, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  // Shifting an unsigned copy keeps negative values well defined; 6000 (0x1770) is stored as 70 17
  // 00 00.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

void putShort(char* p, int16_t v) {
  uint16_t u = static_cast<uint16_t>(v);
  p[0] = static_cast<char>(u & 0xFF);
  p[1] = static_cast<char>((u >> 8) & 0xFF);
}

int32_t getLong(const char* p) {
  uint32_t u = 0;
  // Without the unsigned char step, a byte such as 0x80 could sign-extend where char is signed and
  // set all the higher bits.
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return static_cast<int32_t>(u);
}

int16_t getShort(const char* p) {
  uint16_t u = static_cast<uint16_t>(static_cast<unsigned char>(p[0]) |
                                     (static_cast<unsigned char>(p[1]) << 8));
  return static_cast<int16_t>(u);
}

bool FHEAD::isHeader() const { return ID == kHeaderId; }
bool FHEAD::isContinuation() const { return ID == kContinuationId; }
bool FHEAD::isEnd() const { return ID == kEndId; }
// The match is exact, so "yes" or three blanks counts as not compressed.
bool FHEAD::isCompressed() const { return LETTERS == kCompressedLetters; }

bool canStartVolume(const FHEAD& h) {
  if (h.FSIZE < 0) return false;
  if (h.isHeader()) return h.DISKNO == 1;
  if (h.isContinuation()) return h.DISKNO >= 2;
  if (h.isEnd()) return h.DISKNO >= 1;
  return false;
}

void encode(const FHEAD& h, char* r) {
  // Has to precede the fields: it blanks bytes 220..1023, which nothing below writes.
  std::memset(r, ' ', kRecordSize);
  putField(r + fhead::ID, fhead::ID_LEN, h.ID);
  putField(r + fhead::FNAME, fhead::FNAME_LEN, h.FNAME);
  putLong(r + fhead::FSIZE, h.FSIZE);
  putLong(r + fhead::FDATE, h.FDATE);
  putLong(r + fhead::FTIME, h.FTIME);
  putLong(r + fhead::SYSID, h.SYSID);
  putLong(r + fhead::CDATE, h.CDATE);
  putLong(r + fhead::CTIME, h.CTIME);
  putShort(r + fhead::DISKNO, h.DISKNO);
  putField(r + fhead::LETTERS, fhead::LETTERS_LEN, h.LETTERS);
  putField(r + fhead::PATH, fhead::PATH_LEN, h.PATH);
  r[fhead::COMPRESSIONTYPE] = static_cast<char>(h.COMPRESSIONTYPE);
  putField(r + fhead::VERSION, fhead::VERSION_LEN, h.VERSION);
  putField(r + fhead::BKPID, fhead::BKPID_LEN, h.BKPID);
}

Record encode(const FHEAD& head) {
  // Left uninitialised on purpose of the next call, which fills all 1024 bytes.
  Record r;
  encode(head, r.data());
  return r;
}

FHEAD decode(const char* r) {
  FHEAD h;
  h.ID = getField(r + fhead::ID, fhead::ID_LEN);
  h.FNAME = getField(r + fhead::FNAME, fhead::FNAME_LEN);
  h.FSIZE = getLong(r + fhead::FSIZE);
  h.FDATE = getLong(r + fhead::FDATE);
  h.FTIME = getLong(r + fhead::FTIME);
  h.SYSID = getLong(r + fhead::SYSID);
  h.CDATE = getLong(r + fhead::CDATE);
  h.CTIME = getLong(r + fhead::CTIME);
  h.DISKNO = getShort(r + fhead::DISKNO);
  h.LETTERS = getField(r + fhead::LETTERS, fhead::LETTERS_LEN);
  h.PATH = getField(r + fhead::PATH, fhead::PATH_LEN);
  h.COMPRESSIONTYPE = static_cast<uint8_t>(r[fhead::COMPRESSIONTYPE]);
  h.VERSION = getField(r + fhead::VERSION, fhead::VERSION_LEN);
  h.BKPID = getField(r + fhead::BKPID, fhead::BKPID_LEN);
  return h;
}

// The view points into the caller's record, so it is valid only as long as that buffer is, and
// changes with it.
std::string_view recordId(const char* record) {
  return std::string_view(record + fhead::ID, fhead::ID_LEN);
}

namespace {
FHEAD stamped(const SetStamp& set, std::string_view id, int16_t diskNo, int32_t cdate,
              int32_t ctime) {
  // FSIZE, FDATE and FTIME keep their zero defaults, which makeEnd relies on and makeHeader
  // overwrites.
  FHEAD h;
  h.ID = std::string(id);
  h.SYSID = set.SYSID;
  h.CDATE = cdate;
  h.CTIME = ctime;
  h.DISKNO = diskNo;
  h.COMPRESSIONTYPE = set.COMPRESSIONTYPE;
  h.VERSION = std::string(kVersion);
  h.BKPID = common::padded(set.BKPID, fhead::BKPID_LEN);
  h.FNAME = std::string(fhead::FNAME_LEN, ' ');
  h.LETTERS = std::string(fhead::LETTERS_LEN, ' ');
  h.PATH = std::string(fhead::PATH_LEN, ' ');
  return h;
}
}  // namespace

FHEAD makeHeader(const SetStamp& set, std::string_view fname, int32_t fsize, int32_t fdate,
                 int32_t ftime, bool compressed, std::string_view path, int32_t cdate,
                 int32_t ctime) {
  FHEAD h = stamped(set, kHeaderId, 1, cdate, ctime);
  h.FNAME = common::padded(fname, fhead::FNAME_LEN);
  h.FSIZE = fsize;
  h.FDATE = fdate;
  h.FTIME = ftime;
  h.LETTERS = std::string(compressed ? kCompressedLetters : kPlainLetters);
  h.PATH = common::padded(path, fhead::PATH_LEN);
  return h;
}

FHEAD makeContinuation(const FHEAD& header, int16_t diskNo, int32_t cdate, int32_t ctime) {
  // The copy keeps FSIZE as the file's full stored size, not what remains for this volume.
  FHEAD h = header;
  h.ID = std::string(kContinuationId);
  h.DISKNO = diskNo;
  h.CDATE = cdate;
  h.CTIME = ctime;
  return h;
}

FHEAD makeEnd(const SetStamp& set, int16_t diskNo, int32_t cdate, int32_t ctime) {
  return stamped(set, kEndId, diskNo, cdate, ctime);
}

void makeDataRecord(const char* content, std::size_t n, char* record) {
  n = std::min(n, kRecordSize);
  // With n of 0 the content pointer is not touched and the record becomes all zeros; beyond 1024,
  // the excess is dropped.
  if (n > 0) std::memcpy(record, content, n);
  if (n < kRecordSize) std::memset(record + n, 0, kRecordSize - n);
}

int64_t dataRecordCount(int64_t fsize) {
  if (fsize <= 0) return 0;
  // Adding 1023 rounds up: 1024 gives 2047 / 1024 = 1, 1025 gives 2048 / 1024 = 2.
  return (fsize + static_cast<int64_t>(kRecordSize) - 1) / static_cast<int64_t>(kRecordSize);
}

}  // namespace kestor::archive
