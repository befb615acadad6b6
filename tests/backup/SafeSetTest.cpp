// A backup that says "completed" has a whole set on the medium, and the last
// good set survives one that fails: the staged set on a directory target, the
// power-cut model over whole runs at every sync point, the same floppy
// refused, the fault double's harsh close, a table over 2 GB, a table that
// shrinks while copied, odd and case-clashing names, and set numbers never
// logged twice.

#include <fcntl.h>
#include <unistd.h>

#include "kestor/archive/SetCheck.h"
#include "kestor/backup/BackupProcess.h"
#include "kestor/backup/GetNext.h"
#include "kestor/backup/ReadFileInfo.h"
#include "platform/Errors.h"
#include "tests/backup/BackupFixture.h"

namespace {

using backuptest::BackupTest;
using backuptest::inflateImage;
using backuptest::tableBytes;
using kestor::backup::BackupProcess;
using kestor::backup::GetNext;
using kestor::backup::ReadFileInfo;
using testsupport::FaultyFileSystem;
using testsupport::Op;
namespace stdfs = std::filesystem;

class SafeSet : public BackupTest {
 protected:
  void SetUp() override {
    BackupTest::SetUp();
    stdfs::create_directories(host("e/BACKUP"));
    useDrive("E");
    ctx->glo.PATH = "\\BACKUP\\";
    desktop.onWindow("BackupProcess", [this](common::Window& w) {
      if (onCheck) onCheck(w);
      w.accepted(BackupProcess::kOk);
    });
  }

  // Looks at the check window before Continue is pressed.
  std::function<void(common::Window&)> onCheck;

  // Runs a backup of the data directory to E:\BACKUP\ answering "Backup
  // Completed" when it comes; true when it completed.
  bool backup() {
    desktop.boxes.clear();
    ReadFileInfo::run(*ctx);
    return ctx->lastBackupCompleted;
  }

  // The set in e/BACKUP as name -> the file's own bytes (images inflated).
  std::map<std::string, std::string> setFiles(common::Status* status = nullptr) {
    backuptest::ReadBack set = readSetIn("e/BACKUP");
    if (status) *status = set.status;
    std::map<std::string, std::string> out;
    for (const auto& f : set.files) {
      out[std::string(common::rtrim(f.header.FNAME))] =
          f.header.isCompressed() ? inflateImage(f.content) : f.content;
    }
    return out;
  }
};

TEST_F(SafeSet, TheLastSetSurvivesAFailedRunAndIsReplacedByAWholeOne) {
  writeHost("data/A.TPS", tableBytes(9000, 1));
  writeHost("data/B.TPS", tableBytes(300, 2));
  desktop.setAnswerDefaults(true);
  ASSERT_TRUE(backup());
  const std::map<std::string, std::string> first = setFiles();
  ASSERT_EQ(first.size(), 2u);
  writeHost("e/BACKUP/2.BKP", "a volume of an older set");

  // Fails half way: the second table cannot be opened.
  writeHost("data/A.TPS", tableBytes(9000, 3));
  faulty->failPath(Op::Open, "B.TPS", platform::err::AccessDenied);
  EXPECT_FALSE(backup());
  common::Status st;
  EXPECT_EQ(setFiles(&st), first);
  EXPECT_TRUE(st.isOk()) << st.text();
  // Nothing of the run left but the target's lock file, which stays.
  EXPECT_EQ(hostNames("e/BACKUP"), (std::vector<std::string>{"1.BKP", "2.BKP", "KESTOR.SUM"}));

  // A whole run replaces the set, then the older volumes go.
  faulty->clearPathFaults();
  writeHost("data/A.TPS", tableBytes(9000, 3));
  writeHost("data/B.TPS", tableBytes(300, 2));
  ASSERT_TRUE(backup());
  const auto second = setFiles();
  EXPECT_EQ(second.at("A.TPS"), tableBytes(9000, 3));
  EXPECT_EQ(hostNames("e/BACKUP"), (std::vector<std::string>{"1.BKP", "KESTOR.SUM"}));
  EXPECT_EQ(sets().back().TOTALDISKS, 1);
}

// Cancel stays enabled while the run writes and compresses: in "Data Backup
// Check" between records, or in the "Compressing" window between chunks, it
// ends the run as a cancelled one, without a message: the last set as it was
// and nothing of the new one left.
TEST_F(SafeSet, CancelDuringTheRunKeepsTheLastSetAndLeavesNothing) {
  writeHost("data/A.TPS", tableBytes(300000, 1));
  writeHost("data/B.TPS", tableBytes(3000, 2));  // stored as it is
  desktop.setAnswerDefaults(true);
  ASSERT_TRUE(backup());
  const std::string lastSet = readHost("e/BACKUP/1.BKP");
  writeHost("data/A.TPS", tableBytes(300000, 3));
  for (const char* window : {"Compressing", "BackupProcess"}) {
    SCOPED_TRACE(window);
    bool pressed = false;
    desktop.onRefresh(window, [&](common::Window& w) {
      if (pressed || (std::string(window) == "BackupProcess" && w.control(BackupProcess::kFile).text != "B.TPS")) return;
      EXPECT_TRUE(w.control(common::kCancelButton).enabled);
      w.accepted(common::kCancelButton);
      pressed = true;
    });
    EXPECT_FALSE(backup());
    desktop.onRefresh(window, nullptr);
    EXPECT_TRUE(pressed);
    EXPECT_TRUE(desktop.boxes.empty()) << ::testing::PrintToString(desktop.texts());
    EXPECT_TRUE(readHost("e/BACKUP/1.BKP") == lastSet);
    EXPECT_EQ(hostNames("e/BACKUP"), (std::vector<std::string>{"1.BKP", "KESTOR.SUM"}));
    for (const std::string& name : hostNames("data")) EXPECT_EQ(name.find(".BKX"), std::string::npos) << name;
  }
}

TEST_F(SafeSet, WithoutRoomForBothTheCheckWindowSaysTheLastSetGoesFirst) {
  writeHost("data/A.TPS", tableBytes(20000, 1));
  writeHost("e/BACKUP/1.BKP", "the last set");
  ctx->glo.USECOMPRESS = 0;
  faulty->setFreeBytes('E', {20000});  // the estimate is 20000 bytes: no margin left
  std::string note;
  bool noteShown = false;
  onCheck = [&](common::Window& w) {
    note = w.control(BackupProcess::kPrompt).text;
    noteShown = w.control(BackupProcess::kPrompt).visible;
    // The old set is still there until Continue.
    EXPECT_EQ(readHost("e/BACKUP/1.BKP"), "the last set");
    faulty->failPath(Op::Open, "A.TPS", platform::err::AccessDenied);
  };
  desktop.setAnswerDefaults(true);
  EXPECT_FALSE(backup());
  EXPECT_TRUE(noteShown);
  EXPECT_EQ(note, BackupProcess::kNoRoomText);
  // Swept first, as on a diskette: this is the case where a failed run loses it.
  EXPECT_FALSE(hostExists("e/BACKUP/1.BKP") && readHost("e/BACKUP/1.BKP") == "the last set");
}

// Power cut at every sync point of a backup over a good set: the target
// always holds one whole set, the old or the new, and after the run's last
// sync point the new one.
TEST_F(SafeSet, APowerCutAtAnySyncPointLeavesOneWholeSet) {
  const std::map<std::string, std::string> oldData = {{"A.TPS", tableBytes(7000, 1)}, {"B.TPS", "b"}};
  const std::map<std::string, std::string> newData = {{"A.TPS", tableBytes(7000, 2)}, {"B.TPS", "bb"},
                                                      {"C.TPS", tableBytes(3000, 3)}};
  auto writeData = [&](const std::map<std::string, std::string>& files) {
    for (const char* name : {"A.TPS", "B.TPS", "C.TPS"}) stdfs::remove(host(std::string("data/") + name));
    for (const auto& [name, bytes] : files) writeHost("data/" + name, bytes);
  };
  writeData(oldData);
  desktop.setAnswerDefaults(true);
  ASSERT_TRUE(backup()) << ::testing::PrintToString(desktop.texts());
  ASSERT_EQ(setFiles(), oldData);
  const std::string oldVolume = readHost("e/BACKUP/1.BKP");

  // How many sync points a run has.
  writeData(newData);
  faulty->resetPowerCut();
  ASSERT_TRUE(backup());
  const long points = faulty->syncPoints();
  ASSERT_GE(points, 2);

  for (long cut = 1; cut <= points; ++cut) {
    SCOPED_TRACE("cut at sync point " + std::to_string(cut));
    stdfs::remove_all(host("e/BACKUP"));
    writeHost("e/BACKUP/1.BKP", oldVolume);
    writeData(newData);
    faulty->resetPowerCut();
    FaultyFileSystem::DiskState state;
    faulty->onSyncPoint([&](long n) {
      if (n == cut) state = faulty->powerCut();
    });
    ASSERT_TRUE(backup());
    faulty->onSyncPoint(nullptr);
    faulty->applyPowerCut(state);
    common::Status st;
    const auto found = setFiles(&st);
    ASSERT_TRUE(st.isOk()) << st.text();
    EXPECT_TRUE(found == oldData || found == newData);
    if (cut == points) EXPECT_EQ(found, newData);
    // A manifest the cut left is the set's own and matches it, or another
    // run's (ignored): never one that makes a good set look damaged.
    if (hostExists("e/BACKUP/KESTOR.SUM")) {
      auto manifest = kestor::archive::readManifest(*real, "E:\\BACKUP\\KESTOR.SUM");
      ASSERT_TRUE(manifest) << manifest.status().text();
      const auto check = kestor::archive::checkSet(kestor::archive::volumesIn(*real, "E:\\BACKUP\\"), *manifest);
      EXPECT_TRUE(check.stale || check.whole());
      if (cut == points) EXPECT_TRUE(check.whole());
    } else {
      EXPECT_NE(cut, points);
    }
  }
}

TEST_F(SafeSet, EveryVolumeIsSyncedBeforeTheNextDiskAndBeforeCompletion) {
  writeHost("data/F1.TPS", tableBytes(9000, 1));
  writeHost("data/F2.TPS", tableBytes(3000, 2));
  useDrive("1");
  ctx->glo.PATH = "";
  ctx->glo.USECOMPRESS = 0;
  faulty->setFreeBytes('A', {3000 + 4 * 1024, 100000});
  faulty->resetPowerCut();
  int disk = 0;
  auto durable = [&](const std::string& rel) {
    const auto state = faulty->powerCut();
    auto it = state.find(host(rel));
    return it != state.end() && it->second && *it->second == readHost(rel) && !it->second->empty();
  };
  desktop.onWindow("GetNext", [&](common::Window& w) {
    ++disk;
    EXPECT_TRUE(durable("a/1.BKP"));
    const std::string to = host("disks/" + std::to_string(disk));
    stdfs::create_directories(to);
    stdfs::rename(host("a/1.BKP"), to + "/1.BKP");
    faulty->resetPowerCut();
    w.accepted(GetNext::kOk);
  });
  bool completedDurable = false;
  desktop.onMessage = [&](const common::MessageBox& b) {
    if (b.caption == "Backup Completed") completedDurable = durable("a/2.BKP") && durable("a/KESTOR.SUM");
  };
  desktop.answer(common::OK, "Backup Completed");
  ASSERT_TRUE(backup());
  EXPECT_EQ(disk, 1);
  EXPECT_TRUE(completedDurable);
}

// The last floppy keeps room for the end record and the manifest both: a
// disk with room for the manifest but not for the end record as well gets
// one more disk, never a manifest that does not fit.
TEST_F(SafeSet, TheLastFloppyHasRoomForTheEndRecordAndTheManifest) {
  // Enough files for a manifest of more than one record.
  for (int i = 0; i < 25; ++i) writeHost("data/FILE" + std::to_string(i) + ".TPS", tableBytes(100, i));
  useDrive("1");
  ctx->glo.PATH = "";
  ctx->glo.USECOMPRESS = 0;
  int disk = 0;
  desktop.onWindow("GetNext", [&](common::Window& w) {
    ++disk;
    const std::string to = host("disks/" + std::to_string(disk));
    stdfs::create_directories(to);
    for (const auto& e : stdfs::directory_iterator(host("a")))
      stdfs::rename(e.path(), to + "/" + e.path().filename().string());
    w.accepted(GetNext::kOk);
  });
  desktop.setAnswerDefaults(true);
  faulty->setFreeBytes('A', {int64_t{1} << 30});
  ASSERT_TRUE(backup());
  const int64_t whole = static_cast<int64_t>(stdfs::file_size(host("a/1.BKP")));
  const int64_t records = whole - 1024;  // all but the end record
  const auto roundUp = [](int64_t n) { return (n + 1023) / 1024 * 1024; };
  for (int64_t left = 3000; left <= 3 * 1024 + roundUp(static_cast<int64_t>(stdfs::file_size(host("a/KESTOR.SUM"))));
       left += 128) {
    SCOPED_TRACE("free after the records: " + std::to_string(left));
    stdfs::remove_all(host("a"));
    stdfs::remove_all(host("disks"));
    stdfs::create_directories(host("a"));
    disk = 0;
    faulty->setFreeBytes('A', {records + left, 100000});
    ASSERT_TRUE(backup());
    if (disk > 0) continue;  // the set went on to another disk, which has room
    const int64_t manifest = static_cast<int64_t>(stdfs::file_size(host("a/KESTOR.SUM")));
    EXPECT_GE(records + left - static_cast<int64_t>(stdfs::file_size(host("a/1.BKP"))), roundUp(manifest))
        << "the manifest was written where there was no room for it";
  }
}

TEST_F(SafeSet, TheSameFloppyTwiceIsRefusedAndTheLogCountsTheDisks) {
  const std::string f1 = tableBytes(9000, 1), f2 = tableBytes(3000, 2);
  writeHost("data/F1.TPS", f1);
  writeHost("data/F2.TPS", f2);
  useDrive("1");
  ctx->glo.PATH = "";
  ctx->glo.USECOMPRESS = 0;
  faulty->setFreeBytes('A', {3000 + 4 * 1024, 3000 + 4 * 1024, 100000});
  int presses = 0, disk = 0;
  auto eject = [&] {
    ++disk;
    const std::string to = host("disks/" + std::to_string(disk));
    stdfs::create_directories(to);
    for (const auto& e : stdfs::directory_iterator(host("a")))
      stdfs::rename(e.path(), to + "/" + e.path().filename().string());
  };
  desktop.onWindow("GetNext", [&](common::Window& w) {
    // OK pressed twice without changing the disk: refused, nothing swept.
    for (int i = 0; i < 2; ++i) {
      ++presses;
      w.accepted(GetNext::kOk);
      EXPECT_FALSE(w.isClosed());
      EXPECT_TRUE(stdfs::exists(host("a/" + std::to_string(disk + 1) + ".BKP")));
    }
    eject();
    w.accepted(GetNext::kOk);
    EXPECT_TRUE(w.isClosed());
  });
  for (int i = 0; i < 4; ++i) desktop.answer(common::OK, "Disk Already Used!");
  desktop.answer(common::OK, "Backup Completed");
  ASSERT_TRUE(backup());
  eject();
  EXPECT_EQ(presses, 4);
  EXPECT_EQ(desktop.boxes.at(0).text,
            "This disk already holds disk 1 of the backup being made. Please insert a new disk.");
  EXPECT_EQ(desktop.boxes.at(2).text,
            "This disk already holds disk 2 of the backup being made. Please insert a new disk.");

  backuptest::ReadBack set =
      readSet([&](int n) { return host("disks/" + std::to_string(n) + "/" + std::to_string(n) + ".BKP"); });
  ASSERT_TRUE(set.status.isOk()) << set.status.text();
  ASSERT_EQ(set.files.size(), 2u);
  EXPECT_EQ(set.files[0].content, f1);
  EXPECT_EQ(set.files[1].content, f2);
  EXPECT_EQ(sets().at(0).TOTALDISKS, set.summary.volumes);
  EXPECT_EQ(set.summary.volumes, 3);
  const auto rows = items(sets().at(0).SETID);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].DISKNO, 1);
  EXPECT_EQ(rows[1].DISKNO, 3);  // F2's header is on the third disk
}

// The fault double as harsh as the real thing: each of these must fail
// loudly, never end "completed".
TEST_F(SafeSet, FailuresAfterTheLastRecordOrInsideItFailLoudly) {
  static constexpr std::size_t kShrinking = 2 * 65536 + 1000;
  struct Case {
    const char* what;
    std::function<void()> arrange;
    const char* box;  // caption, or text of a plain box
  } cases[] = {
      {"last volume's close fails",
       [&] { faulty->failPath(Op::Close, "1.BKP", platform::err::WriteFault); },
       "error adding EOF - incomplete backup"},
      {"last volume's sync fails",
       [&] { faulty->failPath(Op::Sync, "1.BKP", platform::err::WriteFault); },
       "error adding EOF - incomplete backup"},
      {"table shrinks inside its last record while copied",
       [&] {
         // Reads come 64 KiB at a time: the table is longer than two of
         // them, and it loses all but 200 bytes of its last record at the
         // first read.
         faulty->onCall([&](Op op, const std::string& path) {
           if (op == Op::Read && path.find("SHRINK") != std::string::npos &&
               stdfs::file_size(host("data/SHRINK.TPS")) == kShrinking)
             stdfs::resize_file(host("data/SHRINK.TPS"), 2 * 65536 + 200);
         });
       },
       "Error Reading File! Reached End Of File"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    faulty->clearPathFaults();
    stdfs::remove_all(host("e/BACKUP"));
    ctx->glo.USECOMPRESS = 0;
    writeHost("data/SHRINK.TPS", tableBytes(kShrinking, 1));
    c.arrange();
    desktop.setAnswerDefaults(true);
    EXPECT_FALSE(backup());
    const std::vector<std::string> shown = captions();
    EXPECT_NE(std::find(shown.begin(), shown.end(), std::string(c.box)), shown.end())
        << ::testing::PrintToString(shown);
    EXPECT_EQ(std::find(shown.begin(), shown.end(), std::string("Backup Completed")), shown.end());
    EXPECT_EQ(storedCfg().LASTDATE, 0);
    faulty->onCall(nullptr);
  }
  EXPECT_TRUE(sets().empty());  // none completed: none logged
  EXPECT_EQ(storedCfg().SPARE11, 8);  // each used up its number
}

// A table no set can store (its size needs more than 31 bits) refuses the
// backup in the scan, before the target is touched: the last set still
// checks whole against its own manifest.
TEST_F(SafeSet, ATableOver4GiBIsRefusedBeforeTheLastSetIsTouched) {
  writeHost("data/A.TPS", tableBytes(9000, 1));
  desktop.setAnswerDefaults(true);
  ASSERT_TRUE(backup());
  const std::string lastVolume = readHost("e/BACKUP/1.BKP");
  for (int compress : {0, 1}) {
    SCOPED_TRACE(compress);
    const std::string big = host("data/BIG.TPS");
    {
      std::ofstream(big, std::ios::binary | std::ios::trunc) << "";
    }
    stdfs::resize_file(big, (int64_t{1} << 32) + 1);  // sparse
    ctx->glo.USECOMPRESS = compress;
    faulty->setFreeBytes('E', {1000});  // no room for both: the old set would be swept first
    EXPECT_FALSE(backup());
    EXPECT_TRUE(ctx->lastBackupRefused);
    ASSERT_FALSE(desktop.boxes.empty());
    EXPECT_EQ(desktop.boxes.back().caption, "Backup Refused!");
    EXPECT_NE(desktop.boxes.back().text.find("BIG.TPS (4294967297 bytes)"), std::string::npos)
        << desktop.boxes.back().text;
    EXPECT_EQ(readHost("e/BACKUP/1.BKP"), lastVolume);
    auto manifest = kestor::archive::readManifest(*real, "E:\\BACKUP\\KESTOR.SUM");
    ASSERT_TRUE(manifest) << manifest.status().text();
    EXPECT_TRUE(kestor::archive::checkSet(kestor::archive::volumesIn(*real, "E:\\BACKUP\\"), *manifest).whole());
    stdfs::remove(big);
  }
  faulty->setFreeBytes('E', {});
}

// A failed move of the manifest into its place fails the run: the last set keeps its own
// manifest, and nothing of the new set is left staged.
TEST_F(SafeSet, AManifestThatCannotTakeItsPlaceFailsTheRun) {
  writeHost("data/A.TPS", tableBytes(9000, 1));
  desktop.setAnswerDefaults(true);
  ASSERT_TRUE(backup());
  const int32_t lastSet = sets().back().SETID;
  writeHost("data/A.TPS", tableBytes(9000, 2));
  faulty->failPath(Op::Rename, "KESTOR.SUM", platform::err::WriteFault);
  EXPECT_FALSE(backup());
  faulty->clearPathFaults();
  const std::vector<std::string> shown = captions();
  EXPECT_EQ(std::find(shown.begin(), shown.end(), std::string("Backup Completed")), shown.end());
  auto manifest = kestor::archive::readManifest(*real, "E:\\BACKUP\\KESTOR.SUM");
  ASSERT_TRUE(manifest) << manifest.status().text();
  EXPECT_EQ(manifest->setNumber, lastSet);
  EXPECT_TRUE(kestor::archive::checkSet(kestor::archive::volumesIn(*real, "E:\\BACKUP\\"), *manifest).whole());
  EXPECT_FALSE(hostExists("e/BACKUP/.kestor-new"));
}

TEST_F(SafeSet, OddNamesAreLeftOutWithAWarningAndTheRestIsStoredFromItsOwnFile) {
  const std::string longName = std::string(77, 'L') + ".TPS";  // 81 characters
  const std::vector<std::string> odd = {longName, "TAB\tX.TPS", "A|B.TPS", "C:X.TPS", "BACK\\SL.TPS",
                                        "STAR*.TPS", "Q\"X.TPS", "NL\nX.TPS", "LT<X.TPS"};
  for (std::size_t i = 0; i < odd.size(); ++i) writeHost("data/" + odd[i], "odd " + std::to_string(i));
  writeHost("data/Sales.tps", "the shop's sales");
  writeHost("data/Stock.TPS", tableBytes(6000, 4));
  desktop.answer(common::OK, "Backup Completed");
  desktop.answer(common::OK, "Files Not Backed Up!");
  ASSERT_TRUE(backup());
  EXPECT_EQ(ctx->lastBackupLeftOut.size(), odd.size());
  const std::string warning = desktop.boxes.back().text;
  EXPECT_NE(warning.find("TAB^IX.TPS (name holds a control character)"), std::string::npos) << warning;
  EXPECT_NE(warning.find("A!B.TPS"), std::string::npos) << warning;
  EXPECT_NE(warning.find(longName + " (name longer than 80 characters)"), std::string::npos);
  const auto stored = setFiles();
  EXPECT_EQ(stored, (std::map<std::string, std::string>{{"SALES.TPS", "the shop's sales"},
                                                        {"STOCK.TPS", tableBytes(6000, 4)}}));
}

TEST_F(SafeSet, NamesDifferingOnlyInCaseRefuseTheBackupBeforeAnythingIsSwept) {
  writeHost("data/Sales.tps", "one");
  writeHost("data/SALES.TPS", "two");
  writeHost("data/sales.Tps", "three");
  writeHost("data/OTHER.TPS", "other");
  writeHost("e/BACKUP/1.BKP", "the last set");
  desktop.answer(common::OK, "Backup Refused!");
  EXPECT_FALSE(backup());
  EXPECT_TRUE(ctx->lastBackupRefused);
  const std::string text = desktop.boxes.at(0).text;
  for (const char* name : {"|Sales.tps", " SALES.TPS", " sales.Tps"})
    EXPECT_NE(text.find(name), std::string::npos) << text;
  EXPECT_EQ(text.find("OTHER"), std::string::npos) << text;
  EXPECT_EQ(readHost("e/BACKUP/1.BKP"), "the last set");
  EXPECT_TRUE(sets().empty());
  EXPECT_EQ(storedCfg().SPARE11, 5);
}

TEST_F(SafeSet, ASetNumberAlreadyInTheLogIsSkipped) {
  // The number in CFG set back below one the log holds.
  kestor::data::DMROGMRecord row;
  row.SETID = 5;
  row.VERSION = "4.6";
  ASSERT_TRUE(ctx->log.addSet(row).isOk());
  writeHost("data/A.TPS", "a");
  desktop.answer(common::OK, "Backup Completed");
  ASSERT_TRUE(backup());
  const auto all = sets();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].SETID, 6);
  EXPECT_EQ(kestor::archive::decode(readHost("e/BACKUP/1.BKP").data()).SYSID, 6);
  EXPECT_EQ(storedCfg().SPARE11, 7);
}

// The log holds a set once it is complete, and only then; a log write that
// fails after the set is in place leaves the set standing and says so, and
// the next run logs it from its manifest as a normal run would have.
TEST_F(SafeSet, ASetIsLoggedWhenCompleteAndAnUnloggedOneIsLoggedFromItsManifest) {
  writeHost("data/BIG.TPS", tableBytes(9000, 1));  // compressed
  writeHost("data/SMALL.TPS", tableBytes(300, 2));
  desktop.setAnswerDefaults(true);
  // While the set is written the log holds nothing of it, and its number is
  // already taken in CFG.
  bool looked = false;
  desktop.onRefresh("BackupProcess", [&](common::Window& w) {
    if (looked || w.control(BackupProcess::kFile).text.empty()) return;
    looked = true;
    EXPECT_TRUE(sets().empty());
    EXPECT_EQ(storedCfg().SPARE11, 6);
  });
  ASSERT_TRUE(backup());
  ASSERT_TRUE(looked);
  desktop.onRefresh("BackupProcess", nullptr);
  ASSERT_EQ(sets().size(), 1u);
  const kestor::data::DMROGMRecord logged = sets()[0];
  const auto loggedItems = items(5);
  EXPECT_EQ(logged.SETID, 5);
  EXPECT_EQ(logged.TOTALDISKS, 1);
  EXPECT_EQ(loggedItems.size(), 2u);

  // The log cannot be written at the end of the next run: the set is in
  // place, the run says it is not in the log, and "Last Date" stays.
  const int32_t lastDate = ctx->settings.lastDate();
  writeHost("data/SMALL.TPS", tableBytes(400, 3));
  desktop.onRefresh("BackupProcess", [&](common::Window&) {
    if (!ctx->log.isOpen()) return;
    ctx->log.close();
    faulty->failPath(Op::Open, "DMROG.TPS", platform::err::AccessDenied);
  });
  EXPECT_TRUE(backup());
  desktop.onRefresh("BackupProcess", nullptr);
  faulty->clearPathFaults();
  EXPECT_TRUE(ctx->lastBackupNotLogged);
  EXPECT_EQ(ctx->lastBackupFigures.set, 6);
  EXPECT_NE(::testing::PrintToString(captions()).find("Error adding to log file!"), std::string::npos);
  EXPECT_NE(::testing::PrintToString(ctx->lastBackupNotes).find("set 6 is on the medium but not in the log"),
            std::string::npos) << ::testing::PrintToString(ctx->lastBackupNotes);
  EXPECT_EQ(setFiles()["SMALL.TPS"], tableBytes(400, 3));
  EXPECT_EQ(ctx->settings.lastDate(), lastDate);
  ASSERT_TRUE(ctx->log.isOpen() || ctx->log.open().isOk());
  EXPECT_EQ(sets().size(), 1u);

  // The next run finds set 6 by its manifest and logs it before it replaces
  // it: rows as a normal run writes them, with a note.
  EXPECT_TRUE(backup());
  EXPECT_FALSE(ctx->lastBackupNotLogged);
  EXPECT_EQ(ctx->lastBackupFigures.set, 7);
  EXPECT_NE(::testing::PrintToString(ctx->lastBackupNotes)
                .find("set 6 was on the medium (E:\\\\BACKUP\\\\) but not in the log: logged from its manifest"),
            std::string::npos) << ::testing::PrintToString(ctx->lastBackupNotes);
  const auto all = sets();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].SETID, 6);
  EXPECT_EQ(all[1].TOTALFILES, logged.TOTALFILES);
  EXPECT_EQ(all[1].TOTALBYTES, 9000 + 400);
  EXPECT_EQ(all[1].TOTALDISKS, 1);
  EXPECT_EQ(std::string(common::rtrim(all[1].DESTINATION)), "E:\\BACKUP\\");
  const auto recovered = items(6);
  ASSERT_EQ(recovered.size(), loggedItems.size());
  for (std::size_t i = 0; i < recovered.size(); ++i) {
    EXPECT_EQ(recovered[i].FILENAME, loggedItems[i].FILENAME);
    EXPECT_EQ(recovered[i].SHORTNAME, loggedItems[i].SHORTNAME);
    EXPECT_EQ(recovered[i].DATE, loggedItems[i].DATE);
    EXPECT_EQ(recovered[i].DISKNO, loggedItems[i].DISKNO);
    EXPECT_EQ(recovered[i].FILESIZE, recovered[i].FILENAME == "SMALL.TPS" ? 400 : loggedItems[i].FILESIZE);
  }
  EXPECT_EQ(all[2].SETID, 7);
}

}  // namespace
