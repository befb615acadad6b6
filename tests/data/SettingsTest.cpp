/*
 * Checks Settings against a real kestor.ini: text by key, the last backup's date and time, and the
 * zero that unreadable numbers give. The file is looked for in the FileSystem's current directory
 * at each call, so one Settings object can move from one file to another.
 */
#include "kestor/data/Settings.h"

#include "tests/data/DataFixture.h"

namespace {

using kestor::data::Settings;
using Settings_ = datatest::DataDir;

TEST_F(Settings_, DefaultsWhenFileOrKeyIsMissing) {
  Settings settings(*fs);
  EXPECT_EQ(settings.get("valid"), "");
  EXPECT_EQ(settings.get("floppy", "1"), "1");
  EXPECT_EQ(settings.lastDate(), 0);
  EXPECT_EQ(settings.lastTime(), 0);
  // Reading must not create the file as a side effect.
  EXPECT_FALSE(hostExists("kestor.ini"));
}

TEST_F(Settings_, LastBackupRoundTripsAsFourteenDigits) {
  Settings settings(*fs);
  ASSERT_TRUE(settings.putLast(72687, 6120001).isOk());
  EXPECT_EQ(settings.get("Last Date"), "00000000072687");
  EXPECT_EQ(settings.get("last time"), "00000006120001");
  EXPECT_EQ(settings.lastDate(), 72687);
  EXPECT_EQ(settings.lastTime(), 6120001);
  EXPECT_NE(readHost("kestor.ini").find("00000000072687"), std::string::npos);

  ASSERT_TRUE(settings.put("path", "\\BACKUP\\").isOk());
  EXPECT_EQ(settings.get("PATH"), "\\BACKUP\\");
  EXPECT_EQ(settings.lastDate(), 72687);  // other keys kept

  EXPECT_EQ(Settings::fourteenDigits(0), "00000000000000");
  EXPECT_EQ(Settings::fourteenDigits(2147483647), "00002147483647");
  // The sign takes one of the fourteen places, leaving thirteen digits.
  EXPECT_EQ(Settings::fourteenDigits(-5), "-0000000000005");
}

TEST_F(Settings_, NumbersThatAreNotNumbersReadAsZero) {
  // Blanks around a number are allowed, blanks inside it are not. A number too big for int32_t
  // gives 0, not the nearest limit, while 2147483647 still fits.
  struct {
    const char* text;
    int32_t value;
  } cases[] = {{"", 0},       {"abc", 0},     {"12x", 0},         {"  42 ", 42},
               {"-5", -5},    {"+7", 7},      {"99999999999999", 0}, {"00002147483647", 2147483647},
               {"1 2", 0},    {"-", 0}};
  Settings settings(*fs);
  for (const auto& c : cases) {
    EXPECT_EQ(Settings::parseNumber(c.text), c.value) << "'" << c.text << "'";
  }
  ASSERT_TRUE(settings.put("Last Date", "garbage").isOk());
  EXPECT_EQ(settings.lastDate(), 0);
}

TEST_F(Settings_, FileFollowsTheCurrentDirectory) {
  Settings settings(*fs);
  ASSERT_TRUE(settings.put("valid", "valid").isOk());
  std::filesystem::create_directory(host("OTHER"));
  ASSERT_TRUE(fs->setCurrentDir("OTHER").isOk());
  EXPECT_EQ(settings.get("valid"), "");
  ASSERT_TRUE(settings.putLast(5, 6).isOk());
  EXPECT_TRUE(hostExists("OTHER/kestor.ini"));
  // putLast wrote only to the file in OTHER.
  EXPECT_EQ(readHost("kestor.ini").find("Last Date"), std::string::npos);
}

}  // namespace
