// Finding volumes on the source, the disk information window, the volume
// change window and the checks on names from a volume.
#include <gtest/gtest.h>

#include "common/FixedText.h"
#include "kestor/restore/DiskInfo.h"
#include "kestor/restore/GetNext2.h"
#include "kestor/restore/SafeTarget.h"
#include "kestor/restore/Source.h"
#include "platform/Errors.h"
#include "tests/restore/RestoreFixture.h"

namespace restoretest {
namespace {

using kestor::archive::FHEAD;
using namespace kestor::restore;

TEST(Source, NamesAndMasksFollowTheDriveAndPath) {
  EXPECT_EQ(volumeName("1", "", 1), "A:\\1.BKP");
  EXPECT_EQ(volumeName("2", "\\BACKUP\\  ", 2), "B:\\BACKUP\\2.BKP");
  EXPECT_EQ(volumeName("E", "\\DATA\\", 1), "E:\\DATA\\1.BKP");
  EXPECT_EQ(volumeMask("1", ""), "A:\\*.BKP");
  EXPECT_EQ(volumeMask("2", "\\DATA\\"), "B:\\DATA\\*.BKP");
  EXPECT_EQ(volumeMask("E", ""), "E:\\*.BKP");
  EXPECT_EQ(volumeMask("E", "\\SETS\\"), "E:\\SETS\\*.BKP");
  EXPECT_EQ(candidateName("1", "", ""), "A:\\");
}

// The listing order decides, not the volume number: 2.BKP listed before 1.BKP wins. When no name
// passes the rule, the last one listed comes back, and an empty listing gives an empty name.
TEST(Source, TheFirstBkpByTheThirteenCharacterRule) {
  auto entries = [](std::vector<std::string> names) {
    // Both fields of an entry get the same text, so the result cannot depend on which of them is
    // read.
    std::vector<platform::DirEntry> out;
    for (auto& n : names) out.push_back(platform::DirEntry{n, n});
    return out;
  };
  struct Case {
    std::vector<std::string> names;
    // Length to which a name is cut before the rule looks at it. ABCDEFGHIJKLMNBKP.BKP has BKP as
    // characters 15 to 17, so it matches at 90. Cut to 15 it ends in "NB", matches nothing, and is
    // returned in that cut form because it is the last name.
    std::size_t cut;
    std::string chosen;
  };
  const std::vector<Case> cases = {
      {{"2.BKP", "1.BKP"}, 90, "2.BKP"},
      {{"1.bkp"}, 15, "1.bkp"},
      {{"1.BKX", "3.BKP", "4.BKP"}, 15, "3.BKP"},
      // No "." among the first 13 characters: characters 15 to 17 decide.
      {{"LONGERNAME1234.BKP", "ABCDEFGHIJKLMNBKP.BKP"}, 90, "ABCDEFGHIJKLMNBKP.BKP"},
      {{"LONGERNAME1234.BKP", "ABCDEFGHIJKLMNBKP.BKP"}, 15, "ABCDEFGHIJKLMNB"},  // none: the last, cut
      {{"A.TXT", "B.DOC"}, 90, "B.DOC"},
      {{}, 15, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(chooseVolume(entries(c.names), c.cut), c.chosen) << c.names.size();
}

// A name is judged as written as well as by where it leads: SUB\..\STOCK.TPS is refused although
// it would end up in the directory. The directory must match as a whole path part, so
// C:\SHOP\DATAX does not count as C:\SHOP\DATA, and the directory itself is not inside itself.
// Letter case makes no difference.
TEST(SafeTarget, JudgesNamesFromAVolume) {
  const std::string cur = "C:\\SHOP\\DATA";
  struct Case {
    const char* name;
    bool inside;
  };
  for (const Case& c : std::vector<Case>{{"STOCK.TPS", true},
                                         {"SUB\\STOCK.TPS", true},
                                         {".\\STOCK.TPS", true},
                                         {"C:\\SHOP\\DATA\\STOCK.TPS", true},
                                         {"c:\\shop\\data\\x\\y.tps", true},
                                         {"\\SHOP\\DATA\\STOCK.TPS", true},
                                         {"..\\STOCK.TPS", false},
                                         {"SUB\\..\\STOCK.TPS", false},
                                         {"...\\STOCK.TPS", false},
                                         {"C:\\SHOP\\DATAX\\STOCK.TPS", false},
                                         {"C:\\SHOP\\DATA", false},
                                         {"D:\\SHOP\\DATA\\STOCK.TPS", false},
                                         {"C:STOCK.TPS", false},
                                         {"\\\\SERVER\\SHARE\\STOCK.TPS", false},
                                         {"/etc/passwd", false},
                                         {"STOCK.TPS\x01", false},
                                         {"ST*CK.TPS", false},
                                         {"SUB\\A:B.TPS", false}}) {
    // The same directory is passed twice, so relative names and names starting with a backslash
    // resolve against the directory they are tested for.
    EXPECT_EQ(isInside(c.name, cur, cur), c.inside) << c.name;
  }
  // An empty name counts as plain, so a caller that needs a name must test for that separately.
  for (const char* plain : {"STOCK.TPS", "A", "", "X.Y.Z"}) EXPECT_TRUE(isPlainName(plain)) << plain;
  for (const char* bad : {"..", ".", "A\\B", "A/B", "C:X", "A?"})
    EXPECT_FALSE(isPlainName(bad)) << bad;
  // The explicit length keeps the NUL and the B in the view. Built from the bare literal, the view
  // would stop at "A", which is a plain name.
  EXPECT_FALSE(isPlainName(std::string_view("A\0B", 3)));
  // The relative name is completed with the current directory before the two are compared, without
  // regard to case.
  EXPECT_TRUE(samePath("DMRSELS.TPS", "C:\\SHOP\\DATA\\DMRSels.tps", cur));
}

// ---------------------------------------------------------------- DiskInfo

class DiskInfoTest : public RestoreTest {
 protected:
  // The base set-up runs first because it builds the context the tests hand to the window. The
  // script copies the control texts while the window is up, since diskInfo takes just the context
  // and leaves the test no window to inspect.
  void SetUp() override {
    RestoreTest::SetUp();
    desk.onWindow("DiskInfo", [this](common::Window& w) {
      shown.clear();
      for (const auto& [name, c] : w.controls()) shown[name] = c.text;
      w.accepted(DiskInfo::kOk);
    });
  }
  // Control texts of the latest run, keyed by control name. Looking up a name that is not there
  // yields an empty text.
  std::map<std::string, std::string> shown;
};

TEST_F(DiskInfoTest, ShowsTheFirstRecordOfTheVolumeListed) {
  // Only volume 2 on the disk: its continuation record is shown.
  std::vector<Entry> entries = {{"STOCK.TPS", shopBytes(6000)}, {"MORE.TPS", "x"}};
  // Six data records hold the 6000 bytes. At three records a volume, volume 1 takes the header and
  // two of them, volumes 2 and 3 a continuation and two each, volume 4 a continuation, the
  // MORE.TPS header and its data, and volume 5 a continuation and the end record. Volume 2
  // therefore opens with a continuation of STOCK.TPS.
  const int volumes = writeSet("E:\\SETS\\", entries, SetShape{.sysid = 1234, .capacity = 3});
  // Leaving a single volume makes the result independent of the order in which the directory is
  // listed.
  for (int v = 1; v <= volumes; ++v)
    if (v != 2) std::filesystem::remove(host("e/SETS/" + std::to_string(v) + ".BKP"));
  diskInfo(*ctx);
  EXPECT_EQ(shown[DiskInfo::kVersionLabel], "Backed up with version:");
  EXPECT_EQ(shown[DiskInfo::kVersion], "4.6  ");
  EXPECT_EQ(shown[DiskInfo::kTimeLabel], "Time of backup:");
  // The time counts hundredths of a second from midnight: 6300001 is about 63000 seconds, or 17.5
  // hours.
  EXPECT_EQ(shown[DiskInfo::kTime], "5:30PM");
  EXPECT_EQ(shown[DiskInfo::kDiskLabel], "Disk #:");
  EXPECT_EQ(shown[DiskInfo::kDisk], "2");
  EXPECT_EQ(shown[DiskInfo::kSetLabel], "Backup set:");
  EXPECT_EQ(shown[DiskInfo::kSet], "1234");
  EXPECT_EQ(shown[DiskInfo::kFirstFileLabel], "First file on this disk:");
  // The name comes from a fixed-width field, so its padding is trimmed before comparing.
  EXPECT_EQ(common::rtrim(shown[DiskInfo::kFirstFile]), "STOCK.TPS");
  EXPECT_EQ(shown[DiskInfo::kDateLabel], "Date of backup:");
  EXPECT_EQ(shown[DiskInfo::kDate], "May 2, 2006");
  EXPECT_EQ(shown[DiskInfo::kOk], "C&ontinue");
  EXPECT_TRUE(desk.boxes.empty());
}

TEST_F(DiskInfoTest, AShortVolumeShowsWhatCouldBeReadOverAClearedRecord) {
  std::string rec(1024, ' ');
  kestor::archive::encode(kestor::archive::makeEnd({77, 1, ""}, 3, 75000, 6300001), rec.data());
  writeHost("e/SETS/1.BKP", rec.substr(0, 100));  // SYSID (offset 97) cut after its first 3 bytes
  diskInfo(*ctx);
  // The record was made for disk 3, but that field lies beyond the 100 bytes kept, so the cleared
  // value is shown. The date is lost the same way, and a zero date shows as empty text.
  EXPECT_EQ(shown[DiskInfo::kDisk], "0");
  EXPECT_EQ(shown[DiskInfo::kDate], "");
  // The number is stored low byte first, so the three bytes kept are 4D 00 00. The missing high
  // byte is zero in the cleared record, which still gives 77.
  EXPECT_EQ(shown[DiskInfo::kSet], "77");
}

// E:\SETS exists but is empty, while A:\SETS was never created, so both an empty and a missing
// directory are covered.
TEST_F(DiskInfoTest, NoVolumeMessageNamesTheDriveAndPath) {
  for (const char* drive : {"E", "1"}) {
    desk.boxes.clear();
    ctx->CFG.DRIVE = drive;
    const std::string dir = std::string(drive) == "E" ? "E:\\SETS\\" : "A:\\SETS\\";
    // The expected code is taken from opening the directory itself, because with no volume found
    // there is no file name to add. Asking the file system avoids fixing a code that may differ
    // between hosts.
    const std::string code = platform::errorText(fs->open(dir, platform::OpenMode::ReadShared).code());
    desk.answer(common::OK);
    // The window is built here instead of through diskInfo so that the test can check afterwards
    // that it closed itself.
    DiskInfo w(*ctx);
    desk.runModal(w);
    ASSERT_EQ(desk.boxes.size(), 1u);
    EXPECT_EQ(desk.boxes[0].text,
              "Backup files have an \"ending\" of BKP (as in 1.BKP).No backup files have been found on this "
              "diskette. (" + dir + ")");
    EXPECT_EQ(desk.boxes[0].caption, "No Backup File Found!  " + code);
    EXPECT_EQ(desk.boxes[0].icon, common::Icon::Exclamation);
    EXPECT_TRUE(w.isClosed());
  }
}

// ---------------------------------------------------------------- GetNext2

class GetNext2Test : public RestoreTest {
 protected:
  // Writes `records` as the volume `rel` ("e/SETS/2.BKP").
  void volume(const std::string& rel, const std::vector<FHEAD>& heads, int dataRecords = 0) {
    // Records are encoded one by one, without the volume writer, so a test can lay down sequences
    // that writeSet would not produce. An existing volume of that name is replaced.
    std::string bytes;
    for (const FHEAD& h : heads) {
      auto r = kestor::archive::encode(h);
      bytes.append(r.data(), r.size());
    }
    bytes += std::string(1024 * dataRecords, 'D');
    writeHost(rel, bytes);
  }
  // The defaults agree with what run() asks for, set 7 and STOCK.TPS, so a test changes just the
  // value it wants to be wrong.
  FHEAD cont(int16_t disk, int32_t set = 7, const char* name = "STOCK.TPS") {
    FHEAD h = kestor::archive::makeHeader({set, 1, ""}, name, 9000, 1, 1, false, "", 1, 1);
    return kestor::archive::makeContinuation(h, disk, 1, 1);
  }
  FHEAD header() { return kestor::archive::makeHeader({7, 1, ""}, "NEXT.TPS", 10, 1, 1, false, "", 1, 1); }
  FHEAD endRecord() { return kestor::archive::makeEnd({7, 1, ""}, 2, 1, 1); }

  // Scripts queue: each run of the window takes the next, the last one stays.
  int32_t run(std::function<void(common::Window&)> script) {
    desk.onWindow("GetNext2", std::move(script));
    return run();
  }
  // Disk 2 of set 7, whose volume 1 ended inside STOCK.TPS.
  int32_t run() { return getNext2(*ctx, in, 2, 7, 7, "STOCK.TPS"); }
  // Receives the volume getNext2 accepts. It stays open after the call, which lets a test look at
  // the record reached.
  InFile in;
};

// The first record proves that the disk is the right one; the second decides the result. That
// second record is already in the buffer on return, so the caller must handle it before reading
// on.
TEST_F(GetNext2Test, ReportsWhatTheSecondRecordIs) {
  struct Case {
    std::vector<FHEAD> heads;
    int data;
    int32_t result;
  };
  const std::vector<Case> cases = {{{cont(2)}, 3, kData}, {{cont(2), endRecord()}, 0, kEnd},
                                   {{cont(2), header()}, 1, kHeader}};
  desk.onWindow("GetNext2", [](common::Window& w) { w.accepted(GetNext2::kOk); });
  for (const Case& c : cases) {
    volume("e/SETS/2.BKP", c.heads, c.data);
    EXPECT_EQ(run(), c.result);
    EXPECT_TRUE(in.isOpen());
    if (c.result == kData) {
      EXPECT_EQ(in.record()[0], 'D');
    }
    if (c.result == kHeader) {
      EXPECT_TRUE(in.head().isHeader());
    }
  }
  EXPECT_TRUE(desk.boxes.empty());
  // One beep for each of the three runs.
  EXPECT_EQ(desk.beeps, 3);
  EXPECT_TRUE(desk.busyNow);  // left on for the engine
}

TEST_F(GetNext2Test, WrongDisksKeepTheWindowOpen) {
  // Answers are queued before the window runs, in the order the boxes will appear: five plain
  // errors, then the set question twice.
  desk.answer(common::OK);  // 2.BKP missing
  desk.answer(common::OK);  // volume 1 offered: a header, DISKNO 1
  desk.answer(common::OK);  // a volume holding nothing after its first record
  desk.answer(common::OK);  // disk 3 of the set
  desk.answer(common::OK);  // a disk 2 that goes on with another file
  desk.answer(common::Abort, "Incorrect Set?");
  desk.answer(common::OK, "Incorrect Set?");
  // Every attempt happens within one run of the window, which shows that a refused disk leaves it
  // open for another try. The volume is replaced between attempts as if the user had changed
  // disks.
  const int32_t r = run([&](common::Window& w) {
    EXPECT_EQ(w.findControl(GetNext2::kInsertDisk)->text, "Please insert disk 2");
    EXPECT_EQ(w.findControl(GetNext2::kDiskFull)->text, "DISK FULL OR NO DISK INSERTED");
    w.accepted(GetNext2::kOk);
    volume("e/SETS/2.BKP", {header()}, 2);
    w.accepted(GetNext2::kOk);
    volume("e/SETS/2.BKP", {cont(2)});
    w.accepted(GetNext2::kOk);
    volume("e/SETS/2.BKP", {cont(3)}, 1);
    w.accepted(GetNext2::kOk);
    volume("e/SETS/2.BKP", {cont(2, 7, "SALES.TPS")}, 1);
    w.accepted(GetNext2::kOk);
    // Disk number and file name are right here and the set is 9 instead of 7. That mismatch is put
    // to the user as a question, while a wrong disk number or file name is refused outright.
    volume("e/SETS/2.BKP", {cont(2, 9)}, 1);
    w.accepted(GetNext2::kOk);  // Abort: stays
    EXPECT_FALSE(w.isClosed());
    // The volume is the same as in the attempt before; only the answer differs. Its second record
    // is data, hence kData.
    w.accepted(GetNext2::kOk);  // OK: goes on
  });
  EXPECT_EQ(r, kData);
  ASSERT_EQ(desk.boxes.size(), 7u);
  EXPECT_EQ(desk.boxes[0].text, "Error: 2: Incorrect disk - please insert disk  2");
  EXPECT_EQ(desk.boxes[0].caption, "");
  EXPECT_EQ(desk.boxes[1].text, "Error: 0: Incorrect disk - please insert disk  2");
  EXPECT_EQ(desk.boxes[2].text, "Error: 38: Incorrect disk - please insert disk  2");
  EXPECT_EQ(desk.boxes[3].text, "Error: 9002: Incorrect disk - please insert disk  2");
  EXPECT_EQ(desk.boxes[4].text, "Error: 9002: Incorrect disk - please insert disk  2");
  EXPECT_EQ(desk.boxes[5].text,
            "This disk appears to be from the wrong backup set. However, if you are restoring after a complete "
            "hard disk failure then the stored set number might not correspond with this disk.  In this case, "
            "and if you are sure all disks ARE from the correct set, press OK. Otherwise press Abort.");
  EXPECT_EQ(desk.boxes[5].buttons, unsigned{common::OK | common::Abort});
  EXPECT_EQ(desk.boxes[5].icon, common::Icon::Question);
}

TEST_F(GetNext2Test, CancelAsksBeforeAbandoning) {
  // Two runs follow, each using one No and one Yes. The first run takes the Cancel script and the
  // second the close box script.
  desk.answer(common::No, "CAUTION!");
  desk.answer(common::Yes, "CAUTION!");
  desk.onWindow("GetNext2", [](common::Window& w) {
    w.accepted(GetNext2::kCancel);
    EXPECT_FALSE(w.isClosed());
    w.accepted(GetNext2::kCancel);
  });
  // Esc and the close box ask the same question: No stays, Yes abandons.
  desk.onWindow("GetNext2", [](common::Window& w) {
    w.closeRequested();
    EXPECT_FALSE(w.isClosed());
    w.closeRequested();
  });
  desk.answer(common::No, "CAUTION!");
  desk.answer(common::Yes, "CAUTION!");
  EXPECT_EQ(run(), kAbandoned);
  EXPECT_EQ(desk.boxes[0].text,
            "If you abandon a restore part-way through you will not be able to run the application.  Data "
            "files will only be partly restored and half a data file is useless.                        "
            "CONTINUE with cancellation?");
  // No is the default, so pressing Enter by reflex does not abandon the restore.
  EXPECT_EQ(desk.boxes[0].defaultButton, common::No);
  // The close box abandons only after the question.
  EXPECT_EQ(run(), kAbandoned);
  EXPECT_EQ(desk.boxes.size(), 4u);
}

// The two volumes differ in their second record: data on E:, the end record on A:. A result of
// kEnd therefore shows that the one on A: was read.
TEST_F(GetNext2Test, LooksOnTheSourceDriveOnlyAndOffersDiskInfo) {
  ctx->CFG.DRIVE = "1";
  ctx->glo.PATH = "\\BACKUP\\";
  volume("e/SETS/2.BKP", {cont(2)}, 1);  // not on the source
  volume("a/BACKUP/2.BKP", {cont(2), endRecord()});
  // Disk information opens on top of the volume change window, so it needs its own script to close
  // it before the outer script can press OK.
  desk.onWindow("DiskInfo", [](common::Window& w) { w.accepted(DiskInfo::kOk); });
  EXPECT_EQ(run([](common::Window& w) {
              w.accepted(GetNext2::kDiskInfo);
              w.accepted(GetNext2::kOk);
            }),
            kEnd);
  EXPECT_EQ(ctx->glo.INFILENAME, "A:\\BACKUP\\2.BKP");
  // Windows are listed in the order they were started, so the outer one comes first although it
  // finishes last.
  EXPECT_EQ(desk.windowsRun, (std::vector<std::string>{"GetNext2", "DiskInfo"}));
}

}  // namespace
}  // namespace restoretest
