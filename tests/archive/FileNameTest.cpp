// The one rule for names a set can carry: a table of names the scan may
// store and the restore may write back, and of each kind of name refused.

#include <gtest/gtest.h>

#include <string>

#include "kestor/archive/FileName.h"

namespace kestor::archive {
namespace {

TEST(FileName, JudgesEachKindOfName) {
  const std::string longest(80, 'A');
  struct Case {
    std::string name;
    NameFault fault;
  } cases[] = {
      {"SALES.TPS", NameFault::None},
      {"Sales.tps", NameFault::None},
      {"stock 2024.TPS", NameFault::None},
      {"A.B.C.TPS", NameFault::None},
      {"Caf\xC3\xA9.TPS", NameFault::None},  // bytes above 0x7F are stored as they are
      {longest, NameFault::None},
      {longest + "X", NameFault::TooLong},
      {"", NameFault::Blank},
      {"   ", NameFault::Blank},
      {"DIR\\X.TPS", NameFault::Separator},
      {"DIR/X.TPS", NameFault::Separator},
      {"C:X.TPS", NameFault::DriveColon},
      {"X.TPS:STREAM", NameFault::DriveColon},
      {"TAB\tX.TPS", NameFault::ControlCharacter},
      {"LINE\nX.TPS", NameFault::ControlCharacter},
      {std::string("NUL\0X.TPS", 9), NameFault::ControlCharacter},
      {"UNIT\x1F.TPS", NameFault::ControlCharacter},  // the last control character
      {"DEL\x7FX.TPS", NameFault::ControlCharacter},
      {"*.TPS", NameFault::Wildcard},
      {"WHO?.TPS", NameFault::Wildcard},
      {"A|B.TPS", NameFault::Reserved},
      {"\"Q\".TPS", NameFault::Reserved},
      {"<X>.TPS", NameFault::Reserved},
      {"..", NameFault::DotsOnly},
      {"X.TPS ", NameFault::TrailingBlankOrDot},
      {"X.TPS.", NameFault::TrailingBlankOrDot},
      // The first fault in the enumeration's order is the one given.
      {"C:\\X*.TPS", NameFault::Separator},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nameFault(c.name), c.fault);
    EXPECT_EQ(std::string(nameFaultText(nameFault(c.name))).empty(), c.fault == NameFault::None);
  }
  // A name read back from a volume is judged by its characters only.
  EXPECT_EQ(nameFault(longest + "X", false), NameFault::None);
  EXPECT_EQ(nameFault(longest + "|", false), NameFault::Reserved);
}

}  // namespace
}  // namespace kestor::archive
