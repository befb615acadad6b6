// kestor-cli restore trusts nothing it reads: the set's manifest judges every
// file before it takes its target's name, a damaged file does not stop the
// rest, and stored names that cannot all be restored are refused and named.

#include <sys/stat.h>

#include <algorithm>

#include "common/FixedText.h"
#include "kestor/archive/Record.h"
#include "kestor/archive/Sha256.h"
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

namespace {

// A manifest far larger than any command may hold in memory: read a line at
// a time, its files met in the set's order. Whole and right (its extra files
// are what the set lacks), or cut short, or one endless line: verify and
// restore stay under 32 MB.
TEST_F(TwentyFour, AHugeManifestIsReadInFlatMemory) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr long kMaxRssKb = 1L << 40;  // the sanitizer's own memory
#else
  constexpr long kMaxRssKb = 32 * 1024;
#endif
  const std::string real = readHost("set/KESTOR.SUM");
  std::string body = real.substr(0, real.find("CHECK "));
  const std::string digest(64, 'a');
  for (int i = 0; i < 500000; ++i) body += "FILE 1 " + digest + " X" + std::to_string(1000000 + i) + ".TPS\n";
  ASSERT_GT(body.size(), 40u << 20);
  const std::string whole = body + "CHECK " + archive::Sha256::of(body).value() + "\n";

  writeHost("set/KESTOR.SUM", whole);
  Ran verify = cli({"verify", "--data", "data", "--from", "set"});
  EXPECT_EQ(verify.code, 2);
  EXPECT_TRUE(has(verify.out, "500024 files: 24 ok, 0 differ, 500000 damaged")) << verify.out.substr(0, 2000);
  EXPECT_GT(verify.maxRssKb, 0);
  EXPECT_LT(verify.maxRssKb, kMaxRssKb);
  spoilLiveTables();
  Ran restore = cli({"restore", "--data", "data", "--from", "set"});
  EXPECT_EQ(restore.code, 0) << restore.err;
  EXPECT_LT(restore.maxRssKb, kMaxRssKb);
  for (const auto& [name, bytes] : data) EXPECT_TRUE(readHost("data/" + name) == bytes) << name;

  const std::string cut = whole.substr(0, whole.size() - 30);
  const std::string oneLine = "KESTOR SET MANIFEST 1\nSET 1\nSTAMP 1 1\nFILE " + std::string(40u << 20, '7');
  for (const std::string* text : {&cut, &oneLine}) {
    writeHost("set/KESTOR.SUM", *text);
    Ran damaged = cli({"verify", "--data", "data", "--from", "set"});
    EXPECT_EQ(damaged.code, 1) << damaged.out;
    EXPECT_TRUE(has(damaged.out, "the manifest beside the set was not used")) << damaged.out;
    EXPECT_LT(damaged.maxRssKb, kMaxRssKb);
    Ran unchecked = cli({"restore", "--data", "data", "--from", "set"});
    EXPECT_EQ(unchecked.code, 0) << unchecked.err;
    EXPECT_TRUE(has(unchecked.out, "content not checked")) << unchecked.out;
    EXPECT_LT(unchecked.maxRssKb, kMaxRssKb);
  }
}

// A cut record after a complete file (here the end record itself cut short)
// is damage to the restore as to the verify.
TEST_F(TwentyFour, ACutRecordAfterACompleteFileIsDamageToBoth) {
  writeHost("set/1.BKP", good.substr(0, good.size() - 300));
  Ran verify = cli({"verify", "--data", "data", "--from", "set"});
  EXPECT_EQ(verify.code, 2) << verify.out;
  EXPECT_TRUE(has(verify.out, "partial record")) << verify.out;
  Ran restore = cli({"restore", "--data", "data", "--from", "set"});
  EXPECT_EQ(restore.code, 2) << restore.out << restore.err;
  EXPECT_TRUE(has(restore.out + restore.err, "a record cut short")) << restore.out << restore.err;
}

// A table another program holds open denying writes is never replaced: the
// restore says why and the table keeps its bytes.
TEST_F(TwentyFour, ATableHeldByAnotherProgramIsKept) {
  spoilLiveTables();
  auto fs = platform::makeRealFileSystem("C=/");
  auto held = fs->open(host("data/T05.TPS"), platform::OpenMode::ReadWriteDenyWrite);
  ASSERT_TRUE(held.isOk()) << held.status().text();
  Ran restore = cli({"restore", "--data", "data", "--from", "set"});
  EXPECT_EQ(restore.code, 2) << restore.out << restore.err;
  EXPECT_TRUE(has(restore.out + restore.err, "Cannot Create File")) << restore.out << restore.err;
  EXPECT_TRUE(has(restore.out + restore.err, "T05.TPS (it could not be created: Sharing Violation)"))
      << restore.out << restore.err;
  (void)held.value()->close();
  expectLive("T05.TPS");
  EXPECT_FALSE(hostExists("data/T05.TPS.BKR"));
}

}  // namespace

namespace {

// Names keep the spelling they had on disk: into a directory without the
// file (in any case) a restored file takes it; in place the existing file
// keeps its own; a set without a manifest restores as it always did.
class Spelled : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    data = {{"Sales.tps", rows(3000, 1)}, {"Stock.Tps", rows(60000, 2)}, {"ITEMS.TPS", noise(1200, 3)}};
    writeData();
    ASSERT_EQ(cli({"init", "--data", "data"}).code, 0);
    Ran backup = cli({"backup", "--data", "data", "--to", "set", "--quiet"});
    ASSERT_EQ(backup.code, 0) << backup.err;
    ASSERT_TRUE(has(readHost("set/KESTOR.SUM"), "SPELLED Sales.tps\n"));
  }
  std::vector<std::string> names(const std::string& dir) const {
    std::vector<std::string> out;
    for (const auto& e : stdfs::directory_iterator(host(dir))) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(Spelled, ARestoreKeepsTheSpellingOfEachName) {
  stdfs::create_directories(host("out"));
  Ran other = cli({"restore", "--data", "data", "--from", "set", "--to", "out"});
  ASSERT_EQ(other.code, 0) << other.err;
  EXPECT_EQ(names("out"), (std::vector<std::string>{"ITEMS.TPS", "Sales.tps", "Stock.Tps"}));
  expectRestoredIn("out");

  // After a disaster: the data directory emptied of the tables.
  for (const auto& [name, bytes] : data) stdfs::remove(host("data/" + name));
  Ran back = cli({"restore", "--data", "data", "--from", "set"});
  ASSERT_EQ(back.code, 0) << back.err;
  expectRestoredIn("data");

  // In place: the file there keeps its own spelling.
  stdfs::rename(host("data/Sales.tps"), host("data/SALES.TPS"));
  writeHost("data/SALES.TPS", "changed since");
  Ran again = cli({"restore", "--data", "data", "--from", "set"});
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(readHost("data/SALES.TPS"), data["Sales.tps"]);
  EXPECT_FALSE(hostExists("data/Sales.tps"));

  // Without the manifest the stored (upper-case) names are all there is.
  stdfs::remove(host("set/KESTOR.SUM"));
  stdfs::create_directories(host("plain"));
  Ran plain = cli({"restore", "--data", "data", "--from", "set", "--to", "plain"});
  ASSERT_EQ(plain.code, 0) << plain.err;
  EXPECT_EQ(names("plain"), (std::vector<std::string>{"ITEMS.TPS", "SALES.TPS", "STOCK.TPS"}));
}

}  // namespace
