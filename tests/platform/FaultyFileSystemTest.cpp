#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/Errors.h"
#include "tests/support/FaultyFileSystem.h"

namespace testsupport {
namespace {

using platform::DriveType;
using platform::ListKind;
using platform::OpenMode;

class FaultyFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kestor-faulty-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    real_ = platform::makeRealFileSystem("C=" + root_);
    ASSERT_TRUE(real_->setCurrentDir("C:\\").isOk());
    fs_ = std::make_unique<FaultyFileSystem>(*real_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Runs makeDir of D1..D<n> and returns the codes.
  std::vector<int> makeDirs(int n) {
    std::vector<int> codes;
    for (int i = 1; i <= n; ++i) codes.push_back(fs_->makeDir("D" + std::to_string(i)).code());
    return codes;
  }

  std::string root_;
  std::unique_ptr<platform::FileSystem> real_;
  std::unique_ptr<FaultyFileSystem> fs_;
};

TEST_F(FaultyFileSystemTest, FailsTheNthCallOnceOrFromThenOn) {
  ASSERT_TRUE(fs_->makeDir("before").isOk());
  fs_->failAt(2, false, platform::err::DiskFull);
  EXPECT_EQ(makeDirs(4), (std::vector<int>{0, 112, 0, 0}));
  EXPECT_FALSE(real_->exists("D2"));  // a failed call does not reach the real system
  EXPECT_EQ(fs_->faultsInjected(), 1);
  EXPECT_EQ(fs_->calls(), 5);

  std::filesystem::remove_all(root_ + "/D1");
  std::filesystem::remove_all(root_ + "/D3");
  std::filesystem::remove_all(root_ + "/D4");
  fs_->failAt(3, true);
  EXPECT_EQ(makeDirs(4), (std::vector<int>{0, 0, 29, 29}));
  fs_->failAt(0);
  EXPECT_EQ(fs_->makeDir("after").code(), 0);
}

TEST_F(FaultyFileSystemTest, CountsOnlyTheChosenKindsAndFilesItHandsOut) {
  // Only appends count: the create, the reads and the close pass.
  fs_->failAt(2, false, platform::err::WriteFault, {Op::Append});
  auto f = fs_->create("VOL.BKP");
  ASSERT_TRUE(f.isOk());
  EXPECT_TRUE((*f)->append("one", 3).isOk());
  EXPECT_EQ((*f)->append("two", 3).code(), platform::err::WriteFault);
  EXPECT_TRUE((*f)->append("three", 5).isOk());
  char buf[16];
  auto got = (*f)->readAt(1, buf, sizeof buf);
  ASSERT_TRUE(got.isOk());
  EXPECT_EQ(std::string(buf, *got), "onethree");
  EXPECT_TRUE((*f)->close().isOk());

  fs_->failAt(1, false, platform::err::ReadFault, {Op::Read});
  auto g = fs_->open("vol.bkp", OpenMode::ReadShared);
  ASSERT_TRUE(g.isOk());
  EXPECT_EQ((*g)->readAt(1, buf, 3).code(), platform::err::ReadFault);
  EXPECT_TRUE((*g)->readAt(1, buf, 3).isOk());

  // A failed close still lets go of the file, and what was still buffered
  // is lost with it, as with a real close.
  fs_->failAt(1, false, platform::err::WriteFault, {Op::Close});
  auto h = fs_->open("vol.bkp", OpenMode::ReadWriteDenyWrite);
  ASSERT_TRUE(h.isOk());
  EXPECT_TRUE((*h)->append("lost", 4).isOk());
  EXPECT_EQ((*h)->close().code(), platform::err::WriteFault);
  EXPECT_TRUE(fs_->open("vol.bkp", OpenMode::ReadWriteDenyWrite).isOk());
  auto back = real_->open("vol.bkp", OpenMode::ReadShared);
  ASSERT_TRUE(back.isOk());
  EXPECT_EQ(*(*back)->size(), 8);
}

// The power-cut model: a cut keeps each file as of its last sync, under the
// names its directory held at its last directory sync.
TEST_F(FaultyFileSystemTest, PowerCutLosesWhatWasNotSynced) {
  std::ofstream(root_ + "/OLD.BKP") << "old set";
  std::vector<FaultyFileSystem::DiskState> cuts;
  fs_->onSyncPoint([&](long) { cuts.push_back(fs_->powerCut()); });

  auto f = fs_->create("NEW.BKP");
  ASSERT_TRUE(f.isOk());
  ASSERT_TRUE((*f)->append("first", 5).isOk());
  ASSERT_TRUE((*f)->sync().isOk());                 // cut 0: name not yet synced
  ASSERT_TRUE((*f)->append(" second", 7).isOk());
  ASSERT_TRUE(fs_->syncDir("C:\\").isOk());        // cut 1: named, "first" only
  ASSERT_TRUE((*f)->sync().isOk());                 // cut 2: all of it
  ASSERT_TRUE((*f)->close().isOk());
  ASSERT_TRUE(fs_->replace("NEW.BKP", "OLD.BKP").isOk());
  ASSERT_TRUE(fs_->syncDir("C:\\").isOk());        // cut 3: replaced
  ASSERT_EQ(cuts.size(), 4u);
  EXPECT_EQ(fs_->syncPoints(), 4);
  const std::string oldHost = root_ + "/OLD.BKP", newHost = root_ + "/NEW.BKP";

  auto at = [&](const FaultyFileSystem::DiskState& s, const std::string& h) {
    auto it = s.find(h);
    return it == s.end() || !it->second ? std::string("<none>") : *it->second;
  };
  EXPECT_EQ(at(cuts[0], newHost), "<none>");
  EXPECT_EQ(cuts[0].count(oldHost), 0u);  // untouched so far: stays as it is
  EXPECT_EQ(at(cuts[1], newHost), "first");
  EXPECT_EQ(at(cuts[2], newHost), "first second");
  EXPECT_EQ(at(cuts[3], newHost), "<none>");
  EXPECT_EQ(at(cuts[3], oldHost), "first second");

  // Put onto the disk, a cut shows what a machine would find after it.
  fs_->applyPowerCut(cuts[1]);
  std::ifstream in(oldHost);
  std::string old((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(old, "old set");
  std::ifstream in2(newHost);
  std::string now((std::istreambuf_iterator<char>(in2)), {});
  EXPECT_EQ(now, "first");
  fs_->applyPowerCut(cuts[0]);
  EXPECT_FALSE(std::filesystem::exists(newHost));
}

// A file made without a name is under no name until it is given its own: a
// cut before that finds the name as its directory last held it (here a
// leftover whose removal was never made durable), and after the name is
// synced, the file's synced bytes. Giving the name is a call a fault can
// hit; switched off, the double makes no such file and counts nothing.
TEST_F(FaultyFileSystemTest, AFileWithoutANameSurvivesACutOnlyOnceNamed) {
  if (!real_->createUnnamed("C:\\PROBE", "C:\\")) GTEST_SKIP() << "no files without a name under /tmp";
  std::ofstream(root_ + "/T.BKR") << "leftover";
  std::vector<FaultyFileSystem::DiskState> cuts;
  fs_->onSyncPoint([&](long) { cuts.push_back(fs_->powerCut()); });
  auto f = fs_->createUnnamed("T.BKR", "C:\\");
  ASSERT_TRUE(f.isOk()) << f.status().text();
  EXPECT_FALSE(std::filesystem::exists(root_ + "/T.BKR"));
  ASSERT_TRUE((*f)->append("whole", 5).isOk());
  ASSERT_TRUE((*f)->sync().isOk());            // cut 0: not named
  ASSERT_TRUE((*f)->giveName().isOk());
  ASSERT_TRUE(fs_->syncDir("C:\\").isOk());   // cut 1: named
  ASSERT_TRUE((*f)->close().isOk());
  ASSERT_EQ(cuts.size(), 2u);
  const std::string h = root_ + "/T.BKR";
  EXPECT_EQ(cuts[0].at(h), std::optional<std::string>("leftover"));
  EXPECT_EQ(cuts[1].at(h), std::optional<std::string>("whole"));

  fs_->failPath(Op::Link, "U.BKR", platform::err::WriteFault);
  auto u = fs_->createUnnamed("U.BKR", "C:\\");
  ASSERT_TRUE(u.isOk());
  EXPECT_EQ((*u)->giveName().code(), platform::err::WriteFault);
  ASSERT_TRUE((*u)->close().isOk());
  EXPECT_FALSE(std::filesystem::exists(root_ + "/U.BKR"));

  fs_->setUnnamedFiles(false);
  const long calls = fs_->calls();
  EXPECT_EQ(fs_->createUnnamed("V.BKR", "C:\\").code(), platform::err::NotSupported);
  EXPECT_EQ(fs_->calls(), calls);
}

TEST_F(FaultyFileSystemTest, PathFaultsFreeSpaceQueueAndDriveTypes) {
  fs_->failPath(Op::Open, "\\bkp236x7\\", platform::err::AccessDenied);
  fs_->failPath(Op::Rename, "99TEMP", platform::err::SharingViolation);
  ASSERT_TRUE(fs_->makeDir("BKP236X7").isOk());
  ASSERT_TRUE(fs_->create(".\\BKP236X7\\A.TPS").isOk());
  ASSERT_TRUE(fs_->create("B.TPS").isOk());
  EXPECT_EQ(fs_->open(".\\BKP236X7\\A.TPS", OpenMode::ReadShared).code(), platform::err::AccessDenied);
  EXPECT_TRUE(fs_->open("B.TPS", OpenMode::ReadShared).isOk());
  EXPECT_EQ(fs_->rename(".\\BKP236X7\\A.TPS", ".\\BKP236X7\\99TEMP.BKY").code(),
            platform::err::SharingViolation);
  EXPECT_EQ(fs_->list("*.TPS", ListKind::NormalFiles)->size(), 1u);

  fs_->setFreeBytes('a', {1457664, 2000, 0});
  std::vector<int32_t> seen;
  for (int i = 0; i < 4; ++i) seen.push_back(fs_->freeBytes('A'));
  EXPECT_EQ(seen, (std::vector<int32_t>{1457664, 2000, 0, 0}));
  EXPECT_EQ(fs_->freeBytes('C'), real_->freeBytes('C'));
  fs_->setFreeBytes('B', {5000});
  fs_->failAt(1, false, platform::err::NotReady, {Op::FreeSpace});
  EXPECT_EQ(fs_->freeBytes('B'), 0);
  EXPECT_EQ(fs_->freeBytes('B'), 5000);

  EXPECT_EQ(fs_->driveType('A'), DriveType::NotReady);
  fs_->setDriveType('a', DriveType::Removable);
  EXPECT_EQ(fs_->driveType('A'), DriveType::Removable);
  EXPECT_EQ(fs_->driveType('C'), DriveType::Fixed);
}

}  // namespace
}  // namespace testsupport
