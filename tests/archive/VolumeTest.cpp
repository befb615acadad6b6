// Volumes written and read through the FileSystem, and whole sets read back
// across volumes by the SetReader.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/FixedText.h"
#include "kestor/archive/SetReader.h"
#include "kestor/archive/Volume.h"
#include "platform/Errors.h"
#include "tests/archive/ArchiveFixture.h"
#include "tests/support/FaultyFileSystem.h"

namespace {

using namespace kestor::archive;
using archivetest::ArchiveDir;
using archivetest::shopBytes;
using archivetest::Stored;
using archivetest::writeSet;

// Collects what the reader reports.
struct Collector : SetVisitor {
  std::vector<Stored> files;
  std::vector<FHEAD> headers;
  std::vector<int> volumes;
  std::vector<std::string> firstIds;  // ID of each volume's first record
  int ends = 0;
  Status volume(int n, const FHEAD& first) override {
    volumes.push_back(n);
    firstIds.push_back(first.ID);
    return Status::ok();
  }
  Status file(const FHEAD& h) override {
    headers.push_back(h);
    files.push_back({common::trimmed(h.FNAME), "", h.isCompressed()});
    return Status::ok();
  }
  Status content(const char* d, std::size_t n) override {
    files.back().content.append(d, n);
    return Status::ok();
  }
  Status fileEnd(const FHEAD& h) override {
    EXPECT_EQ(files.back().content.size(), static_cast<std::size_t>(h.FSIZE));
    ++ends;
    return Status::ok();
  }
};

class Volumes : public ArchiveDir {
 protected:
  Result<SetSummary> readBack(Collector& c, const std::string& prefix = "") {
    SetReader reader([&](int n) { return VolumeReader::open(*fs, volumeName(prefix, n)); });
    return reader.read(c);
  }
  std::string volume(int n, const std::string& prefix = "") {
    return readHost(prefix + std::to_string(n) + ".BKP");
  }
};

TEST_F(Volumes, ReaderGivesRecordsAtByteSizesAndEndOfFile) {
  std::string bytes = shopBytes(2 * 1024 + 100, 3);
  writeHost("V.BKP", bytes);
  auto r = VolumeReader::open(*fs, "v.bkp");
  ASSERT_TRUE(r.isOk()) << r.status().text();
  char rec[1024];
  // Whole records at any 1-based position, then a partial one, then end of file.
  struct { int64_t pos; std::size_t bytes; } reads[] = {{1, 1024}, {1025, 1024}, {7, 1024},
                                                        {2049, 100}, {2148, 1}, {1, 1024}};
  for (auto c : reads) {
    ASSERT_TRUE(r->read(c.pos, rec).isOk()) << c.pos;
    EXPECT_EQ(r->bytes(), c.bytes) << c.pos;
    EXPECT_EQ(std::string(rec, c.bytes), bytes.substr(c.pos - 1, c.bytes)) << c.pos;
    EXPECT_EQ(std::string(rec + c.bytes, 1024 - c.bytes), std::string(1024 - c.bytes, '\0'));
  }
  for (int64_t pos : {2149, 4000}) {
    Status s = r->read(pos, rec);
    EXPECT_EQ(s.code(), platform::err::HandleEof) << pos;
    EXPECT_EQ(r->bytes(), 0u);
  }
  EXPECT_EQ(*r->size(), 2148);
  EXPECT_TRUE(r->close().isOk());
  EXPECT_EQ(r->read(1, rec).code(), platform::err::InvalidHandle);

  EXPECT_EQ(VolumeReader::open(*fs, "9.BKP").code(), platform::err::FileNotFound);
}

TEST_F(Volumes, WriterReplacesAndReportsFailedWrites) {
  writeHost("1.BKP", std::string(5000, 'x'));
  {
    auto w = VolumeWriter::create(*fs, "1.BKP");
    ASSERT_TRUE(w.isOk());
    ASSERT_TRUE(w->append(makeEnd({1, 1, ""}, 1, 0, 0)).isOk());
    EXPECT_EQ(w->records(), 1);
    ASSERT_TRUE(w->close().isOk());
    EXPECT_EQ(w->close().code(), platform::err::InvalidHandle);
  }
  EXPECT_EQ(readHost("1.BKP").size(), 1024u);

  testsupport::FaultyFileSystem faulty(*fs);
  faulty.failPath(testsupport::Op::Close, "2.BKP", platform::err::DiskFull);
  faulty.failPath(testsupport::Op::Create, "3.BKP", platform::err::AccessDenied);
  auto w = VolumeWriter::create(faulty, "2.BKP");
  ASSERT_TRUE(w.isOk());
  ASSERT_TRUE(w->appendData("abc", 3).isOk());
  EXPECT_EQ(w->close().code(), platform::err::DiskFull);
  EXPECT_EQ(VolumeWriter::create(faulty, "3.BKP").code(), platform::err::AccessDenied);
}

TEST_F(Volumes, OddSizesRoundTripInOneVolume) {
  const std::size_t sizes[] = {0, 1, 1023, 1024, 1025, 2048, 2049, 54999, 55000, 55001, 110000, 3 * 1024 * 1024 + 17};
  std::vector<Stored> files;
  int64_t records = 1;  // the end record
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    files.push_back({"FILE" + std::to_string(i) + ".TPS", shopBytes(sizes[i], static_cast<uint32_t>(i)), i % 2 == 1});
    records += 1 + dataRecordCount(static_cast<int64_t>(sizes[i]));
  }
  ASSERT_EQ(writeSet(*fs, "", files, 0), 1);
  EXPECT_EQ(volume(1).size(), static_cast<std::size_t>(records) * 1024);

  Collector c;
  auto sum = readBack(c);
  ASSERT_TRUE(sum.isOk()) << sum.status().text();
  EXPECT_EQ(sum->SYSID, 7);
  EXPECT_EQ(sum->volumes, 1);
  EXPECT_EQ(sum->files, static_cast<int>(files.size()));
  EXPECT_TRUE(sum->end.isEnd());
  ASSERT_EQ(c.files.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(c.files[i].name, files[i].name);
    EXPECT_EQ(c.files[i].compressed, files[i].compressed);
    EXPECT_TRUE(c.files[i].content == files[i].content) << files[i].name;
  }
  EXPECT_EQ(c.ends, static_cast<int>(files.size()));
}

TEST_F(Volumes, EmptySetIsOneEndRecord) {
  ASSERT_EQ(writeSet(*fs, "", {}, 0), 1);
  EXPECT_EQ(volume(1).size(), 1024u);
  Collector c;
  auto sum = readBack(c);
  ASSERT_TRUE(sum.isOk()) << sum.status().text();
  EXPECT_EQ(sum->files, 0);
  EXPECT_EQ(sum->end.DISKNO, 1);
}

// Sets split over several volumes at many different points, including a
// change right after a file's last data record and content that starts with
// the letters of a record kind.
TEST_F(Volumes, SetsSplitOverVolumesReadBackWhole) {
  std::vector<Stored> files = {
      {"A.TPS", std::string("MKHDR") + shopBytes(2043, 1)},  // 2048: two data records
      {"EMPTY.TPS", ""},
      {"B.TPS", std::string("MKEND") + std::string(1019, ' ') + "MKBLK" + shopBytes(3000, 2)},
      {"C.TPS", shopBytes(1025, 3)},
      {"D.TPS", shopBytes(7000, 4)},
  };
  for (int capacity : {1, 2, 3, 4, 5, 7, 11}) {
    const std::string prefix = "CAP" + std::to_string(capacity);
    makeHostDir(prefix);
    const int volumes = writeSet(*fs, prefix + "\\", files, capacity);
    Collector c;
    auto sum = readBack(c, prefix);
    ASSERT_TRUE(sum.isOk()) << "capacity " << capacity << ": " << sum.status().text();
    EXPECT_EQ(sum->volumes, volumes);
    EXPECT_EQ(sum->end.DISKNO, volumes);
    ASSERT_EQ(c.files.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
      EXPECT_TRUE(c.files[i].content == files[i].content) << "capacity " << capacity << " " << files[i].name;
    for (int v = 2; v <= volumes; ++v) EXPECT_EQ(c.firstIds[v - 1], "MKBLK");
  }
  // With 3 records a volume, the first one ends right after A's last data
  // record: volume 2 continues A with nothing left and goes on with a header.
  const std::string v2 = readHost("CAP3/2.BKP");
  ASSERT_GE(v2.size(), 2048u);
  const FHEAD blk = decode(v2.data()), next = decode(v2.data() + 1024);
  EXPECT_TRUE(blk.isContinuation());
  EXPECT_TRUE(common::sameText(blk.FNAME, "A.TPS"));
  EXPECT_TRUE(next.isHeader());
  EXPECT_TRUE(common::sameText(next.FNAME, "EMPTY.TPS"));
}

// Builds a good two-volume set, then spoils it one way at a time.
TEST_F(Volumes, DamagedAndMisplacedVolumesAreReportedNotRead) {
  const std::vector<Stored> files = {{"A.TPS", shopBytes(3000, 5)}, {"B.TPS", shopBytes(1500, 6)}};
  // [header A, data, data] [continue A, data, header B, data] [continue B, data, end]
  ASSERT_EQ(writeSet(*fs, "", files, 3), 3);
  const std::string v1 = volume(1), v2 = volume(2), v3 = volume(3);

  auto with = [](std::string bytes, std::size_t at, const std::string& patch) {
    bytes.replace(at, patch.size(), patch);
    return bytes;
  };
  std::string otherSet = v2;
  putLong(otherSet.data() + fhead::SYSID, 99);
  std::string otherFile = v2;
  otherFile.replace(fhead::FNAME, 5, "Z.TPS");

  struct Case {
    const char* what;
    std::string v1, v2, v3;
    bool dropV2;
    int code;
  } cases[] = {
      {"volumes swapped", v1, v3, v2, false, err::OutOfSequence},
      {"volume 2 of another set", v1, otherSet, v3, false, err::WrongSet},
      {"continuation of another file", v1, otherFile, v3, false, err::WrongSet},
      {"volume 2 missing", v1, "", v3, true, err::Truncated},
      {"last volume cut short", v1, v2, v3.substr(0, v3.size() - 100), false, err::Truncated},
      {"last volume lost its end record", v1, v2, v3.substr(0, v3.size() - 1024), false, err::Truncated},
      {"volume 2 empty", v1, "", v3, false, err::Truncated},
      {"header spoiled", with(v1, 0, "MKXXX"), v2, v3, false, err::Damaged},
      {"volume 1 is a continuation", v2, v2, v3, false, err::OutOfSequence},
      {"volume 2 starts a set", v1, v1, v3, false, err::OutOfSequence},
      {"records after the end", v1, v2, v3 + v3.substr(0, 1024), false, err::Damaged},
      {"volume 2 not a volume", v1, std::string(2048, 'q'), v3, false, err::Damaged},
  };
  for (const Case& c : cases) {
    writeHost("1.BKP", c.v1);
    writeHost("2.BKP", c.v2);
    writeHost("3.BKP", c.v3);
    if (c.dropV2) std::filesystem::remove(host("2.BKP"));
    Collector col;
    auto sum = readBack(col);
    EXPECT_FALSE(sum.isOk()) << c.what;
    EXPECT_EQ(sum.code(), c.code) << c.what << ": " << sum.status().text();
    EXPECT_FALSE(sum.status().text().empty()) << c.what;
  }
}

TEST_F(Volumes, AVisitorErrorStopsTheReading) {
  writeSet(*fs, "", {{"A.TPS", shopBytes(5000, 1)}, {"B.TPS", "x"}}, 0);
  struct Stop : SetVisitor {
    int pieces = 0;
    Status content(const char*, std::size_t) override {
      return ++pieces == 2 ? Status::error(112, "Disk Full") : Status::ok();
    }
  } stop;
  SetReader reader([&](int n) { return VolumeReader::open(*fs, volumeName("", n)); });
  auto sum = reader.read(stop);
  EXPECT_EQ(sum.code(), 112);
  EXPECT_EQ(stop.pieces, 2);
  EXPECT_EQ(reader.volume(), 1);
  EXPECT_EQ(reader.position(), 2049);
}

// Pulled one record at a time, the reader gives what read() gives, moving
// on by exactly one record per call, across volumes.
TEST_F(Volumes, PulledRecordByRecordTheReaderGivesTheWholeSet) {
  const std::vector<Stored> files = {{"A.TPS", shopBytes(3000, 5)}, {"E.TPS", ""}, {"B.TPS", shopBytes(1500, 6)}};
  ASSERT_EQ(writeSet(*fs, "", files, 3), 3);
  Collector whole;
  ASSERT_TRUE(readBack(whole).isOk());

  Collector pulled;
  SetReader reader([&](int n) { return VolumeReader::open(*fs, volumeName("", n)); });
  std::vector<std::pair<int, int64_t>> where;
  while (!reader.done()) {
    ASSERT_TRUE(reader.next(pulled).isOk());
    where.emplace_back(reader.volume(), reader.position());
  }
  EXPECT_EQ(pulled.files, whole.files);
  EXPECT_EQ(pulled.volumes, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(reader.summary().files, 3);
  EXPECT_EQ(reader.summary().volumes, 3);
  // [header A, data, data] [continue A, data, header E, header B, data] [continue B, data, end]
  const std::vector<std::pair<int, int64_t>> expected = {{1, 1},    {1, 1025}, {1, 2049}, {2, 1},    {2, 1025},
                                                         {2, 2049}, {2, 3073}, {2, 4097}, {3, 1},    {3, 1025},
                                                         {3, 2049}};
  EXPECT_EQ(where, expected);
  EXPECT_TRUE(reader.next(pulled).isOk());  // done stays done
  EXPECT_EQ(pulled.files, whole.files);
}

// The rules a caller may relax, and those no caller can, each against a set
// the reader's own rules refuse; the faults name what stopped the reading and
// where.
TEST_F(Volumes, RelaxedRulesAndTheFaultsThatStopTheReading) {
  const std::vector<Stored> files = {{"A.TPS", shopBytes(3000, 5)}, {"B.TPS", shopBytes(1500, 6)}};
  // [header A, data, data] [continue A, data, header B, data] [continue B, data, end]
  ASSERT_EQ(writeSet(*fs, "", files, 3), 3);
  const std::string v1 = volume(1), v2 = volume(2), v3 = volume(3);
  // Volume 3 ends in B's last data record, cut after B's last byte; volume 4
  // goes on with B and ends the set.
  FHEAD end = decode(v3.data() + 2048);
  end.DISKNO = 4;
  const Record cont4 = encode(makeContinuation(decode(v2.data() + 2048), 4, 80002, 3));
  const Record end4 = encode(end);
  const std::string v4 = std::string(cont4.data(), cont4.size()) + std::string(end4.data(), end4.size());
  std::string otherSetB = v2;
  putLong(otherSetB.data() + 2048 + fhead::SYSID, 99);
  std::string endMisnamed = v3;
  endMisnamed[2048 + fhead::DISKNO] = 9;
  endMisnamed += v3.substr(0, 1024);
  std::string negative = v2;
  putLong(negative.data() + 2048 + fhead::FSIZE, -5);
  std::string stray = v2;
  stray.insert(2048, std::string(1024, 'Z'));
  std::string noLetters = v2;
  noLetters.replace(2048 + fhead::LETTERS, 3, "   ");
  std::string headerDisk2 = v2;
  headerDisk2[2048 + fhead::DISKNO] = 2;
  std::string spliced = v3;  // goes on with a B.TPS of another run
  putLong(spliced.data() + fhead::FTIME, decode(v3.data()).FTIME + 1);
  std::string resized = v3;
  putLong(resized.data() + fhead::FSIZE, 1400);
  const std::string cutAfterEnd = v3 + "MK";

  using Fault = SetReader::Fault;
  struct Case {
    const char* what;
    std::string v2, v3, v4;
    ReadRules rules;
    int code;  // 0: read to the end, B whole
    Fault fault;
    int volume;
    int64_t position;
  } cases[] = {
      {"cut after the file's last byte", v2, v3.substr(0, 1024 + 476), v4, {}, err::Truncated, Fault::CutShort, 3, 1025},
      {"cut after the file's last byte, taken", v2, v3.substr(0, 1024 + 476), v4, {.takeCutLastData = true}, 0,
       Fault::None, 4, 1025},
      {"cut before the file's last byte", v2, v3.substr(0, 1024 + 475), v4, {.takeCutLastData = true},
       err::Truncated, Fault::CutShort, 3, 1025},
      {"a header of another set", otherSetB, v3, "", {}, err::WrongSet, Fault::Other, 2, 2049},
      {"a header of another set, not judged", otherSetB, v3, "", {.sameSet = false}, 0, Fault::None, 3, 2049},
      {"an end record naming another disk, records after it", v2, endMisnamed, "", {}, err::OutOfSequence,
       Fault::Other, 3, 2049},
      {"a record cut short after the end record", v2, cutAfterEnd, "", {.takeCutLastData = true}, err::Truncated,
       Fault::CutShort, 3, 3073},
      {"a negative size", negative, v3, "", {.sameSet = false, .takeCutLastData = true}, err::Damaged,
       Fault::NegativeSize, 2, 2049},
      {"a record where a header belongs", stray, v3, "", {.sameSet = false}, err::Damaged, Fault::Misplaced, 2, 2049},
      {"LETTERS neither YES nor NO", noLetters, v3, "", {.sameSet = false}, err::Damaged, Fault::Other, 2, 2049},
      {"a header naming disk 2", headerDisk2, v3, "", {}, err::Damaged, Fault::Other, 2, 2049},
      {"a continuation of another run's file (time)", v2, spliced, "", {.sameSet = false}, err::WrongSet,
       Fault::Other, 3, 1},
      {"a continuation of another run's file (size)", v2, resized, "", {}, err::WrongSet, Fault::Other, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeHost("1.BKP", v1);
    writeHost("2.BKP", c.v2);
    writeHost("3.BKP", c.v3);
    std::filesystem::remove(host("4.BKP"));
    if (!c.v4.empty()) writeHost("4.BKP", c.v4);
    Collector col;
    SetReader reader([&](int n) { return VolumeReader::open(*fs, volumeName("", n)); }, c.rules);
    auto sum = reader.read(col);
    EXPECT_EQ(sum.isOk() ? 0 : sum.code(), c.code) << sum.status().text();
    EXPECT_EQ(reader.fault(), c.fault);
    EXPECT_EQ(reader.volume(), c.volume);
    EXPECT_EQ(reader.position(), c.position);
    if (c.code == 0) {
      ASSERT_EQ(col.files.size(), 2u);
      EXPECT_EQ(col.files[1].content, files[1].content);
    }
  }
}

// The judge of a volume's first records: every fault it finds, the one the
// reader's own rules refuse the volume for, and that refusal's code, for
// volume 1, a later volume and a volume of no known number.
TEST_F(Volumes, TheJudgeClassifiesFirstRecords) {
  const FHEAD a = makeHeader({7, 1, ""}, "A.TPS", 3000, 10, 20, false, "", 1, 1);
  const auto rec = [](const FHEAD& h) {
    const Record r = encode(h);
    return std::string(r.data(), r.size());
  };
  const auto with = [](FHEAD h, auto change) {
    change(h);
    return h;
  };
  const std::string data(1024, 'D');
  const std::string cont2 = rec(makeContinuation(a, 2, 1, 1));
  using F = VolumeFault;
  struct Case {
    const char* what;
    int number;
    std::optional<std::string> bytes;  // nothing: no such volume
    std::vector<F> found;
    std::optional<F> refusal;
    int code;  // of the refusal
  } cases[] = {
      {"a header", 1, rec(a) + data, {}, {}, 0},
      {"the end record of disk 1", 1, rec(makeEnd({7, 1, ""}, 1, 1, 1)), {}, {}, 0},
      {"the end record of disk 2", 1, rec(makeEnd({7, 1, ""}, 2, 1, 1)), {F::WrongDisk}, {}, 0},
      {"no volume 1", 1, std::nullopt, {F::Missing}, F::Missing, 2},
      {"an empty volume 1", 1, "", {F::Empty}, F::Empty, err::Truncated},
      {"a header cut short", 1, rec(a).substr(0, 500), {F::CutShort}, F::CutShort, err::Truncated},
      {"a later disk as volume 1", 1, cont2 + data, {F::LaterVolume, F::WrongDisk}, F::LaterVolume,
       err::OutOfSequence},
      {"no record at all", 1, std::string(1024, 'x'), {F::NotAStart, F::WrongDisk}, F::NotAStart, err::Damaged},
      {"disk 2 going on with A", 2, cont2 + data, {}, {}, 0},
      {"disk 2 without a second record", 2, cont2, {F::NoSecondRecord}, {}, 0},
      {"disk 2 with a second record cut short", 2, cont2 + "DD", {F::NoSecondRecord}, {}, 0},
      {"no volume 2", 2, std::nullopt, {F::Missing}, F::Missing, err::Truncated},
      {"disk 3 as volume 2", 2, rec(makeContinuation(a, 3, 1, 1)) + data, {F::WrongDisk}, F::WrongDisk,
       err::OutOfSequence},
      {"another file", 2, rec(makeContinuation(with(a, [](FHEAD& h) { h.FNAME = "B.TPS"; }), 2, 1, 1)) + data,
       {F::OtherFile}, F::OtherFile, err::WrongSet},
      {"another run's A", 2, rec(makeContinuation(with(a, [](FHEAD& h) { h.FTIME = 21; }), 2, 1, 1)) + data,
       {F::OtherRun}, F::OtherRun, err::WrongSet},
      {"another set's disk 2", 2, rec(makeContinuation(with(a, [](FHEAD& h) { h.SYSID = 9; }), 2, 1, 1)) + data,
       {F::OtherSet}, F::OtherSet, err::WrongSet},
      {"another set's disk 3 going on with B", 2,
       rec(makeContinuation(with(a, [](FHEAD& h) { h.SYSID = 9; h.FNAME = "B.TPS"; }), 3, 1, 1)) + data,
       {F::OtherSet, F::WrongDisk, F::OtherFile}, F::OtherSet, err::WrongSet},
      {"volume 1 as volume 2", 2, rec(a) + data, {F::FirstVolume, F::WrongDisk}, F::FirstVolume,
       err::OutOfSequence},
      {"a header of disk 2", 2, rec(with(a, [](FHEAD& h) { h.DISKNO = 2; })) + data, {F::NotAStart}, F::NotAStart,
       err::Damaged},
      {"any volume: a continuation", 0, cont2, {}, {}, 0},
      {"any volume: a header of disk 2", 0, rec(with(a, [](FHEAD& h) { h.DISKNO = 2; })), {F::NotAStart},
       F::NotAStart, err::Damaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(host("V.BKP"));
    if (c.bytes) writeHost("V.BKP", *c.bytes);
    Result<VolumeReader> opened = VolumeReader::open(*fs, "V.BKP");
    VolumeExpect expect;
    expect.number = c.number;
    if (c.number > 1) {
      expect.inProgress = &a;
      expect.set = 7;
    }
    Record buffer{};
    const VolumeVerdict v = judgeVolume(opened, expect, buffer);
    std::vector<F> found;
    for (unsigned f = 0; f <= static_cast<unsigned>(F::NoSecondRecord); ++f)
      if (v.has(static_cast<F>(f))) found.push_back(static_cast<F>(f));
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(v.refusal, c.refusal);
    EXPECT_EQ(v.why.isOk() ? 0 : v.why.code(), c.code) << v.why.text();
    EXPECT_EQ(v.clean(), c.found.empty());
  }
  // Without the reader's set rule another set's volume is noted, not refused;
  // with only the name of the file in progress, another run's is not told.
  writeHost("V.BKP", rec(makeContinuation(with(a, [](FHEAD& h) { h.SYSID = 9; h.FTIME = 21; }), 2, 1, 1)) + data);
  Result<VolumeReader> opened = VolumeReader::open(*fs, "V.BKP");
  Record buffer{};
  VolumeExpect byName;
  byName.number = 2;
  byName.inProgressName = "A.TPS";
  byName.set = 7;
  const VolumeVerdict v = judgeVolume(opened, byName, buffer, false);
  EXPECT_TRUE(v.has(F::OtherSet));
  EXPECT_FALSE(v.has(F::OtherRun));
  EXPECT_FALSE(v.refusal.has_value());
}

// A source opens the volumes: it is asked for each volume with the file in
// progress, and a source's failure stops the reading as it is. What it takes
// is still judged by the reader: volume 1 starting with neither a header nor
// the end record is damage, as without a source; a later volume that does not
// go on with the file in progress is refused though the source took it.
TEST_F(Volumes, ASourceTakesTheVolumes) {
  const std::vector<Stored> files = {{"A.TPS", shopBytes(3000, 5)}, {"B.TPS", shopBytes(1500, 6)}};
  ASSERT_EQ(writeSet(*fs, "", files, 3), 3);
  const std::string v1 = volume(1);
  const std::string v2 = volume(2);
  struct Source : VolumeSource {
    platform::FileSystem& fs;
    int refuse = 0;
    std::vector<std::pair<int, std::string>> asked;
    std::vector<bool> clean;
    explicit Source(platform::FileSystem& f) : fs(f) {}
    Status take(int number, VolumeJudge& judge) override {
      const VolumeVerdict& v = judge.offer([&] { return VolumeReader::open(fs, volumeName("", number)); });
      asked.emplace_back(number, std::string(common::rtrim(v.first.FNAME)));
      clean.push_back(v.clean());
      if (number == refuse) return Status::error(5, "refused");
      return Status::ok();
    }
  } source(*fs);
  {
    std::string misspelt = v1;
    misspelt.replace(0, 5, "MKBLK");
    writeHost("1.BKP", misspelt);
    Collector col;
    SetReader reader(source, {.sameSet = false});
    EXPECT_EQ(reader.read(col).code(), err::Damaged);
    EXPECT_TRUE(col.files.empty());
    EXPECT_EQ(source.clean, std::vector<bool>{false});
    writeHost("1.BKP", v1);
  }
  {
    // Volume 2 going on with another file: taken by the source, refused by
    // the reader.
    std::string other = v2;
    other.replace(fhead::FNAME, 5, "Z.TPS");
    writeHost("2.BKP", other);
    Collector col;
    SetReader reader(source, {.sameSet = false});
    EXPECT_EQ(reader.read(col).code(), err::WrongSet);
    EXPECT_EQ(reader.fault(), SetReader::Fault::Other);
    writeHost("2.BKP", v2);
  }
  for (int refuse : {0, 3}) {
    SCOPED_TRACE(refuse);
    source.refuse = refuse;
    source.asked.clear();
    source.clean.clear();
    Collector col;
    SetReader reader(source, {.sameSet = false});
    auto sum = reader.read(col);
    EXPECT_EQ(source.asked, (std::vector<std::pair<int, std::string>>{{1, "A.TPS"}, {2, "A.TPS"}, {3, "B.TPS"}}));
    EXPECT_EQ(source.clean, (std::vector<bool>{true, true, true}));
    if (refuse) {
      EXPECT_EQ(sum.code(), 5);
      EXPECT_EQ(reader.fault(), SetReader::Fault::Caller);
      continue;
    }
    ASSERT_TRUE(sum.isOk()) << sum.status().text();
    ASSERT_EQ(col.files.size(), 2u);
    EXPECT_EQ(col.files[0].content, files[0].content);
    EXPECT_EQ(col.files[1].content, files[1].content);
  }
}

// Random damage to a small set never crashes or hangs the reader, and never
// delivers more content than the headers it accepted announce.
TEST_F(Volumes, RandomDamageNeverCrashesTheReader) {
  const std::vector<Stored> files = {{"A.TPS", shopBytes(2100, 1)}, {"B.TPS", ""}, {"C.TPS", shopBytes(900, 2)}};
  const int volumes = writeSet(*fs, "", files, 2);
  std::vector<std::string> good;
  for (int v = 1; v <= volumes; ++v) good.push_back(volume(v));
  std::mt19937 rng(12345);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> vols = good;
    for (int k = 0, n = 1 + static_cast<int>(rng() % 4); k < n; ++k) {
      std::string& v = vols[rng() % vols.size()];
      switch (rng() % 4) {
        case 0:  // a byte changed, often within a record's head
          if (!v.empty()) v[(rng() % 2 ? rng() % 220 : rng()) % v.size()] = static_cast<char>(rng());
          break;
        case 1:  // cut short
          v.resize(rng() % (v.size() + 1));
          break;
        case 2:  // a size field spoiled
          if (v.size() >= 1024) putLong(v.data() + fhead::FSIZE, static_cast<int32_t>(rng()));
          break;
        default:  // a volume taken from elsewhere
          v = good[rng() % good.size()];
          break;
      }
    }
    for (int v = 1; v <= volumes; ++v) writeHost(std::to_string(v) + ".BKP", vols[v - 1]);
    Collector c;
    auto sum = readBack(c);
    int64_t announced = 0;
    for (const FHEAD& h : c.headers) announced += h.FSIZE;
    int64_t delivered = 0;
    for (const Stored& f : c.files) delivered += static_cast<int64_t>(f.content.size());
    EXPECT_LE(delivered, announced) << "round " << round;
    if (sum.isOk()) {
      EXPECT_EQ(sum->contentBytes, delivered);
    }
  }
}

}  // namespace
