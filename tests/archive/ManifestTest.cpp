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
      {"a later version", edit(good, "MANIFEST 1", "MANIFEST 3"), "version this program does not read"},
      {"a line too long", rechecked(edit(good, "ITEMS.TPS", std::string(5000, 'I'))), "line 6 is longer than any line"},
      {"SPELLED in version 1", rechecked(edit(good, "FILE 0", "SPELLED Items.tps\nFILE 0")),
       "line 7 is not a line of a manifest"},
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

// Version 2 keeps each name as it was on disk where only its letter case
// differs from the stored one; a manifest with no such name stays version 1.
TEST(Manifest, SpellingsMakeVersionTwoAndReadBack) {
  Manifest m = sample();
  const std::string v1 = manifestText(m);
  EXPECT_EQ(v1.substr(0, v1.find('\n')), "KESTOR SET MANIFEST 1");
  m.files = {{"SALES.TPS", 25, kA, "Sales.tps"},
             {"C:\\SHOP\\ITEMS.TPS", 6000, kB, "C:\\Shop\\items.TPS"},
             {"NOTE.TPS", 1, kA, ""},
             {" LEAD", 2, kA, " lead"}};
  const std::string v2 = manifestText(m);
  EXPECT_EQ(v2.substr(0, v2.find('\n')), "KESTOR SET MANIFEST 2");
  EXPECT_NE(v2.find("SALES.TPS\nSPELLED Sales.tps\nFILE 6000"), std::string::npos) << v2;
  EXPECT_NE(v2.find("SPELLED %20lead\n"), std::string::npos) << v2;
  auto back = parseManifest(v2);
  ASSERT_TRUE(back.isOk()) << back.status().text();
  EXPECT_EQ(back.value(), m);

  // A spelling that is not the name in another case is not written down.
  Manifest odd = sample();
  odd.files = {{"SALES.TPS", 25, kA, "Sales.tpx"}, {"ITEMS.TPS", 1, kA, "ITEMS.TPS"}};
  EXPECT_EQ(manifestText(odd).substr(0, manifestText(odd).find('\n')), "KESTOR SET MANIFEST 1");
  EXPECT_EQ(manifestText(odd).find("SPELLED"), std::string::npos);

  const struct {
    const char* name;
    std::string text;
    const char* says;
  } cases[] = {
      {"another name", rechecked(edit(v2, "SPELLED Sales.tps", "SPELLED Sale.tps")), "line 7 spells a name other"},
      {"twice", rechecked(edit(v2, "SPELLED Sales.tps", "SPELLED Sales.tps\nSPELLED sales.tps")),
       "line 8 spells no file's name"},
      {"after a volume", rechecked(edit(v2, "VOLUME 2", "SPELLED X\nVOLUME 2")), "line 5 spells no file's name"},
  };
  for (const auto& c : cases) {
    auto parsed = parseManifest(c.text);
    ASSERT_FALSE(parsed.isOk()) << c.name;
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

// The manifest read a line at a time gives what the whole text gives; its
// text is judged whole before a file is handed out, and judged again as the
// files are read: a text changed in between reads as a damaged manifest.
TEST_F(ManifestFile, ReadALineAtATime) {
  Manifest m = sample();
  for (int i = 0; i < 3000; ++i) m.files.push_back({"F" + std::to_string(i) + ".TPS", i, kA, ""});
  m.files[5].spelling = "f3.Tps";
  ASSERT_TRUE(writeManifest(*fs, "KESTOR.SUM", m).isOk());
  for (auto keep : {ManifestReader::Keep::OnMedium, ManifestReader::Keep::InMemory}) {
    auto opened = ManifestReader::open(*fs, "KESTOR.SUM", keep);
    ASSERT_TRUE(opened.isOk()) << opened.status().text();
    ManifestReader& r = *opened.value();
    EXPECT_EQ(r.version(), 2);
    EXPECT_EQ(r.head().setNumber, 41);
    EXPECT_EQ(r.head().volumes, m.volumes);
    EXPECT_TRUE(r.head().files.empty());
    EXPECT_EQ(r.fileCount(), static_cast<int64_t>(m.files.size()));
    std::vector<Manifest::File> files;
    for (;;) {
      auto next = r.next();
      ASSERT_TRUE(next.isOk()) << next.status().text();
      if (!next.value()) break;
      files.push_back(*next.value());
    }
    EXPECT_EQ(files, m.files);
    EXPECT_FALSE(r.next().value().has_value());  // and nothing after the last
  }

  // Changed in place after it was judged: the medium's reading notices, the
  // copy in memory is the text as judged.
  auto onMedium = ManifestReader::open(*fs, "KESTOR.SUM", ManifestReader::Keep::OnMedium);
  auto inMemory = ManifestReader::open(*fs, "KESTOR.SUM", ManifestReader::Keep::InMemory);
  ASSERT_TRUE(onMedium.isOk() && inMemory.isOk());
  writeHost("KESTOR.SUM", edit(readHost("KESTOR.SUM"), "F2999.TPS", "F2999.TPX"));
  Status fault;
  for (;;) {
    auto next = onMedium.value()->next();
    if (!next) {
      fault = next.status();
      break;
    }
    if (!next.value()) break;
  }
  EXPECT_EQ(fault.code(), err::BadManifest);
  EXPECT_NE(fault.text().find("no longer reads as it did"), std::string::npos) << fault.text();
  int64_t fromMemory = 0;
  while (auto next = inMemory.value()->next().value()) ++fromMemory;
  EXPECT_EQ(fromMemory, static_cast<int64_t>(m.files.size()));

  // A line far longer than any manifest's (the whole text on one line) is
  // damage, found without holding the line.
  writeHost("KESTOR.SUM", "KESTOR SET MANIFEST 1\nSET 1\nSTAMP 1 1\nFILE 1 " + std::string(3 << 20, 'x'));
  auto long_ = ManifestReader::open(*fs, "KESTOR.SUM");
  EXPECT_EQ(long_.code(), err::BadManifest);
  EXPECT_NE(long_.status().text().find("line 4 is longer than any line"), std::string::npos) << long_.status().text();
  EXPECT_EQ(ManifestReader::open(*fs, "NONE.SUM").code(), platform::err::FileNotFound);
}

}  // namespace
