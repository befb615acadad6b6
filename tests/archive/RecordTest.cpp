// The record layout byte for byte, and the chunk header of compressed images.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kestor/archive/Image.h"
#include "kestor/archive/Record.h"

namespace {

using namespace kestor::archive;

// One field of the layout table: where it lies and the bytes expected there.
struct Field {
  const char* name;
  // Counted from the start of the record; the table must list fields in rising offset, because
  // layout() checks each against the end of the one before.
  std::size_t offset;
  // The field at its full width, padding included, since its length also tells layout() where the
  // next field must begin.
  std::string bytes;
};

// Lowest byte first, so 300 (0x12C) gives 2C 01 00 00. The braces build the string from a list of
// characters, which keeps zero bytes that a C string would end at.
std::string le32(uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
          static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
}
std::string le16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
// Cuts before it fills, so a text longer than the field loses its end: "C:\SHOP\" and 90 N's come
// out as the 8 characters and 72 N's.
std::string pad(const std::string& s, std::size_t n) {
  std::string out = s.substr(0, n);
  out.resize(n, ' ');
  return out;
}

// The expected 1024 bytes: the fields at their offsets, blanks elsewhere.
std::string layout(const std::vector<Field>& fields) {
  std::string r(1024, ' ');
  std::size_t covered = 0;
  for (const Field& f : fields) {
    // Neither a gap nor an overlap passes, so a wrong offset or width in a table is reported by
    // field name.
    EXPECT_EQ(f.offset, covered) << f.name << " does not follow the field before it";
    r.replace(f.offset, f.bytes.size(), f.bytes);
    covered = f.offset + f.bytes.size();
  }
  // BKPID ends at 180 + 40; the 804 bytes after it must stay blank.
  EXPECT_EQ(covered, 220u);
  return r;
}

// Compares field by field first, so that a failure names the field, then the whole record, which
// also covers the blank tail.
void expectRecord(const FHEAD& head, const std::vector<Field>& fields) {
  const std::string expected = layout(fields);
  const Record got = encode(head);
  for (const Field& f : fields)
    EXPECT_EQ(std::string(got.data() + f.offset, f.bytes.size()), f.bytes) << "field " << f.name;
  EXPECT_EQ(std::string(got.data(), got.size()), expected);
  // And back: decoding the bytes gives the same fields.
  const FHEAD back = decode(got.data());
  // Decoded fields are judged by encoding them again: a field that decode() lost or altered shows
  // up as different bytes.
  EXPECT_EQ(std::string(encode(back).data(), 1024), expected);
}

// The negative number shows that SYSID is signed, stored as FE FF FF FF.
const SetStamp kStamp{-2, kZlibCompression, "SHOP-7"};

TEST(Record, HeaderOfACompressedEntryByteForByte) {
  const std::string longName(90, 'N');  // cut to 80
  FHEAD h = makeHeader(kStamp, "C:\\SHOP\\" + longName, 70000, 80123, 4500001, true, "STOCK.TPS",
                       80124, 123);
  EXPECT_TRUE(h.isHeader());
  EXPECT_TRUE(h.isCompressed());
  // The cut is made by makeHeader(), before encode() sees the name.
  EXPECT_EQ(h.FNAME.size(), 80u);
  expectRecord(h, {
                      {"ID", 0, "MKHDR"},
                      {"FNAME", 5, pad("C:\\SHOP\\" + longName, 80)},
                      {"FSIZE", 85, le32(70000)},
                      {"FDATE", 89, le32(80123)},
                      {"FTIME", 93, le32(4500001)},
                      {"SYSID", 97, le32(static_cast<uint32_t>(-2))},
                      {"CDATE", 101, le32(80124)},
                      {"CTIME", 105, le32(123)},
                      {"DISKNO", 109, le16(1)},
                      {"LETTERS", 111, "YES"},
                      {"PATH", 114, pad("STOCK.TPS", 60)},
                      {"COMPRESSIONTYPE", 174, "\x01"},
                      {"VERSION", 175, "4.6  "},
                      {"BKPID", 180, pad("SHOP-7", 40)},
                  });
}

TEST(Record, PlainHeaderContinuationAndEnd) {
  const SetStamp blankId{300, kZlibCompression, ""};
  // COMPRESSIONTYPE comes from the set's stamp and stays 1 even for this uncompressed file;
  // LETTERS is what tells the two kinds of entry apart.
  const FHEAD h = makeHeader(blankId, "CUSTOMER.TPS", 2049, 1, 2, false, "", 3, 4);
  std::vector<Field> header = {
      {"ID", 0, "MKHDR"},           {"FNAME", 5, pad("CUSTOMER.TPS", 80)},
      {"FSIZE", 85, le32(2049)},    {"FDATE", 89, le32(1)},
      {"FTIME", 93, le32(2)},       {"SYSID", 97, le32(300)},
      {"CDATE", 101, le32(3)},      {"CTIME", 105, le32(4)},
      {"DISKNO", 109, le16(1)},     {"LETTERS", 111, "NO "},
      {"PATH", 114, pad("", 60)},   {"COMPRESSIONTYPE", 174, "\x01"},
      {"VERSION", 175, "4.6  "},    {"BKPID", 180, pad("", 40)},
  };
  expectRecord(h, header);

  // The continuation repeats the header; ID, DISKNO and the moment change.
  std::vector<Field> cont = header;
  // The indexes are row positions in the table above: 0 ID, 6 CDATE, 7 CTIME, 8 DISKNO. Moving a
  // row there means changing them here.
  cont[0].bytes = "MKBLK";
  cont[6].bytes = le32(90000);
  cont[7].bytes = le32(5);
  // The two bytes differ, so a swapped order would show: 03 must come before 02.
  cont[8].bytes = le16(0x0203);
  expectRecord(makeContinuation(h, 0x0203, 90000, 5), cont);

  // The end record: no file fields.
  expectRecord(makeEnd(blankId, 3, 90001, 6), {
                                                  {"ID", 0, "MKEND"},
                                                  {"FNAME", 5, pad("", 80)},
                                                  {"FSIZE", 85, le32(0)},
                                                  {"FDATE", 89, le32(0)},
                                                  {"FTIME", 93, le32(0)},
                                                  {"SYSID", 97, le32(300)},
                                                  {"CDATE", 101, le32(90001)},
                                                  {"CTIME", 105, le32(6)},
                                                  {"DISKNO", 109, le16(3)},
                                                  {"LETTERS", 111, "   "},
                                                  {"PATH", 114, pad("", 60)},
                                                  {"COMPRESSIONTYPE", 174, "\x01"},
                                                  {"VERSION", 175, "4.6  "},
                                                  {"BKPID", 180, pad("", 40)},
                                              });
}

TEST(Record, DecodeReadsAnyBytesAndKeepsTextAsStored) {
  char r[1024];
  // The value wraps at 256, so the record starts out with every byte value in it.
  for (int i = 0; i < 1024; ++i) r[i] = static_cast<char>(0x80 + i);
  std::memcpy(r, "MKEND", 5);
  // Above 0x7F, so that a COMPRESSIONTYPE read as a signed character would give -2 and fail.
  r[174] = static_cast<char>(0xFE);
  const FHEAD h = decode(r);
  EXPECT_TRUE(h.isEnd());
  EXPECT_EQ(h.COMPRESSIONTYPE, 0xFE);
  EXPECT_EQ(h.DISKNO, static_cast<int16_t>(0xEEED));  // bytes 109, 110 = 0xED, 0xEE
  EXPECT_EQ(h.FNAME.size(), 80u);
  EXPECT_EQ(h.BKPID.size(), 40u);
  EXPECT_EQ(recordId(r), "MKEND");
}

TEST(Record, DataRecordsAndTheirCount) {
  Record r;
  // Filled beforehand so that any byte makeDataRecord() leaves unwritten shows as '#'.
  r.fill('#');
  makeDataRecord("MKHDR-looking content", 21, r.data());
  EXPECT_EQ(std::string(r.data(), 21), "MKHDR-looking content");
  // Content is padded with zero bytes, where header fields are padded with blanks.
  EXPECT_EQ(std::string(r.data() + 21, 1003), std::string(1003, '\0'));

  // Counts round up: 53 records hold 54272 bytes, so 55001 needs 54. An empty file has no data
  // record.
  struct { int64_t size, records; } cases[] = {{0, 0}, {1, 1}, {1023, 1}, {1024, 1}, {1025, 2},
                                               {2048, 2}, {2049, 3}, {55001, 54}};
  for (auto c : cases) EXPECT_EQ(dataRecordCount(c.size), c.records) << c.size;
}

// The header is 35 characters: two lengths of 15, a blank at 30 and the mark at 31 to 34. The
// compressed length comes first.
TEST(ChunkHeader, FieldsLeftAlignedAndBlankPadded) {
  EXPECT_EQ(chunkHeader(1234, 55000, false),
            "1234" + std::string(11, ' ') + "55000" + std::string(10, ' ') + " " + "XXXX");
  EXPECT_EQ(chunkHeader(1234, 55000, true),
            "1234" + std::string(11, ' ') + "55000" + std::string(10, ' ') + " " + "XXXZ");

  // The last argument marks the final chunk, the opposite sense of the parsed `more`: true writes
  // Z at byte 34 and reads back as no more.
  const std::string h = chunkHeader(62000, 1, true);
  auto parsed = parseChunkHeader(h.data());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->compressedLength, 62000u);
  EXPECT_EQ(parsed->plainLength, 1u);
  EXPECT_FALSE(parsed->more);
}

TEST(ChunkHeader, OnlyByte34DecidesWhetherMoreFollow) {
  std::string h = chunkHeader(10, 20, true);
  h[31] = h[32] = h[33] = 'Q';
  h[34] = 'X';
  EXPECT_TRUE(parseChunkHeader(h.data())->more);
  // Case matters: a small x ends the chain just as Z does.
  h[34] = 'x';
  EXPECT_FALSE(parseChunkHeader(h.data())->more);
}

TEST(ChunkHeader, LengthFieldsThatCannotBeInflatedSafelyAreRefused) {
  // Blanks may stand on either side of the digits, but a field of blanks is refused rather than
  // read as 0. The 15 nines pass here because chunkLength() sets no upper limit;
  // parseChunkHeader() does.
  struct { const char* field; bool ok; std::size_t value; } cases[] = {
      {"1234           ", true, 1234},  {"   42          ", true, 42},
      {"0              ", true, 0},     {"               ", false, 0},
      {"12a4           ", false, 0},    {"-5             ", false, 0},
      {"999999999999999", true, 999999999999999ull},
  };
  for (auto c : cases) {
    auto v = chunkLength(c.field);
    EXPECT_EQ(v.has_value(), c.ok) << c.field;
    if (v && c.ok) {
      EXPECT_EQ(*v, c.value);
    }
  }
  // Each length is tried just past its limit while the other is within range: 62000 is the most
  // for compressed data and 62035 for plain, and both limits are themselves accepted.
  EXPECT_FALSE(parseChunkHeader(chunkHeader(62001, 55000, true).data()));
  EXPECT_FALSE(parseChunkHeader(chunkHeader(100, 62036, true).data()));
  EXPECT_TRUE(parseChunkHeader(chunkHeader(62000, 62035, true).data()));
}

}  // namespace
