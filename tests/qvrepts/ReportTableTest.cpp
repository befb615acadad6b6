// The report buttons and their questions, checked row by row against the
// launcher's documented table, and the menu's behaviour when a button is
// pressed: which command starts, whether it waits, what a question box shows,
// and that closing a question starts nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/MessageBox.h"
#include "platform/Errors.h"
#include "qvrepts/ReportMenu.h"
#include "qvrepts/ReportTable.h"
#include "tests/support/ScriptedDesktop.h"

namespace {

using qvrepts::Report;

// These tests hold two hand-written tables, one of report buttons and one of question boxes,
// against the program's own table and against a menu that is driven by control name. A press goes
// in through the menu's accepted call and comes out either as a box recorded by the scripted
// desktop or as a command line recorded by a fake launcher, so no real window or print engine is
// involved. Rows with a question leave their command empty, and the question table gives one
// command per answer instead. Scripted answers must be queued before the press that asks for them.
// Changing a report means changing its row here as well as in the program.
struct ExpectedReport {
  const char* control;
  const char* caption;
  // Matches the name of an ExpectedQuestion, such as "Q2" for BUTTON15:5.
  const char* question;  // "" none
  const char* command;   // "" when a question decides
  // Handed to the launcher unchanged for plain reports. The three question rows carry true, which
  // agrees with the true expected after each answered question.
  bool wait;
};

// The window's report buttons in their order.
const std::vector<ExpectedReport> kExpected = {
    {"BUTTON1", "Stock Valuation", "", "C60PRNTX qv.TXR STOCK_VALUATION_REPORT /W", false},
    {"BUTTON15", "Buyer - Items Sold", "", "C60PRNTX qv.TXR BUYER_REPORT___ITEMS_SOLD /W", false},
    {"BUTTON2", "Inventory Detail", "", "C60PRNTX qv.TXR INVENTORY_DETAIL_LISTING /W", false},
    {"BUTTON9", "Discount Exceptions", "", "C60PRNTX qv.TXR DISCOUNT_EXCEPTION_REPORT /W", false},
    {"BUTTON5", "Inventory Buy Details Report", "", "C60PRNTX qv.TXR BUY_DETAIL_REPORT /W", false},
    {"BUTTON3", "Register Closing Reports", "", "C60PRNTX QV.TXR REGISTERCLOSE /W", false},
    {"BUTTON10", "Sales Return Exceptions", "", "C60PRNTX qv.TXR SALES_RETURN_EXCEPTION_REPORT /W",
     false},
    {"BUTTON15:3", "Buyer - Items Not Sold", "", "C60PRNTX qv.TXR BUYER_REPORT___ITEMS_NOT_SOLD /W",
     false},
    {"BUTTON15:4", "Buyers Sold Inventory Statistics", "", "C60PRNTX QV.TXR BUYER_SOLD_STATS /W",
     false},
    {"BUTTON11", "Voided Sales Exceptions", "", "C60PRNTX qv.TXR VOIDED_SALES_EXCEPTION_REPORT /W",
     false},
    {"BUTTON15:2", "Buyers Unsold Inventory Statistics", "",
     "C60PRNTX qv.TXR BUYER_NOT_SOLD_STATS /W", false},
    {"BUTTON8", "End of Day Closing Details", "", "C60PRNTX qv.TXR DAY_CLOSE_DETAIL_REPORT /W",
     false},
    {"BUTTON13", "Cancel Exceptions", "", "C60PRNTX qv.TXR CANCELLATION_EXCEPTION_REPORT /W", false},
    {"BUTTON15:6", "Buyers Gross Margin", "", "C60PRNTX qv.TXR BUYER_GROSS_MARGIN /W", false},
    {"BUTTON4", "Inventory Sales Information Detail", "", "C60PRNTX qv.TXR SALES_DETAIL /W", false},
    {"BUTTON14", "Inventory Brands Report", "", "C60PRNTX QV.TXR BRAND_REPORT /W", false},
    {"BUTTON15:5", "Transferred Out Items Report", "Q2", "", true},
    {"BUTTON6", "Vendor Payout Report", "", "C60PRNTX qv.TXR Vendor_Payout_Report /W", true},
    {"GIFTCARD", "Gift Card Report", "", "C60PRNTX qv.TXR GIFT_CARD_REPORT /W", true},
    {"BUTTON12", "Store Credit Report", "", "C60PRNTX qv.TXR Store_Credit_REPORT /W", true},
    {"BUTTON23", "Layaway Items Report", "", "C60PRNTX qv.TXR Layaway_Report /W", true},
    {"BUTTON22", "Vendor Sold Items Report By Date", "Q1", "", true},
    {"BUTTON24", "Consignment Items Sales Report", "Q3", "", true},
    {"BUTTON25", "Customer WishList Items Report", "", "C60PRNTX qv.TXR Wishlist_Requests /W", true},
};

// What one question box must look like and what each of its answers must start. The control ties
// it to the row in kExpected that names the same question.
struct ExpectedQuestion {
  const char* name;
  const char* control;  // the button that asks it
  const char* text;
  const char* caption;
  // Captions separated by '|', with '&' before the access key. Their order fixes the answer
  // numbers, so reordering them means reordering the commands too.
  const char* buttons;
  // Counted from 1 like the answers: 2 in Q1 is "&SINGLE", 1 in Q2 is "&Donated".
  int defaultButton;
  bool systemModal;
  std::vector<std::string> commands;  // per answer, from 1
};

const std::vector<ExpectedQuestion> kQuestions = {
    {"Q1",
     "BUTTON22",
     "Do you wish to print this report for ALL or a SINGLE vendor?",
     "Report Question",
     "&ALL|&SINGLE",
     2,
     true,
     {"C60PRNTX qv.TXR Vendor_Solditems_Report /W", "C60PRNTX qv.TXR Vendor_Solditems_Report:2 /W"}},
    {"Q2",
     "BUTTON15:5",
     "Do you wish to print the Report for Donated, Shrinkage, In_Store_Use, Over_Buys or "
     "Store_to_Store?",
     "Report Decision Question?",
     "&Donated|&Shrinkage|&Instore_Use|&Overbuys|Store&ToStore",
     1,
     false,
     {"C60PRNTX qv.TXR Donated_Items_Report /W", "C60PRNTX qv.TXR Shrinkage_Items_Report /W",
      "C60PRNTX qv.TXR InStoreUse_Items_Report /W", "C60PRNTX qv.TXR Overbuy_Items_Report /W",
      "C60PRNTX qv.TXR Transferred_Out_Items_Report /W"}},
    {"Q3",
     "BUTTON24",
     "Do you wish to print this report for Paid, Sold or UnSold Items?",
     "Report Question",
     "&Paid|&Sold|&UnSold",
     2,
     true,
     {"C60PRNTX qv.TXR Consignment_PaidSales_Report /W", "C60PRNTX qv.TXR Consignment_Sales_Report /W",
      "C60PRNTX qv.TXR Consignment_NonSales_Report /W"}},
};

struct Launch {
  std::string command;
  bool wait;
  // Lets whole vectors of launches be compared at once, which checks the number and order of
  // starts together with their contents.
  bool operator==(const Launch&) const = default;
};

// Stands in for the real launcher: it keeps each request and starts no process.
class RecordingLauncher : public qvrepts::Launcher {
 public:
  // The request is recorded before the status is returned, so a start that fails is still counted.
  common::Status launch(const std::string& commandLine, bool wait) override {
    launches.push_back({commandLine, wait});
    return failure;
  }
  std::vector<Launch> launches;
  // Left at its default it acts as success, and the tests that don't set it expect no error box.
  common::Status failure;  // what every start returns
};

TEST(ReportTable, MatchesTheDocumentedButtonsInOrder) {
  auto table = qvrepts::reports();
  // Must stop the test on a mismatch, because the loop below indexes the program's table by the
  // size of the expected one.
  ASSERT_EQ(table.size(), kExpected.size());
  for (std::size_t i = 0; i < kExpected.size(); ++i) {
    // A reference and not a copy, since the lookup check below compares addresses.
    const Report& r = table[i];
    const ExpectedReport& e = kExpected[i];
    SCOPED_TRACE(e.control);
    EXPECT_EQ(r.control, e.control);
    EXPECT_EQ(r.caption, e.caption);
    // A plain report has a null question pointer, which is turned into "" to compare with the
    // expected row.
    EXPECT_EQ(r.question ? std::string(r.question->name) : "", e.question);
    EXPECT_EQ(r.command, e.command);
    EXPECT_EQ(r.wait, e.wait);
    // The lookup must return this very element. Two rows with the same control name would fail
    // here, because one name can give only one address.
    EXPECT_EQ(qvrepts::findReport(e.control), &r);
  }
  // The close button is no report, so the menu has to handle it apart from the table.
  EXPECT_EQ(qvrepts::findReport(qvrepts::kCloseControl), nullptr);
  EXPECT_EQ(qvrepts::findReport("button1"), nullptr);  // control names are exact
}

TEST(ReportMenu, EachPlainReportStartsItsCommandAsWrittenWithItsWaitFlag) {
  for (const ExpectedReport& e : kExpected) {
    // An empty string starts with its terminator, so only rows that name a question are skipped;
    // those are pressed in the question test below.
    if (*e.question) continue;
    SCOPED_TRACE(e.control);
    testsupport::ScriptedDesktop desktop;  // any box would fail the test
    RecordingLauncher launcher;
    qvrepts::ReportMenu menu(desktop, launcher);
    menu.accepted(e.control);
    EXPECT_TRUE(desktop.boxes.empty());
    EXPECT_EQ(launcher.launches, (std::vector<Launch>{{e.command, e.wait}}));
    EXPECT_FALSE(menu.isClosed());
  }
}

// An engine that cannot be started is said at the press, with a beep; the
// window stays open and the next press tries again.
TEST(ReportMenu, EngineThatCannotStartIsReportedAtEachPress) {
  testsupport::ScriptedDesktop desktop;
  // One answer is queued for each box expected, here one per press.
  desktop.answer(common::OK, "Report Not Started");
  desktop.answer(common::OK, "Report Not Started");
  RecordingLauncher launcher;
  launcher.failure = common::Status::error(platform::err::FileNotFound, platform::errorText(platform::err::FileNotFound));
  qvrepts::ReportMenu menu(desktop, launcher);
  menu.accepted("BUTTON1");
  // BUTTON1 doesn't wait and BUTTON6 does, so the failure is checked for both kinds of start.
  menu.accepted("BUTTON6");
  ASSERT_EQ(desktop.boxes.size(), 2u);
  EXPECT_EQ(desktop.beeps, 2);
  EXPECT_EQ(desktop.boxes[0].text, "The print engine C60PRNTX could not be started: " +
                                       platform::errorText(platform::err::FileNotFound) + ".");
  EXPECT_EQ(desktop.boxes[0].icon, common::Icon::Exclamation);
  EXPECT_EQ(desktop.boxes[0].buttons, unsigned(common::OK));
  // Exactly one attempt per press: no silent retry, and the first failure doesn't block the
  // second.
  EXPECT_EQ(launcher.launches.size(), 2u);
  EXPECT_FALSE(menu.isClosed());
}

TEST(ReportMenu, EachQuestionShowsItsBoxAndEachAnswerStartsItsCommand) {
  for (const ExpectedQuestion& q : kQuestions) {
    // Every button of the box, then outcomes that are no button: closed (0),
    // and positions past the last button.
    const int n = static_cast<int>(q.commands.size());
    // For Q1, with two commands, the full list becomes 0, -1, 3, 1, 2.
    std::vector<int> answers = {0, -1, n + 1};
    for (int a = 1; a <= n; ++a) answers.push_back(a);
    for (int answer : answers) {
      SCOPED_TRACE(std::string(q.name) + " answer " + std::to_string(answer));
      // A new desktop, launcher and menu for each answer keep the counts below from carrying over.
      testsupport::ScriptedDesktop desktop;
      desktop.answer(answer, std::string(q.caption));
      RecordingLauncher launcher;
      qvrepts::ReportMenu menu(desktop, launcher);
      menu.accepted(q.control);

      // Stops here if no box came up, as the next line reads the first one.
      ASSERT_EQ(desktop.boxes.size(), 1u);
      const common::MessageBox& box = desktop.boxes[0];
      EXPECT_EQ(box.text, q.text);
      EXPECT_EQ(box.caption, q.caption);
      EXPECT_EQ(box.icon, common::Icon::Question);
      EXPECT_EQ(box.custom, q.buttons);
      EXPECT_EQ(box.defaultButton, q.defaultButton);
      EXPECT_EQ(box.systemModal, q.systemModal);
      // Its row: Esc and the close box give 0, which starts nothing.
      EXPECT_EQ(box.id, common::BoxId::ReportQuestion);

      if (answer >= 1 && answer <= n) {
        // Answers count from 1 and the vector from 0: answer 5 of Q2 takes element 4, the
        // Transferred_Out_Items_Report command.
        EXPECT_EQ(launcher.launches,
                  (std::vector<Launch>{{q.commands[static_cast<std::size_t>(answer) - 1], true}}));
      } else {
        EXPECT_TRUE(launcher.launches.empty());
      }
      EXPECT_FALSE(menu.isClosed());
    }
  }
}

// Checks the program's own questions without the expected table, so a caption added without its
// command is caught even if the tables above are not updated.
TEST(ReportMenu, QuestionButtonsMatchTheirCommands) {
  // Each question has exactly one command per button of its box.
  for (const qvrepts::Question* q :
       {&qvrepts::questionQ1(), &qvrepts::questionQ2(), &qvrepts::questionQ3()}) {
    SCOPED_TRACE(std::string(q->name));
    EXPECT_EQ(common::customCaptions(std::string(q->buttons)).size(), q->commands.size());
  }
}

// The menu keeps no memory of a report already started, so equal presses give equal, separate
// launches.
TEST(ReportMenu, PressingAReportTwiceStartsTwoEngines) {
  testsupport::ScriptedDesktop desktop;
  RecordingLauncher launcher;
  qvrepts::ReportMenu menu(desktop, launcher);
  menu.accepted("BUTTON1");
  menu.accepted("BUTTON1");
  const Launch stock{"C60PRNTX qv.TXR STOCK_VALUATION_REPORT /W", false};
  EXPECT_EQ(launcher.launches, (std::vector<Launch>{stock, stock}));
}

TEST(ReportMenu, WindowTextsAndCloseButton) {
  testsupport::ScriptedDesktop desktop;
  RecordingLauncher launcher;
  qvrepts::ReportMenu menu(desktop, launcher);
  EXPECT_EQ(menu.procedureName(), "Main");
  EXPECT_EQ(menu.title(), "Quillvane Version 6 Reports");
  const std::string heading(qvrepts::kHeadingControl), close(qvrepts::kCloseControl);
  EXPECT_EQ(menu.control(heading).text, "Quillvane Reports");
  EXPECT_EQ(menu.control(close).text, "&Close / Exit");
  for (const ExpectedReport& e : kExpected) EXPECT_EQ(menu.control(e.control).text, e.caption);

  // A name that is unknown and a control that is not a button are both ignored: neither closes the
  // window.
  menu.accepted("NOSUCHBUTTON");
  menu.accepted(heading);
  EXPECT_FALSE(menu.isClosed());
  menu.accepted(close);
  EXPECT_TRUE(menu.isClosed());
  // Checked last so that it covers the ignored names and the close button together.
  EXPECT_TRUE(launcher.launches.empty());
  EXPECT_TRUE(desktop.boxes.empty());
}

}  // namespace
