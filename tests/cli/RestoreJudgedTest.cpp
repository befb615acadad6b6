// kestor-cli restore trusts nothing it reads: the set's manifest judges every
// file before it takes its target's name, a damaged file does not stop the
// rest, and stored names that cannot all be restored are refused and named.

#include <sys/stat.h>

#include "common/FixedText.h"
#include "kestor/archive/Record.h"
#include "tests/cli/CliFixture.h"

namespace {

using clitest::CliTest;
using clitest::Ran;
using clitest::noise;
using clitest::rows;
namespace stdfs = std::filesystem;
namespace archive = kestor::archive;

using clitest::has;

// 24 tables: every other one large enough to be stored compressed.
class TwentyFour : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    for (int i = 1; i <= 24; ++i) {
      const std::string name = (i < 10 ? "T0" : "T") + std::to_string(i) + ".TPS";
      data[name] = i % 2 ? rows(9000 + 700 * i, i) : noise(1500 + 100 * i, i);
    }
    writeData();
    ASSERT_EQ(cli({"init", "--data", "data"}).code, 0);
    Ran backup = cli({"backup", "--data", "data", "--to", "set", "--quiet"});
    ASSERT_EQ(backup.code, 0) << backup.err;
    good = readHost("set/1.BKP");
    stored = clitest::storedFiles(good);
    ASSERT_EQ(stored.size(), 24u);
  }
  // The live tables as they are now, to be found unchanged where a file is refused.
  void spoilLiveTables() {
    for (const auto& [name, bytes] : data) writeHost("data/" + name, "live " + name);
  }
  void expectLive(const std::string& name) { EXPECT_EQ(readHost("data/" + name), "live " + name); }
  void expectRestoredBut(const std::string& refused) {
    for (const auto& [name, bytes] : data) {
      if (name == refused) continue;
      EXPECT_TRUE(readHost("data/" + name) == bytes) << name << " not restored exactly";
    }
    expectLive(refused);
    EXPECT_FALSE(hostExists("data/" + refused + ".BKR"));
  }
  std::string good;
  std::map<std::string, clitest::Stored> stored;
};

// One flipped bit in a file stored as it is, and one in a compressed image:
// the restore puts every other file back exactly, keeps the live table it
// cannot trust, names it and exits 2.
TEST_F(TwentyFour, ADamagedFileIsNeverPutInPlaceAndTheRestAreRestored) {
  ASSERT_FALSE(stored["T04.TPS"].compressed);
  ASSERT_TRUE(stored["T07.TPS"].compressed);
  const struct {
    const char* name;
    std::size_t at;  // within the file's stored content
    const char* why;
  } cases[] = {
      {"T04.TPS", 1500, "T04.TPS (its content does not match the set's manifest; the file there was kept)"},
      {"T07.TPS", 300, "T07.TPS (its compressed image could not be uncompressed; the file there was kept)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeHost("set/1.BKP", good);
    std::string bytes = good;
    bytes[(stored[c.name].headerRecord + 1) * 1024 + c.at] ^= 0x01;
    writeHost("set/1.BKP", bytes);
    spoilLiveTables();
    Ran restore = cli({"restore", "--data", "data", "--from", "set"});
    EXPECT_EQ(restore.code, 2) << restore.out << restore.err;
    EXPECT_TRUE(has(restore.err, c.why)) << restore.err;
    expectRestoredBut(c.name);
  }
}

// Without a manifest the files are restored as they read, and the summary
// says that their content was not checked; with it, nothing is said.
TEST_F(TwentyFour, WithoutAManifestTheSummarySaysContentWasNotChecked) {
  Ran checked = cli({"restore", "--data", "data", "--from", "set"});
  ASSERT_EQ(checked.code, 0) << checked.err;
  EXPECT_FALSE(has(checked.out, "content not checked")) << checked.out;
  stdfs::remove(host("set/KESTOR.SUM"));
  Ran unchecked = cli({"restore", "--data", "data", "--from", "set"});
  ASSERT_EQ(unchecked.code, 0) << unchecked.err;
  EXPECT_TRUE(has(unchecked.out, "24 files restored to where they came from; content not checked")) << unchecked.out;
}

// A blank name, a name stored twice, and the same name in another case: the
// later entry is refused and named, nothing is written for it, the rest is
// restored. The manifest is left out so that the names alone decide.
TEST_F(TwentyFour, BlankAndRepeatedStoredNamesAreRefused) {
  stdfs::remove(host("set/KESTOR.SUM"));
  const struct {
    const char* name;  // what T09.TPS's header is made to say
    const char* why;
  } cases[] = {
      {"", "its stored name is blank"},
      {"T03.TPS", "T03.TPS (another file of the set is stored under the same name)"},
      {"t03.tps", "t03.tps (another file of the set is stored under the same name)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    char* fname = bytes.data() + stored["T09.TPS"].headerRecord * 1024 + archive::fhead::FNAME;
    common::putField(fname, archive::fhead::FNAME_LEN, c.name);
    writeHost("set/1.BKP", bytes);
    spoilLiveTables();
    Ran restore = cli({"restore", "--data", "data", "--from", "set"});
    EXPECT_EQ(restore.code, 2) << restore.out << restore.err;
    EXPECT_TRUE(has(restore.err, c.why)) << restore.err;
    expectRestoredBut("T09.TPS");
    EXPECT_FALSE(hostExists("data/.BKR"));
    EXPECT_EQ(readHost("data/T03.TPS"), data["T03.TPS"]);
  }
}

}  // namespace

namespace {

// A FIFO where a volume, the manifest or a table belongs never makes a
// command wait: each ends at once with a clear error (or, for the manifest,
// without it).
TEST_F(TwentyFour, AFifoAnywhereEndsEveryCommand) {
  auto fifo = [&](const std::string& rel) {
    stdfs::remove(host(rel));
    ASSERT_EQ(::mkfifo(host(rel).c_str(), 0600), 0) << rel;
  };
  auto ended = [](const Ran& r) { return r.code >= 0 && r.code <= 3; };  // not killed by the time limit

  const std::string manifest = readHost("set/KESTOR.SUM");
  fifo("set/KESTOR.SUM");
  Ran verify = cli({"verify", "--data", "data", "--from", "set"});
  EXPECT_TRUE(ended(verify)) << verify.code;
  EXPECT_TRUE(has(verify.out, "the manifest beside the set was not used")) << verify.out;
  Ran restore = cli({"restore", "--data", "data", "--from", "set"});
  EXPECT_EQ(restore.code, 0) << restore.err;
  EXPECT_TRUE(has(restore.out, "content not checked")) << restore.out;
  stdfs::remove(host("set/KESTOR.SUM"));
  writeHost("set/KESTOR.SUM", manifest);

  fifo("set/1.BKP");
  for (const std::string command : {"verify", "restore"}) {
    Ran r = cli({command, "--data", "data", "--from", "set"});
    EXPECT_EQ(r.code, 2) << command << r.out << r.err;
    EXPECT_TRUE(has(r.out + r.err, "Not a regular file")) << command << r.out << r.err;
  }
  stdfs::remove(host("set/1.BKP"));
  writeHost("set/1.BKP", good);

  fifo("data/T05.TPS");
  Ran backup = cli({"backup", "--data", "data", "--to", "again", "--quiet"}, "", "C=/");
  EXPECT_TRUE(ended(backup)) << backup.code << backup.err;
}

}  // namespace

namespace {

// Damage that touches no file's bytes is still damage to the verify: the
// filler of a header record, and a header field no file's content depends on.
TEST_F(TwentyFour, VerifyCallsDamageOutsideEveryFileDamaged) {
  const std::size_t header = stored["T02.TPS"].headerRecord * 1024;
  for (std::size_t at : {header + 600, header + archive::fhead::CTIME}) {
    SCOPED_TRACE(at);
    std::string bytes = good;
    bytes[at] ^= 0x20;
    writeHost("set/1.BKP", bytes);
    Ran verify = cli({"verify", "--data", "data", "--from", "set"});
    EXPECT_EQ(verify.code, 2) << verify.out;
    EXPECT_TRUE(has(verify.out, "damaged  volume 1")) << verify.out;
  }
}

}  // namespace
