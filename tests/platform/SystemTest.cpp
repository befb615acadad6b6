#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/System.h"

namespace platform {
namespace {

// Sets an environment variable for one scope.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    if (old != nullptr) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvVar() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(SystemTest, WindowsDirectoryIsTheUsersConfigDirectory) {
  char tmpl[] = "/tmp/kestor-system-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string root = tmpl;
  {
    EnvVar xdg("XDG_CONFIG_HOME", (root + "/xdg/conf").c_str());
    EXPECT_EQ(windowsDirectory(), root + "/xdg/conf");
    struct stat sb;
    ASSERT_EQ(::stat((root + "/xdg/conf").c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0700u);
  }
  {
    EnvVar xdg("XDG_CONFIG_HOME", nullptr);
    EnvVar home("HOME", root.c_str());
    EXPECT_EQ(windowsDirectory(), root + "/.config");
    EXPECT_TRUE(std::filesystem::is_directory(root + "/.config"));
  }
  {
    EnvVar xdg("XDG_CONFIG_HOME", nullptr);
    EnvVar home("HOME", nullptr);
    EXPECT_EQ(windowsDirectory(), std::filesystem::current_path().string());
  }
  std::filesystem::remove_all(root);
}

TEST(SystemTest, ServicesTheHostLacksAnswerNothingThere) {
  EXPECT_FALSE(dragFullWindows().has_value());
  EXPECT_FALSE(setDragFullWindows(true));
  EXPECT_EQ(formatDrive(0), FORMAT_NOFORMAT);
  CriticalErrorsOff off;
  playSound("no-such-sound.wav");  // no file: nothing happens, nothing blocks
  beep();
}

}  // namespace
}  // namespace platform
