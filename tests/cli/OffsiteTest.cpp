// Off-site copies end to end with the real kestor-cli, rclone and real
// servers on the loopback address: an SSH server serving sftp (started here
// with keys of its own), a crypt remote over it, and rclone's WebDAV server.
// Nightly runs keep the newest generations there, each checks and restores
// byte for byte from the remote; a server stopped during the upload leaves a
// complete local set and the next night copies both; damage on the remote is
// found and named.

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/cli/CliFixture.h"
#include "tests/support/EnvVar.h"
#include "tests/support/RemoteServers.h"

namespace {

using clitest::CliTest;
using clitest::noise;
using clitest::Ran;
using clitest::rows;
namespace stdfs = std::filesystem;

using clitest::has;

// Gives the names directly in `dir`, hidden ones included, sorted because directory_iterator
// promises no order and the tests compare whole lists. A directory that does not exist yet gives
// an empty list instead of an exception, so the upload can be watched for before its target is
// made.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> out;
  if (!stdfs::exists(dir)) return out;
  for (const auto& e : stdfs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Every file below `dir`, recursively.
std::vector<std::string> filesBelow(const std::string& dir) {
  // Unlike entries(), this throws when `dir` is missing, and the paths come back full and in no
  // set order.
  std::vector<std::string> out;
  for (const auto& e : stdfs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out.push_back(e.path().string());
  return out;
}

// Each test gets its own SSH server, rclone configuration and data directory. The servers store
// into directories below `root`, so a test can read, count or damage what a remote holds as
// ordinary host files, without going through rclone.
class OffsiteTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    // TMPDIR already names this directory, so it has to exist before the first run of the program.
    stdfs::create_directories(temp.path() + "/tmp");
    std::string why;
    // A fatal failure here skips the test's body, so no test runs against a server that is not up.
    ASSERT_TRUE(server.start(why)) << why;
    config = host("rclone.conf");
    writeConfig();
    ASSERT_EQ(cli({"init", "--data", "data"}).code, 0);
  }
  // GoogleTest calls this after a failed assertion too, even one in SetUp(), so the server does
  // not outlive its test.
  void TearDown() override { server.stop(); }

  // Opening the stream truncates the file, so each call writes the whole configuration anew: the
  // sftp and crypt sections, then `more`. The crypt remote is a layer over sftp, so what goes to
  // `secret:` lies encrypted below server/crypt. rclone expects passwords in its obscured form,
  // hence obscured(). The stream is a temporary, closed at the end of the statement, before any
  // run reads the file.
  void writeConfig(const std::string& more = "") {
    std::ofstream(config) << server.rcloneSection("sftp") << "[secret]\ntype = crypt\nremote = sftp:"
                          << host("server/crypt") << "\npassword = " << testsupport::obscured("till one's secret")
                          << "\npassword2 = " << testsupport::obscured("and its salt") << "\n\n"
                          << more;
  }

  // A night: the tables' bytes, kept for the restores later.
  void night(uint32_t n, bool compressible = true) {
    // The seeds n and 100 + n differ from night to night, so a restore that brought back another
    // night's set would not compare equal.
    data = {{"STOCK.TPS", compressible ? rows(70000, n) : noise(70000, n)}, {"Items.tps", rows(3000, 100 + n)}};
    writeData();
    // Copied at this point: what a test adds to `data` after night() is not in the copy.
    nights[n] = data;
  }

  // Leaves out names with a leading dot, as an upload still under way has (.kestor-upload-). To
  // show that nothing of that kind is left, a test has to compare entries() itself.
  std::vector<std::string> generationsAt(const std::string& dir) {
    std::vector<std::string> out;
    for (const std::string& e : entries(dir))
      if (e.find("-SET") != std::string::npos && e[0] != '.') out.push_back(e);
    return out;
  }

  testsupport::SftpServer server{temp.path() + "/sshd"};
  std::string config;
  // Has to name the same file as `config`. It is built from temp.path() because members are
  // initialised before SetUp() runs.
  testsupport::EnvVar rcloneConfig{"RCLONE_CONFIG", (temp.path() + "/rclone.conf").c_str()};
  // The runs' temporary directories, apart from those of tests running beside.
  testsupport::EnvVar tmpDir{"TMPDIR", (temp.path() + "/tmp").c_str()};
  // Keyed by night, which is also the set number, since each test starts from new tables and makes
  // one backup a night.
  std::map<uint32_t, std::map<std::string, std::string>> nights;
};

TEST_F(OffsiteTest, FiveNightsOverSftpKeepTheNewestThreeThereEachChecksAndRestoresByteForByte) {
  // The remote's path is the absolute path of a host directory, so server/shop can be looked at
  // from both sides.
  const std::string remote = "sftp:" + host("server/shop");
  for (uint32_t n = 1; n <= 5; ++n) {
    night(n);
    Ran backup = cli({"backup", "--data", "data", "--to", "nightly", "--verify", "--keep", "3", "--offsite", remote,
                      "--offsite-keep", "3", "--yes"});
    ASSERT_EQ(backup.code, 0) << backup.out << backup.err;
    EXPECT_TRUE(has(backup.out, "offsite: set " + std::to_string(n) + " copied to ")) << backup.out;
    EXPECT_TRUE(has(backup.out, "and checked there")) << backup.out;
  }
  // The newest three, named as the local generations, and nothing else.
  const std::vector<std::string> there = generationsAt(host("server/shop"));
  // Both sides were told to keep 3, so after five nights sets 1 and 2 are gone from each and the
  // names have to match exactly.
  EXPECT_EQ(there, generationsAt(host("nightly")));
  ASSERT_EQ(there.size(), 3u);
  EXPECT_EQ(entries(host("server/shop")), there);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(there[i].ends_with("-SET" + std::to_string(i + 3))) << there[i];

  Ran list = cli({"list", "--data", "data", "--offsite", remote, "--json"});
  ASSERT_EQ(list.code, 0) << list.out << list.err;
  const nlohmann::json listed = nlohmann::json::parse(list.out);
  ASSERT_EQ(listed["sets"].size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(listed["sets"][i]["set"], static_cast<int>(i) + 3);
    EXPECT_EQ(listed["sets"][i]["generation"], there[i]);
    EXPECT_EQ(listed["sets"][i]["volumes"], 1);
    EXPECT_TRUE(listed["sets"][i]["verified"].is_string()) << list.out;
  }

  for (uint32_t set = 3; set <= 5; ++set) {
    const std::string n = std::to_string(set);
    Ran verify = cli({"verify", "--data", "data", "--offsite", remote, "--set", n});
    EXPECT_EQ(verify.code, 0) << verify.out << verify.err;
    EXPECT_TRUE(has(verify.out, "set " + n + ": 1 volume, 2 files: 2 ok")) << verify.out;
    EXPECT_TRUE(has(verify.out, "checked against the set's manifest")) << verify.out;
    stdfs::create_directories(host("out" + n));
    Ran restore = cli({"restore", "--data", "data", "--offsite", remote, "--set", n, "--to", "out" + n, "--older",
                       "--yes"});
    ASSERT_EQ(restore.code, 0) << restore.out << restore.err;
    // expectRestoredIn() compares with `data`, which still holds night 5 after the loop above, so
    // the night being restored is put back first.
    data = nights[set];
    expectRestoredIn("out" + n);
  }
  // No temporary directory is left behind by the fetches.
  for (const auto& e : stdfs::directory_iterator(temp.path() + "/tmp"))
    EXPECT_FALSE(e.path().filename().string().starts_with("kestor-offsite-")) << e.path();

  // One byte flipped in a volume on the server: the verify names it and
  // fails, the restore refuses before writing anything.
  flipByte("server/shop/" + there[1] + "/1.BKP", 5000);
  // The sorted list holds sets 3, 4 and 5 at indices 0, 1 and 2, so there[1], just damaged, is the
  // one asked for as set 4.
  Ran damaged = cli({"verify", "--data", "data", "--offsite", remote, "--set", "4"});
  EXPECT_EQ(damaged.code, 2) << damaged.out << damaged.err;
  EXPECT_TRUE(has(damaged.out, "volume 1")) << damaged.out;
  stdfs::create_directories(host("bad"));
  Ran refused = cli({"restore", "--data", "data", "--offsite", remote, "--set", "4", "--to", "bad", "--older", "--yes"});
  EXPECT_EQ(refused.code, 2) << refused.out << refused.err;
  EXPECT_TRUE(has(refused.err, "volume 1 (1.BKP) differs from the set's manifest; nothing was restored")) << refused.err;
  EXPECT_TRUE(entries(host("bad")).empty());
}

TEST_F(OffsiteTest, ThroughACryptRemoteTheServerHoldsNoClearBytesAndTheRoundTripIsExact) {
  // Stored as they are, the tables' text would lie in the volumes in the
  // clear: only the encryption keeps it from the server.
  std::ofstream(host("data/kestor.ini")) << "[setup]\noffsite=secret:shop\noffsite_keep=2\n";
  // No run names a remote: it comes from kestor.ini. With offsite_keep=2, the third night removes
  // set 1 and leaves 2 and 3.
  for (uint32_t n = 1; n <= 3; ++n) {
    night(n);
    Ran backup = cli({"backup", "--data", "data", "--to", "nightly", "--no-compress", "--yes", "--json"});
    ASSERT_EQ(backup.code, 0) << backup.out << backup.err;
    const nlohmann::json doc = nlohmann::json::parse(backup.out);
    EXPECT_EQ(doc["offsite"]["remote"], "secret:shop");
    // One entry a night: the set just made, with none waiting from earlier nights.
    ASSERT_EQ(doc["offsite"]["sent"].size(), 1u) << backup.out;
    EXPECT_EQ(doc["offsite"]["sent"][0]["set"], n);
    EXPECT_TRUE(doc["offsite"]["error"].is_null());
  }
  // The control for the loop below: the marker is readable in the local volume, so its absence on
  // the server is due to the encryption and not to compression or a wrong marker.
  ASSERT_TRUE(has(readHost("nightly/1.BKP"), "ITEM "));
  const std::vector<std::string> files = filesBelow(host("server/crypt"));
  EXPECT_EQ(files.size(), 4u);  // two sets kept, each one volume and its manifest
  for (const std::string& f : files) {
    // readHost() takes a path relative to `root`, so the root and its slash are cut off.
    EXPECT_FALSE(has(readHost(f.substr(root.size() + 1)), "ITEM ")) << f;
    // The full path is searched, so directory names have to be encrypted as well as file names.
    EXPECT_FALSE(has(f, ".BKP") || has(f, "SET")) << f;
  }
  Ran list = cli({"list", "--data", "data", "--offsite", "secret:shop"});
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_TRUE(has(list.out, "-SET2")) << list.out;
  EXPECT_TRUE(has(list.out, "-SET3")) << list.out;
  EXPECT_FALSE(has(list.out, "-SET1")) << list.out;

  stdfs::create_directories(host("out"));
  Ran restore = cli({"restore", "--data", "data", "--offsite", "secret:shop", "--set", "2", "--to", "out", "--older",
                     "--yes"});
  ASSERT_EQ(restore.code, 0) << restore.out << restore.err;
  data = nights[2];
  expectRestoredIn("out");

  // A byte changed in an encrypted file fails its authentication: damage,
  // not a remote that cannot be reached.
  std::string biggest;
  // Encrypted names do not tell a volume from a manifest, so the largest file is taken.
  for (const std::string& f : files)
    if (stdfs::exists(f) && (biggest.empty() || stdfs::file_size(f) > stdfs::file_size(biggest))) biggest = f;
  flipByte(biggest.substr(root.size() + 1), 3000);
  Ran two = cli({"verify", "--data", "data", "--offsite", "secret:shop", "--set", "2"});
  Ran three = cli({"verify", "--data", "data", "--offsite", "secret:shop", "--set", "3"});
  // Which set the damaged file belongs to cannot be told from its name, so both are verified and
  // exactly one has to fail: codes 0 and 2 in either order. Two failures would make the minimum 2,
  // none would make the maximum 0.
  EXPECT_EQ(std::min(two.code, three.code), 0) << two.err << three.err;
  EXPECT_EQ(std::max(two.code, three.code), 2) << two.err << three.err;
  EXPECT_TRUE(has(two.err + three.err, "failed to authenticate")) << two.err << three.err;
}

TEST_F(OffsiteTest, AServerStoppedDuringTheUploadLeavesACompleteLocalSetAndTheNextNightCopiesBoth) {
  const std::string remote = "sftp:" + host("server/shop");
  night(1, false);
  // 3 << 20 is 3,145,728, far beyond the 100000 bytes at which the server is stopped, so the
  // upload cannot finish first.
  data["BIG.TPS"] = noise(3 << 20, 7);
  writeData();
  {
    // Slow enough to be stopped half way; the server goes once the upload
    // has begun to arrive.
    testsupport::EnvVar slow("RCLONE_BWLIMIT", "300k");
    testsupport::EnvVar runLog("KESTOR_RUN_LOG", (root + "/run.log").c_str());
    // Written by this thread and read by the stopper, hence atomic.
    std::atomic<bool> done{false};
    std::thread stopper([&] {
      while (!done) {
        for (const std::string& e : entries(host("server/shop"))) {
          if (!e.starts_with(".kestor-upload-")) continue;
          for (const std::string& f : filesBelow(host("server/shop/" + e))) {
            std::error_code ec;
            if (stdfs::file_size(f, ec) > 100000) {
              // The main thread leaves `server` alone until it has joined this one, so the two do
              // not use it at once.
              server.stop();
              return;
            }
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    const auto began = std::chrono::steady_clock::now();
    Ran backup = cli({"backup", "--data", "data", "--to", "nightly", "--no-compress", "--keep", "3", "--offsite",
                      remote, "--yes", "--json"});
    const auto took = std::chrono::steady_clock::now() - began;
    // Set before the join: if the upload never reached the threshold, the stopper would otherwise
    // poll forever and the join would hang. No ASSERT may stand between the thread's start and its
    // join, since returning with a joinable std::thread ends the process.
    done = true;
    stopper.join();
    // Exit 1 and not 2: the local set was made and only its copy failed. The time limit checks
    // that a vanished server does not hold up the nightly run.
    EXPECT_EQ(backup.code, 1) << backup.out << backup.err;
    EXPECT_LT(took, std::chrono::seconds(60));
    EXPECT_TRUE(has(backup.err, "the off-site copy to " + remote + " failed: set 1 (")) << backup.err;
    const nlohmann::json doc = nlohmann::json::parse(backup.out);
    EXPECT_TRUE(doc["offsite"]["error"].is_string()) << backup.out;
    EXPECT_EQ(doc["offsite"]["pending"], 1);
    EXPECT_EQ(doc["exit_code"], 1);
    EXPECT_TRUE(has(readHost("run.log"), "off-site copy to " + remote + " failed")) << readHost("run.log");
  }
  Ran local = cli({"verify", "--data", "data", "--from", "nightly", "--set", "1"});
  EXPECT_EQ(local.code, 0) << local.out << local.err;
  EXPECT_TRUE(generationsAt(host("server/shop")).empty());

  std::string why;
  // The configuration is not written again, so the restarted server has to answer as the existing
  // section describes.
  ASSERT_TRUE(server.start(why)) << why;
  night(2);
  Ran next = cli({"backup", "--data", "data", "--to", "nightly", "--keep", "3", "--offsite", remote, "--yes"});
  ASSERT_EQ(next.code, 0) << next.out << next.err;
  EXPECT_TRUE(has(next.out, "offsite: set 1 copied to ")) << next.out;
  EXPECT_TRUE(has(next.out, "offsite: set 2 copied to ")) << next.out;
  EXPECT_EQ(generationsAt(host("server/shop")), generationsAt(host("nightly")));
  EXPECT_EQ(entries(host("server/shop")).size(), 2u);  // the upload left half way is gone
  // Set 1 was sent a second time after its broken upload; verifying it shows the copy is whole and
  // not just present by name.
  for (const char* set : {"1", "2"})
    EXPECT_EQ(cli({"verify", "--data", "data", "--offsite", remote, "--set", set}).code, 0) << set;
}

TEST_F(OffsiteTest, RclonesWebDavServerIsARemoteToo) {
  std::string why;
  testsupport::WebDavServer dav;
  stdfs::create_directories(host("dav"));
  ASSERT_TRUE(dav.start(host("dav"), host("dav.log"), why)) << why;
  // Written after the start, and with the fixture's own sections kept alongside.
  writeConfig(dav.rcloneSection("dav"));
  night(1);
  Ran backup = cli({"backup", "--data", "data", "--to", "nightly", "--offsite", "dav:shop", "--yes"});
  ASSERT_EQ(backup.code, 0) << backup.out << backup.err;
  // The copy gets a generation directory of its own although the local backup was made without
  // --keep.
  ASSERT_EQ(generationsAt(host("dav/shop")).size(), 1u);
  stdfs::create_directories(host("out"));
  Ran restore = cli({"restore", "--data", "data", "--offsite", "dav:shop", "--to", "out", "--yes"});
  ASSERT_EQ(restore.code, 0) << restore.out << restore.err;
  expectRestoredIn("out");
}

// Off-site copies that cannot be made say why, and the local set stays.
TEST_F(OffsiteTest, CopiesThatCannotBeMadeSayWhy) {
  night(1);
  stdfs::create_directories(host("floppy"));
  // The last argument maps drive A: to a host directory. The request is refused outright with exit
  // 2, unlike the runs below, which make their local set and end with 1.
  Ran floppy = cli({"backup", "--data", "data", "--to", "A:\\", "--offsite", "sftp:x", "--yes"}, "",
                   "A=" + host("floppy") + ";C=/");
  EXPECT_EQ(floppy.code, 2) << floppy.err;
  EXPECT_TRUE(has(floppy.err, "not to floppies")) << floppy.err;
  {
    // Confined to this block so that the unreachable remote below is tried with the real rclone.
    testsupport::EnvVar missing("KESTOR_RCLONE", "/nonexistent/rclone");
    Ran backup = cli({"backup", "--data", "data", "--to", "nightly", "--offsite", "sftp:" + host("server/x"), "--yes"});
    EXPECT_EQ(backup.code, 1) << backup.err;
    EXPECT_TRUE(has(backup.err, "/nonexistent/rclone cannot be started")) << backup.err;
  }
  // A remote nobody answers on.
  writeConfig("[dead]\ntype = sftp\nhost = 127.0.0.1\nport = " + std::to_string(testsupport::freePort()) +
              "\nuser = nobody\nkey_file = /dev/null\n\n");
  Ran dead = cli({"backup", "--data", "data", "--to", "nightly", "--offsite", "dead:shop", "--yes"});
  EXPECT_EQ(dead.code, 1) << dead.err;
  EXPECT_TRUE(has(dead.err, "the off-site copy to dead:shop failed")) << dead.err;
  EXPECT_EQ(cli({"verify", "--data", "data", "--from", "nightly"}).code, 0);
  Ran list = cli({"list", "--data", "data", "--offsite", "dead:shop"});
  // A backup with a dead remote still has its local set and ends with 1; a listing of that remote
  // has nothing to show, so it fails with 2.
  EXPECT_EQ(list.code, 2) << list.err;
}

}  // namespace
