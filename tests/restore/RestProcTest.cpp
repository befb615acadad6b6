// The restore engine: sets written by the archive layer restored byte for
// byte, the checks of the first record, volume changes, damaged volumes and
// images, hostile names and the exit steps.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

#include "common/FixedText.h"
#include "kestor/archive/Image.h"
#include "kestor/archive/Manifest.h"
#include "kestor/archive/Sha256.h"
#include "kestor/restore/GetNext2.h"
#include "kestor/restore/RestProc.h"
#include "platform/Errors.h"
#include "tests/restore/RestoreFixture.h"
#include "tests/support/FaultyFileSystem.h"

namespace restoretest {
namespace {

using kestor::archive::FHEAD;
using kestor::restore::GetNext2;
using kestor::restore::RestProc;
using kestor::restore::RestProcOptions;
using kestor::restore::SyncHelp;

RestProcOptions quick() {
  RestProcOptions o;
  o.codec.threads = 1;
  return o;
}

// Whether the scratch directory's file system makes files without a name:
// where it does not, only the named temporary can be tried, and a test says so.
bool makesUnnamedFiles(platform::FileSystem& fs) {
  if (fs.createUnnamed("C:\\DATA\\PROBE.BKR", "C:\\")) return true;
  std::printf("[ note ] no files without a name on this file system: only the named temporary is tried\n");
  return false;
}

class RestProcTest : public RestoreTest {
 protected:
  // The fixture's context handed over to one on a test file system over the
  // same files: the fixture's own lets go of its tables.
  struct OnFaulty {
    explicit OnFaulty(RestProcTest& t) : faulty(*t.fs), ctx(t.desk, faulty, t.root + "/KESTOR.INI", kIdentity) {
      ctx.glo = t.ctx->glo;
      ctx.CFG = t.ctx->CFG;
      t.ctx.reset();
    }
    testsupport::FaultyFileSystem faulty;
    kestor::data::Context ctx;
  };

  void SetUp() override {
    RestoreTest::SetUp();
    if (!HasFatalFailure() && continueByDefault) continueOnEveryDisk();
  }
  bool continueByDefault = true;
  unsigned threads = 1;  // that inflate images
  // Runs the engine; returns whether it came to the end record.
  bool restore() {
    RestProcOptions options = quick();
    options.codec.threads = threads;
    RestProc w(*ctx, options);
    desk.runModal(w);
    EXPECT_TRUE(w.isClosed());
    return w.endedNormally();
  }
  // Where `name` (FNAME) lands on the host.
  std::string target(const std::string& name) const {
    if (ctx->glo.OVERRIDEOPTION == kestor::data::OverrideOption::Elsewhere) {
      std::string file = name.substr(name.find_last_of('\\') + 1);
      return "e/OUT/" + common::upper(file);
    }
    std::string rel = name;
    std::replace(rel.begin(), rel.end(), '\\', '/');
    return "c/DATA/" + rel;
  }
  void expectExitSteps() {
    EXPECT_TRUE(ctx->cfg.isOpen());
    EXPECT_TRUE(ctx->log.isOpen());
    EXPECT_FALSE(ctx->sels.isOpen());
    EXPECT_FALSE(desk.busyNow);
  }
  int getNextRuns() const { return static_cast<int>(std::count(desk.windowsRun.begin(), desk.windowsRun.end(), "GetNext2")); }
};

// ---------------------------------------------------------------- round trips

struct TripCase {
  bool compressed;
  int capacity;  // records per volume, 0: one volume
  bool otherLocation;
  unsigned threads = 1;  // 0: one per core
};

class RoundTrip : public RestProcTest, public ::testing::WithParamInterface<TripCase> {};

TEST_P(RoundTrip, EveryFileComesBackByteForByte) {
  const TripCase c = GetParam();
  threads = c.threads;
  std::string marks = shopBytes(3000, 9);
  marks.replace(0, 5, "MKHDR");  // data records that spell record kinds
  marks.replace(1024, 5, "MKEND");
  marks.replace(2048, 5, "MKHDR");
  std::filesystem::create_directories(host("c/DATA/SUB"));
  std::vector<Entry> entries = {
      {"EMPTY.TPS", ""},
      {"ONE.TPS", "x", c.compressed},
      {"A1023.TPS", shopBytes(1023, 2)},
      {"A1024.TPS", shopBytes(1024, 3), c.compressed},
      {"A1025.TPS", shopBytes(1025, 4)},
      {"BIG.TPS", shopBytes(55001, 5), c.compressed},
      {"LONGNAME.TPS", shopBytes(7000, 6), c.compressed, c.compressed ? "LONGNA~1.TPS" : ""},
      {"MARKS.TPS", marks, c.compressed},
      {"SUB\\DEEP.TPS", shopBytes(5001, 7), c.compressed},
  };
  writeHost("c/DATA/A1024.TPS", "old content");
  const int volumes = writeSet("E:\\SETS\\", entries, SetShape{.capacity = c.capacity});
  if (c.capacity) {
    ASSERT_GT(volumes, 3);
  }
  if (c.otherLocation) {
    ctx->glo.OVERRIDEOPTION = kestor::data::OverrideOption::Elsewhere;
    ctx->glo.OVERRIDEPATH = "E:\\OUT\\";
  }

  EXPECT_TRUE(restore());

  EXPECT_TRUE(desk.boxes.empty()) << desk.boxes.front().caption << ": " << desk.boxes.front().text;
  // The end is said in the window.
  ASSERT_EQ(desk.passed.size(), 1u);
  EXPECT_EQ(desk.passed[0].text, "Restore Completed: " + std::to_string(entries.size()) + " files restored");
  for (const Entry& e : entries) {
    ASSERT_TRUE(hostExists(target(e.name))) << e.name;
    EXPECT_EQ(readHost(target(e.name)), e.content) << e.name;
  }
  EXPECT_EQ(getNextRuns(), volumes - 1);
  for (const std::string& f : allFiles()) {
    EXPECT_EQ(f.find(".BKR"), std::string::npos) << f;
    EXPECT_EQ(f.find(".BKX"), std::string::npos) << f;
  }
  // Nothing but the files themselves: no image, no rebuilt copy, no directory for them.
  EXPECT_FALSE(hostExists("c/DATA/BKP236X7"));
  expectExitSteps();
}

INSTANTIATE_TEST_SUITE_P(Sets, RoundTrip,
                         ::testing::Values(TripCase{false, 0, false}, TripCase{true, 0, false},
                                           TripCase{false, 3, false}, TripCase{true, 3, false},
                                           TripCase{false, 0, true}, TripCase{true, 0, true},
                                           TripCase{false, 2, true}, TripCase{true, 4, true},
                                           TripCase{true, 3, false, 0}));

TEST_F(RestProcTest, VolumeEndingRightAfterAFileGoesOnWithTheNextHeader) {
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed);
    std::filesystem::remove_all(host("e/SETS"));
    std::filesystem::create_directories(host("e/SETS"));
    const Entry first{"FIRST.TPS", shopBytes(9000, 11), compressed};
    const int64_t records = kestor::archive::dataRecordCount(static_cast<int64_t>(storedContent(first).size()));
    const std::vector<Entry> entries = {first, {"SECOND.TPS", shopBytes(1500, 12), compressed}};
    // Volume 1 holds the header and every data record of the first file.
    ASSERT_GE(writeSet("E:\\SETS\\", entries, SetShape{.capacity = static_cast<int>(records) + 1}), 2);
    desk.windowsRun.clear();
    EXPECT_TRUE(restore());
    EXPECT_TRUE(desk.boxes.empty());
    EXPECT_EQ(readHost("c/DATA/FIRST.TPS"), entries[0].content);
    EXPECT_EQ(readHost("c/DATA/SECOND.TPS"), entries[1].content);
  }
}

TEST_F(RestProcTest, SelectiveRestoreSkipsExactlyTheUntaggedRows) {
  const std::vector<Entry> entries = {{"KEEP.TPS", shopBytes(3000, 1)},
                                      {"SKIP.TPS", shopBytes(2500, 2), true},
                                      {"NOROW.TPS", shopBytes(100, 3)},
                                      {"AFTER.TPS", shopBytes(1024, 4)}};
  writeSet("E:\\SETS\\", entries, SetShape{.capacity = 2});
  ASSERT_TRUE(ctx->sels.recreate().isOk());
  for (auto [name, tag] : {std::pair{"KEEP.TPS", "1"}, {"SKIP.TPS", ""}, {"AFTER.TPS", "1"}}) {
    kestor::data::DMRSelsRecord row;
    row.FILENAME = name;
    row.TAGFIELD = tag;
    ASSERT_TRUE(ctx->sels.add(row).isOk());
  }
  ctx->sels.close();
  writeHost("c/DATA/SKIP.TPS", "left alone");
  ctx->glo.SELECTIVERESTORE = 1;

  EXPECT_TRUE(restore());

  EXPECT_TRUE(desk.boxes.empty());
  EXPECT_EQ(readHost("c/DATA/KEEP.TPS"), entries[0].content);
  EXPECT_EQ(readHost("c/DATA/SKIP.TPS"), "left alone");
  EXPECT_EQ(readHost("c/DATA/NOROW.TPS"), entries[2].content);
  EXPECT_EQ(readHost("c/DATA/AFTER.TPS"), entries[3].content);
  EXPECT_FALSE(hostExists("c/DATA/SKIP.BKX"));
}

TEST_F(RestProcTest, SourceOnDriveAWithBlankPathIsReadFromTheRoot) {
  ctx->CFG.DRIVE = "1";
  ctx->glo.PATH = "";
  const std::vector<Entry> entries = {{"F.TPS", shopBytes(5000)}};
  writeSet("A:\\", entries, SetShape{.capacity = 2});
  EXPECT_TRUE(restore());
  EXPECT_EQ(readHost("c/DATA/F.TPS"), entries[0].content);
}

// ---------------------------------------------------------------- first record

struct CheckCase {
  const char* what;
  std::function<void(FHEAD&)> edit;             // applied to the first record only
  std::vector<std::pair<int, std::string>> answers;  // button, expected caption
  bool restored;
};

TEST_F(RestProcTest, FirstRecordChecksInOrder) {
  using namespace common;
  auto diskTwo = [](FHEAD& h) {
    h.ID = "MKBLK";
    h.DISKNO = 2;
  };
  auto foreign = [](FHEAD& h) { h.BKPID = "SOMEBODY ELSE"; };
  const std::vector<CheckCase> cases = {
      {"volume 1 passes", [](FHEAD&) {}, {}, true},
      {"blank identity passes, own identity passes", [](FHEAD& h) { h.BKPID = kIdentity; }, {}, true},
      {"out of sequence, Cancel", diskTwo, {{Cancel, "Disk out of Sequence!"}}, false},
      {"out of sequence, OK reads again",
       diskTwo,
       {{OK, "Disk out of Sequence!"}, {OK, "Disk out of Sequence!"}, {Cancel, "Disk out of Sequence!"}},
       false},
      {"out of sequence, another answer goes on to the identity",
       [&](FHEAD& h) {
         diskTwo(h);
         foreign(h);
       },
       {{0, "Disk out of Sequence!"}, {Abort, "Security IDs Do Not Match!"}},
       false},
      // The disk check passes it; the set's rules do not: nothing is restored.
      {"DISKNO 1 passes the disk check whatever its ID, and is damage", [](FHEAD& h) { h.ID = "MKBLK"; },
       {{OK, "Damaged Backup Set!"}}, false},
      {"foreign identity", foreign, {{Abort, "Security IDs Do Not Match!"}}, false},
      {"identity compared with case", [](FHEAD& h) { h.BKPID = "kestor-test-id"; },
       {{Abort, "Security IDs Do Not Match!"}}, false},
      {"older set, Cancel", [](FHEAD& h) { h.SYSID = 3; },
       {{Cancel, "Disk Set older than current Data!   WARNING!"}}, false},
      {"older set, OK then Abort", [](FHEAD& h) { h.SYSID = 3; },
       {{OK, "Disk Set older than current Data!   WARNING!"}, {Abort, "Bring Set Numbers into Sync?"}}, false},
      {"older set, another answer goes on without the question", [](FHEAD& h) { h.SYSID = 3; },
       {{Ignore, "Disk Set older than current Data!   WARNING!"}}, true},
      {"version 4.3", [](FHEAD& h) { h.VERSION = "4.3  "; }, {{Cancel, "Incorrect Version!"}}, false},
      {"version 4.3, another answer goes on", [](FHEAD& h) { h.VERSION = "4.3"; },
       {{OK, "Incorrect Version!"}}, true},
      {"versions 4.4 and 4.5 pass", [](FHEAD& h) { h.VERSION = "4.4"; }, {}, true},
      {"compression method 2", [](FHEAD& h) { h.COMPRESSIONTYPE = 2; },
       {{Abort, "Incompatible Compression Format!"}}, false},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(host("e/SETS"));
    std::filesystem::create_directories(host("e/SETS"));
    std::filesystem::remove(host("c/DATA/F.TPS"));
    bool first = true;
    writeSet("E:\\SETS\\", {{"F.TPS", shopBytes(3000)}}, SetShape{.sysid = 7},
             [&](FHEAD& h) {
               if (first) c.edit(h);
               first = false;
             });
    desk.boxes.clear();
    for (const auto& [button, caption] : c.answers) desk.answer(button, caption);
    restore();
    EXPECT_EQ(desk.boxes.size(), c.answers.size());
    EXPECT_EQ(desk.pendingAnswers(), 0u);
    EXPECT_EQ(hostExists("c/DATA/F.TPS"), c.restored);
    expectExitSteps();
    EXPECT_EQ(ctx->CFG.SPARE11, 8);  // nothing changed the set number
  }
}

TEST_F(RestProcTest, CheckMessagesWordForWord) {
  ctx->CFG.SPARE11 = 12;
  writeSet("E:\\SETS\\", {{"F.TPS", "abc"}}, SetShape{.sysid = 7, .version = "4.3  "});
  desk.answer(common::Cancel);
  restore();
  ASSERT_EQ(desk.boxes.size(), 1u);
  const auto& warn = desk.boxes[0];
  EXPECT_EQ(warn.text,
            "The disk set you are restoring from is sequence no.  7 whereas the last back up done was "
            "sequence 11. If you continue you could be overwriting (and thus losing) data entered since  "
            "2 May 2006  at  5:30PM. Click on Cancel to abort the restore.");
  EXPECT_EQ(warn.icon, common::Icon::Exclamation);
  EXPECT_EQ(warn.buttons, unsigned{common::OK | common::Cancel});
  EXPECT_EQ(warn.defaultButton, common::Cancel);

  desk.boxes.clear();
  ctx->CFG.SPARE11 = 8;
  desk.answer(common::Cancel);
  restore();
  ASSERT_EQ(desk.boxes.size(), 1u);
  EXPECT_EQ(desk.boxes[0].text,
            "These files have been backed up using version 4.3 of the back up program.  \r\n\r\n"
            "The current version of the program is 4.4\r\n");
  EXPECT_EQ(desk.boxes[0].icon, common::Icon::Stop);

  std::filesystem::remove(host("e/SETS/1.BKP"));
  desk.boxes.clear();
  desk.answer(common::Cancel);
  restore();
  ASSERT_EQ(desk.boxes.size(), 1u);
  EXPECT_EQ(desk.boxes[0].text, "Cannot Open File: E:\\SETS\\1.BKP.   Please Insert Disk ONE");
  EXPECT_EQ(desk.boxes[0].caption, "Error Opening File!  " + platform::errorText(platform::err::FileNotFound));
  EXPECT_EQ(desk.boxes[0].buttons, unsigned{common::Cancel});
  expectExitSteps();
}

TEST_F(RestProcTest, OlderSetBroughtIntoLineOnYesAndKeptOnNo) {
  for (int answer : {common::Yes, common::No}) {
    SCOPED_TRACE(answer);
    ctx->CFG.SPARE11 = 12;
    ASSERT_TRUE(ctx->cfg.update(ctx->CFG).isOk());
    std::filesystem::remove_all(host("e/SETS"));
    std::filesystem::create_directories(host("e/SETS"));
    const std::vector<Entry> entries = {{"F.TPS", shopBytes(5000)}};
    writeSet("E:\\SETS\\", entries, SetShape{.sysid = 7, .capacity = 2});
    desk.boxes.clear();
    desk.answer(common::OK, "Disk Set older than current Data!   WARNING!");
    desk.answer(common::Help, "Bring Set Numbers into Sync?");
    desk.onWindow("SyncHelp", [](common::Window& w) { w.accepted(SyncHelp::kOk); });
    desk.answer(answer, "Bring Set Numbers into Sync?");

    // Later volumes carry set 7: no "Incorrect Set?" once the numbers agree.
    EXPECT_TRUE(restore());
    EXPECT_EQ(readHost("c/DATA/F.TPS"), entries[0].content);
    EXPECT_EQ(desk.boxes.size(), 3u);
    EXPECT_EQ(desk.boxes[1].text,
              "You have chosen to carry out a restore even though the diskette set number does not tally "
              "with the system set number.  If you answer YES the system set number will be set to this "
              "diskette set's number.  To cancel the restore altogether press Abort. For more information "
              "press Help.   Answering either Yes or No will start the restoration.  \r\n\r\n"
              "Do you want to synchronize set numbers?\r\n");
    EXPECT_EQ(desk.boxes[1].buttons, unsigned{common::Yes | common::No | common::Abort | common::Help});
    // The exit steps read CFG back from disk.
    EXPECT_EQ(ctx->CFG.SPARE11, answer == common::Yes ? 8 : 12);
  }
}

// ---------------------------------------------------------------- volume changes and damage

class ManualDisks : public RestProcTest {
 protected:
  ManualDisks() { continueByDefault = false; }
};

TEST_F(ManualDisks, MissingNextDiskEndsWhenTheUserAbandons) {
  const std::vector<Entry> entries = {{"DONE.TPS", shopBytes(1500, 1)}, {"HALF.TPS", shopBytes(5000, 2)}};
  ASSERT_GE(writeSet("E:\\SETS\\", entries, SetShape{.capacity = 4}), 2);
  std::filesystem::remove(host("e/SETS/2.BKP"));
  writeHost("c/DATA/HALF.TPS", "previous");
  desk.onWindow("GetNext2", [](common::Window& w) {
    w.accepted(GetNext2::kOk);      // no 2.BKP
    w.accepted(GetNext2::kCancel);  // CAUTION! No: stays
    w.accepted(GetNext2::kCancel);  // CAUTION! Yes: abandoned
  });
  desk.answer(common::OK);
  desk.answer(common::No, "CAUTION!");
  desk.answer(common::Yes, "CAUTION!");

  EXPECT_FALSE(restore());

  EXPECT_EQ(desk.boxes[0].text, "Error: 2: Incorrect disk - please insert disk  2");
  EXPECT_EQ(readHost("c/DATA/DONE.TPS"), entries[0].content);
  EXPECT_EQ(readHost("c/DATA/HALF.TPS"), "previous");  // the file in progress is left as it was
  EXPECT_FALSE(hostExists("c/DATA/HALF.TPS.BKR"));
  expectExitSteps();
}

// A file that goes on on the next disk is not finished while that disk is
// asked for. A temporary made without a name shows nothing at NAME.BKR in
// that time, and a file or a link put there is removed, never followed,
// when the whole file takes the name. A named temporary (a file system
// without unnamed files) swapped for another file or a link in that time is
// not moved into place (the rest of the file is written through the
// restore's own descriptor): the target keeps its bytes, the file is named.
TEST_F(ManualDisks, WhatIsPutAtTheTemporaryNameWhileTheNextDiskIsAskedForIsNeverPutInPlace) {
  const Entry first{"FIRST.TPS", shopBytes(5000, 11)};
  const std::vector<Entry> entries = {first, {"SECOND.TPS", shopBytes(1500, 12)}};
  ASSERT_GE(writeSet("E:\\SETS\\", entries, SetShape{.capacity = 4}), 2);
  testsupport::FaultyFileSystem faulty(*fs);
  kestor::data::Context fctx(desk, faulty, root + "/KESTOR.INI", kIdentity);
  fctx.glo = ctx->glo;
  fctx.CFG = ctx->CFG;
  ctx.reset();
  for (bool unnamed : {true, false}) {
    if (unnamed && !makesUnnamedFiles(*fs)) continue;
    for (bool link : {false, true}) {
      SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") + " temporary, " + (link ? "a link" : "a file") +
                   " put at its name");
      faulty.setUnnamedFiles(unnamed);
      writeHost("c/DATA/FIRST.TPS", "first before");
      writeHost("outside.txt", "outside");
      bool swapped = false;
      desk.onWindow("GetNext2", [&](common::Window& w) {
        if (!swapped) {
          swapped = true;
          EXPECT_EQ(hostExists("c/DATA/FIRST.TPS.BKR"), !unnamed);
          std::filesystem::remove(host("c/DATA/FIRST.TPS.BKR"));
          if (link) {
            std::filesystem::create_symlink(host("outside.txt"), host("c/DATA/FIRST.TPS.BKR"));
          } else {
            writeHost("c/DATA/FIRST.TPS.BKR", "swapped in");
          }
        }
        w.accepted(GetNext2::kOk);
      });
      desk.boxes.clear();
      desk.setAnswerDefaults(true);
      {
        RestProc w(fctx, quick());
        desk.runModal(w);
        EXPECT_TRUE(w.endedNormally());
      }
      EXPECT_EQ(readHost("c/DATA/FIRST.TPS"), unnamed ? first.content : "first before");
      EXPECT_EQ(readHost("c/DATA/SECOND.TPS"), entries[1].content);
      EXPECT_EQ(readHost("outside.txt"), "outside");
      EXPECT_FALSE(std::filesystem::is_symlink(host("c/DATA/FIRST.TPS")));
      std::string said;
      for (const auto& b : desk.boxes) said += b.text + "\n";
      EXPECT_EQ(said.find("FIRST.TPS.BKR was replaced while it was written") != std::string::npos, !unnamed) << said;
      EXPECT_FALSE(hostExists("c/DATA/FIRST.TPS.BKR"));
    }
  }
}

// A floppy set keeps its manifest on its last disk: the files restored
// before that disk came are named as restored unchecked; the file in
// progress when it came, and every file after, are judged by it (the bytes
// of the file in progress were hashed from its first).
TEST_F(ManualDisks, AFloppySetsManifestJudgesFromItsLastDiskOn) {
  using namespace kestor::archive;
  ctx->glo.PATH = "";
  const std::vector<Entry> entries = {
      {"F1.TPS", shopBytes(1500, 1)}, {"F2.TPS", shopBytes(5000, 2)}, {"F3.TPS", shopBytes(3000, 3)}};
  // Disk 1: F1, F2 begins; 2: F2; 3: F2 ends, F3 begins; 4: F3 ends.
  const int disks = writeSet("A:\\", entries, SetShape{.capacity = 4});
  ASSERT_EQ(disks, 4);
  Manifest m;
  m.setNumber = 7;
  m.stamp = {SetShape{}.cdate, SetShape{}.ctime};
  for (int n = 1; n <= disks; ++n) {
    auto d = digestFile(*fs, "A:\\" + std::to_string(n) + ".BKP");
    ASSERT_TRUE(d.isOk());
    m.volumes.push_back({n, d->size, d->sha256});
  }
  for (const Entry& e : entries) m.files.push_back({e.name, static_cast<int64_t>(e.content.size()), Sha256::of(e.content).value(), ""});
  ASSERT_TRUE(writeManifest(*fs, "A:\\KESTOR.SUM", m).isOk());
  for (int n = 1; n <= disks; ++n) {
    std::filesystem::create_directories(host("disks/" + std::to_string(n)));
    std::filesystem::rename(host("a/" + std::to_string(n) + ".BKP"), host("disks/" + std::to_string(n) + "/" + std::to_string(n) + ".BKP"));
  }
  std::filesystem::rename(host("a/KESTOR.SUM"), host("disks/4/KESTOR.SUM"));
  const std::string disk3 = readHost("disks/3/3.BKP");

  struct Case {
    const char* what;
    std::size_t flip;  // a byte of disk 3 flipped (0: none)
    const char* says;
  } cases[] = {
      {"whole", 0, "Restore Completed: 3 files restored. Restored before the set's manifest was read, not checked: F1.TPS, F2.TPS"},
      // F3's first record, read before the manifest came.
      {"F3 damaged on disk 3", 3 * 1024 + 100, "These files were not restored: F3.TPS (its content does not match the set's manifest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = disk3;
    if (c.flip) bytes[c.flip] ^= 0x01;
    writeHost("disks/3/3.BKP", bytes);
    for (const Entry& e : entries) writeHost("c/DATA/" + e.name, "live");
    std::filesystem::remove_all(host("a"));
    std::filesystem::copy(host("disks/1"), host("a"));
    int next = 1;
    desk.onWindow("GetNext2", [&](common::Window& w) {
      std::filesystem::remove_all(host("a"));
      std::filesystem::copy(host("disks/" + std::to_string(++next)), host("a"));
      w.accepted(GetNext2::kOk);
    });
    desk.boxes.clear();
    desk.passed.clear();
    ctx->CFG.DRIVE = "1";  // the restore's end reads CFG back
    if (c.flip) desk.answer(common::OK, "Restore Incomplete!");
    EXPECT_TRUE(restore());
    std::string said;
    for (const auto& b : desk.boxes) said += b.text + "\n";
    for (const auto& b : desk.passed) said += b.text + "\n";
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_EQ(readHost("c/DATA/F1.TPS"), entries[0].content);
    EXPECT_EQ(readHost("c/DATA/F2.TPS"), entries[1].content);
    EXPECT_EQ(readHost("c/DATA/F3.TPS"), c.flip ? std::string("live") : entries[2].content);
  }
}

TEST_F(RestProcTest, DamagedVolumesEndWithAMessageAndLeaveTargetsAlone) {
  struct Damage {
    const char* what;
    std::function<void(std::string&)> cut;  // changes the bytes of 1.BKP
    std::string caption;
  };
  const std::vector<Damage> damages = {
      {"record cut short", [](std::string& v) { v.resize(1024 * 3 + 500); }, "Damaged Backup Set!"},
      {"record where none belongs",
       [](std::string& v) {
         // A stray record between the end of F.TPS and the end record.
         v.insert(v.size() - 1024, std::string(1024, 'Z'));
       },
       "Damaged Backup Set!"},
      {"negative size", [](std::string& v) { kestor::archive::putLong(v.data() + 1024 * 4 + 85, -5); },
       "Damaged Backup Set!"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::filesystem::remove_all(host("e/SETS"));
    std::filesystem::create_directories(host("e/SETS"));
    const std::vector<Entry> entries = {{"F.TPS", shopBytes(3000)}, {"G.TPS", shopBytes(2000)}};
    writeSet("E:\\SETS\\", entries);
    std::string bytes = readHost("e/SETS/1.BKP");
    d.cut(bytes);
    writeHost("e/SETS/1.BKP", bytes);
    writeHost("c/DATA/F.TPS", "f before");
    writeHost("c/DATA/G.TPS", "g before");
    desk.boxes.clear();
    desk.answer(common::OK, d.caption);
    EXPECT_FALSE(restore());
    EXPECT_EQ(desk.pendingAnswers(), 0u);
    // Whatever did not complete keeps what it had.
    const std::string g = readHost("c/DATA/G.TPS");
    EXPECT_TRUE(g == "g before" || g == entries[1].content);
    EXPECT_NE(readHost("c/DATA/F.TPS").size(), 500u);
    for (const std::string& f : allFiles()) EXPECT_EQ(f.find(".BKR"), std::string::npos) << f;
    expectExitSteps();
  }
}

TEST_F(ManualDisks, GarbageVolumeNeverCrashes) {
  std::mt19937 rng(42);
  for (int round = 0; round < 20; ++round) {
    std::string junk(1024 * (1 + rng() % 4) + rng() % 1024, '\0');
    for (char& ch : junk) ch = static_cast<char>(rng());
    if (round % 2) junk.replace(0, 5, "MKHDR");
    writeHost("e/SETS/1.BKP", junk);
    desk.setAnswerDefaults(true);
    desk.onWindow("GetNext2", [this](common::Window& w) {
      desk.answer(common::Yes, "CAUTION!");
      w.accepted(GetNext2::kCancel);
    });
    restore();
    expectExitSteps();
  }
  // Nothing was written outside the data directory's own place.
  for (const std::string& f : allFiles())
    EXPECT_TRUE(f.rfind("c/DATA/", 0) == 0 || f.rfind("e/SETS/", 0) == 0 || f == "KESTOR.INI") << f;
}

TEST_F(RestProcTest, ReadAndWriteFailuresAreReported) {
  OnFaulty on(*this);
  auto& faulty = on.faulty;
  auto& fctx = on.ctx;
  const std::vector<Entry> entries = {
      {"F.TPS", shopBytes(3000)}, {"Z.TPS", shopBytes(60000), true}, {"G.TPS", shopBytes(2000)}};
  writeSet("E:\\SETS\\", entries);

  // Appends of F.TPS and of the compressed Z.TPS fail (a full disk): both
  // keep their old content, G is restored.
  writeHost("c/DATA/F.TPS", "f before");
  writeHost("c/DATA/Z.TPS", "z before");
  faulty.failPath(testsupport::Op::Append, "F.TPS", platform::err::DiskFull);
  faulty.failPath(testsupport::Op::Append, "Z.TPS", platform::err::DiskFull);
  desk.setAnswerDefaults(true);
  {
    RestProc w(fctx, quick());
    desk.runModal(w);
    EXPECT_TRUE(w.endedNormally());
  }
  // Each failed write (a record of F, a chunk of Z), then the last message
  // naming the files and why.
  EXPECT_EQ(desk.texts(), (std::vector<std::string>{
                              "add(outfile) 112", "add(outfile) 112", "add(outfile) 112", "add(outfile) 112",
                              "add(outfile) 112",
                              "These files were not restored: F.TPS (it could not be written: Disk Full), "
                              "Z.TPS (it could not be written: Disk Full)."}));
  EXPECT_EQ(readHost("c/DATA/F.TPS"), "f before");
  EXPECT_EQ(readHost("c/DATA/Z.TPS"), "z before");
  EXPECT_FALSE(hostExists("c/DATA/Z.TPS.BKR"));
  EXPECT_EQ(readHost("c/DATA/G.TPS"), entries[2].content);
  faulty.clearPathFaults();

  // A read that fails on the volume ends the restore.
  // (The volume is read ahead in 64 KB: a big file makes a second read.)
  std::filesystem::remove_all(host("e/SETS"));
  std::filesystem::create_directories(host("e/SETS"));
  writeSet("E:\\SETS\\", {{"BIG.TPS", shopBytes(200000)}});
  desk.boxes.clear();
  faulty.failAt(2, false, platform::err::ReadFault, {testsupport::Op::Read});
  {
    RestProc w(fctx, quick());
    desk.runModal(w);
    EXPECT_FALSE(w.endedNormally());
  }
  ASSERT_FALSE(desk.boxes.empty());
  EXPECT_EQ(desk.boxes.back().text, "Error reading from floppy 30. Restore ABORTED");
  EXPECT_TRUE(fctx.cfg.isOpen());
}

// An image is inflated as its records come: what is wrong with it is shown
// as the decompressor shows it, and the file it stands for is not restored.
TEST_F(RestProcTest, ADamagedImageEndsTheRestoreWithTheTargetAsItWas) {
  struct Damage {
    const char* what;
    std::function<void(char* chunk2)> spoil;  // the second chunk, header first
    unsigned threads;
  };
  const std::vector<Damage> damages = {
      {"a stream that fails its check", [](char* c) { std::memset(c + 35 + 200, 'Q', 64); }, 1},
      {"a header that cannot be read", [](char* c) { std::memcpy(c, "NOT A NUMBER", 12); }, 0},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    threads = d.threads;
    std::filesystem::remove_all(host("e/SETS"));
    std::filesystem::create_directories(host("e/SETS"));
    const std::vector<Entry> entries = {{"Z.TPS", shopBytes(150000, 3), true}, {"AFTER.TPS", "after"}};
    writeSet("E:\\SETS\\", entries);
    // The image starts with the second record of the volume.
    std::string volume = readHost("e/SETS/1.BKP");
    const auto first = kestor::archive::parseChunkHeader(volume.data() + 1024);
    ASSERT_TRUE(first && first->more);
    d.spoil(volume.data() + 1024 + 35 + first->compressedLength);
    writeHost("e/SETS/1.BKP", volume);
    writeHost("c/DATA/Z.TPS", "z before");
    std::filesystem::remove(host("c/DATA/AFTER.TPS"));
    desk.boxes.clear();
    desk.answer(common::OK, "");
    desk.answer(common::Abort, "Error Uncompressing Files!");

    EXPECT_FALSE(restore());

    ASSERT_EQ(desk.boxes.size(), 2u);
    EXPECT_EQ(desk.boxes[0].text, "Input Data Corrupted");
    EXPECT_EQ(desk.boxes[0].id, common::BoxId::CodecError);
    EXPECT_EQ(desk.boxes[1].text, "An error has occurred while uncompressing : Z");
    EXPECT_EQ(desk.boxes[1].id, common::BoxId::UncompressError);
    EXPECT_EQ(readHost("c/DATA/Z.TPS"), "z before");
    EXPECT_FALSE(hostExists("c/DATA/Z.TPS.BKR"));
    EXPECT_FALSE(hostExists("c/DATA/AFTER.TPS"));
    expectExitSteps();
  }
}

TEST_F(RestProcTest, AccessDeniedOnAFileInsideAVolumeTurnsRestoreOff) {
  OnFaulty on(*this);
  auto& faulty = on.faulty;
  auto& fctx = on.ctx;
  const std::vector<Entry> entries = {{"F.TPS", shopBytes(3000)}, {"NEXT.TPS", shopBytes(2000)}};
  writeSet("E:\\SETS\\", entries);
  faulty.failPath(testsupport::Op::Create, "NEXT.TPS", platform::err::SharingViolation);
  desk.answer(common::OK, "Restore Aborting!");
  RestProc w(fctx, quick());
  desk.runModal(w);
  ASSERT_EQ(desk.boxes.size(), 1u);
  EXPECT_EQ(desk.boxes[0].text,
            "A file is already open. You must close down the BackUp program and then reload it before "
            "starting the Restore again.");
  EXPECT_EQ(fctx.glo.RESTOREOFF, 1);
  EXPECT_EQ(readHost("c/DATA/F.TPS"), entries[0].content);
  EXPECT_FALSE(hostExists("c/DATA/NEXT.TPS"));
  EXPECT_TRUE(fctx.cfg.isOpen());
}

TEST_F(RestProcTest, CopyFailureNamesItsProgramLocation) {
  struct CopyCase {
    bool other;
    std::string stored;     // FNAME
    std::string shortName;  // PATH
    std::string moveTo;     // the target as the message names it
    std::string location;
    std::string extra;
    int answer;  // to the second box
  };
  const std::vector<CopyCase> cases = {
      {false, "Z.TPS", "Z.TPS", "C:\\DATA\\Z.TPS", "(4b)", "", common::Abort},
      {true, "Z.TPS", "Z.TPS", "E:\\OUT\\Z.TPS", "(4)", "PATH(): C:\\DATA\r\n", common::Abort},
      {false, "ZLONGNAME.TPS", "ZLONGN~1.TPS", "ZLONGNAME.TPS", "(6)", "", common::OK},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.location);
    auto real = platform::makeRealFileSystem("A=" + root + "/a;C=" + root + "/c;E=" + root + "/e");
    ASSERT_TRUE(real->setCurrentDir("C:\\DATA").isOk());
    testsupport::FaultyFileSystem faulty(*real);
    kestor::data::Context fctx(desk, faulty, root + "/KESTOR.INI", kIdentity);
    fctx.glo = ctx->glo;
    fctx.CFG = ctx->CFG;
    ctx->cfg.close();
    ctx->log.close();
    if (c.other) {
      fctx.glo.OVERRIDEOPTION = kestor::data::OverrideOption::Elsewhere;
      fctx.glo.OVERRIDEPATH = "E:\\OUT\\";
    }
    std::filesystem::remove_all(host("e/SETS"));
    std::filesystem::create_directories(host("e/SETS"));
    std::filesystem::remove(host("c/DATA/AFTER.TPS"));
    const std::string content = shopBytes(8000);
    writeSet("E:\\SETS\\", {{c.stored, content, true, c.shortName}, {"AFTER.TPS", "after"}});
    const std::string hostTarget = (c.other ? "e/OUT/" : "c/DATA/") + c.stored;
    writeHost(hostTarget, "z before");
    // The complete file is moved into place (a rename); that fails.
    faulty.failPath(testsupport::Op::Rename, c.stored, platform::err::AccessDenied);
    desk.boxes.clear();
    desk.answer(common::Abort, "Error Copying File! " + platform::errorText(5));
    desk.answer(c.answer, "An error has occurred copying a file!");
    if (c.answer != common::Abort) desk.answer(common::OK, "Restore Incomplete!");
    RestProc w(fctx, quick());
    desk.runModal(w);
    ASSERT_GE(desk.boxes.size(), 2u);
    EXPECT_EQ(desk.boxes[0].text, "An error has occurred copying the file : " + c.stored);
    EXPECT_EQ(desk.boxes[1].text, "Error: " + platform::errorText(5) + "\r\nCopying File: " + c.stored +
                                      "\r\nMove From: " + c.moveTo + ".BKR\r\nMove To: " + c.moveTo + "\r\n" +
                                      c.extra + "Program Location: " + c.location);
    EXPECT_EQ(readHost(hostTarget), "z before");
    if (c.answer == common::Abort) {
      EXPECT_EQ(desk.boxes.size(), 2u);
      EXPECT_FALSE(hostExists("c/DATA/AFTER.TPS"));  // Abort ended the restore
      // The complete file waits under its temporary name.
      EXPECT_EQ(readHost(hostTarget + ".BKR"), content);
      std::filesystem::remove(host(hostTarget + ".BKR"));
    } else {
      // Any other answer goes on without it.
      EXPECT_EQ(readHost("c/DATA/AFTER.TPS"), "after");
      EXPECT_FALSE(hostExists(hostTarget + ".BKR"));
      EXPECT_EQ(desk.boxes.size(), 3u);
      EXPECT_EQ(desk.boxes.back().caption, "Restore Incomplete!");
    }
    EXPECT_EQ(desk.pendingAnswers(), 0u);
    fctx.cfg.close();
    fctx.log.close();
    ASSERT_TRUE(ctx->cfg.open().isOk());
    ASSERT_TRUE(ctx->log.open().isOk());
  }
}

// ---------------------------------------------------------------- hostile names

TEST_F(RestProcTest, NamesFromAVolumeNeverLeadOutsideTheChosenPlace) {
  std::filesystem::create_directories(host("c/DATA/SUB"));
  const std::vector<Entry> entries = {
      {"..\\EVIL1.TPS", "evil"},
      {"C:\\EVIL2.TPS", "evil"},
      {"\\EVIL3.TPS", "evil"},
      {"SUB\\..\\..\\EVIL4.TPS", "evil"},
      {"E:\\OUT\\EVIL5.TPS", "evil"},
      {"\\\\SERVER\\SHARE\\EVIL6.TPS", "evil"},
      {"C:EVIL7.TPS", "evil"},
      {"/tmp/EVIL8.TPS", "evil"},
      {"DMRSELS.TPS", "evil"},
      {"..", shopBytes(6000), true, "DOTS.TPS", ".."},
      {"", shopBytes(6000), true, "DOTS.TPS", ".."},
      {"OK2.TPS", shopBytes(6000), true, "OK2.TPS", "..\\..\\OK2.TPS"},  // PATH's directory is never used
      {"C:\\DATA\\SUB\\OK3.TPS", shopBytes(2000)},
      {"OK1.TPS", shopBytes(3000)},
  };
  writeSet("E:\\SETS\\", entries, SetShape{.capacity = 3});
  const std::set<std::string> before = allFiles();
  desk.setAnswerDefaults(true);

  EXPECT_TRUE(restore());

  // Each refused file has its box (the blank name is damage: named at the
  // end only), and the last message names them all.
  std::vector<std::string> refused;
  for (const auto& b : desk.boxes)
    if (b.caption == "Unsafe File Name!") refused.push_back(b.text);
  EXPECT_EQ(refused.size(), 10u);
  ASSERT_EQ(desk.boxes.size(), 11u);
  EXPECT_EQ(desk.boxes.back().caption, "Restore Incomplete!");
  EXPECT_NE(desk.boxes.back().text.find("..\\EVIL1.TPS (its name is not safe to restore)"), std::string::npos)
      << desk.boxes.back().text;
  EXPECT_EQ(refused[0],
            "The backup set names the file ..\\EVIL1.TPS, which would be written outside the place chosen "
            "for the restore. This file has not been restored.");
  std::set<std::string> added;
  for (const std::string& f : allFiles())
    if (!before.count(f)) added.insert(f);
  EXPECT_EQ(added, (std::set<std::string>{"c/DATA/OK1.TPS", "c/DATA/OK2.TPS", "c/DATA/SUB/OK3.TPS"}));
  EXPECT_EQ(readHost("c/DATA/OK2.TPS"), entries[11].content);

  // To another location only the name itself is used.
  std::filesystem::remove(host("c/DATA/OK1.TPS"));
  ctx->glo.OVERRIDEOPTION = kestor::data::OverrideOption::Elsewhere;
  ctx->glo.OVERRIDEPATH = "E:\\OUT\\";
  desk.boxes.clear();
  EXPECT_TRUE(restore());
  EXPECT_EQ(desk.boxes.size(), 2u);  // the ".." entry, then the list of it and the blank name
  EXPECT_EQ(readHost("e/OUT/EVIL1.TPS"), "evil");
  EXPECT_EQ(readHost("e/OUT/OK3.TPS"), entries[12].content);
  EXPECT_FALSE(hostExists("c/EVIL2.TPS"));
  EXPECT_FALSE(hostExists("e/EVIL1.TPS"));
}

TEST_F(RestProcTest, OwnFilesAndTemporaryNamesAreRefusedAndEveryRestoredFileKeepsItsTime) {
  const std::string cfgBefore = readHost("c/DATA/cfg.tps");
  const std::vector<Entry> entries = {
      {"cfg.tps", "evil"},           {"DMROG.TPS", "evil"},       {"KESTOR.INI", "evil"},
      {"BKP236X7\\99TEMP.BKY", "evil"}, {"STOCK.TPS.BKR", "evil"},   {"EMPTYZ.TPS", ""},
      {"STOCK.BKX", "evil"},         {"UNIT\x1F.TPS", "evil"},
      {"EMPTY.TPS", ""},             {"OK1.TPS", shopBytes(3000)}, {"OK2.TPS", shopBytes(7000), true},
  };
  // A compressed entry of no bytes stands for an empty file.
  writeSet("E:\\SETS\\", entries, SetShape{}, [](kestor::archive::FHEAD& h) {
    if (common::rtrim(h.FNAME) == "EMPTYZ.TPS") h.LETTERS = "YES";
  });
  desk.setAnswerDefaults(true);
  EXPECT_TRUE(restore());
  EXPECT_EQ(readHost("c/DATA/cfg.tps"), cfgBefore);
  EXPECT_NE(readHost("c/DATA/DMROG.TPS"), "evil");
  EXPECT_FALSE(hostExists("c/DATA/BKP236X7/99TEMP.BKY"));
  EXPECT_FALSE(hostExists("c/DATA/STOCK.TPS.BKR"));
  ASSERT_TRUE(hostExists("c/DATA/EMPTYZ.TPS"));
  EXPECT_EQ(readHost("c/DATA/EMPTYZ.TPS"), "");
  EXPECT_FALSE(hostExists("c/DATA/STOCK.BKX"));
  EXPECT_FALSE(hostExists("c/DATA/UNIT\x1F.TPS"));
  EXPECT_EQ(readHost("c/DATA/OK2.TPS"), entries[10].content);
  ASSERT_FALSE(desk.boxes.empty());
  const std::string last = desk.boxes.back().text;
  for (const char* name : {"cfg.tps", "DMROG.TPS", "KESTOR.INI", "99TEMP.BKY", "STOCK.TPS.BKR", "STOCK.BKX"})
    EXPECT_NE(last.find(name), std::string::npos) << name << " in " << last;
  EXPECT_EQ(last.find("OK1.TPS"), std::string::npos) << last;

  // The stored date and time (date number 72000, 1:00 AM) of every restored file.
  auto listed = fs->list("C:\\DATA\\*.TPS", platform::ListKind::NormalFiles);
  ASSERT_TRUE(listed.isOk());
  int checked = 0;
  for (const auto& e : listed.value()) {
    if (e.LNAME == "cfg.tps" || e.LNAME == "DMROG.TPS" || e.LNAME == "DMRSels.tps") continue;
    EXPECT_EQ(e.LDATE, 72000) << e.LNAME;
    EXPECT_EQ(e.LTIME, 360001) << e.LNAME;
    ++checked;
  }
  EXPECT_EQ(checked, 4);  // EMPTYZ, EMPTY, OK1, OK2
}

TEST_F(RestProcTest, ASetHoldingNoFileIsDoneWithNothingToDo) {
  writeSet("E:\\SETS\\", {});
  EXPECT_TRUE(restore());
  EXPECT_TRUE(desk.boxes.empty()) << desk.boxes.front().caption;
}

TEST_F(RestProcTest, LinksPlantedAtTemporaryAndTargetNamesAreNeverFollowed) {
  namespace stdfs = std::filesystem;
  const std::vector<Entry> entries = {{"PLAIN.TPS", shopBytes(3000, 1)},
                                      {"IMAGE.TPS", shopBytes(9000, 2), true},
                                      {"LINKED.TPS", shopBytes(2000, 3)},
                                      {"SUB\\DEEP.TPS", shopBytes(1500, 4)}};
  writeSet("E:\\SETS\\", entries);
  const std::string outside = host("outside");
  stdfs::create_directories(outside);
  auto plant = [&](const std::string& rel, const std::string& to) {
    stdfs::create_symlink(to, host(rel));
  };
  for (const char* f : {"bkr.txt", "lower.txt", "bkx.txt", "ibkr.txt", "target.txt", "hard.txt", "rebuilt.txt"})
    writeHost(std::string("outside/") + f, std::string("outside ") + f);
  stdfs::create_directories(host("c/DATA/BKP236X7"));
  plant("c/DATA/BKP236X7/image.tps", outside + "/rebuilt.txt");  // where the decompressor rebuilds it
  plant("c/DATA/PLAIN.TPS.BKR", outside + "/bkr.txt");
  plant("c/DATA/linked.tps.bkr", outside + "/lower.txt");  // another letter case counts too
  plant("c/DATA/IMAGE.BKX", outside + "/bkx.txt");
  plant("c/DATA/image.tps.bkr", outside + "/ibkr.txt");  // beside the compressed file's target
  plant("c/DATA/LINKED.TPS", outside + "/target.txt");       // the target itself
  stdfs::create_directory_symlink(outside, host("c/DATA/SUB"));  // a directory on the way
  desk.setAnswerDefaults(true);

  // The last file, below the directory link, cannot be created: the restore
  // ends there, the files before it restored.
  EXPECT_FALSE(restore());

  for (const char* f : {"bkr.txt", "lower.txt", "bkx.txt", "ibkr.txt", "target.txt", "rebuilt.txt"})
    EXPECT_EQ(readHost(std::string("outside/") + f), std::string("outside ") + f) << f;
  EXPECT_FALSE(hostExists("outside/DEEP.TPS"));
  for (const char* f : {"PLAIN.TPS", "IMAGE.TPS", "LINKED.TPS"}) {
    EXPECT_FALSE(stdfs::is_symlink(host(std::string("c/DATA/") + f))) << f;
  }
  EXPECT_EQ(readHost("c/DATA/PLAIN.TPS"), entries[0].content);
  EXPECT_EQ(readHost("c/DATA/IMAGE.TPS"), entries[1].content);
  EXPECT_EQ(readHost("c/DATA/LINKED.TPS"), entries[2].content);
  ASSERT_FALSE(desk.boxes.empty());
  EXPECT_NE(desk.boxes.back().text.find("SUB\\DEEP.TPS"), std::string::npos) << desk.boxes.back().text;

  // A hard link at the compressed file's temporary name gets nothing written through it.
  stdfs::remove(host("c/DATA/SUB"));
  stdfs::create_directories(host("c/DATA/SUB"));
  stdfs::remove(host("c/DATA/image.tps.bkr"));
  stdfs::create_hard_link(host("outside/hard.txt"), host("c/DATA/IMAGE.TPS.BKR"));
  desk.boxes.clear();
  EXPECT_TRUE(restore());
  EXPECT_EQ(readHost("outside/hard.txt"), "outside hard.txt");
  EXPECT_EQ(readHost("c/DATA/IMAGE.TPS"), entries[1].content);
  EXPECT_EQ(readHost("c/DATA/SUB/DEEP.TPS"), entries[3].content);

  // The decompressor's directory is no place of the restore's: a link there
  // is left alone.
  stdfs::remove_all(host("c/DATA/BKP236X7"));
  stdfs::create_directory_symlink(outside, host("c/DATA/BKP236X7"));
  const auto outsideBefore = std::distance(stdfs::directory_iterator(outside), stdfs::directory_iterator());
  desk.boxes.clear();
  EXPECT_TRUE(restore());
  EXPECT_EQ(std::distance(stdfs::directory_iterator(outside), stdfs::directory_iterator()), outsideBefore);
}

// A power cut at any sync point of a restore over existing files: every file
// is, after the cut, either as it was or as the set holds it, whole; never
// empty or cut short. A cut after the restore ended finds every file the
// set's. So with either kind of temporary.
TEST_F(RestProcTest, APowerCutLeavesEachFileOldOrNewNeverHalf) {
  const std::vector<Entry> entries = {{"STOCK.TPS", shopBytes(9000, 1)},
                                      {"SALES.TPS", shopBytes(70000, 2), true},
                                      {"NEW.TPS", shopBytes(3000, 3)}};
  writeSet("E:\\SETS\\", entries);
  const std::map<std::string, std::string> before = {{"STOCK.TPS", "old stock"}, {"SALES.TPS", "old sales"}};
  testsupport::FaultyFileSystem faulty(*fs);
  ctx = std::make_unique<kestor::data::Context>(desk, faulty, root + "/KESTOR.INI", kIdentity);
  ctx->glo.BACKUPID = kIdentity;
  ctx->glo.COMPRESSMETHOD = 1;
  ctx->glo.OVERRIDEOPTION = kestor::data::OverrideOption::Original;
  ctx->glo.PATH = "\\SETS\\";
  ASSERT_TRUE(ctx->cfg.open().isOk());
  ctx->CFG = ctx->cfg.first().value();
  ASSERT_TRUE(ctx->log.open().isOk());
  auto reset = [&] {
    std::filesystem::remove(host("c/DATA/NEW.TPS"));
    for (const auto& [name, bytes] : before) writeHost("c/DATA/" + name, bytes);
    faulty.resetPowerCut();
  };
  for (bool unnamed : {true, false}) {
    if (unnamed && !makesUnnamedFiles(*fs)) continue;
    SCOPED_TRACE(unnamed ? "unnamed temporaries" : "named temporaries");
    faulty.setUnnamedFiles(unnamed);
    reset();
    ASSERT_TRUE(restore());
    // A cut once the restore is done loses nothing of it.
    faulty.applyPowerCut(faulty.powerCut());
    for (const auto& e : entries) EXPECT_EQ(readHost("c/DATA/" + e.name), e.content) << e.name;
    const long points = faulty.syncPoints();
    ASSERT_GE(points, 2);
    for (long cut = 1; cut <= points; ++cut) {
      SCOPED_TRACE("cut at sync point " + std::to_string(cut));
      reset();
      testsupport::FaultyFileSystem::DiskState state;
      faulty.onSyncPoint([&](long n) {
        if (n == cut) state = faulty.powerCut();
      });
      ASSERT_TRUE(restore());
      faulty.onSyncPoint(nullptr);
      faulty.applyPowerCut(state);
      for (const auto& e : entries) {
        const std::string path = host("c/DATA/" + e.name);
        const bool there = std::filesystem::exists(path);
        const std::string now = there ? readHost("c/DATA/" + e.name) : "";
        auto old = before.find(e.name);
        const bool asBefore = old == before.end() ? !there : now == old->second;
        EXPECT_TRUE(asBefore || now == e.content) << e.name << " holds " << now.size() << " bytes";
      }
    }
  }
}

TEST_F(RestProcTest, AFailingCloseLeavesTheTargetAsItWas) {
  OnFaulty on(*this);
  auto& faulty = on.faulty;
  auto& fctx = on.ctx;
  const std::vector<Entry> entries = {{"F.TPS", shopBytes(3000)}, {"G.TPS", shopBytes(2000)}};
  writeSet("E:\\SETS\\", entries);
  writeHost("c/DATA/F.TPS", "f before");
  // The final flush of F's temporary fails: what was still buffered is lost.
  faulty.failPath(testsupport::Op::Close, "F.TPS.BKR", platform::err::WriteFault);
  desk.setAnswerDefaults(true);
  {
    RestProc w(fctx, quick());
    desk.runModal(w);
    EXPECT_TRUE(w.endedNormally());
    ASSERT_EQ(w.notRestored().size(), 1u);
    EXPECT_EQ(w.notRestored()[0].name, "F.TPS");
  }
  EXPECT_EQ(readHost("c/DATA/F.TPS"), "f before");
  EXPECT_FALSE(hostExists("c/DATA/F.TPS.BKR"));
  EXPECT_EQ(readHost("c/DATA/G.TPS"), entries[1].content);
}

// While a file is written its temporary has no name where the file system
// can make one: nothing stands at NAME.BKR, and a restore stopped half way
// through the file (here by a full disk) leaves nothing behind; the half
// file never takes the name. A named temporary stands there while written,
// and is removed when the file fails.
TEST_F(RestProcTest, AFileStoppedHalfWayLeavesNoTemporary) {
  OnFaulty on(*this);
  auto& faulty = on.faulty;
  auto& fctx = on.ctx;
  const std::vector<Entry> entries = {{"BIG.TPS", shopBytes(150000, 5)}, {"AFTER.TPS", shopBytes(2000, 6)}};
  writeSet("E:\\SETS\\", entries);
  for (bool unnamed : {true, false}) {
    if (unnamed && !makesUnnamedFiles(*fs)) continue;
    SCOPED_TRACE(unnamed ? "unnamed temporary" : "named temporary");
    faulty.setUnnamedFiles(unnamed);
    faulty.clearPathFaults();
    writeHost("c/DATA/BIG.TPS", "big before");
    std::filesystem::remove(host("c/DATA/AFTER.TPS"));
    int appends = 0;
    std::optional<bool> seen;
    bool named = false;
    faulty.onCall([&](testsupport::Op op, const std::string& path) {
      if (op == testsupport::Op::Link && path.find("BIG.TPS.BKR") != std::string::npos) named = true;
      if (op != testsupport::Op::Append || path.find("BIG.TPS.BKR") == std::string::npos || ++appends != 100) return;
      seen = hostExists("c/DATA/BIG.TPS.BKR");
      faulty.failPath(testsupport::Op::Append, "BIG.TPS.BKR", platform::err::DiskFull);
    });
    desk.boxes.clear();
    desk.setAnswerDefaults(true);
    {
      RestProc w(fctx, quick());
      desk.runModal(w);
      EXPECT_TRUE(w.endedNormally());
      ASSERT_EQ(w.notRestored().size(), 1u);
      EXPECT_EQ(w.notRestored()[0].name, "BIG.TPS");
    }
    faulty.onCall(nullptr);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(*seen, !unnamed) << "what stood at BIG.TPS.BKR while it was written";
    EXPECT_FALSE(named) << "half a file took the temporary's name";
    EXPECT_EQ(readHost("c/DATA/BIG.TPS"), "big before");
    EXPECT_FALSE(hostExists("c/DATA/BIG.TPS.BKR"));
    EXPECT_EQ(readHost("c/DATA/AFTER.TPS"), entries[1].content);
  }
}

TEST_F(RestProcTest, AnImageRestoredToAnotherDriveNeverGoesThroughALink) {
  namespace stdfs = std::filesystem;
  std::string other = "/dev/shm/kestor-other-XXXXXX";
  // /dev/shm is a file system of its own: another drive than the data directory's.
  ASSERT_NE(::mkdtemp(other.data()), nullptr) << "/dev/shm";
  struct Cleanup {
    std::string dir;
    ~Cleanup() { stdfs::remove_all(dir); }
  } cleanup{other};
  const std::vector<Entry> entries = {{"Z.TPS", shopBytes(9000, 5), true}};
  writeSet("E:\\SETS\\", entries);
  writeHost("outside.txt", "outside");
  stdfs::create_symlink(host("outside.txt"), other + "/Z.TPS");
  auto real = platform::makeRealFileSystem("A=" + root + "/a;C=" + root + "/c;E=" + root + "/e;F=" + other);
  ASSERT_TRUE(real->setCurrentDir("C:\\DATA").isOk());
  kestor::data::Context fctx(desk, *real, root + "/KESTOR.INI", kIdentity);
  fctx.glo = ctx->glo;
  fctx.CFG = ctx->CFG;
  fctx.glo.OVERRIDEOPTION = kestor::data::OverrideOption::Elsewhere;
  fctx.glo.OVERRIDEPATH = "F:\\";
  ctx.reset();
  desk.setAnswerDefaults(true);
  {
    RestProc w(fctx, quick());
    desk.runModal(w);
    EXPECT_TRUE(w.endedNormally());
  }
  EXPECT_EQ(readHost("outside.txt"), "outside");
  EXPECT_FALSE(stdfs::is_symlink(other + "/Z.TPS"));
  std::ifstream in(other + "/Z.TPS", std::ios::binary);
  EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == entries[0].content);
}

TEST_F(RestProcTest, DiskOutOfSequenceOkReadsTheDiskNowInTheDrive) {
  using namespace common;
  writeSet("E:\\SETS\\", {{"F.TPS", shopBytes(3000)}}, SetShape{.sysid = 7});
  const std::string good = readHost("e/SETS/1.BKP");
  // Disk 2 of some set is in the drive first.
  bool first = true;
  writeSet("E:\\SETS\\", {{"F.TPS", shopBytes(3000)}}, SetShape{.sysid = 7}, [&](kestor::archive::FHEAD& h) {
    if (first) {
      h.ID = "MKBLK";
      h.DISKNO = 2;
    }
    first = false;
  });
  // The person puts disk 1 in, then presses OK.
  desk.onMessage = [&](const MessageBox& box) {
    if (box.caption != "Disk out of Sequence!") return;
    writeHost("e/SETS/1.NEW", good);  // another disk: another file, not new bytes in the old one
    std::filesystem::rename(host("e/SETS/1.NEW"), host("e/SETS/1.BKP"));
  };
  desk.answer(OK, "Disk out of Sequence!");
  EXPECT_TRUE(restore());
  desk.onMessage = nullptr;
  EXPECT_EQ(desk.boxes.size(), 1u);
  EXPECT_EQ(readHost("c/DATA/F.TPS"), shopBytes(3000));
}

}  // namespace
}  // namespace restoretest
