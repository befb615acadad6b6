// The manifest's text: round trips of odd names, every kind of damaged text
// refused with its line, staleness, the file written and read through the
// FileSystem, and the builder a backup feeds.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kestor/archive/Manifest.h"
#include "platform/Errors.h"
#include "tests/archive/ArchiveFixture.h"

namespace {

using namespace kestor::archive;
using archivetest::ArchiveDir;

const std::string kA(64, 'a');
const std::string kB = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

Manifest sample() {
  Manifest m;
  m.setNumber = 41;
  m.stamp = {82532, 4845900};
  m.volumes = {{1, 1400832, kA}, {2, 5120, kB}};
  m.files = {{"ITEMS.TPS", 6000, kB}, {"C:\\SHOP\\NOTE.TPS", 0, kA}};
  return m;
}

// Replaces the first `from` in `text` with `to`.
std::string edit(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// `text` with its CHECK line made right again for what precedes it.
std::string rechecked(const std::string& text) {
  const std::size_t at = text.find("CHECK ");
  const std::string body = text.substr(0, at);
  return body + "CHECK " + Sha256::of(body).value() + "\n";
}

TEST(Manifest, RoundTripKeepsEveryNameAndNumber) {
  Manifest m = sample();
  m.setNumber = -3;  // set numbers are signed
  std::string every;
  for (int c = 1; c < 256; ++c) every += static_cast<char>(c);
  m.files = {
      {"ITEMS.TPS", 6000, kB},
      {"C:\\MY SHOP\\STOCK 2024.TPS", 1, kA},  // blanks inside stay as they are
      {" LEAD", 2, kA},                        // a blank at either end
      {"TRAIL ", 3, kA},
      {"100% OFF\tA\r\nB", 4, kA},             // escapes and line breaks
      {"CAF\xC9.TPS", 5, kA},                  // a byte of another code page
      {std::string(80, 'N'), 6, kA},
      {every, 7, kB},
  };
  const std::string text = manifestText(m);
  // One line per item: no name breaks its line, and the text is plain ASCII.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4 + 2 + 8);
  for (char c : text) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << static_cast<int>(c);
  EXPECT_NE(text.find("\nFILE 2 " + kA + " %20LEAD\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" C:\\MY SHOP\\STOCK 2024.TPS\n"), std::string::npos);

  auto back = parseManifest(text);
  ASSERT_TRUE(back.isOk()) << back.status().text();
  EXPECT_EQ(back.value(), m);

  // A copy that went through a Windows editor (CR LF) reads the same; so do
  // upper-case digests.
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  auto fromCrlf = parseManifest(crlf);
  ASSERT_TRUE(fromCrlf.isOk()) << fromCrlf.status().text();
  EXPECT_EQ(fromCrlf.value(), m);

  // No files at all is a manifest too (an empty set).
  Manifest empty = sample();
  empty.files.clear();
  EXPECT_EQ(parseManifest(manifestText(empty)).value(), empty);
}

TEST(Manifest, DamagedTextIsRefusedWithItsLine) {
  const std::string good = manifestText(sample());
  const std::string sha1 = good.substr(good.find("VOLUME 1 1400832 ") + 17, 64);
  struct Case {
    const char* name;
    std::string text;
    const char* says;
  } cases[] = {
      {"empty file", "", "The manifest is empty"},
      {"another file", "[Settings]\nlevel=best\n", "not a backup set manifest"},
      {"a later version", edit(good, "MANIFEST 1", "MANIFEST 2"), "version this program does not read"},
      {"cut before CHECK", good.substr(0, good.find("CHECK")), "ends before its CHECK line"},
      {"cut inside a line", good.substr(0, good.find("FILE 0") + 3), "line 7 is not a line"},
      {"a digit changed", edit(good, "1400832", "1400833"), "does not match its own checksum"},
      {"a name changed", edit(good, "ITEMS.TPS", "ITEMZ.TPS"), "does not match its own checksum"},
      {"CHECK not a digest", edit(good, "CHECK ", "CHECK x"), "line 8 does not give the manifest's own"},
      {"text after CHECK", good + "FILE 1 " + kA + " X\n", "line 9 follows the CHECK line"},
      {"blank line", rechecked(edit(good, "FILE", "\nFILE")), "line 6 is empty"},
      {"no SET line", rechecked(edit(good, "SET 41\n", "")), "line 2 gives the stamp out of place"},
      {"set not a number", rechecked(edit(good, "SET 41", "SET 4x")), "line 2 does not give a set number"},
      {"stamp lacks time", rechecked(edit(good, "STAMP 82532 4845900", "STAMP 82532")),
       "line 3 does not give a date number and a time number"},
      {"volumes out of order", rechecked(edit(good, "VOLUME 2", "VOLUME 3")),
       "line 5 lists volume 3 where volume 2 belongs"},
      {"negative size", rechecked(edit(good, "VOLUME 2 5120", "VOLUME 2 -5120")), "line 5 does not give a volume"},
      {"short digest", rechecked(edit(good, sha1, sha1.substr(1))), "line 4 does not give a volume"},
      {"volume after files", rechecked(edit(good, "CHECK", "VOLUME 3 1 " + kA + "\nCHECK")),
       "line 8 lists a volume after the files"},
      {"bad escape", rechecked(edit(good, "ITEMS.TPS", "ITEMS%G1.TPS")), "line 6 does not give a readable file name"},
      {"raw tab in name", rechecked(edit(good, "ITEMS.TPS", "ITEMS\t.TPS")), "line 6 does not give a readable"},
      {"no name", rechecked(edit(good, " ITEMS.TPS", "")), "line 6 does not give a readable"},
      {"no volume", rechecked(edit(edit(good, "VOLUME 1 1400832 " + kA + "\n", ""), "VOLUME 2 5120 " + kB + "\n", "")),
       "lists no volume"},
  };
  for (const Case& c : cases) {
    auto parsed = parseManifest(c.text);
    ASSERT_FALSE(parsed.isOk()) << c.name;
    EXPECT_EQ(parsed.code(), err::BadManifest) << c.name;
    EXPECT_NE(parsed.status().text().find(c.says), std::string::npos) << c.name << ": " << parsed.status().text();
  }
}

TEST(Manifest, BelongsOnlyToItsOwnSetAndRun) {
  const Manifest m = sample();
  struct {
    int32_t set;
    RunStamp stamp;
    bool mine;
  } cases[] = {
      {41, {82532, 4845900}, true},
      {42, {82532, 4845900}, false},  // the next run's set
      {41, {82533, 4845900}, false},  // same number, another day (numbers were reset)
      {41, {82532, 4845901}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(m.isFor(c.set, c.stamp), c.mine) << c.set << " " << c.stamp.CTIME;
  FHEAD first;
  first.CDATE = 82532;
  first.CTIME = 4845900;
  EXPECT_TRUE(m.isFor(41, runStamp(first)));
}

class ManifestFile : public ArchiveDir {};

TEST_F(ManifestFile, WrittenSyncedAndReadBack) {
  const Manifest m = sample();
  ASSERT_TRUE(writeManifest(*fs, manifestPath(dir), m).isOk());
  EXPECT_EQ(readHost("KESTOR.SUM"), manifestText(m));
  auto back = readManifest(*fs, manifestPath(""));  // found in the current directory
  ASSERT_TRUE(back.isOk()) << back.status().text();
  EXPECT_EQ(back.value(), m);

  EXPECT_EQ(readManifest(*fs, "NONE.SUM").code(), platform::err::FileNotFound);
  writeHost("KESTOR.SUM", manifestText(m).substr(0, 100));
  EXPECT_EQ(readManifest(*fs, "KESTOR.SUM").code(), err::BadManifest);
}

TEST_F(ManifestFile, BuilderHashesVolumesAndContentAsGiven) {
  ManifestBuilder b(*fs, 12);
  const std::string plain = archivetest::shopBytes(70000, 2);
  // Content arrives before the run's stamp is known (a compressed file is
  // read before its header is written).
  for (std::size_t at = 0; at < plain.size(); at += 55000)
    b.fileContent("BIG.TPS", plain.data() + at, std::min<std::size_t>(55000, plain.size() - at));
  ASSERT_TRUE(b.fileDone("BIG.TPS", 70000).isOk());
  b.setStamp({90000, 77});
  ASSERT_TRUE(b.fileDone("EMPTY.TPS", 0).isOk());  // no content at all
  // The set stores the first 80 characters of a name; trailing blanks go.
  const std::string longName = std::string(78, 'L') + " TAIL";
  b.fileContent(longName, "xy", 2);
  ASSERT_TRUE(b.fileDone(longName, 2).isOk());

  writeHost("1.BKP", std::string(2048, '1'));
  writeHost("2.BKP", std::string(1024, '2'));
  ASSERT_TRUE(b.volumeDone(1, "1.BKP").isOk());
  ASSERT_TRUE(b.volumeDone(2, "2.BKP").isOk());
  writeHost("2.BKP", std::string(3072, '3'));  // volume 2 written anew on another disk
  ASSERT_TRUE(b.volumeDone(2, "2.BKP").isOk());

  const Manifest& m = b.manifest();
  EXPECT_EQ(m.setNumber, 12);
  EXPECT_EQ(m.stamp, (RunStamp{90000, 77}));
  ASSERT_EQ(m.files.size(), 3u);
  EXPECT_EQ(m.files[0], (Manifest::File{"BIG.TPS", 70000, Sha256::of(plain).value()}));
  EXPECT_EQ(m.files[1], (Manifest::File{"EMPTY.TPS", 0, Sha256::of("").value()}));
  EXPECT_EQ(m.files[2].name, std::string(78, 'L') + " T");
  ASSERT_EQ(m.volumes.size(), 2u);
  EXPECT_EQ(m.volumes[0], (Manifest::Volume{1, 2048, Sha256::of(std::string(2048, '1')).value()}));
  EXPECT_EQ(m.volumes[1], (Manifest::Volume{2, 3072, Sha256::of(std::string(3072, '3')).value()}));

  // What the writer got wrong is refused, not written down.
  b.fileContent("SHORT.TPS", "abc", 3);
  EXPECT_EQ(b.fileDone("SHORT.TPS", 4).code(), platform::err::InvalidData);
  EXPECT_EQ(b.volumeDone(4, "2.BKP").code(), platform::err::InvalidParameter);
  EXPECT_EQ(b.volumeDone(3, "3.BKP").code(), platform::err::FileNotFound);
  EXPECT_EQ(b.manifest().files.size(), 3u);
  EXPECT_EQ(b.manifest().volumes.size(), 2u);
}

}  // namespace
