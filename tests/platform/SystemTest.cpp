/*
 * Checks the platform layer's host services against the real file system and environment. The
 * tests that touch files work in a fresh directory under /tmp and steer the code through
 * environment variables, then compare returned paths, directory modes or a file written by a child
 * process. One test just expects empty, false or no-format answers.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/System.h"
#include "tests/support/EnvVar.h"

namespace platform {
namespace {

using testsupport::EnvVar;

TEST(SystemTest, WindowsDirectoryIsTheUsersConfigDirectory) {
  char tmpl[] = "/tmp/kestor-system-XXXXXX";
  // mkdtemp overwrites the X's in place, so the name must be a writable array.
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string root = tmpl;
  {
    EnvVar xdg("XDG_CONFIG_HOME", (root + "/xdg/conf").c_str());
    EXPECT_EQ(windowsDirectory(), root + "/xdg/conf");
    struct stat sb;
    ASSERT_EQ(::stat((root + "/xdg/conf").c_str(), &sb), 0);
    // The mask drops the file-type bits, leaving only permissions to compare.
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
  playSound("no-such-sound.wav");  // no file: nothing happens
  beep();
}

TEST(SystemTest, PlaySoundStartsThePlayerWithoutWaitingForIt) {
  char tmpl[] = "/tmp/kestor-sound-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string root = tmpl;
  const std::string marker = root + "/played";
  // A stand-in player that notes its argument and then takes its time.
  {
    std::ofstream script(root + "/paplay");
    // The rename makes the marker appear with its text complete, so the polling loop can't read it
    // half-written.
    script << "#!/bin/sh\necho \"$1\" > " << marker << ".tmp\nmv " << marker << ".tmp " << marker
           << "\nsleep 5\n";
  }
  ::chmod((root + "/paplay").c_str(), 0755);
  std::ofstream(root + "/TADA.WAV") << "RIFF";
  EnvVar path("PATH", (root + ":/usr/bin:/bin").c_str());

  const auto start = std::chrono::steady_clock::now();
  playSound(root + "/TADA.WAV");
  // The script sleeps 5 s, so a call that waited would overrun 2 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // Gives up after 100 polls of 50 ms, about 5 s; played then stays empty and the comparison
  // fails.
  for (int i = 0; i < 100 && !std::filesystem::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::ifstream in(marker);
  std::string played;
  std::getline(in, played);
  EXPECT_EQ(played, root + "/TADA.WAV");
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace platform
