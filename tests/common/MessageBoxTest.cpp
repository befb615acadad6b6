/*
 * Checks the parts of a message box that need no screen: the order of its buttons, their captions
 * and the default answer.
 */
#include "common/MessageBox.h"

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(MessageBoxModel, ButtonsCaptionsAndDefaults) {
  EXPECT_EQ(standardButtons(Cancel | Yes | No), (std::vector<Button>{Yes, No, Cancel}));
  EXPECT_EQ(standardButtons(0), (std::vector<Button>{OK}));
  EXPECT_EQ(buttonCaption(Yes), "&Yes");
  EXPECT_EQ(buttonCaption(Cancel), "Cancel");
  EXPECT_EQ(customCaptions("&Quit|&Continue"), (std::vector<std::string>{"&Quit", "&Continue"}));
  EXPECT_TRUE(customCaptions("").empty());
  EXPECT_EQ(lineBreaks("one|two\r\nthree\nfour"), "one\ntwo\nthree\nfour");

  MessageBox box = MessageBox::plain("x");
  EXPECT_EQ(defaultAnswer(box), OK);
  // With no default named, the first button shown is the answer, here Retry. The first custom
  // button answers 1 in the same way.
  box.buttons = Retry | Cancel;
  EXPECT_EQ(defaultAnswer(box), Retry);
  box.defaultButton = Cancel;
  EXPECT_EQ(defaultAnswer(box), Cancel);
  MessageBox custom;
  custom.custom = "&Quit|&Continue";
  EXPECT_EQ(defaultAnswer(custom), 1);
}

}  // namespace
}  // namespace common
