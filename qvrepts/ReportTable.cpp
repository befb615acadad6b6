/*
 * Holds the fixed texts behind the report buttons and turns the answer to a question into a print
 * engine command line. A report found by its control name either has a null question, and its own
 * command is ready to run, or points to a question. In that case questionBox() builds the box to
 * show, and commandForAnswer() maps the position of the pressed button to a command line, or to
 * nothing. The tables are constants with static storage, so the spans, pointers and references
 * handed out stay valid for the whole run.
 */
#include "qvrepts/ReportTable.h"

#include <array>

namespace qvrepts {
namespace {

// The order must match the captions in kQ1: answer 1 (ALL) runs the first line, answer 2 (SINGLE)
// the one ending in ":2".
constexpr std::array<std::string_view, 2> kQ1Commands = {
    "C60PRNTX qv.TXR Vendor_Solditems_Report /W",
    "C60PRNTX qv.TXR Vendor_Solditems_Report:2 /W",
};

// Kept in the order of kQ2's captions: answer 3, "&Instore_Use", runs InStoreUse_Items_Report.
// Swapping two lines here alone would print the wrong report without any error.
constexpr std::array<std::string_view, 5> kQ2Commands = {
    "C60PRNTX qv.TXR Donated_Items_Report /W",
    "C60PRNTX qv.TXR Shrinkage_Items_Report /W",
    "C60PRNTX qv.TXR InStoreUse_Items_Report /W",
    "C60PRNTX qv.TXR Overbuy_Items_Report /W",
    "C60PRNTX qv.TXR Transferred_Out_Items_Report /W",
};

constexpr std::array<std::string_view, 3> kQ3Commands = {
    "C60PRNTX qv.TXR Consignment_PaidSales_Report /W",
    "C60PRNTX qv.TXR Consignment_Sales_Report /W",
    "C60PRNTX qv.TXR Consignment_NonSales_Report /W",
};

const Question kQ1{
    "Q1",
    "Do you wish to print this report for ALL or a SINGLE vendor?",
    "Report Question",
    "&ALL|&SINGLE",
    2,
    true,
    kQ1Commands,
};

// The access keys are D, S, I, O and T; the last caption marks its T because S already belongs to
// Shrinkage.
const Question kQ2{
    "Q2",
    "Do you wish to print the Report for Donated, Shrinkage, In_Store_Use, Over_Buys or "
    "Store_to_Store?",
    "Report Decision Question?",
    "&Donated|&Shrinkage|&Instore_Use|&Overbuys|Store&ToStore",
    1,
    false,
    kQ2Commands,
};

const Question kQ3{
    "Q3",
    "Do you wish to print this report for Paid, Sold or UnSold Items?",
    "Report Question",
    "&Paid|&Sold|&UnSold",
    2,
    true,
    kQ3Commands,
};

// Values for the table's last column, Report::wait: with W the launcher waits for the engine to
// end, with N it does not.
constexpr bool N = false;
constexpr bool W = true;

// Row order is layout: the window fills its grid in this order, so moving a row moves its button.
// A row with a question leaves its command empty, since the command comes from the answer. The
// size must follow the number of rows: a larger one would add blank reports with empty names at
// the end.
const std::array<Report, 24> kReports = {{
    {"BUTTON1", "Stock Valuation", nullptr, "C60PRNTX qv.TXR STOCK_VALUATION_REPORT /W", N},
    {"BUTTON15", "Buyer - Items Sold", nullptr, "C60PRNTX qv.TXR BUYER_REPORT___ITEMS_SOLD /W", N},
    {"BUTTON2", "Inventory Detail", nullptr, "C60PRNTX qv.TXR INVENTORY_DETAIL_LISTING /W", N},
    {"BUTTON9", "Discount Exceptions", nullptr, "C60PRNTX qv.TXR DISCOUNT_EXCEPTION_REPORT /W", N},
    {"BUTTON5", "Inventory Buy Details Report", nullptr, "C60PRNTX qv.TXR BUY_DETAIL_REPORT /W", N},
    {"BUTTON3", "Register Closing Reports", nullptr, "C60PRNTX QV.TXR REGISTERCLOSE /W", N},
    {"BUTTON10", "Sales Return Exceptions", nullptr,
     "C60PRNTX qv.TXR SALES_RETURN_EXCEPTION_REPORT /W", N},
    {"BUTTON15:3", "Buyer - Items Not Sold", nullptr,
     "C60PRNTX qv.TXR BUYER_REPORT___ITEMS_NOT_SOLD /W", N},
    {"BUTTON15:4", "Buyers Sold Inventory Statistics", nullptr, "C60PRNTX QV.TXR BUYER_SOLD_STATS /W",
     N},
    {"BUTTON11", "Voided Sales Exceptions", nullptr,
     "C60PRNTX qv.TXR VOIDED_SALES_EXCEPTION_REPORT /W", N},
    {"BUTTON15:2", "Buyers Unsold Inventory Statistics", nullptr,
     "C60PRNTX qv.TXR BUYER_NOT_SOLD_STATS /W", N},
    {"BUTTON8", "End of Day Closing Details", nullptr, "C60PRNTX qv.TXR DAY_CLOSE_DETAIL_REPORT /W",
     N},
    {"BUTTON13", "Cancel Exceptions", nullptr, "C60PRNTX qv.TXR CANCELLATION_EXCEPTION_REPORT /W",
     N},
    {"BUTTON15:6", "Buyers Gross Margin", nullptr, "C60PRNTX qv.TXR BUYER_GROSS_MARGIN /W", N},
    {"BUTTON4", "Inventory Sales Information Detail", nullptr, "C60PRNTX qv.TXR SALES_DETAIL /W", N},
    {"BUTTON14", "Inventory Brands Report", nullptr, "C60PRNTX QV.TXR BRAND_REPORT /W", N},
    {"BUTTON15:5", "Transferred Out Items Report", &kQ2, "", W},
    {"BUTTON6", "Vendor Payout Report", nullptr, "C60PRNTX qv.TXR Vendor_Payout_Report /W", W},
    {"GIFTCARD", "Gift Card Report", nullptr, "C60PRNTX qv.TXR GIFT_CARD_REPORT /W", W},
    {"BUTTON12", "Store Credit Report", nullptr, "C60PRNTX qv.TXR Store_Credit_REPORT /W", W},
    {"BUTTON23", "Layaway Items Report", nullptr, "C60PRNTX qv.TXR Layaway_Report /W", W},
    {"BUTTON22", "Vendor Sold Items Report By Date", &kQ1, "", W},
    {"BUTTON24", "Consignment Items Sales Report", &kQ3, "", W},
    {"BUTTON25", "Customer WishList Items Report", nullptr, "C60PRNTX qv.TXR Wishlist_Requests /W",
     W},
}};

}  // namespace

std::span<const Report> reports() { return kReports; }

const Report* findReport(std::string_view control) {
  for (const Report& r : kReports) {
    // Exact and case-sensitive: "BUTTON15" does not find "BUTTON15:3", and a name with a leading
    // "?" finds nothing.
    if (r.control == control) return &r;
  }
  return nullptr;
}

const Question& questionQ1() { return kQ1; }
const Question& questionQ2() { return kQ2; }
const Question& questionQ3() { return kQ3; }

common::MessageBox questionBox(const Question& q) {
  common::MessageBox box = common::MessageBox::of(common::BoxId::ReportQuestion, std::string(q.text),
                                                  std::string(q.caption), common::Icon::Question, common::OK);
  // These captions take the place of the plain OK passed above; their order fixes the answer
  // numbers that commandForAnswer() expects.
  box.custom = std::string(q.buttons);
  box.defaultButton = q.defaultButton;
  box.systemModal = q.systemModal;
  return box;
}

std::optional<std::string> commandForAnswer(const Question& q, int answer) {
  // Zero has to be refused before the subtraction below, where it would wrap to a huge index. For
  // kQ1, with two commands, answers 1 and 2 pass while 0, -1 and 3 give nothing.
  if (answer < 1 || static_cast<std::size_t>(answer) > q.commands.size()) return std::nullopt;
  return std::string(q.commands[static_cast<std::size_t>(answer) - 1]);
}

}  // namespace qvrepts
