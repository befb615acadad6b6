// A set checked against its manifest: a set written by the archive layer
// across several volumes (plain, compressed and empty files), then damaged in
// one way at a time, on the disk or in the manifest; each damage must name
// the volume and the file it touches and nothing else.

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kestor/archive/Image.h"
#include "kestor/archive/SetCheck.h"
#include "platform/Errors.h"
#include "tests/archive/ArchiveFixture.h"
#include "tests/support/FaultyFileSystem.h"

namespace {

using namespace kestor::archive;
using archivetest::ArchiveDir;
using archivetest::shopBytes;
using archivetest::Stored;
using archivetest::writeSet;
using testsupport::FaultyFileSystem;

// The compressed image of `plain`, chunk by chunk as the compressor lays it
// out (zlib's own compress() of each whole 55000-byte buffer).
std::string imageOf(const std::string& plain) {
  std::string image;
  for (std::size_t at = 0; at < plain.size(); at += kChunkPlainSize) {
    const std::size_t n = std::min(kChunkPlainSize, plain.size() - at);
    // Each chunk is compressed as a full buffer, so the last one is padded with zeros and its
    // header keeps the real length. 60000 bytes make two chunks, with n = 55000 and then n = 5000
    // followed by 50000 zeros.
    std::string in(kChunkPlainSize, '\0');
    in.replace(0, n, plain, at, n);
    uLongf len = kChunkCompressedMax;
    std::string out(len, '\0');
    EXPECT_EQ(compress(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(in.data()),
                       in.size()),
              Z_OK);
    // The last-chunk flag turns true once at + n reaches the end: 55000 >= 60000 is false, 55000 +
    // 5000 >= 60000 is true. Only the first len bytes of `out` are stream.
    image += chunkHeader(len, n, at + n >= plain.size()) + out.substr(0, len);
  }
  return image;
}

// `bytes` is the content before compression; the manifest is built from it even when the volumes
// hold its image.
struct Plain {
  std::string name;
  std::string bytes;
  bool compressed = false;
};

class SetCheckTest : public ArchiveDir {
 protected:
  // Besides gtest's own call, the damage test calls this before each case, so the members are
  // assigned anew and the volumes written again rather than added to.
  void SetUp() override {
    ArchiveDir::SetUp();
    // The order counts: the damage cases take the plain file at index 0, the compressed one at 1,
    // the empty one at 2 and LAST.TPS from the end.
    files = {{"C:\\SHOP\\PLAIN.TPS", shopBytes(3500, 5)},
             {"C:\\SHOP\\BIG.TPS", shopBytes(60000, 6), true},
             {"C:\\SHOP\\EMPTY.TPS", ""},
             {"C:\\SHOP\\LAST.TPS", shopBytes(1500, 7)}};
    std::vector<Stored> stored;
    for (const Plain& f : files) stored.push_back({f.name, f.compressed ? imageOf(f.bytes) : f.bytes, f.compressed});
    // With 4 records a volume, PLAIN.TPS needs a header and four data records (3 * 1024 + 428 =
    // 3500 bytes), so its last 428 bytes fall in volume 2.
    volumes = writeSet(*fs, "", stored, 4);  // PLAIN.TPS goes on in volume 2
    ASSERT_GE(volumes, 4);

    // Set number and stamp have to agree with the set on disk; checkSet treats a manifest that
    // differs in either as stale and gives no verdicts.
    ManifestBuilder b(*fs, 7);
    b.setStamp({80001, 2});  // the fixture's first header record
    for (const Plain& f : files) {
      b.fileContent(f.name, f.bytes.data(), f.bytes.size());
      ASSERT_TRUE(b.fileDone(f.name, static_cast<int64_t>(f.bytes.size())).isOk());
    }
    for (int v = 1; v <= volumes; ++v) ASSERT_TRUE(b.volumeDone(v, volumeName("", v)).isOk());
    manifest = b.manifest();
  }

  std::string vol(int n) const { return std::to_string(n) + ".BKP"; }

  // The volume holding `bytes` (stored content) and where.
  std::pair<int, std::size_t> find(const std::string& bytes) {
    // A match has to lie wholly within one volume, so callers look for short slices; one that a
    // volume change splits would not be found.
    for (int v = 1; v <= volumes; ++v) {
      const std::size_t at = readHost(vol(v)).find(bytes);
      if (at != std::string::npos) return {v, at};
    }
    ADD_FAILURE() << "content not found in any volume";
    return {1, 0};
  }
  // Flipping one bit always changes the byte and leaves the size alone, so the damage shows up in
  // a digest and not as a wrong length.
  void flip(int volume, std::size_t at) {
    std::string bytes = readHost(vol(volume));
    bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
    writeHost(vol(volume), bytes);
  }

  std::vector<Plain> files;
  int volumes = 0;
  Manifest manifest;
};

// The two maps list just what must be damaged; a volume or file absent from them has to come back
// Ok. The words need to match only a part of the verdict's text.
struct DamageCase {
  const char* name;
  std::function<void(Manifest&, FaultyFileSystem&)> damage;
  bool setReads;                             // the set reads to its end record
  std::map<int, std::string> volumes;        // volume -> words of its verdict
  std::map<std::string, std::string> files;  // stored name -> words of its verdict
};

TEST_F(SetCheckTest, EachDamageNamesItsVolumeAndFileAndNothingElse) {
  // Bytes 1000 to 1063 run over the first data record's end at 1024, yet are found whole because
  // data records follow each other without heads of their own.
  const std::string plainSlice = files[0].bytes.substr(1000, 64);
  const std::string imageSlice = imageOf(files[1].bytes).substr(500, 64);
  // These numbers, taken from the first set, hold for every case because SetUp writes the same
  // content in the same layout again.
  const int plainVol = find(plainSlice).first, imageVol = find(imageSlice).first, lastVol = volumes;
  // Reading stops at the gap, so each volume after 2 is reported as not read, while volume 1 is
  // left out and must be Ok.
  std::map<int, std::string> afterTwo{{2, "it is missing"}};
  for (int v = 3; v <= volumes; ++v) afterTwo[v] = "it was not read: reading stopped before it";

  const std::vector<DamageCase> cases = {
      {"nothing", [](Manifest&, FaultyFileSystem&) {}, true, {}, {}},
      {"a byte of a plain file's data",
       [&](Manifest&, FaultyFileSystem&) {
         auto [v, at] = find(plainSlice);
         flip(v, at + 10);
       },
       true,
       {{plainVol, "its bytes do not match its SHA-256 in the manifest"}},
       {{"C:\\SHOP\\PLAIN.TPS", "its content does not match its SHA-256 in the manifest"}}},
      {"a byte of a compressed image's stream",
       [&](Manifest&, FaultyFileSystem&) {
         auto [v, at] = find(imageSlice);
         flip(v, at + 10);
       },
       true,
       {{imageVol, "do not match"}},
       {{"C:\\SHOP\\BIG.TPS", "chunk 1 of its compressed image does not inflate"}}},
      {"a byte of a header's filler, which readers ignore",
       [&](Manifest&, FaultyFileSystem&) { flip(1, 600); }, true, {{1, "do not match"}}, {}},
      {"the end record cut off",
       [&](Manifest&, FaultyFileSystem&) {
         // The last 1024 bytes are the end record, so all four files still read whole; the set
         // does not, and the last volume's size differs.
         std::filesystem::resize_file(host(vol(volumes)), readHost(vol(volumes)).size() - 1024);
       },
       false, {{lastVol, "the manifest says"}}, {}},
      {"volume 2 missing",
       [&](Manifest&, FaultyFileSystem&) { std::filesystem::remove(host(vol(2))); },
       false,
       afterTwo,
       {{"C:\\SHOP\\PLAIN.TPS", "volume 2 is missing"},
        {"C:\\SHOP\\BIG.TPS", "it was not read"},
        {"C:\\SHOP\\EMPTY.TPS", "it was not read"},
        {"C:\\SHOP\\LAST.TPS", "it was not read"}}},
      {"a read fault in the last volume",
       [&](Manifest&, FaultyFileSystem& faulty) {
         faulty.failPath(testsupport::Op::Read, vol(volumes), platform::err::ReadFault);
       },
       false,
       {{lastVol, "it cannot be read to its end"}},
       {{"C:\\SHOP\\LAST.TPS", ""}}},
      {"the manifest lacks the last file",
       [](Manifest& m, FaultyFileSystem&) { m.files.pop_back(); }, true, {},
       {{"C:\\SHOP\\LAST.TPS", "it is not in the manifest"}}},
      {"the manifest lists a file more",
       [](Manifest& m, FaultyFileSystem&) { m.files.push_back({"GONE.TPS", 1, std::string(64, '0')}); }, true, {},
       {{"GONE.TPS", "it was not read: the set ends before it"}}},
      {"the manifest has another file in a place",
       [](Manifest& m, FaultyFileSystem&) { m.files[2].name = "C:\\SHOP\\OTHER.TPS"; }, true, {},
       {{"C:\\SHOP\\EMPTY.TPS", "the manifest has C:\\SHOP\\OTHER.TPS in its place"}}},
      {"the manifest gives another size",
       [](Manifest& m, FaultyFileSystem&) { m.files[1].size += 1; }, true, {},
       {{"C:\\SHOP\\BIG.TPS", "it reads back as 60000 bytes, the manifest says 60001 bytes"}}},
  };

  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();  // a fresh set each time
    Manifest m = manifest;
    FaultyFileSystem faulty(*fs);
    c.damage(m, faulty);

    std::vector<std::string> seen;  // verdicts as they were handed out
    SetCheckOptions options;
    options.onFile = [&](const FileCheck& f) { seen.push_back(f.name); };
    const SetCheckReport r = checkSet(volumesIn(faulty, ""), m, options);

    EXPECT_FALSE(r.stale);
    EXPECT_EQ(r.SYSID, 7);
    EXPECT_EQ(r.set.isOk(), c.setReads) << r.set.text();
    // A set can read to its end and still not be whole: a changed filler byte leaves the reading
    // and all files Ok but spoils volume 1's digest.
    EXPECT_EQ(r.whole(), c.setReads && c.volumes.empty() && c.files.empty());
    EXPECT_EQ(r.damagedVolumes, static_cast<int>(c.volumes.size()));
    EXPECT_EQ(r.damagedFiles, static_cast<int>(c.files.size()));

    ASSERT_EQ(r.volumes.size(), static_cast<std::size_t>(volumes));
    for (int v = 1; v <= volumes; ++v) {
      const VolumeCheck& got = r.volumes[static_cast<std::size_t>(v - 1)];
      EXPECT_EQ(got.number, v);
      auto want = c.volumes.find(v);
      if (want == c.volumes.end()) {
        EXPECT_EQ(got.kind, VolumeCheck::Ok) << "volume " << v << ": " << got.why;
      } else {
        EXPECT_NE(got.kind, VolumeCheck::Ok) << "volume " << v;
        EXPECT_NE(got.why.find(want->second), std::string::npos) << "volume " << v << ": " << got.why;
      }
    }

    ASSERT_EQ(seen.size(), r.files.size());
    std::size_t okFiles = 0;
    for (const FileCheck& f : r.files) {
      auto want = c.files.find(f.name);
      if (want == c.files.end()) {
        EXPECT_EQ(f.kind, FileCheck::Ok) << f.name << ": " << f.why;
        ++okFiles;
        for (const Plain& p : files) {
          if (p.name != f.name) continue;
          // Size means the content's, not the stored image's: BIG.TPS must give 60000.
          EXPECT_EQ(f.size, static_cast<int64_t>(p.bytes.size())) << f.name;
          EXPECT_EQ(f.compressed, p.compressed) << f.name;
        }
      } else {
        EXPECT_NE(f.kind, FileCheck::Ok) << f.name;
        EXPECT_NE(f.why.find(want->second), std::string::npos) << f.name << ": " << f.why;
      }
    }
    // Catches an expected verdict whose file never turned up: four Ok files and one expected name
    // give 5, against 4 in the report.
    EXPECT_EQ(okFiles + c.files.size(), r.files.size());
  }
}

TEST_F(SetCheckTest, AManifestOfAnotherRunIsIgnored) {
  flip(1, 600);  // damage that a manifest of this set would report
  struct {
    const char* name;
    std::function<void(Manifest&)> change;
  } cases[] = {
      {"another set number", [](Manifest& m) { m.setNumber = 6; }},
      {"another day", [](Manifest& m) { m.stamp.CDATE -= 1; }},
      {"another moment", [](Manifest& m) { m.stamp.CTIME += 100; }},
  };
  for (const auto& c : cases) {
    Manifest m = manifest;
    c.change(m);
    // One differing field is enough to make the manifest stale. The set is still read to its end,
    // but volume 1's flipped byte goes unreported and whole() stays false, with no verdicts behind
    // it.
    const SetCheckReport r = checkSet(volumesIn(*fs, ""), m);
    EXPECT_TRUE(r.stale) << c.name;
    EXPECT_TRUE(r.set.isOk()) << c.name;
    EXPECT_FALSE(r.whole()) << c.name;
    EXPECT_TRUE(r.volumes.empty() && r.files.empty()) << c.name;
    EXPECT_EQ(r.damagedVolumes + r.damagedFiles, 0) << c.name;
  }
}

TEST_F(SetCheckTest, AnEmptySetAndItsManifest) {
  makeHostDir("EMPTY");
  // Without files the writer still makes one volume, holding the 1024-byte end record alone.
  ASSERT_EQ(writeSet(*fs, "EMPTY\\", {}, 0), 1);
  ManifestBuilder b(*fs, 7);
  b.setStamp({80003, 4});  // the end record is volume 1's first record
  ASSERT_TRUE(b.volumeDone(1, "EMPTY\\1.BKP").isOk());
  const SetCheckReport r = checkSet(volumesIn(*fs, "EMPTY"), b.manifest());
  EXPECT_TRUE(r.whole());
  ASSERT_EQ(r.volumes.size(), 1u);
  EXPECT_EQ(r.volumes[0].size, 1024);
  EXPECT_TRUE(r.files.empty());
}

TEST_F(SetCheckTest, OneVolumeReadBackOnItsOwn) {
  const Manifest::Volume& want = manifest.volumes[1];
  EXPECT_EQ(checkVolume(*fs, vol(2), want).kind, VolumeCheck::Ok);
  EXPECT_EQ(checkVolume(*fs, vol(3), want).kind, VolumeCheck::Damaged);  // another volume's bytes
  // Byte 5 lies in the first record's head, but the volume is judged by its digest, so the verdict
  // is the same as for spoiled data.
  flip(2, 5);
  const VolumeCheck flipped = checkVolume(*fs, vol(2), want);
  EXPECT_EQ(flipped.kind, VolumeCheck::Damaged);
  EXPECT_EQ(flipped.why, "its bytes do not match its SHA-256 in the manifest");
  EXPECT_EQ(checkVolume(*fs, "9.BKP", want).kind, VolumeCheck::Missing);
}

}  // namespace
