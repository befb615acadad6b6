// Every window of both programs renders, and nothing in it is cut off: the
// screenshots session of Screens.h run on the offscreen platform, looked at
// the way a person would (texts wider than their controls, controls outside
// their parents). Writes no file.

#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>

#include "tests/screens/Screens.h"

namespace {

TEST(Screenshots, EveryWindowRendersWithNothingCutOff) {
  static int argc = 1;
  static char arg0[] = "screens_tests";
  static char* argv[] = {arg0, nullptr};
  QApplication app(argc, argv);
  screens::fixAppearance();

  std::vector<std::string> log;
  const auto shots = screens::takeAll(&log);
  std::string trail;
  for (const auto& line : log) trail += "  " + line + "\n";

  std::vector<std::string> names;
  for (const auto& shot : shots) {
    SCOPED_TRACE(shot.name);
    names.push_back(shot.name);
    ASSERT_FALSE(shot.image.isNull());
    EXPECT_GT(shot.image.width(), 100);
    EXPECT_GT(shot.image.height(), 40);
    // Not a blank picture: the window drew something besides its background.
    const QImage body = shot.image.copy(1, 30, shot.image.width() - 2, shot.image.height() - 31);
    const QRgb background = body.pixel(body.width() - 1, body.height() - 1);
    bool drawn = false;
    for (int y = 0; y < body.height() && !drawn; y += 2) {
      for (int x = 0; x < body.width() && !drawn; x += 2) drawn = body.pixel(x, y) != background;
    }
    EXPECT_TRUE(drawn);
    for (const auto& fault : shot.faults) ADD_FAILURE() << fault;
  }
  // Engines reach their progress points in an order of their own: compare
  // the windows, not the order they were shot in.
  std::vector<std::string> expected = screens::expectedShots();
  std::sort(names.begin(), names.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected) << "session:\n" << trail;
}

}  // namespace
