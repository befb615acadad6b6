// Sets that can be shown to restore: the manifest written beside every set
// (files digested as restored, whatever their storage; on floppies on the
// last disk, which keeps room for it), the set read back from the medium
// when asked and failed when a volume is damaged between writing and
// read-back, and kept generations: each set in its own subdirectory, the
// newest N kept.

#include "kestor/archive/Manifest.h"
#include "kestor/archive/SetCheck.h"
#include "kestor/backup/Generations.h"
#include "kestor/backup/ReadFileInfo.h"
#include "tests/backup/BackupFixture.h"

namespace {

using backuptest::BackupTest;
using backuptest::inflateImage;
using backuptest::tableBytes;
using kestor::archive::Manifest;
using kestor::backup::ReadFileInfo;
using testsupport::Op;
namespace archive = kestor::archive;
namespace stdfs = std::filesystem;

class VerifiedSet : public BackupTest {
 protected:
  void SetUp() override {
    BackupTest::SetUp();
    files = {{"BIG.TPS", tableBytes(70000, 1)},  // compressed
             {"PLAIN.TPS", tableBytes(3000, 2)}};  // stored as it is
    for (const auto& [name, bytes] : files) writeHost("data/" + name, bytes);
    desktop.onWindow("BackupProcess", [](common::Window& w) { w.accepted("OKBUTTON"); });
    desktop.onWindow("GetNext", [this](common::Window& w) {
      eject();
      w.accepted("OKBUTTON");
    });
  }

  // Takes the disk out of drive A: into disks/<n>/.
  void eject() {
    ++disks;
    const std::string to = host("disks/" + std::to_string(disks));
    stdfs::create_directories(to);
    for (const auto& e : stdfs::directory_iterator(host("a")))
      stdfs::rename(e.path(), to + "/" + e.path().filename().string());
  }

  // A backup run to the drive chosen; true when it completed.
  bool backup() {
    desktop.boxes.clear();
    desktop.setAnswerDefaults(true);
    ReadFileInfo::run(*ctx);
    return ctx->lastBackupCompleted;
  }

  Manifest manifestAt(const std::string& path) {
    auto m = archive::readManifest(*real, path);
    EXPECT_TRUE(m) << path << ": " << m.status().text();
    return m ? m.value() : Manifest{};
  }

  // The manifest's file entries as name -> digest.
  static std::map<std::string, std::string> digests(const Manifest& m) {
    std::map<std::string, std::string> out;
    for (const auto& f : m.files) out[f.name] = f.sha256;
    return out;
  }
  std::map<std::string, std::string> sourceDigests() const {
    std::map<std::string, std::string> out;
    for (const auto& [name, bytes] : files) out[name] = archive::Sha256::of(bytes).value();
    return out;
  }

  std::map<std::string, std::string> files;
  int disks = 0;
};

// The manifest on a directory target and on floppies: the digests are those of
// the files themselves (a compressed one too), the set checks whole against
// it, and a reader that knows nothing of it reads the volumes as before.
TEST_F(VerifiedSet, AManifestBesideEverySetDigestsTheFilesAsRestored) {
  struct Target {
    const char* drive;
    std::vector<int64_t> free;  // per disk, for A:
  } targets[] = {{"E", {}}, {"1", {3000 + 6 * 1024, 3000 + 6 * 1024, 3000 + 6 * 1024, 3000 + 6 * 1024, 100000}}};
  for (const Target& t : targets) {
    SCOPED_TRACE(t.drive);
    useDrive(t.drive);
    ctx->glo.PATH = t.drive == std::string("E") ? "\\BACKUP\\" : "";
    if (!t.free.empty()) faulty->setFreeBytes('A', t.free);
    writeHost("a/KESTOR.SUM", "a manifest of some older set on the first disk");
    disks = 0;
    ASSERT_TRUE(backup()) << ::testing::PrintToString(desktop.texts());
    const bool floppy = !t.free.empty();
    if (floppy) eject();
    const std::string dir = floppy ? "disks/" + std::to_string(disks) : "e/BACKUP";
    auto volume = [&](int n) {
      return floppy ? host("disks/" + std::to_string(n) + "/" + std::to_string(n) + ".BKP")
                    : host(dir + "/" + std::to_string(n) + ".BKP");
    };
    // On floppies the manifest lies on the last disk only; the sweep took the
    // old one off the first.
    for (int d = 1; d < disks; ++d) EXPECT_FALSE(hostExists("disks/" + std::to_string(d) + "/KESTOR.SUM"));
    const Manifest m = manifestAt(host(dir + "/KESTOR.SUM"));
    EXPECT_EQ(digests(m), sourceDigests());
    EXPECT_EQ(m.setNumber, sets().back().SETID);
    EXPECT_EQ(static_cast<int>(m.volumes.size()), floppy ? disks : 1);
    if (floppy) EXPECT_GE(disks, 3);

    const archive::SetCheckReport check = archive::checkSet(
        [&](int n) { return real->open(volume(n), platform::OpenMode::ReadShared); }, m);
    EXPECT_TRUE(check.whole()) << check.set.text();

    backuptest::ReadBack set = readSet(volume);
    ASSERT_TRUE(set.status.isOk()) << set.status.text();
    ASSERT_EQ(set.files.size(), files.size());
    for (const auto& f : set.files) {
      const std::string name(common::rtrim(f.header.FNAME));
      EXPECT_EQ(f.header.isCompressed() ? inflateImage(f.content) : f.content, files.at(name)) << name;
    }
  }
}

// The last floppy has no room for the end record and the manifest (here one
// of 30 files, some 3 KB): the set goes on to one more disk, which holds the
// end record and the manifest.
TEST_F(VerifiedSet, TheLastFloppyKeepsRoomForTheManifest) {
  for (const auto& [name, bytes] : files) stdfs::remove(host("data/" + name));
  files.clear();
  for (int i = 10; i < 40; ++i) files["F" + std::to_string(i) + ".TPS"] = tableBytes(100, static_cast<uint32_t>(i));
  for (const auto& [name, bytes] : files) writeHost("data/" + name, bytes);
  useDrive("1");
  ctx->glo.USECOMPRESS = 0;
  // Disk 1 takes every file (a header and a data record each) and has the
  // 3000 bytes of the volume-change margin left.
  faulty->setFreeBytes('A', {3000 + 60 * 1024, 100000});
  ASSERT_TRUE(backup());
  eject();
  ASSERT_EQ(disks, 2);
  EXPECT_EQ(readHost("disks/1/1.BKP").size(), 60u * 1024);
  EXPECT_EQ(readHost("disks/2/2.BKP").size(), 2u * 1024);  // the continuation and the end record
  EXPECT_FALSE(hostExists("disks/1/KESTOR.SUM"));
  const Manifest m = manifestAt(host("disks/2/KESTOR.SUM"));
  EXPECT_GT(readHost("disks/2/KESTOR.SUM").size(), 3000u - 1024u);
  EXPECT_EQ(m.volumes.size(), 2u);
  EXPECT_EQ(digests(m), sourceDigests());
}

// Read-back: a volume damaged between writing and read-back (the medium gave
// back other bytes) fails the run with "Backup Not Readable!"; the set is
// neither installed nor dated as the last backup. On a directory target the
// last good set stays; on floppies the damaged volume is caught before the
// next disk is asked for.
TEST_F(VerifiedSet, ReadBackCatchesAVolumeDamagedBeforeItIsRead) {
  struct Case {
    const char* drive;
    const char* damaged;  // the volume the medium damages, as dropCache is called on it
    int volume;           // its number
    int getNext;          // GetNext windows seen
  } cases[] = {{"E", ".KESTOR-NEW\\1.BKP", 1, 0}, {"1", "A:\\1.BKP", 1, 0}, {"1", "A:\\2.BKP", 2, 1}};
  ASSERT_TRUE(ctx->settings.put("verify", "1").isOk());  // kestor.ini asks for it
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.drive) + " " + c.damaged);
    const bool floppy = c.drive != std::string("E");
    stdfs::remove_all(host("a"));
    stdfs::remove_all(host("e/BACKUP"));
    stdfs::create_directories(host("a"));
    useDrive(c.drive);
    ctx->glo.PATH = floppy ? "" : "\\BACKUP\\";
    ctx->glo.USECOMPRESS = floppy ? 0 : 1;  // on floppies BIG.TPS spans two disks
    disks = 0;

    // A whole run first: read back, it completes and says so.
    faulty->setFreeBytes('A', {3000 + 30 * 1024, 100000});
    ASSERT_TRUE(backup()) << ::testing::PrintToString(desktop.texts());
    EXPECT_EQ(ctx->lastBackupNotes.back(), "the set was read back from the medium: every volume and file as written");
    const std::string lastSet = floppy ? "" : readHost("e/BACKUP/1.BKP");
    stdfs::remove_all(host("a"));
    stdfs::remove_all(host("disks"));
    stdfs::create_directories(host("a"));
    disks = 0;

    faulty->setFreeBytes('A', {3000 + 30 * 1024, 100000});
    const int32_t setBefore = storedCfg().SPARE11;
    const int32_t lastDate = storedCfg().LASTDATE;
    ctx->settings.putLast(0, 0);
    bool damagedOnce = false;
    faulty->onCall([&](Op op, const std::string& path) {
      if (op != Op::DropCache || damagedOnce || common::upper(path).find(c.damaged) == std::string::npos) return;
      damagedOnce = true;
      std::string hostPath = real->hostPath(path).value();
      std::string bytes = readHost(hostPath.substr(root.size() + 1));
      bytes[1024 + 500] = static_cast<char>(bytes[1024 + 500] ^ 1);  // inside a data record
      writeHost(hostPath.substr(root.size() + 1), bytes);
    });
    EXPECT_FALSE(backup());
    faulty->onCall(nullptr);
    EXPECT_TRUE(damagedOnce);
    EXPECT_EQ(disks, c.getNext);
    ASSERT_EQ(captions(), std::vector<std::string>{"Backup Not Readable!"});
    EXPECT_NE(desktop.boxes.front().text.find("volume " + std::to_string(c.volume) + ": its bytes do not match"),
              std::string::npos)
        << desktop.boxes.front().text;
    EXPECT_EQ(storedCfg().SPARE11, setBefore + 1);  // the run reached its file loop
    EXPECT_EQ(storedCfg().LASTDATE, lastDate);
    EXPECT_EQ(ctx->settings.lastDate(), 0);
    if (!floppy) {
      // The staged set went; the last good one is there with its manifest.
      EXPECT_EQ(readHost("e/BACKUP/1.BKP"), lastSet);
      EXPECT_EQ(hostNames("e/BACKUP"), (std::vector<std::string>{"1.BKP", "KESTOR.SUM"}));
      EXPECT_TRUE(archive::checkSet(archive::volumesIn(*real, "E:\\BACKUP\\"),
                                    manifestAt(host("e/BACKUP/KESTOR.SUM")))
                      .whole());
    }
  }
}

// --keep 3 (here kestor.ini's "keep") over five runs: three subdirectories
// named by date, time and set number, the newest three, each whole against
// its manifest, named by its log row; the target's other files stay.
TEST_F(VerifiedSet, KeptGenerationsAreTheNewestN) {
  useDrive("E");
  ctx->glo.PATH = "\\BACKUP\\";
  writeHost("e/BACKUP/NOTES.TXT", "the shop's own");
  writeHost("e/BACKUP/1.BKP", "a set from before generations");
  ASSERT_TRUE(ctx->settings.put("keep", "3").isOk());
  for (int run = 0; run < 5; ++run) {
    writeHost("data/PLAIN.TPS", tableBytes(3000, 10 + static_cast<uint32_t>(run)));
    ASSERT_TRUE(backup()) << run << ::testing::PrintToString(desktop.texts());
  }
  auto kept = kestor::backup::listGenerations(*real, "E:\\BACKUP\\");
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->size(), 3u);
  const auto logged = sets();
  ASSERT_EQ(logged.size(), 5u);
  for (std::size_t i = 0; i < 3; ++i) {
    const kestor::backup::Generation& g = kept->at(i);
    const auto& row = logged.at(i + 2);
    SCOPED_TRACE(g.name);
    EXPECT_EQ(g.set, row.SETID);
    EXPECT_EQ(g.name, kestor::backup::generationName(row.DATE, row.TIME, row.SETID));
    EXPECT_EQ(std::string(common::rtrim(row.DESTINATION)), "E:\\BACKUP\\" + g.name + "\\");
    EXPECT_EQ(hostNames("e/BACKUP/" + g.name), (std::vector<std::string>{"1.BKP", "KESTOR.SUM"}));
    const Manifest m = manifestAt(host("e/BACKUP/" + g.name + "/KESTOR.SUM"));
    EXPECT_TRUE(archive::checkSet(archive::volumesIn(*real, "E:\\BACKUP\\" + g.name + "\\"), m).whole());
    EXPECT_EQ(digests(m).at("PLAIN.TPS"), archive::Sha256::of(tableBytes(3000, 12 + static_cast<uint32_t>(i))).value());
  }
  EXPECT_EQ(readHost("e/BACKUP/NOTES.TXT"), "the shop's own");
  EXPECT_EQ(readHost("e/BACKUP/1.BKP"), "a set from before generations");
  EXPECT_FALSE(hostExists("e/BACKUP/.kestor-new"));
  EXPECT_EQ(ctx->lastBackupNotes.size(), 2u);  // where it is kept, and the oldest removed

  // Not on a floppy: the set replaces the last one, and the run says so.
  useDrive("1");
  ctx->glo.PATH = "";
  ASSERT_TRUE(backup());
  EXPECT_TRUE(hostExists("a/1.BKP"));
  EXPECT_TRUE(hostExists("a/KESTOR.SUM"));
  EXPECT_NE(ctx->lastBackupNotes.at(0).find("no generations are kept on drive A: or B:"), std::string::npos);
}

}  // namespace
