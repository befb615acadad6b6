// The console's layouts of the windows it may meet name only controls those
// windows have: a name the window lacks would drop a line or a button from
// what the person at the console is shown.

#include <gtest/gtest.h>

#include <filesystem>

#include "common/Window.h"
#include "kestor/cli/ConsoleDesktop.h"
#include "kestor/data/Context.h"
#include "kestor/shell/Program.h"
#include "platform/FileSystem.h"
#include "tests/support/EveryWindow.h"
#include "tests/support/ScriptedDesktop.h"
#include "tests/support/TempDir.h"
#include "tests/support/UtilityTables.h"

namespace {

TEST(ConsoleViews, NameOnlyControlsTheirWindowsHave) {
  testsupport::TempDir temp{"kestor-consoleviews"};
  const std::string data = temp.path() + "/data";
  std::filesystem::create_directories(data);
  auto files = platform::makeRealFileSystem("C=/");
  ASSERT_TRUE(files->setCurrentDir(data).isOk());
  testsupport::makeTables(*files, 8, "1");
  testsupport::ScriptedDesktop desktop;
  kestor::data::Context ctx(desktop, *files, temp.path() + "/KESTOR.INI", "TEST-ID");
  kestor::shell::programDefaults(ctx.glo);
  testsupport::EveryWindow every(ctx);

  ASSERT_FALSE(kestor::cli::consoleViews().empty());
  for (const auto& [procedure, view] : kestor::cli::consoleViews()) {
    SCOPED_TRACE(procedure);
    auto it = every.windows().find(procedure);
    ASSERT_NE(it, every.windows().end()) << "no window has this procedure name";
    const common::Window& window = *it->second;
    for (const auto& line : view.lines) {
      for (const char* name : line) EXPECT_NE(window.findControl(name), nullptr) << name;
    }
    for (const char* name : view.buttons) {
      EXPECT_NE(window.findControl(name), nullptr) << name;
      EXPECT_TRUE(common::isButtonName(name)) << name << " is offered as a button but is none";
    }
  }
}

}  // namespace
