// A person who is not at the desktop hears of a nightly run that went wrong,
// and of a data directory with no recent set, by mail: kestor-cli hands the
// mail to the sendmail program (msmtp here) and a real SMTP server on the
// loopback address takes it.

#include <gtest/gtest.h>

#include <ctime>

#include "common/DateTime.h"
#include "kestor/data/Tables.h"
#include "tests/cli/CliFixture.h"
#include "tests/support/EnvVar.h"
#include "tests/support/SmtpSink.h"

namespace clitest {
namespace {

class MailAlerts : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    ASSERT_TRUE(sink.ready()) << "the SMTP server did not start (python3-aiosmtpd: scripts/install-deps.sh)";
    writeHost("data/STOCK.TPS", rows(20000, 1));
    ASSERT_EQ(cli({"init", "--data", "data", "--quiet"}).code, 0);
  }
  void settings(const std::string& sendmail) {
    writeHost("data/kestor.ini", "[setup]\nmail=owner@shop.example\nsendmail=" + sendmail + "\n");
  }

  // Members are made before SetUp() sets `root`: named from the temporary itself.
  testsupport::EnvVar runLog{"KESTOR_RUN_LOG", temp.path() + "/runs.log"};
  testsupport::EnvVar notify{"KESTOR_NOTIFY", "0"};
  testsupport::SmtpSink sink{temp.path() + "/smtp"};
};

TEST_F(MailAlerts, RunsThatWentWrongAreMailedOnceAndDoneRunsAreNot) {
  settings(sink.sendmail());
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> add;  // files put in the data directory first
    int code;
    std::size_t mails;   // mails the server holds afterwards
    const char* reason;  // in the last mail
  } runs[] = {
      {"done", {}, 0, 0, nullptr},
      {"warned", {{"BAD?.TPS", "x"}}, 1, 1, "left out: BAD?.TPS"},
      {"failed", {{"Sales.tps", "a"}, {"SALES.TPS", "b"}}, 2, 2, "differ only in letter case"},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.what);
    stdfs::remove(host("data/BAD?.TPS"));
    for (const auto& [name, bytes] : run.add) writeHost("data/" + name, bytes);
    Ran r = cli({"backup", "--data", "data", "--to", "sets", "--yes", "--quiet"});
    EXPECT_EQ(r.code, run.code) << r.err;
    const std::vector<std::string> mails = sink.messages();
    ASSERT_EQ(mails.size(), run.mails);
    if (!run.reason) continue;
    const std::string& mail = mails.back();
    EXPECT_NE(mail.find("X-Envelope-To: owner@shop.example\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find(std::string("Subject: KESTOR: backup ") + (run.code == 1 ? "warnings" : "failed")),
              std::string::npos)
        << mail;
    EXPECT_NE(mail.find(run.reason), std::string::npos) << mail;
    // The run's line is in it as the log has it.
    EXPECT_NE(mail.find("\nbackup "), std::string::npos) << mail;
    EXPECT_NE(readHost("runs.log").find("KESTOR_MAIL=\"sent to owner@shop.example\""), std::string::npos);
  }
}

TEST_F(MailAlerts, AMailThatCannotBeSentIsSaidAndTheRunEndsAsItWould) {
  // A sendmail that is not there, and one that refuses (msmtp with no server).
  for (const std::string& sendmail : {host("no/sendmail"), std::string("/bin/false")}) {
    SCOPED_TRACE(sendmail);
    settings(sendmail);
    stdfs::remove(host("runs.log"));
    writeHost("data/BAD?.TPS", "x");
    Ran r = cli({"backup", "--data", "data", "--to", "sets", "--yes", "--quiet"});
    EXPECT_EQ(r.code, 1) << r.err;  // a warned run, as without the mail
    const std::string line = readHost("runs.log");
    EXPECT_NE(line.find("could not be sent"), std::string::npos) << line;
    EXPECT_NE(line.find("KESTOR_MAIL=\"not sent: "), std::string::npos) << line;
    EXPECT_NE(line.find("KESTOR_OUTCOME=warnings"), std::string::npos) << line;
  }
  EXPECT_TRUE(sink.messages().empty());
}

TEST_F(MailAlerts, CheckAgeMailsWhenTheLastSetIsTooOld) {
  settings(sink.sendmail());
  const auto addSet = [&](int32_t set, std::time_t when) {
    auto fs = platform::makeRealFileSystem("C=/");
    ASSERT_TRUE(fs->setCurrentDir(host("data")).isOk());
    kestor::data::LogTables log(*fs);
    ASSERT_TRUE(log.open().isOk());
    kestor::data::DMROGMRecord row;
    row.SETID = set;
    common::localStamp(when, row.DATE, row.TIME);
    row.DESTINATION = "E:\\NIGHTLY\\";
    ASSERT_TRUE(log.addSet(row).isOk());
    log.close();
  };
  // No set at all, then one three days old: stale, one mail each, naming the set.
  Ran none = cli({"check-age", "--data", "data"});
  EXPECT_EQ(none.code, 1) << none.err;
  EXPECT_EQ(sink.messages().size(), 1u);
  addSet(7, std::time(nullptr) - 3 * 86400);
  Ran old = cli({"check-age", "--data", "data"});
  EXPECT_EQ(old.code, 1) << old.err;
  EXPECT_NE(old.out.find("set 7 of "), std::string::npos) << old.out;
  ASSERT_EQ(sink.messages().size(), 2u);
  EXPECT_NE(sink.messages().back().find("the last is set 7 of "), std::string::npos) << sink.messages().back();
  EXPECT_NE(readHost("runs.log").find("KESTOR_OUTCOME=stale"), std::string::npos) << readHost("runs.log");
  // stale_days=4 lets the same set pass; one made today passes the default.
  writeHost("data/kestor.ini", "[setup]\nmail=owner@shop.example\nsendmail=" + sink.sendmail() + "\nstale_days=4\n");
  EXPECT_EQ(cli({"check-age", "--data", "data"}).code, 0);
  settings(sink.sendmail());
  addSet(8, std::time(nullptr) - 60);
  Ran fresh = cli({"check-age", "--data", "data"});
  EXPECT_EQ(fresh.code, 0) << fresh.err;
  EXPECT_NE(fresh.out.find("set 8 of "), std::string::npos) << fresh.out;
  EXPECT_EQ(sink.messages().size(), 2u);
}

TEST_F(MailAlerts, TheNightlyRunTakesItsTargetFromTheSettings) {
  // The service's command line names only the data directory.
  writeHost("data/kestor.ini", "[setup]\ntarget=" + host("nightly") + "\nkeep=2\ncompress=0\n");
  Ran r = cli({"backup", "--data", "data", "--yes", "--quiet"});
  ASSERT_EQ(r.code, 0) << r.err;
  // keep=2: the set is in a subdirectory of its own; compress=0: stored as it is.
  std::vector<std::string> kept;
  for (const auto& e : stdfs::directory_iterator(host("nightly")))
    if (e.is_directory()) kept.push_back(e.path().filename().string());
  ASSERT_EQ(kept.size(), 1u);
  const auto stored = storedFiles(readHost("nightly/" + kept[0] + "/1.BKP"));
  ASSERT_TRUE(stored.count("STOCK.TPS"));
  EXPECT_FALSE(stored.at("STOCK.TPS").compressed);
}

}  // namespace
}  // namespace clitest
