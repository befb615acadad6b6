// The launcher's window on the offscreen platform: widgets found by their
// control names, presses forwarded to the report menu, the close button,
// INFRONT from the single-instance channel, and input swallowed while the
// launcher waits for an engine.

#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QMouseEvent>
#include <QtNetwork/QLocalSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <functional>
#include <string>
#include <vector>

#include "qvrepts/InstanceName.h"
#include "qvrepts/ReportMenu.h"
#include "qvrepts/ReportTable.h"
#include "qvrepts/gui/MainWindow.h"
#include "qvrepts/gui/SingleInstance.h"
#include "qvrepts/gui/WaitPump.h"
#include "tests/support/ScriptedDesktop.h"

namespace {

// A control name of the report menu as Qt spells an object name.
QString nameOf(std::string_view control) {
  return QString::fromUtf8(control.data(), static_cast<qsizetype>(control.size()));
}

struct Launch {
  std::string command;
  bool wait;
};

class FakeLauncher : public qvrepts::Launcher {
 public:
  common::Status launch(const std::string& commandLine, bool wait) override {
    launches.push_back({commandLine, wait});
    if (wait && whileWaiting) whileWaiting();
    return common::Status::ok();
  }
  std::vector<Launch> launches;
  std::function<void()> whileWaiting;  // stands in for the engine's run
};

// A click as the window system delivers it: queued, not sent directly.
void postClick(QWidget* w) {
  const QPointF at = QRectF(w->rect()).center();
  const QPointF global = w->mapToGlobal(at);
  QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                                                 Qt::LeftButton, Qt::NoModifier));
  QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonRelease, at, global,
                                                 Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    desktop = std::make_unique<testsupport::ScriptedDesktop>();
    launcher = std::make_unique<FakeLauncher>();
    menu = std::make_unique<qvrepts::ReportMenu>(*desktop, *launcher);
    window = std::make_unique<qvrepts::gui::MainWindow>(*menu);
    window->showPlaced(std::nullopt);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
  }
  void cleanup() {
    window.reset();
    menu.reset();
    launcher.reset();
    desktop.reset();
  }

  void showsTitleHeadingReportButtonsInOrderAndClose() {
    QCOMPARE(window->objectName(), QString("Main"));
    QCOMPARE(window->windowTitle(), QString("Quillvane Version 6 Reports"));
    auto* heading = window->findChild<QLabel*>(nameOf(qvrepts::kHeadingControl));
    QVERIFY(heading);
    QCOMPARE(heading->text(), QString("Quillvane Reports"));

    auto* close = window->findChild<QPushButton*>(nameOf(qvrepts::kCloseControl));
    QVERIFY(close);
    QCOMPARE(close->text(), QString("&Close / Exit"));
    QVERIFY(!close->icon().isNull());

    // The report buttons, in the table's order through the grid.
    auto reports = qvrepts::reports();
    QCOMPARE(reports.size(), std::size_t(24));
    QGridLayout* grid = nullptr;
    for (std::size_t i = 0; i < reports.size(); ++i) {
      const QString name = QString::fromUtf8(reports[i].control.data(), reports[i].control.size());
      auto* b = window->findChild<QPushButton*>(name);
      QVERIFY2(b, qPrintable(name));
      QCOMPARE(b->text(), QString::fromUtf8(reports[i].caption.data(), reports[i].caption.size()));
      if (!grid) grid = qobject_cast<QGridLayout*>(b->parentWidget()->layout());
      QVERIFY(grid);
      QLayoutItem* item = grid->itemAtPosition(int(i) / grid->columnCount(), int(i) % grid->columnCount());
      QVERIFY(item);
      QCOMPARE(item->widget(), b);
    }
  }

  void pressingButtonsLaunchesTheirReports() {
    QTest::mouseClick(window->findChild<QPushButton*>("BUTTON15:3"), Qt::LeftButton);
    desktop->answer(2, "Report Question");  // &SINGLE
    QTest::mouseClick(window->findChild<QPushButton*>("BUTTON22"), Qt::LeftButton);
    desktop->answer(0);  // the question closed without an answer
    QTest::mouseClick(window->findChild<QPushButton*>("BUTTON15:5"), Qt::LeftButton);

    QCOMPARE(launcher->launches.size(), std::size_t(2));
    QCOMPARE(launcher->launches[0].command,
             std::string("C60PRNTX qv.TXR BUYER_REPORT___ITEMS_NOT_SOLD /W"));
    QCOMPARE(launcher->launches[0].wait, false);
    QCOMPARE(launcher->launches[1].command, std::string("C60PRNTX qv.TXR Vendor_Solditems_Report:2 /W"));
    QCOMPARE(launcher->launches[1].wait, true);
    QCOMPARE(desktop->boxes.size(), std::size_t(2));
    QVERIFY(window->isVisible());
  }

  void closeButtonClosesTheWindow() {
    QTest::mouseClick(window->findChild<QPushButton*>(nameOf(qvrepts::kCloseControl)), Qt::LeftButton);
    QVERIFY(menu->isClosed());
    QVERIFY(!window->isVisible());
    QVERIFY(launcher->launches.empty());
  }

  void closeBoxClosesTheWindow() {
    QVERIFY(window->close());
    QVERIFY(menu->isClosed());
  }

  void inputIsSwallowedWhileWaitingForAnEngine() {
    auto* stock = window->findChild<QPushButton*>("BUTTON1");
    // The check itself: a queued click does start a report.
    postClick(stock);
    QCoreApplication::processEvents();
    QCOMPARE(launcher->launches.size(), std::size_t(1));

    // While the engine of "Vendor Payout Report" runs, a click on "Stock
    // Valuation" and the close box arrive; they are dropped, not kept.
    launcher->whileWaiting = [&] {
      postClick(stock);
      QCoreApplication::postEvent(window.get(), new QCloseEvent);
      qvrepts::gui::pumpWithoutInput();
      qvrepts::gui::pumpWithoutInput();
    };
    QTest::mouseClick(window->findChild<QPushButton*>("BUTTON6"), Qt::LeftButton);
    QCoreApplication::processEvents();
    QCOMPARE(launcher->launches.size(), std::size_t(2));
    QCOMPARE(launcher->launches[1].command, std::string("C60PRNTX qv.TXR Vendor_Payout_Report /W"));
    QVERIFY(window->isVisible());
    QVERIFY(!menu->isClosed());

    // Afterwards the window takes input again.
    launcher->whileWaiting = nullptr;
    postClick(stock);
    QCoreApplication::processEvents();
    QCOMPARE(launcher->launches.size(), std::size_t(3));
  }

  void inFrontRestoresAndOtherTextsAreIgnored() {
    const std::string key =
        qvrepts::channelKey(qvrepts::singleInstanceName(
            "/qvrepts-window-test/" + std::to_string(QCoreApplication::applicationPid())));
    qvrepts::gui::SingleInstance server(key);
    QVERIFY(server.listen());
    QSignalSpy spy(&server, &qvrepts::gui::SingleInstance::inFront);
    connect(&server, &qvrepts::gui::SingleInstance::inFront, window.get(),
            &qvrepts::gui::MainWindow::bringToFront);

    window->showMinimized();
    QTRY_VERIFY(window->isMinimized());

    auto send = [&](const QByteArray& text) {
      QLocalSocket client;
      client.connectToServer(server.name());
      QVERIFY(client.waitForConnected(5000));
      client.write(text);
      QVERIFY(client.waitForBytesWritten(5000) || client.bytesToWrite() == 0);
      client.disconnectFromServer();
      if (client.state() != QLocalSocket::UnconnectedState) client.waitForDisconnected(5000);
    };
    for (const QByteArray& other : {QByteArray(), QByteArray("infront"), QByteArray("INFRONT\n"),
                                    QByteArray("INFRONTINFRONT"), QByteArray(200, 'I')}) {
      send(other);
    }
    QTest::qWait(200);
    QCOMPARE(spy.count(), 0);
    QVERIFY(window->isMinimized());

    send("INFRONT");
    QTRY_COMPARE(spy.count(), 1);
    QVERIFY(!window->isMinimized());
    QVERIFY(window->isVisible());

    // A second window-less sender finds the running one.
    qvrepts::gui::SingleInstance second(key);
    QVERIFY(second.notifyRunning());
    QTRY_COMPARE(spy.count(), 2);
    // And nobody listens on an unused name.
    qvrepts::gui::SingleInstance nobody(key + "x");
    QVERIFY(!nobody.notifyRunning(500));
  }

  void realLaunchesFromTheWindow() {
#ifdef Q_OS_WIN
    QSKIP("the stand-in engine is a shell script");
#endif
    // A print engine of our own on PATH that notes its arguments.
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    const QString engine = bin.path() + "/C60PRNTX";
    {
      QFile f(engine);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("#!/bin/sh\necho \"$*\" >> \"$QVR_OUT/engine.log\"\n");
    }
    QFile::setPermissions(engine, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", bin.path().toLocal8Bit() + ":" + oldPath);
    qputenv("QVR_OUT", bin.path().toLocal8Bit());

    qvrepts::PlatformLauncher real(&qvrepts::gui::pumpWithoutInput);
    qvrepts::ReportMenu realMenu(*desktop, real);
    qvrepts::gui::MainWindow realWindow(realMenu);
    realWindow.showPlaced(std::nullopt);
    // "Vendor Payout Report" waits for the engine: its line is there on return.
    QTest::mouseClick(realWindow.findChild<QPushButton*>("BUTTON6"), Qt::LeftButton);
    QFile log(bin.path() + "/engine.log");
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll(), QByteArray("qv.TXR Vendor_Payout_Report /W\n"));
    log.close();

    // With no engine to be found, every button beeps and says so.
    qputenv("PATH", "/nonexistent-qvrepts-bin");
    desktop->setAnswerDefaults(true);
    for (const qvrepts::Report& r : qvrepts::reports()) {
      QTest::mouseClick(realWindow.findChild<QPushButton*>(
                            QString::fromUtf8(r.control.data(), r.control.size())),
                        Qt::LeftButton);
    }
    qputenv("PATH", oldPath);
    qunsetenv("QVR_OUT");
    // The three questions, and a box for each of the 24 buttons.
    QCOMPARE(desktop->boxes.size(), std::size_t(27));
    int notStarted = 0;
    for (const auto& box : desktop->boxes) notStarted += box.caption == "Report Not Started";
    QCOMPARE(notStarted, 24);
    QCOMPARE(desktop->beeps, 24);
    QVERIFY(realWindow.isVisible());
    QVERIFY(!realMenu.isClosed());
  }

  void placementRoundTrip() {
    // The placement is the frame's and comes back as it was given.
    window->showPlaced(common::WindowPlacement{120, 90, 780, 580, false, false});
    QTRY_COMPARE(window->placement().width, 780);
    common::WindowPlacement p = window->placement();
    QCOMPARE(p.x, 120);
    QCOMPARE(p.y, 90);
    QCOMPARE(p.width, 780);
    QCOMPARE(p.height, 580);
    QVERIFY(!p.maximized);
    QVERIFY(!p.minimized);

    window->showMinimized();
    QTRY_VERIFY(window->isMinimized());
    p = window->placement();
    QVERIFY(p.minimized);
    QCOMPARE(p.width, 780);
    QCOMPARE(p.height, 580);
  }

 private:
  std::unique_ptr<testsupport::ScriptedDesktop> desktop;
  std::unique_ptr<FakeLauncher> launcher;
  std::unique_ptr<qvrepts::ReportMenu> menu;
  std::unique_ptr<qvrepts::gui::MainWindow> window;
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
