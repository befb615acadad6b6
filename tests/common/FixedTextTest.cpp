/*
 * Checks helpers for fixed-length text fields: filling and reading a field, padding or cutting a
 * text to a length, and comparing or trimming with blanks as the filler.
 */
#include "common/FixedText.h"

#include <gtest/gtest.h>

#include <cstring>

namespace common {
namespace {

TEST(FixedText, FieldsArePaddedCutAndNeverTerminated) {
  char rec[8];
  std::memset(rec, 'X', sizeof rec);
  // The field is rec[1] to rec[5]. The X before it and the two after it must survive both calls,
  // so an overrun or a terminating null would show.
  putField(rec + 1, 5, "AB");
  EXPECT_EQ(std::string(rec, 8), "XAB   XX");
  putField(rec + 1, 5, "ABCDEFG");
  EXPECT_EQ(std::string(rec, 8), "XABCDEXX");
  EXPECT_EQ(getField(rec + 1, 3), "ABC");
  EXPECT_EQ(padded("ab", 4), "ab  ");
  EXPECT_EQ(padded("abcdef", 4), "abcd");
  EXPECT_EQ(cut("abcdef", 4), "abcd");
  EXPECT_EQ(cut("ab", 4), "ab");
}

TEST(FixedText, ComparisonsIgnoreTrailingBlanksOnly) {
  EXPECT_TRUE(sameText("CFG.TPS   ", "CFG.TPS"));
  EXPECT_FALSE(sameText(" CFG.TPS", "CFG.TPS"));
  EXPECT_FALSE(sameText("cfg.tps", "CFG.TPS"));
  EXPECT_TRUE(sameTextNoCase("cfg.tps ", "CFG.TPS"));
  EXPECT_FALSE(sameTextNoCase("cfg.tp", "CFG.TPS"));
  EXPECT_TRUE(isBlank("   "));
  EXPECT_TRUE(isBlank(""));
  EXPECT_FALSE(isBlank("  x "));
  EXPECT_EQ(trimmed("  a b  "), "a b");
  EXPECT_EQ(rtrim("  a  "), "  a");
  EXPECT_EQ(ltrim("  a  "), "a  ");
  EXPECT_EQ(upper("a:\\Bkp.1"), "A:\\BKP.1");
  EXPECT_EQ(lower("A:\\Bkp.1"), "a:\\bkp.1");
}

}  // namespace
}  // namespace common
