// One copy at a time, with real processes: copies of the launcher's program
// file in temporary folders, the user's runtime and configuration
// directories pointed at temporary ones, and a probe that stands in for a
// first copy and reports what it receives.

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtNetwork/QLocalSocket>

#include <functional>
#include <memory>

#include "qvrepts/InstanceName.h"
#include "qvrepts/gui/SingleInstance.h"

namespace {

constexpr int kLong = 60000;  // a bound against hanging, not a timing check

bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 3000; ++i) {
    if (done()) return true;
    QCoreApplication::processEvents();
    QThread::msleep(20);
  }
  return done();
}

class SingleInstanceProcesses : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "qvrepts_instance_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  }

  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    root_ = QFileInfo(tmp_.path()).canonicalFilePath();
    ASSERT_TRUE(QDir(root_).mkpath("run"));
    ASSERT_TRUE(QDir(root_).mkpath("config"));
    QFile::setPermissions(root_ + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    oldRuntime_ = qgetenv("XDG_RUNTIME_DIR");
    // This process computes the channel names the copies use.
    qputenv("XDG_RUNTIME_DIR", (root_ + "/run").toLocal8Bit());
    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert("XDG_RUNTIME_DIR", root_ + "/run");
    env_.insert("XDG_CONFIG_HOME", root_ + "/config");
    env_.insert("QT_QPA_PLATFORM", "offscreen");
  }

  void TearDown() override {
    for (auto& p : processes_) {
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(kLong);
      }
    }
    qputenv("XDG_RUNTIME_DIR", oldRuntime_);
  }

  // A copy of the launcher's program file in the folder `folder`.
  QString copyProgram(const QString& folder) {
    QDir(root_).mkpath(folder);
    const QString path = root_ + "/" + folder + "/qvrepts";
    EXPECT_TRUE(QFile::copy(QStringLiteral(QVREPTS_PROGRAM), path));
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    return QFileInfo(path).canonicalFilePath();
  }

  QProcess* start(const QString& program, const QStringList& args = {}) {
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(env_);
    p->setProcessChannelMode(QProcess::SeparateChannels);
    p->start(program, args);
    EXPECT_TRUE(p->waitForStarted(kLong)) << program.toStdString();
    processes_.push_back(std::move(p));
    return processes_.back().get();
  }

  static QString channelOf(const QString& programPath) {
    return qvrepts::gui::SingleInstance::serverName(
        qvrepts::channelKey(qvrepts::singleInstanceName(programPath.toStdString())));
  }

  // Someone answers on the channel of `programPath` (says nothing to it).
  static bool answers(const QString& programPath) {
    QLocalSocket s;
    s.connectToServer(channelOf(programPath));
    if (!s.waitForConnected(1000)) return false;
    s.disconnectFromServer();
    return true;
  }

  bool iniWritten() const { return QFileInfo::exists(root_ + "/config/qvrepts.INI"); }

  QTemporaryDir tmp_{QDir::tempPath() + "/qvr-XXXXXX"};
  QString root_;
  QByteArray oldRuntime_;
  QProcessEnvironment env_;
  std::vector<std::unique_ptr<QProcess>> processes_;
};

TEST_F(SingleInstanceProcesses, SecondStartSendsInFrontToTheFirstAndEndsWithoutAWindow) {
  const QString program = copyProgram("a");
  QProcess* first = start(QStringLiteral(QVREPTS_PROBE), {program});
  ASSERT_TRUE(eventually([&] { return first->canReadLine() || first->state() == QProcess::NotRunning; }));
  ASSERT_EQ(first->readLine().trimmed().toStdString(), "READY");

  QProcess* second = start(program);
  ASSERT_TRUE(second->waitForFinished(kLong));
  EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second->exitCode(), 0);
  EXPECT_FALSE(iniWritten());  // no window was opened, so no position saved

  ASSERT_TRUE(first->waitForFinished(kLong));
  EXPECT_EQ(first->readAllStandardOutput().trimmed().toStdString(), "INFRONT");
  EXPECT_EQ(first->exitCode(), 0);
}

TEST_F(SingleInstanceProcesses, CopiesFromOnePathMeetAndFromAnotherPathDoNot) {
  const QString programA = copyProgram("a");
  const QString programB = copyProgram("b");

  QProcess* first = start(programA);
  ASSERT_TRUE(eventually([&] { return answers(programA) || first->state() == QProcess::NotRunning; }));
  ASSERT_EQ(first->state(), QProcess::Running);

  QProcess* again = start(programA);
  ASSERT_TRUE(again->waitForFinished(kLong));
  EXPECT_EQ(again->exitCode(), 0);
  EXPECT_EQ(first->state(), QProcess::Running);

  // From another folder: a first copy of its own, registered under its own name.
  EXPECT_FALSE(answers(programB));
  QProcess* other = start(programB);
  ASSERT_TRUE(eventually([&] { return answers(programB) || other->state() == QProcess::NotRunning; }));
  EXPECT_EQ(other->state(), QProcess::Running);
  EXPECT_EQ(first->state(), QProcess::Running);

  // The probe, in the place of a later copy of B, reaches B and nothing else.
  QProcess* probeB = start(QStringLiteral(QVREPTS_PROBE), {programB});
  ASSERT_TRUE(probeB->waitForFinished(kLong));
  EXPECT_EQ(probeB->exitCode(), 2);
  EXPECT_EQ(probeB->readAllStandardOutput().trimmed().toStdString(), "TAKEN");
  EXPECT_EQ(other->state(), QProcess::Running);
}

TEST_F(SingleInstanceProcesses, ChannelLeftByACrashedCopyDoesNotBlockTheNextFirstCopy) {
  const QString program = copyProgram("a");
  QProcess* crashed = start(program);
  ASSERT_TRUE(eventually([&] { return answers(program) || crashed->state() == QProcess::NotRunning; }));
  crashed->kill();
  ASSERT_TRUE(crashed->waitForFinished(kLong));
  ASSERT_TRUE(QFileInfo::exists(channelOf(program)));  // left behind
  ASSERT_FALSE(answers(program));

  QProcess* first = start(program);
  ASSERT_TRUE(eventually([&] { return answers(program) || first->state() == QProcess::NotRunning; }));
  EXPECT_EQ(first->state(), QProcess::Running);

  QProcess* second = start(program);
  ASSERT_TRUE(second->waitForFinished(kLong));
  EXPECT_EQ(second->exitCode(), 0);
  EXPECT_EQ(first->state(), QProcess::Running);
}

}  // namespace
