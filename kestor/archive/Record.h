#pragma once
// The 1024-byte record of a backup volume and the FHEAD group laid over its
// first 220 bytes. A volume holds nothing but these records:
//
//   "MKHDR"  file header    starts one stored file; its data records follow
//   "MKBLK"  continuation   first record of every volume after the first; it
//                           repeats the header of the file that goes on there
//   (none)   data           1024 bytes of the current file's stored content
//   "MKEND"  end            closes the set; last record of the last volume
//
// Integers are little-endian (LONG 4 bytes signed, SHORT 2 signed, BYTE 1
// unsigned); texts are blank-padded and never terminated. Bytes 220..1023 of a
// header, continuation or end record are blanks when written and ignored when
// read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestor::archive {

constexpr std::size_t kRecordSize = 1024;
constexpr std::size_t kHeadSize = 220;

using Record = std::array<char, kRecordSize>;

// Offsets and lengths of the FHEAD fields within a record.
namespace fhead {
constexpr std::size_t ID = 0, ID_LEN = 5;
constexpr std::size_t FNAME = 5, FNAME_LEN = 80;
constexpr std::size_t FSIZE = 85;
constexpr std::size_t FDATE = 89;
constexpr std::size_t FTIME = 93;
constexpr std::size_t SYSID = 97;
constexpr std::size_t CDATE = 101;
constexpr std::size_t CTIME = 105;
constexpr std::size_t DISKNO = 109;
constexpr std::size_t LETTERS = 111, LETTERS_LEN = 3;
constexpr std::size_t PATH = 114, PATH_LEN = 60;
constexpr std::size_t COMPRESSIONTYPE = 174;
constexpr std::size_t VERSION = 175, VERSION_LEN = 5;
constexpr std::size_t BKPID = 180, BKPID_LEN = 40;
}  // namespace fhead

// Record kinds (the ID field).
constexpr std::string_view kHeaderId = "MKHDR";
constexpr std::string_view kContinuationId = "MKBLK";
constexpr std::string_view kEndId = "MKEND";

// LETTERS of a compressed and of a plain entry.
constexpr std::string_view kCompressedLetters = "YES";
constexpr std::string_view kPlainLetters = "NO ";

// The writer's format version as stored ("4.6" and two blanks).
constexpr std::string_view kVersion = "4.6  ";

// COMPRESSIONTYPE values: 1 the zlib compressed image; 2 an older method that
// this system neither writes nor decompresses.
constexpr uint8_t kZlibCompression = 1;
constexpr uint8_t kOlderCompression = 2;

// The FHEAD group. Texts are held exactly as stored, cut to their length with
// trailing blanks kept (compare them with common::sameText).
struct FHEAD {
  std::string ID;           // STRING(5) record kind
  std::string FNAME;        // STRING(80) name of the stored file
  int32_t FSIZE = 0;        // stored content bytes (the image's size when compressed)
  int32_t FDATE = 0;        // date number of the file's last change
  int32_t FTIME = 0;        // time number of the file's last change
  int32_t SYSID = 0;        // set number of the backup set
  int32_t CDATE = 0;        // date number at which the record was written
  int32_t CTIME = 0;        // time number at which the record was written
  int16_t DISKNO = 0;       // 1 in a header; the volume's number in continuation and end
  std::string LETTERS;      // STRING(3) "YES" compressed image, "NO " the file's bytes
  std::string PATH;         // STRING(60) short 8.3 name of a compressed entry
  uint8_t COMPRESSIONTYPE = 0;
  std::string VERSION;      // STRING(5) "4.6  "
  std::string BKPID;        // STRING(40) backup identity or blank

  bool isHeader() const;        // ID is "MKHDR"
  bool isContinuation() const;  // ID is "MKBLK"
  bool isEnd() const;           // ID is "MKEND"
  bool isCompressed() const;    // LETTERS is "YES"
};

// Whether `head` can be the first record of a volume: a file header naming
// disk 1, a continuation naming disk 2 or later, or an end record naming disk
// 1 or later, with a size that is not negative. A file whose first record is
// none of these is not a volume of a backup set.
bool canStartVolume(const FHEAD& head);

// Writes `head` into record[0..1024): the FHEAD fields at their offsets
// (texts cut or blank-padded) and blanks in bytes 220..1023.
void encode(const FHEAD& head, char* record);
Record encode(const FHEAD& head);

// Reads the FHEAD fields of a record (at least kHeadSize bytes). Any bytes
// decode; whether the result is a header, continuation or end record is for
// the caller to judge from ID.
FHEAD decode(const char* record);

// The ID field of a record as stored (5 bytes).
std::string_view recordId(const char* record);

// What every record of one set carries alike.
struct SetStamp {
  int32_t SYSID = 0;            // the system set number at the start of the backup
  uint8_t COMPRESSIONTYPE = 0;  // the compression method setting
  std::string BKPID;            // the backup identity when stamped, else blank
};

// The header record of one stored file. `fname` is cut to 80 characters;
// `fsize` is the stored content's length; `path` is the entry's short name as
// the caller gives it (upper case for a compressed entry; readers ignore it
// for an uncompressed one, so it may be blank there). DISKNO is 1.
FHEAD makeHeader(const SetStamp& set, std::string_view fname, int32_t fsize, int32_t fdate,
                 int32_t ftime, bool compressed, std::string_view path, int32_t cdate,
                 int32_t ctime);

// The continuation record opening volume `diskNo`: `header` (the header of the
// file being continued) with ID "MKBLK", the new volume's number and the
// moment of writing.
FHEAD makeContinuation(const FHEAD& header, int16_t diskNo, int32_t cdate, int32_t ctime);

// The end record, held by volume `diskNo` (the number of volumes of the set):
// FNAME, LETTERS and PATH blank, FSIZE, FDATE and FTIME zero.
FHEAD makeEnd(const SetStamp& set, int16_t diskNo, int32_t cdate, int32_t ctime);

// A data record: the `n` bytes (1..1024) of `content` unchanged, followed by
// zero bytes up to 1024.
void makeDataRecord(const char* content, std::size_t n, char* record);

// Number of data records that hold `fsize` content bytes: ceil(fsize / 1024).
int64_t dataRecordCount(int64_t fsize);

// Little-endian integers at `p`.
void putLong(char* p, int32_t v);
void putShort(char* p, int16_t v);
int32_t getLong(const char* p);
int16_t getShort(const char* p);

}  // namespace kestor::archive
