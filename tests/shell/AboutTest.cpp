// The format command's result boxes, the about box and the splash window.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kestor/data/Context.h"
#include "kestor/shell/About.h"
#include "kestor/shell/FormatFloppy.h"
#include "kestor/shell/Splasher.h"
#include "platform/System.h"
#include "tests/support/ScriptedDesktop.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using kestor::shell::About;
using kestor::shell::Splasher;

// Runs the shell's small commands against a scripted desktop: a test queues the answers to message
// boxes first, calls the command, then reads the recorded boxes and windows. Each test has its own
// temporary directory as the current directory of a real file system, so the settings file it
// writes there is the one the Context finds. The Context is built last, from the desktop and the
// file system, and TearDown drops it before either of them goes.
class SmallCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = temp.path();
    files = platform::makeRealFileSystem("C=/");
    ASSERT_TRUE(files->setCurrentDir(dir).isOk());
    ctx = std::make_unique<kestor::data::Context>(desktop, *files, dir + "/KESTOR.INI", "TEST-ID");
  }
  void TearDown() override {
    ctx.reset();
  }

  testsupport::TempDir temp{"kestor-about"};
  std::string dir;
  std::unique_ptr<platform::FileSystem> files;
  testsupport::ScriptedDesktop desktop;
  std::unique_ptr<kestor::data::Context> ctx;
};

TEST_F(SmallCommands, FormatAlwaysAsksForDriveAAndReportsItsFailures) {
  // Only the three named codes open a box. 0 and 6 stand for results that must pass without one.
  struct Case {
    int result;
    const char* text;  // nullptr: no box
  } cases[] = {
      {platform::FORMAT_ERROR, "Error formatting Drive"},
      {platform::FORMAT_CANCEL, "Format Canceled"},
      {platform::FORMAT_NOFORMAT, "Not possible to format"},
      {0, nullptr},
      {6, nullptr},
  };
  for (const auto& c : cases) {
    // The desktop keeps its boxes from round to round, so without this the size check below would
    // also count earlier cases.
    desktop.boxes.clear();
    if (c.text) desktop.answer(common::OK);
    std::vector<int> drives;
    EXPECT_EQ(kestor::shell::formatFloppy(desktop, [&](int d) { drives.push_back(d); return c.result; }), c.result);
    EXPECT_EQ(drives, std::vector<int>{0});
    if (c.text) {
      ASSERT_EQ(desktop.boxes.size(), 1u);
      EXPECT_EQ(desktop.boxes[0].text, c.text);
      EXPECT_EQ(desktop.boxes[0].caption, "");
      EXPECT_EQ(desktop.boxes[0].icon, common::Icon::None);
      EXPECT_EQ(desktop.boxes[0].buttons, unsigned(common::OK));
    } else {
      EXPECT_TRUE(desktop.boxes.empty()) << c.result;
    }
  }
  // Where the platform has no format dialog it answers "not possible".
#ifndef _WIN32
  desktop.answer(common::OK);
  kestor::shell::formatFloppy(desktop);
  EXPECT_EQ(desktop.boxes.back().text, "Not possible to format");
#endif
}

TEST_F(SmallCommands, AboutBoxesOpenSideBySideWithTheAddressesFromTheSettings) {
  auto first = kestor::shell::openAbout(*ctx);
  {
    // Written between the two openings: the first box keeps the default addresses, the second
    // shows Web1 from here and the default for the second address, which has no entry.
    std::ofstream ini(dir + "/kestor.ini");
    ini << "[setup]\nvalid=valid\n[about]\nWeb1=www.shop.test\nMail=help@shop.test\n";
  }
  auto second = kestor::shell::openAbout(*ctx);
  ASSERT_EQ(desktop.modeless.size(), 2u);
  EXPECT_FALSE(first->isClosed());
  EXPECT_FALSE(second->isClosed());
  EXPECT_EQ(first->procedureName(), "About");
  EXPECT_EQ(first->title(), "");
  EXPECT_EQ(first->control(About::kSuppliedNote).text,
            "This Backup Utility is supplied with all Fennick Software applications ");
  EXPECT_EQ(first->control(About::kOk).text, "OK");
  EXPECT_EQ(first->control(About::kWebAddresses).text, "Visit us at : www.example.com  www.example.org");
  EXPECT_EQ(second->control(About::kWebAddresses).text, "Visit us at : www.shop.test  www.example.org");

  second->accepted(About::kOk);
  EXPECT_TRUE(second->isClosed());
  EXPECT_FALSE(first->isClosed());

  auto splash = kestor::shell::openSplasher(*ctx);
  ASSERT_NE(splash, nullptr);
  EXPECT_EQ(splash->procedureName(), "Splasher");
  EXPECT_EQ(splash->title(), "Backup Utility");
  EXPECT_EQ(splash->control(Splasher::kMail).text, "E-Mail:  help@shop.test");
  EXPECT_NE(splash->control(Splasher::kNotice).text.find(
                "Please backup data files often to avoid future unpredictable problems."),
            std::string::npos);
}

TEST_F(SmallCommands, NoSplashInPathMode) {
  // The frame sets AUTOMODE to 1 for the /PATH switch. The result is then null, so a caller must
  // expect no window.
  ctx->glo.AUTOMODE = 1;
  EXPECT_EQ(kestor::shell::openSplasher(*ctx), nullptr);
  EXPECT_TRUE(desktop.modeless.empty());
}

}  // namespace
