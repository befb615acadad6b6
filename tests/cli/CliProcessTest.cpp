// kestor-cli as a real process on temporary directories: init, backup,
// verify, list, info and restore end to end, one volume and many; damage that
// verify must find; exit codes; answers read from standard input.

#include <tuple>

#include "kestor/archive/Image.h"
#include "kestor/restore/VerifyEngine.h"
#include "tests/cli/CliFixture.h"

namespace {

using clitest::CliTest;
using clitest::Ran;
namespace stdfs = std::filesystem;
using clitest::noise;
using clitest::rows;

using clitest::has;

class OneVolume : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    data = {{"Stock.tps", rows(70001, 1)},   // compressed: two chunks
            {"SMALL.TPS", noise(2049, 2)},   // stored as it is: three records, the last holding one byte
            {"EXACT.TPS", rows(55000, 3)},   // one full chunk
            {"NOTES.TXT", "not a table"}};  // not backed up
    writeData();
    data.erase("NOTES.TXT");
  }
};

TEST_F(OneVolume, BackupVerifyListInfoAndRestoreAgree) {
  writeHost("data/DMROG.TPS", "a file of the shop's own that happens to have this name");
  Ran init = cli({"init", "--data", "data"});
  ASSERT_EQ(init.code, 0) << init.err;
  EXPECT_TRUE(has(init.out, "cfg.tps: created with set number 1")) << init.out;
  EXPECT_TRUE(has(init.out, "DMROG.TPS: created (the file that was there, not a backup log, is kept as DMROG.TPS.old)"))
      << init.out;
  EXPECT_EQ(readHost("data/DMROG.TPS.old"), "a file of the shop's own that happens to have this name");
  EXPECT_EQ(cli({"init", "--data", "data"}).out,
            "cfg.tps: kept (the next set is number 1)\nDMROG.TPS: kept\nDMRSels.tps: kept\n");

  // The backup makes one missing level of its target, as /PATH mode does.
  EXPECT_EQ(cli({"backup", "--data", "data", "--to", "sets/monday"}).code, 2);
  stdfs::create_directories(host("sets"));
  Ran backup = cli({"backup", "--data", "data", "--to", "sets/monday"});
  ASSERT_EQ(backup.code, 0) << backup.err;
  EXPECT_TRUE(has(backup.out, "backup: set 1 written to C:" )) << backup.out;
  // The directory on the host beside the drive-letter path.
  EXPECT_TRUE(has(backup.out, "\\sets\\monday\\ (" + host("sets/monday") + "): 3 files, 127050 bytes")) << backup.out;
  EXPECT_EQ(backup.err, "");
  ASSERT_TRUE(hostExists("sets/monday/1.BKP"));

  Ran verify = cli({"verify", "--data", "data", "--from", "sets/monday", "--compare"});
  EXPECT_EQ(verify.code, 0) << verify.out << verify.err;
  EXPECT_TRUE(has(verify.out, "ok       EXACT.TPS  55000 bytes (compressed to ")) << verify.out;
  EXPECT_TRUE(has(verify.out, "ok       SMALL.TPS  2049 bytes\n")) << verify.out;
  EXPECT_TRUE(has(verify.out, "ok       STOCK.TPS  70001 bytes (compressed to ")) << verify.out;
  EXPECT_TRUE(has(verify.out, "set 1: 1 volume, 3 files: 3 ok, 0 differ, 0 damaged")) << verify.out;

  Ran list = cli({"list", "--data", "data"});
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_TRUE(has(list.out, "     1  ")) << list.out;
  EXPECT_TRUE(has(list.out, "      3        127050      1  C:\\")) << list.out;
  EXPECT_TRUE(has(list.out, "\\SETS\\MONDAY\\ (" + host("sets/monday") + ")\n")) << list.out;
  Ran files = cli({"list", "1", "--data", "data"});
  ASSERT_EQ(files.code, 0) << files.err;
  EXPECT_TRUE(has(files.out, "SMALL.TPS ")) << files.out;
  EXPECT_TRUE(has(files.out, " 70001\n")) << files.out;
  EXPECT_EQ(cli({"list", "7", "--data", "data"}).code, 2);

  Ran info = cli({"info", "--from", "sets/monday"});
  ASSERT_EQ(info.code, 0) << info.err;
  EXPECT_TRUE(has(info.out, "Backed up with version: 4.6\n")) << info.out;
  EXPECT_TRUE(has(info.out, "Backup set: 1\nDisk #: 1\nFirst file on this disk: EXACT.TPS\n")) << info.out;

  stdfs::create_directories(host("out"));
  Ran restore = cli({"restore", "--data", "data", "--from", "sets/monday", "--to", "out"});
  ASSERT_EQ(restore.code, 0) << restore.err;
  expectRestoredIn("out");
  EXPECT_FALSE(hostExists("out/NOTES.TXT"));

  // Only the files named, in any case.
  stdfs::create_directories(host("some"));
  Ran some = cli({"restore", "--data", "data", "--from", "sets/monday", "--to", "some", "--only", "small.tps"});
  ASSERT_EQ(some.code, 0) << some.err;
  EXPECT_EQ(readHost("some/SMALL.TPS"), data["SMALL.TPS"]);
  EXPECT_FALSE(hostExists("some/STOCK.TPS"));
  EXPECT_FALSE(hostExists("some/EXACT.TPS"));
  Ran unknown = cli({"restore", "--data", "data", "--from", "sets/monday", "--to", "some", "--only", "NONE.TPS"});
  EXPECT_EQ(unknown.code, 2);
  EXPECT_TRUE(has(unknown.err, "NONE.TPS; nothing was restored")) << unknown.err;

  // To where the files came from.
  writeHost("data/Stock.tps", "changed since");
  Ran back = cli({"restore", "--data", "data", "--from", "sets/monday"});
  ASSERT_EQ(back.code, 0) << back.err;
  EXPECT_EQ(readHost("data/Stock.tps"), data["Stock.tps"]);
}

TEST_F(OneVolume, VerifyFindsAFlippedByteInAnImageAndInAPlainFile) {
  ASSERT_EQ(cli({"init", "--data", "data"}).code, 0);
  ASSERT_EQ(cli({"backup", "--data", "data", "--to", "set", "--quiet"}).code, 0);
  const std::string good = readHost("set/1.BKP");
  auto stored = clitest::storedFiles(good);
  ASSERT_TRUE(stored["STOCK.TPS"].compressed);
  ASSERT_FALSE(stored["SMALL.TPS"].compressed);

  // Inside the zlib stream of the image's first chunk.
  flipByte("set/1.BKP", (stored["STOCK.TPS"].headerRecord + 1) * 1024 + 200);
  Ran image = cli({"verify", "--data", "data", "--from", "set"});
  EXPECT_EQ(image.code, 2) << image.out;
  EXPECT_TRUE(has(image.out, "damaged  STOCK.TPS  chunk 1 of its compressed image does not inflate")) << image.out;
  EXPECT_TRUE(has(image.out, "ok       SMALL.TPS")) << image.out;
  EXPECT_TRUE(has(image.out, "3 files: 2 ok, 0 differ, 1 damaged")) << image.out;

  // A plain file's bytes carry no check in the volume format: the manifest's
  // digests find the damage and name the file and its volume.
  writeHost("set/1.BKP", good);
  const std::size_t at = (stored["SMALL.TPS"].headerRecord + 2) * 1024 + 7;  // byte 1031 of the file
  flipByte("set/1.BKP", at);
  Ran plain = cli({"verify", "--data", "data", "--from", "set"});
  EXPECT_EQ(plain.code, 2) << plain.out;
  EXPECT_TRUE(has(plain.out, "damaged  SMALL.TPS  its content does not match its SHA-256 in the manifest\n"))
      << plain.out;
  EXPECT_TRUE(has(plain.out, "damaged  volume 1  its bytes do not match its SHA-256 in the manifest\n")) << plain.out;
  EXPECT_TRUE(has(plain.out, "3 files: 2 ok, 0 differ, 1 damaged, 1 volume damaged\n")) << plain.out;
  EXPECT_TRUE(has(plain.out, "every volume and file was checked against the set's manifest (KESTOR.SUM)"))
      << plain.out;

  // Without the manifest only the live file tells, and verify says so.
  const std::string manifest = readHost("set/KESTOR.SUM");
  stdfs::remove(host("set/KESTOR.SUM"));
  Ran structural = cli({"verify", "--data", "data", "--from", "set"});
  EXPECT_EQ(structural.code, 0) << structural.out;
  EXPECT_TRUE(has(structural.out, "no manifest beside the set: files stored as they are (not compressed) were "
                                  "checked for their structure only\n"))
      << structural.out;
  Ran compared = cli({"verify", "--data", "data", "--from", "set", "--compare"});
  EXPECT_EQ(compared.code, 1) << compared.out;
  EXPECT_TRUE(has(compared.out, "differs  SMALL.TPS  content differs from offset 1031\n")) << compared.out;
  writeHost("set/KESTOR.SUM", manifest);

  // A live file changed since the backup differs in size, date or time too.
  writeHost("set/1.BKP", good);
  writeHost("data/EXACT.TPS", rows(100, 9));
  Ran live = cli({"verify", "--data", "data", "--from", "set", "--compare"});
  EXPECT_EQ(live.code, 1);
  EXPECT_TRUE(has(live.out, "differs  EXACT.TPS  size 55000, the live file's 100")) << live.out;

  // A volume cut short.
  writeHost("set/1.BKP", good.substr(0, good.size() - 1024 - 100));
  Ran cut = cli({"verify", "--data", "data", "--from", "set"});
  EXPECT_EQ(cut.code, 2);
  EXPECT_TRUE(has(cut.out, "damaged  set 1: ")) << cut.out;

  // A manifest of another run beside the set is ignored; one changed by hand
  // is reported and not used. Neither makes the set look damaged.
  writeHost("set/1.BKP", good);
  ASSERT_EQ(cli({"backup", "--data", "data", "--to", "other", "--quiet"}).code, 0);
  writeHost("set/KESTOR.SUM", readHost("other/KESTOR.SUM"));
  Ran stale = cli({"verify", "--data", "data", "--from", "set"});
  EXPECT_EQ(stale.code, 0) << stale.out;
  EXPECT_TRUE(has(stale.out, "the manifest beside the set belongs to another set and was ignored: ")) << stale.out;
  std::string edited = manifest;
  ASSERT_NE(edited.find("\nSET 1\n"), std::string::npos);
  edited.replace(edited.find("\nSET 1\n"), 7, "\nSET 2\n");
  writeHost("set/KESTOR.SUM", edited);
  Ran changed = cli({"verify", "--data", "data", "--from", "set"});
  EXPECT_EQ(changed.code, 1) << changed.out;
  EXPECT_TRUE(has(changed.out, "the manifest beside the set was not used (The manifest is damaged")) << changed.out;
}

// Verify inflates on every core and still judges the chunks in their order:
// the same verdicts, word for word, as one chunk at a time.
TEST_F(CliTest, VerifyOnEveryCoreJudgesChunksInOrder) {
  data = {{"BIG.TPS", rows(600000, 4)}, {"LIVE.TPS", rows(120000, 5)}};  // 11 and 3 chunks
  writeData();
  ASSERT_EQ(cli({"init", "--data", "data"}).code, 0);
  Ran backup = cli({"backup", "--data", "data", "--to", "set", "--level", "best", "--quiet"});
  ASSERT_EQ(backup.code, 0) << backup.err;
  ASSERT_EQ(cli({"verify", "--data", "data", "--from", "set", "--compare"}).code, 0);

  // Chunks 3 and 7 of BIG.TPS damaged; LIVE.TPS changed from offset 60000.
  const std::string volume = readHost("set/1.BKP");
  const clitest::Stored big = clitest::storedFiles(volume)["BIG.TPS"];
  std::size_t at = (big.headerRecord + 1) * 1024;  // the image's first byte
  for (int chunk = 1; chunk <= 7; ++chunk) {
    auto header = kestor::archive::parseChunkHeader(volume.data() + at);
    ASSERT_TRUE(header);
    if (chunk == 3 || chunk == 7) flipByte("set/1.BKP", at + 35 + header->compressedLength / 2);
    at += 35 + header->compressedLength;
  }
  std::string live = data["LIVE.TPS"];
  live[60000] ^= 1;
  writeHost("data/LIVE.TPS", live);

  auto fs = platform::makeRealFileSystem("C=/");
  ASSERT_TRUE(fs->setCurrentDir(host("data")).isOk());
  std::string dir = "C:" + host("set") + "/";  // drive C: is the host's root
  for (char& c : dir) c = c == '/' ? '\\' : c;
  stdfs::remove(host("set/KESTOR.SUM"));  // the images' own checks, not the manifest's
  struct Lines : kestor::restore::VerifyHost {
    std::vector<std::string> lines;
    bool insertDisk(int, const std::string&, const common::Status&) override { return false; }
    void file(const kestor::restore::FileVerdict& v) override { lines.push_back(kestor::restore::verdictLine(v)); }
  } hosts[2];
  for (unsigned threads : {1u, 4u}) {
    kestor::restore::VerifyJob job;
    job.source = dir;
    job.compare = true;
    job.threads = threads;
    Lines& host = hosts[threads == 1 ? 0 : 1];
    kestor::restore::VerifyReport report = kestor::restore::VerifyEngine(*fs, host).run(job);
    EXPECT_TRUE(report.set.isOk()) << report.set.text();
  }
  const std::vector<std::string> lines[2] = {hosts[0].lines, hosts[1].lines};
  EXPECT_EQ(lines[0], lines[1]);
  ASSERT_EQ(lines[1].size(), 2u);
  EXPECT_EQ(lines[1][0],
            "damaged  BIG.TPS  chunk 3 of its compressed image does not inflate: its data fails zlib's check; "
            "chunk 7 of its compressed image does not inflate: its data fails zlib's check");
  EXPECT_TRUE(has(lines[1][1], "differs  LIVE.TPS  ")) << lines[1][1];
  EXPECT_TRUE(has(lines[1][1], "content differs from offset 60000")) << lines[1][1];
}

TEST_F(OneVolume, ExitCodesAndAnswersReadFromInput) {
  ASSERT_EQ(cli({"init", "--data", "data"}).code, 0);
  ASSERT_EQ(cli({"backup", "--data", "data", "--to", "first", "--no-compress"}).code, 0);
  ASSERT_EQ(cli({"backup", "--data", "data", "--to", "second"}).code, 0);
  EXPECT_FALSE(clitest::storedFiles(readHost("first/1.BKP"))["STOCK.TPS"].compressed);
  stdfs::create_directories(host("out"));

  // Set 1 is older than the last backup: over the data directory the
  // warning's default is Cancel.
  Ran eof = cli({"restore", "--data", "data", "--from", "first"});
  EXPECT_EQ(eof.code, 3);
  EXPECT_TRUE(has(eof.err, "[Disk Set older than current Data!   WARNING!]")) << eof.err;
  EXPECT_TRUE(has(eof.err, "Cancel (end of input)")) << eof.err;
  EXPECT_TRUE(has(eof.err, "kestor-cli: the set is older than the last backup")) << eof.err;
  EXPECT_EQ(cli({"restore", "--data", "data", "--from", "first", "--yes"}).code, 3);

  // OK to the warning, then No (by its number) to bringing the set numbers
  // into line: the restore runs and is done (questions answered are no warnings).
  Ran answered = cli({"restore", "--data", "data", "--from", "first"}, "ok\n2\n");
  EXPECT_EQ(answered.code, 0) << answered.err;
  EXPECT_TRUE(has(answered.err, "[Bring Set Numbers into Sync?]")) << answered.err;
  for (const auto& [name, bytes] : data) EXPECT_TRUE(readHost("data/" + name) == bytes) << name;  // names kept
  Ran list = cli({"list", "--data", "data"});
  EXPECT_TRUE(has(list.out, "\n     2  ")) << "No leaves the set number alone: " << list.out;

  const struct {
    std::vector<std::string> args;
    int code;
    const char* err;
  } cases[] = {
      {{"backup", "--data", "data"}, 2, "kestor-cli: no target: give --to PATH, or set target= in kestor.ini"},
      {{"frobnicate"}, 64, "unknown command"},
      {{"verify", "--from", "nowhere"}, 2, "/nowhere: Path Not Found"},
      {{"verify", "--from", "out"}, 2, "/out/1.BKP): File Not Found"},
      {{"list", "--data", "missing"}, 2, "/missing: Path Not Found"},
      {{"info", "--from", "out"}, 2, "[No Backup File Found!  "},
      {{"restore", "--data", "out", "--from", "first", "--yes"}, 2, ""},  // no tables there
      {{"backup", "--data", "data", "--to", "A:"}, 2, "Drive A: is not mapped to a directory; set KESTOR_DRIVES"},
      {{"backup", "--data", "data", "--to", "Q:\\X\\"}, 2, "Drive Q: is not mapped to a directory; set KESTOR_DRIVES"},
  };
  for (const auto& c : cases) {
    Ran r = cli(c.args);
    EXPECT_EQ(r.code, c.code) << c.args[0] << "\n" << r.err;
    EXPECT_TRUE(has(r.err, c.err)) << r.err;
  }
  Ran help = cli({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_TRUE(has(help.out, "Exit codes:")) << help.out;
}

class ManyVolumes : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    data = {{"IMAGE.TPS", noise(9000, 4)},  // its image spans disks
            {"PLAIN.TPS", rows(3000, 5)}};
    writeData();
    ASSERT_EQ(cli({"init", "--data", "data"}).code, 0);
  }
  // Three disks: five records, then a continuation and five, then the rest.
  int write(const std::string& into) { return floppySet(into, {3000 + 4 * 1024, 3000 + 5 * 1024, 100000}); }
};

TEST_F(ManyVolumes, VolumesInOneDirectoryAreReadInOrderWithoutAQuestion) {
  ASSERT_EQ(write("all"), 3);
  Ran verify = cli({"verify", "--data", "data", "--from", "all", "--compare"});
  EXPECT_EQ(verify.code, 0) << verify.out << verify.err;
  EXPECT_TRUE(has(verify.out, "set 1: 3 volumes, 2 files: 2 ok, 0 differ, 0 damaged")) << verify.out;

  stdfs::create_directories(host("out"));
  Ran restore = cli({"restore", "--data", "data", "--from", "all", "--to", "out"});
  EXPECT_EQ(restore.code, 0) << restore.err;
  EXPECT_EQ(restore.err, "");
  expectRestoredIn("out");
}

TEST_F(ManyVolumes, AMissingVolumeAndAVolumeOfAnotherSet) {
  ASSERT_EQ(write("all"), 3);
  const std::string second = readHost("all/2.BKP");
  stdfs::remove(host("all/2.BKP"));
  Ran verify = cli({"verify", "--data", "data", "--from", "all"});
  EXPECT_EQ(verify.code, 2);
  EXPECT_TRUE(has(verify.out, "volume 2 is missing")) << verify.out;
  EXPECT_TRUE(has(verify.out, "damaged  IMAGE.TPS")) << verify.out;

  // The restore asks for disk 2, which does not come.
  stdfs::create_directories(host("out"));
  Ran restore = cli({"restore", "--data", "data", "--from", "all", "--to", "out"});
  EXPECT_EQ(restore.code, 3) << restore.err;
  EXPECT_TRUE(has(restore.err, "Please insert disk 2")) << restore.err;

  // On a floppy drive verify asks for the next disk too.
  writeHost("a/1.BKP", readHost("all/1.BKP"));
  Ran floppy = cli({"verify", "--from", "A:"}, "", "A=" + host("a") + ";C=/");
  EXPECT_EQ(floppy.code, 3) << floppy.out << floppy.err;
  EXPECT_TRUE(has(floppy.err, "[Insert Disk 2]")) << floppy.err;

  // Volume 2 of set 2 among the volumes of set 1.
  ASSERT_EQ(write("other"), 3);
  writeHost("all/2.BKP", readHost("other/2.BKP"));
  Ran mixed = cli({"verify", "--data", "data", "--from", "all"});
  EXPECT_EQ(mixed.code, 2);
  EXPECT_TRUE(has(mixed.out, "Volume 2 belongs to set 2, not to set 1")) << mixed.out;
  writeHost("all/2.BKP", second);
  EXPECT_EQ(cli({"verify", "--data", "data", "--from", "all"}).code, 0);
}

// A floppy set keeps its manifest on its last disk: put in first, it has
// verify ask for disk 1 on and check every volume and file; disk 1 first
// gives the structure alone, and verify says where the manifest is.
TEST_F(ManyVolumes, AFloppySetIsCheckedAgainstTheManifestOnItsLastDisk) {
  ASSERT_EQ(write("all"), 3);
  ASSERT_TRUE(hostExists("disks/3/KESTOR.SUM"));
  ASSERT_FALSE(hostExists("disks/1/KESTOR.SUM"));
  auto insert = [&](int disk) {
    stdfs::remove_all(host("a"));
    stdfs::copy(host("disks/" + std::to_string(disk)), host("a"));
  };
  struct Drive : kestor::restore::VerifyHost {
    std::function<void(int)> insert;
    std::vector<int> asked;
    std::vector<std::string> lines;
    bool insertDisk(int n, const std::string&, const common::Status&) override {
      asked.push_back(n);
      insert(n);
      return true;
    }
    void file(const kestor::restore::FileVerdict& v) override { lines.push_back(kestor::restore::verdictLine(v)); }
    void volume(const kestor::archive::VolumeCheck& v) override { lines.push_back(kestor::restore::volumeLine(v)); }
  };
  auto fs = platform::makeRealFileSystem("A=" + host("a") + ";C=/");
  kestor::restore::VerifyJob job;
  job.source = "A:\\";
  auto verify = [&](int first) {
    insert(first);
    Drive drive;
    drive.insert = insert;
    kestor::restore::VerifyReport report = kestor::restore::VerifyEngine(*fs, drive).run(job);
    return std::make_tuple(report, drive.asked, drive.lines);
  };

  auto [checked, askedLastFirst, linesLastFirst] = verify(3);
  EXPECT_EQ(checked.manifest, kestor::restore::VerifyReport::Manifest::Checked);
  EXPECT_EQ(askedLastFirst, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(kestor::restore::exitCodeOf(checked), 0) << ::testing::PrintToString(linesLastFirst);
  EXPECT_EQ(checked.ok, 2);

  auto [structural, askedFirstFirst, linesFirstFirst] = verify(1);
  EXPECT_EQ(structural.manifest, kestor::restore::VerifyReport::Manifest::None);
  EXPECT_TRUE(structural.removable);
  EXPECT_EQ(askedFirstFirst, (std::vector<int>{2, 3}));
  EXPECT_EQ(kestor::restore::exitCodeOf(structural), 0);

  // A byte of PLAIN.TPS (on disk 3) flipped: named, with its volume.
  const clitest::Stored plain = clitest::storedFiles(readHost("disks/3/3.BKP"))["PLAIN.TPS"];
  ASSERT_GT(plain.headerRecord, 0u);
  flipByte("disks/3/3.BKP", (plain.headerRecord + 1) * 1024 + 10);
  auto [damaged, askedAgain, lines] = verify(3);
  EXPECT_EQ(kestor::restore::exitCodeOf(damaged), 2);
  const int32_t image = clitest::storedFiles(readHost("all/1.BKP"))["IMAGE.TPS"].fsize;
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "ok       IMAGE.TPS  9000 bytes (compressed to " + std::to_string(image) + ")",
                       "damaged  PLAIN.TPS  its content does not match its SHA-256 in the manifest",
                       "damaged  volume 3  its bytes do not match its SHA-256 in the manifest"}));
}

}  // namespace
