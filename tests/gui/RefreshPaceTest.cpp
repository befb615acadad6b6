// The desktop paints a window busy in a long step at most ten times a second,
// and still never leaves it showing older figures than its state once the
// event loop runs again.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <chrono>
#include <set>
#include <string>

#include "common/Window.h"
#include "tests/gui/GuiApp.h"
#include "tests/support/TempDir.h"

namespace {

// Counts as fast as it can for a while, refreshing after every step, and
// notes what its label shows after each refresh.
class CountingWindow : public common::Window {
 public:
  explicit CountingWindow(uiqt::QtDesktop& desktop) : Window("Counting", "Counting"), desktop_(desktop) {
    control("Figure").text = "0";
  }
  void opened() override {
    const auto start = std::chrono::steady_clock::now();
    QLabel* figure = desktop_.viewOf("Counting")->findChild<QLabel*>("Figure");
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(450)) {
      control("Figure").text = std::to_string(++steps);
      desktop_.refresh(*this);
      shown.insert(figure->text().toStdString());
    }
    elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    QCoreApplication::processEvents();  // what any box or next window would let run
    shownAfter = figure->text().toStdString();
    close();
  }
  uiqt::QtDesktop& desktop_;
  int steps = 0;
  long long elapsedMs = 0;
  std::set<std::string> shown;
  std::string shownAfter;
};

TEST(RefreshPace, ABusyWindowIsPaintedAtMostTenTimesASecondAndCatchesUp) {
  guitest::ensureApp();
  testsupport::TempDir temp;
  uiqt::QtDesktop desktop(temp.path() + "/positions.ini");
  CountingWindow window(desktop);
  desktop.runModal(window);
  ASSERT_GT(window.steps, 100) << "too few steps to tell painting from counting";
  // Painted during the step (the first refresh paints at once), but no more
  // often than the pace allows over the time it took.
  EXPECT_GE(window.shown.size(), 2u);
  EXPECT_LE(static_cast<long long>(window.shown.size()), window.elapsedMs / uiqt::QtDesktop::kPaintIntervalMs + 2);
  EXPECT_EQ(window.shownAfter, std::to_string(window.steps));
}

}  // namespace
