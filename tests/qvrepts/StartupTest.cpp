// The single-instance name and channel key, and the drag setting switched off
// for the run.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "qvrepts/DragFullWindowsOff.h"
#include "qvrepts/InstanceName.h"

namespace {

TEST(InstanceName, UpperCasedPathGivesOneSafeKeyPerProgramFile) {
  EXPECT_EQ(qvrepts::singleInstanceName("/opt/Shop/bin/qvrepts"), "/OPT/SHOP/BIN/QVREPTS");
  EXPECT_EQ(qvrepts::singleInstanceName("C:\\Quillvane\\qvrepts.exe"), "C:\\QUILLVANE\\QVREPTS.EXE");

  const std::string key = qvrepts::channelKey(qvrepts::singleInstanceName("/opt/shop/qvrepts"));
  // The same file spelled in another case is the same copy; another file is not.
  EXPECT_EQ(key, qvrepts::channelKey(qvrepts::singleInstanceName("/OPT/Shop/QVREPTS")));
  EXPECT_NE(key, qvrepts::channelKey(qvrepts::singleInstanceName("/opt/shop2/qvrepts")));
  EXPECT_NE(key, qvrepts::channelKey(qvrepts::singleInstanceName("/opt/shop/qvrepts2")));

  // Short and plain whatever the path: usable as a socket or pipe name.
  const std::string longKey = qvrepts::channelKey(std::string(4000, 'x') + " with blanks/and\\slashes");
  for (const std::string& k : {key, longKey}) {
    EXPECT_EQ(k.size(), 24u) << k;
    EXPECT_EQ(k.rfind("qvrepts-", 0), 0u) << k;
    EXPECT_EQ(k.find_first_not_of("qvrepts-0123456789abcdef"), std::string::npos) << k;
  }
}

struct FakeSetting {
  std::optional<bool> value;
  bool settable = true;
  std::vector<bool> sets;
  qvrepts::DragSetting hooks() {
    return {[this] { return value; },
            [this](bool on) {
              sets.push_back(on);
              if (!settable) return false;
              value = on;
              return true;
            }};
  }
};

TEST(DragFullWindowsOff, OffForTheRunOnlyWhenItWasOn) {
  struct Case {
    const char* name;
    std::optional<bool> before;
    bool settable;
    bool switchedOff;
    std::vector<bool> sets;  // calls to the setter over the run
  } cases[] = {
      {"on: off for the run, on again", true, true, true, {false, true}},
      {"off already: left alone", false, true, false, {}},
      {"no such setting: left alone", std::nullopt, true, false, {}},
      {"switching off fails: not switched on later", true, false, false, {false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSetting s;
    s.value = c.before;
    s.settable = c.settable;
    {
      qvrepts::DragFullWindowsOff guard(s.hooks());
      EXPECT_EQ(guard.switchedOff(), c.switchedOff);
      if (c.switchedOff) {
        EXPECT_EQ(s.value, std::optional<bool>(false));
      }
    }
    EXPECT_EQ(s.sets, c.sets);
    EXPECT_EQ(s.value, c.before);
  }
}

}  // namespace
