// The off-site copy of the window's own backup (kestor.ini's "offsite"),
// against a real SSH server on the loopback address: the set goes to the
// remote under its generation's name, checked, before the closing box, which
// names the copy; with the server gone the box says the copy failed, the set
// here stays complete and the run's report says so.

#include <filesystem>
#include <fstream>

#include "kestor/backup/BackupProcess.h"
#include "kestor/backup/ReadFileInfo.h"
#include "kestor/offsite/Offsite.h"
#include "platform/Paths.h"
#include "tests/backup/BackupFixture.h"
#include "tests/support/EnvVar.h"
#include "tests/support/RemoteServers.h"

namespace {

using backuptest::BackupTest;
using backuptest::tableBytes;
using kestor::backup::BackupProcess;
using kestor::backup::ReadFileInfo;
namespace stdfs = std::filesystem;

class OffsiteWindow : public BackupTest {
 protected:
  void SetUp() override {
    BackupTest::SetUp();
    std::string why;
    ASSERT_TRUE(server.start(why)) << why;
    std::ofstream(host("rclone.conf")) << server.rcloneSection("sftp");
    remote = "sftp:" + host("server/shop");
  }

  // One backup through the window, as Start runs it; the closing box.
  common::MessageBox backUp() {
    desktop.onWindow(BackupProcess::kProcedure, [](common::Window& w) { w.accepted(BackupProcess::kOk); });
    desktop.answer(common::OK, "Backup Completed");
    const std::size_t before = desktop.boxes.size();
    ReadFileInfo::run(*ctx);
    EXPECT_EQ(desktop.pendingAnswers(), 0u);
    EXPECT_EQ(desktop.boxes.size(), before + 1);
    return desktop.boxes.back();
  }

  // The generation directories in `rel`.
  std::vector<std::string> generationsIn(const std::string& rel) const {
    std::vector<std::string> out;
    if (!stdfs::exists(host(rel))) return out;
    for (const auto& e : stdfs::directory_iterator(host(rel))) {
      const std::string name = e.path().filename().string();
      if (kestor::backup::parseGenerationName(name)) out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  testsupport::SftpServer server{temp.path() + "/sshd"};
  testsupport::EnvVar rcloneConfig{"RCLONE_CONFIG", (temp.path() + "/rclone.conf").c_str()};
  std::string remote;
};

TEST_F(OffsiteWindow, TheClosingBoxNamesTheCopyAndTheFailedOne) {
  writeHost("data/STOCK.TPS", tableBytes(300000, 3));
  writeHost("data/kestor.ini", "[setup]\noffsite=" + remote + "\n");
  stdfs::create_directories(host("e/NIGHTLY"));
  useDrive("E");
  ctx->glo.PATH = "\\NIGHTLY\\";

  // One set at the target, replaced each night; off-site under its
  // generation's name, with the bytes it has here. Sent slowly enough for
  // rclone to report its progress, which the window's file field follows.
  ctx->glo.USECOMPRESS = 0;
  std::vector<std::string> shown;
  desktop.onRefresh(BackupProcess::kProcedure,
                    [&](common::Window& w) {
                      shown.push_back(w.control(BackupProcess::kFile).text);
                      // Nothing stops the copy once it has begun.
                      if (shown.back().starts_with("Off-site: ")) {
                        EXPECT_FALSE(w.control(BackupProcess::kCancel).enabled);
                      }
                    });
  common::MessageBox box;
  {
    testsupport::EnvVar slow("RCLONE_BWLIMIT", "120k");
    box = backUp();
  }
  EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const std::string& t) {
    return t.starts_with("Off-site: ") && t.find("-SET5 ") != std::string::npos && t.ends_with(" bytes");
  })) << (shown.empty() ? "" : shown.back());
  EXPECT_EQ(box.text, "The Backup Process has successfully completed||Off-site copy: set 5 was copied to " + remote +
                          " and checked there.");
  EXPECT_EQ(box.icon, common::Icon::Information);
  EXPECT_FALSE(ctx->lastOffsite.failed);
  const std::vector<std::string> there = generationsIn("server/shop");
  ASSERT_EQ(there.size(), 1u);
  EXPECT_TRUE(there[0].ends_with("-SET5")) << there[0];
  EXPECT_EQ(readHost("server/shop/" + there[0] + "/1.BKP"), readHost("e/NIGHTLY/1.BKP"));
  const std::vector<kestor::offsite::CopyRecord> records =
      kestor::offsite::readRecords(*real, platform::joinPath(dataDir, kestor::offsite::kRecordFile));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].set, 5);
  EXPECT_TRUE(records[0].verified);

  // The server gone: the set here is complete, the box says the copy
  // failed and that the next backup copies it.
  server.stop();
  writeHost("data/STOCK.TPS", tableBytes(300000, 4));
  box = backUp();
  EXPECT_TRUE(box.text.starts_with("The Backup Process has successfully completed||The off-site copy to " + remote +
                                   " FAILED: "))
      << box.text;
  EXPECT_NE(box.text.find("connection refused"), std::string::npos) << box.text;
  EXPECT_TRUE(box.text.ends_with("|The set here is complete. The next backup copies every set not yet off-site."))
      << box.text;
  EXPECT_EQ(box.icon, common::Icon::Exclamation);
  EXPECT_TRUE(ctx->lastBackupCompleted);
  EXPECT_TRUE(ctx->lastOffsite.failed);
  EXPECT_FALSE(ctx->lastOffsite.damaged);
  EXPECT_EQ(generationsIn("server/shop"), there);
  const auto local = kestor::offsite::localSets(*real, "E:\\NIGHTLY\\", false);
  ASSERT_EQ(local.size(), 1u);
  EXPECT_EQ(local[0].manifest.setNumber, 6);
  EXPECT_TRUE(kestor::offsite::checkLocalSet(*real, local[0].directory, local[0].manifest));
  backuptest::ReadBack set = readSetIn("e/NIGHTLY");
  ASSERT_TRUE(set.status.isOk()) << set.status.text();
}

}  // namespace
