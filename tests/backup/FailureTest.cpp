// Every way a backup run can end early, and the state each leaves: the boxes
// shown, the set number (raised by exactly 1 once the run reached its file
// loop), no last backup date, the log rows, the current directory restored,
// CFG open again, no compressed image left behind and no completion claimed.

#include "kestor/archive/SetReader.h"
#include "kestor/backup/BackupProcess.h"
#include "kestor/backup/GetNext.h"
#include "kestor/backup/ReadFileInfo.h"
#include "platform/Errors.h"
#include "tests/backup/BackupFixture.h"

namespace {

using backuptest::BackupTest;
using backuptest::tableBytes;
using kestor::backup::BackupProcess;
using kestor::backup::GetNext;
using kestor::backup::ReadFileInfo;
using testsupport::Op;
namespace err = platform::err;
namespace stdfs = std::filesystem;

class Failures;

struct Answer {
  int button;
  const char* caption;
};

struct FailureCase {
  const char* name;
  std::function<void(Failures&)> arrange;        // before the run
  std::function<void(Failures&)> beforeContinue;  // in the check window
  std::vector<Answer> answers;
  int setAdvance;  // 0, or 1 once volume 1 was begun (its number is used up)
  int logSets;     // DMROGM rows afterwards: none, a failed run logs nothing
  std::function<void(Failures&)> verify;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class Failures : public BackupTest, public ::testing::WithParamInterface<FailureCase> {
 public:
  using BackupTest::faulty;
  using BackupTest::host;
  using BackupTest::useDrive;
  using BackupTest::hostExists;
  using BackupTest::hostNames;
  using BackupTest::readHost;
  using BackupTest::readSetIn;
  using BackupTest::writeHost;
  testsupport::ScriptedDesktop& scripted() { return desktop; }
  kestor::data::Context& context() { return *ctx; }
  std::vector<kestor::data::DMROGIRecord> itemsOf(int32_t set) { return items(set); }

 protected:
  void SetUp() override {
    BackupTest::SetUp();
    writeHost("data/BIG.TPS", tableBytes(8000, 1));    // compressed
    writeHost("data/SMALL.TPS", tableBytes(3000, 2));  // stored as it is
    stdfs::create_directories(host("e/BACKUP"));
    useDrive("E");
    ctx->glo.PATH = "\\BACKUP\\";
  }
};

// On a directory target the run removes its own partial volume: the
// directory holds what it held before (nothing here), never half a set.
void leavesNoPartialSet(Failures& t) {
  EXPECT_EQ(t.hostNames("e/BACKUP"), std::vector<std::string>{});
}

const FailureCase kCases[] = {
    {"DiskCheckRetryThenCancel",
     [](Failures& t) {
       t.useDrive("1");
       t.context().glo.PATH = "";
       t.faulty->failPath(Op::SetCurrentDir, "A:\\", err::NotReady);
     },
     {},
     {{common::Retry, "Error reading Drive A:"}, {common::Cancel, "Error reading Drive A:"}},
     0, 0,
     [](Failures& t) {
       EXPECT_EQ(t.scripted().boxes[0].text, "Please check there is a formatted disk in floppy drive A:");
       EXPECT_TRUE(t.hostNames("a").empty());
     }},
    {"DiskFullThenNoDisk",
     [](Failures& t) {
       t.useDrive("2");
       t.context().glo.PATH = "";
       t.writeHost("b/OLD.BKP", "old");
       t.faulty->setFreeBytes('B', {2999, 0});
     },
     {},
     {{common::OK, "Disk Full"}, {common::Cancel, "Disk Full or No Disk Inserted!"}},
     0, 0,
     [](Failures& t) {
       EXPECT_EQ(t.scripted().boxes[1].text,
                 " This disk does not have enough free space.|Or no disk has been inserted in the drive.");
       EXPECT_EQ(t.scripted().boxes[0].defaultButton, common::OK);
       EXPECT_TRUE(t.hostNames("b").empty());  // the old volumes are already gone
     }},
    {"DirectoryNotWanted",
     [](Failures& t) { t.context().glo.PATH = "\\NEWDIR\\"; },
     {},
     {{common::No, "Directory Not Found!"}},
     0, 0,
     [](Failures& t) {
       EXPECT_EQ(t.scripted().boxes[0].text,
                 "Directory :  E:\\NEWDIR\\  was not found. Do you want to create this directory?");
       EXPECT_FALSE(t.hostExists("e/NEWDIR"));
     }},
    {"DirectoryCannotBeCreated",
     [](Failures& t) { t.context().glo.PATH = "\\NO\\SUCH\\"; },
     {},
     {{common::Yes, "Directory Not Found!"}, {common::Abort, "Error creating directory!"}},
     0, 0,
     [](Failures& t) {
       EXPECT_EQ(t.scripted().boxes[1].text.substr(0, 47), "\\NO\\SUCH:This directory could not be created.  ");
       EXPECT_FALSE(t.hostExists("data/NO"));  // never on another drive
     }},
    {"VolumeOneCannotBeCreated",
     [](Failures& t) { t.faulty->failPath(Op::Create, "\\1.BKP", err::AccessDenied); },
     {},
     {{common::Cancel, "Error Creating File!"}},
     1, 0,
     [](Failures& t) {
       // Where the run was writing: the staging directory, and the host path it stands for.
       EXPECT_EQ(t.scripted().boxes[0].text,
                 "Cannot Create File: E:\\BACKUP\\.kestor-new\\1.BKP (" + t.host("e/BACKUP/.kestor-new/1.BKP") + ")");
     }},
    {"CompressionFails",
     [](Failures& t) { t.faulty->failPath(Op::Open, "BIG.TPS", err::SharingViolation); },
     {},
     {{common::Cancel, "Error Opening File! Sharing Violation"},
      {common::Abort, "Unable to carry out compression!"}},
     1, 0,
     [](Failures& t) {
       EXPECT_EQ(t.scripted().boxes[1].text, "An error has occurred when trying to compress a data file.");
       EXPECT_TRUE(t.itemsOf(5).empty());
     }},
    {"ContentCannotBeOpened",
     [](Failures& t) { t.faulty->failPath(Op::Open, "SMALL.TPS", err::AccessDenied); },
     {},
     {{common::Cancel, "Error Opening File! Access Denied"}},
     1, 0,
     [](Failures& t) {
       EXPECT_EQ(t.scripted().boxes[0].text, "Cannot Open File: SMALL.TPS");
       EXPECT_TRUE(t.itemsOf(5).empty());  // BIG.TPS was stored, but the set is not whole
     }},
    {"ContentVanishedAfterTheScan",
     {},
     [](Failures& t) { stdfs::remove(t.host("data/SMALL.TPS")); },
     {{common::Cancel, "Error Opening File! File Not Found"}},
     1, 0, {}},
    {"ContentReadFailsMidCopy",
     [](Failures& t) { t.faulty->failPath(Op::Read, "SMALL.TPS", err::ReadFault); },
     {},
     {{common::Cancel, "Error Reading File! Read Fault"}},
     1, 0,
     [](Failures& t) {
       EXPECT_EQ(t.scripted().boxes[0].text, "Cannot Read File: SMALL.TPS");
       leavesNoPartialSet(t);
     }},
    {"ContentShrinksMidCopy",
     [](Failures& t) {
       auto first = std::make_shared<std::string>();
       t.scripted().onRefresh("BackupProcess", [&t, first](common::Window& w) {
         if (w.control(BackupProcess::kFile).text != "SMALL.TPS") return;
         if (first->empty()) {
           *first = w.control(BackupProcess::kTotalBytes).text;  // before its header
         } else if (*first != "done" && w.control(BackupProcess::kTotalBytes).text != *first) {
           t.writeHost("data/SMALL.TPS", tableBytes(1500, 2));
           *first = "done";
         }
       });
     },
     {},
     {{common::Cancel, "Error Reading File! Reached End Of File"}},
     1, 0, leavesNoPartialSet},
    {"VolumeWriteFails",
     [](Failures& t) { t.faulty->failPath(Op::Append, "\\1.BKP", err::WriteFault); },
     {},
     {{common::Cancel, "Error Writing File! Write Fault"}},
     1, 0,
     [](Failures& t) {
       EXPECT_EQ(t.scripted().boxes[0].text,
                 "Cannot Write File: E:\\BACKUP\\.kestor-new\\1.BKP (" + t.host("e/BACKUP/.kestor-new/1.BKP") + ")");
     }},
    {"NextDiskAbandoned",
     [](Failures& t) {
       t.useDrive("1");
       t.context().glo.PATH = "";
       t.faulty->setFreeBytes('A', {3000 + 1024});
       t.scripted().onWindow("GetNext", [](common::Window& w) { w.accepted(GetNext::kCancel); });
     },
     {},
     {},
     1, 0,
     [](Failures& t) {
       EXPECT_EQ(t.readHost("a/1.BKP").size(), 2048u);  // header and one data record
       EXPECT_EQ(t.scripted().windowsRun.back(), "GetNext");
     }},
    {"EndRecordCannotBeWritten",
     [](Failures& t) {
       t.context().glo.USECOMPRESS = 0;
       // Appends: BIG's header and 8 records, SMALL's header and 3; then the end.
       t.faulty->failAt(14, false, err::DiskFull, {Op::Append});
     },
     {},
     {{common::OK, ""}},
     1, 0,
     [](Failures& t) {
       EXPECT_EQ(t.scripted().boxes[0].text, "error adding EOF - incomplete backup");
       leavesNoPartialSet(t);
     }},
};

TEST_P(Failures, EndsEarlyAndLeavesAKnownState) {
  const FailureCase& c = GetParam();
  if (c.arrange) c.arrange(*this);
  desktop.onWindow("BackupProcess", [&](common::Window& w) {
    if (c.beforeContinue) c.beforeContinue(*this);
    w.accepted(BackupProcess::kOk);
  });
  for (const Answer& a : c.answers) desktop.answer(a.button, std::string(a.caption));
  const std::string drive = ctx->CFG.DRIVE;
  ReadFileInfo::run(*ctx);

  EXPECT_EQ(desktop.pendingAnswers(), 0u);
  EXPECT_EQ(desktop.boxes.size(), c.answers.size());
  EXPECT_TRUE(desktop.sounds.empty());
  EXPECT_FALSE(ctx->lastBackupCompleted);
  EXPECT_EQ(faulty->currentDir(), dataDir);
  EXPECT_TRUE(ctx->cfg.isOpen());
  EXPECT_FALSE(desktop.busyNow);
  const auto cfg = storedCfg();
  EXPECT_EQ(cfg.SPARE11, 5 + c.setAdvance);
  EXPECT_EQ(ctx->CFG.SPARE11, 5 + c.setAdvance);
  EXPECT_EQ(cfg.LASTDATE, 0);
  EXPECT_EQ(ctx->settings.lastDate(), 0);
  EXPECT_EQ(ctx->CFG.DRIVE, drive);
  if (!ctx->log.isOpen()) ASSERT_TRUE(ctx->log.open().isOk());
  EXPECT_EQ(sets().size(), static_cast<std::size_t>(c.logSets));
  for (const auto& n : hostNames("data")) EXPECT_EQ(n.find(".BKX"), std::string::npos) << n;
  if (c.verify) c.verify(*this);
}

INSTANTIATE_TEST_SUITE_P(Engine, Failures, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// CFG cannot be saved at the end: the set is whole, logged, and the backup
// completes; only CFG's last backup date stays behind (the set number was
// taken before the first volume).
TEST_F(BackupTest, CfgThatCannotBeSavedStillCompletes) {
  writeHost("data/SMALL.TPS", tableBytes(3000, 2));
  std::unique_ptr<kestor::data::CfgTable> other;
  desktop.onRefresh("BackupProcess", [&](common::Window& w) {
    if (other || ctx->cfg.isOpen() || w.control(BackupProcess::kFile).text.empty()) return;
    other = std::make_unique<kestor::data::CfgTable>(*real);  // another holder takes it
    ASSERT_TRUE(other->open().isOk());
  });
  desktop.onWindow("BackupProcess", [](common::Window& w) { w.accepted(BackupProcess::kOk); });
  desktop.answer(common::OK, "");
  desktop.answer(common::OK, "Backup Completed");
  ReadFileInfo::run(*ctx);
  EXPECT_EQ(desktop.boxes.at(0).text, "Error saving CFG.TPS - BACKOK");
  EXPECT_TRUE(ctx->lastBackupCompleted);
  EXPECT_EQ(other->first().value().SPARE11, 6);
  EXPECT_EQ(other->first().value().LASTDATE, 0);
  EXPECT_EQ(sets().size(), 1u);
  EXPECT_GT(ctx->settings.lastDate(), 0);
  EXPECT_TRUE(readSetIn("e").status.isOk());
}

}  // namespace
