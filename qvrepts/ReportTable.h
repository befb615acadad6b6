#pragma once
// The shop's reports as data: one row per report button of the window `Main`,
// in the order the window shows them, and the three questions that pick a
// report's variant. Every command line is handed to the print engine exactly
// as written here, letter case included.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/MessageBox.h"

namespace qvrepts {

// A question asked before a report with variants: a box with the question
// icon and custom buttons; answer n (counted from 1) runs commands[n - 1].
struct Question {
  std::string_view name;           // "Q1", "Q2", "Q3"
  std::string_view text;
  std::string_view caption;
  std::string_view buttons;        // custom captions, "|" between, "&" before the access key
  int defaultButton;               // 1-based
  bool systemModal;
  std::span<const std::string_view> commands;  // one per button, in order
};

struct Report {
  std::string_view control;        // control name without "?": "BUTTON15:3"
  std::string_view caption;        // button text
  const Question* question;        // nullptr: no question
  std::string_view command;        // the command line when there is no question
  bool wait;                       // true: the launcher waits for the engine to end
};

// The 24 report buttons, in the window's order.
std::span<const Report> reports();

// The report behind the control named `control` (exact name, "BUTTON22"),
// or nullptr when it is no report button.
const Report* findReport(std::string_view control);

// The three questions.
const Question& questionQ1();  // vendor: ALL or SINGLE
const Question& questionQ2();  // transferred-out items: which kind
const Question& questionQ3();  // consignment items: paid, sold or unsold

// The message box that asks `q`.
common::MessageBox questionBox(const Question& q);

// The command line for `answer` to `q` (1-based button position), or nothing
// when the answer is no button of the box (the box was closed): nothing starts.
std::optional<std::string> commandForAnswer(const Question& q, int answer);

// The window's texts.
inline constexpr std::string_view kWindowTitle = "Quillvane Version 6 Reports";
inline constexpr std::string_view kHeading = "Quillvane Reports";    // ?PROMPT2
inline constexpr std::string_view kHeadingControl = "PROMPT2";
inline constexpr std::string_view kCloseControl = "BUTTON16";
inline constexpr std::string_view kCloseCaption = "&Close / Exit";
inline constexpr std::string_view kProcedureName = "Main";      // position section
inline constexpr std::string_view kIniFileName = "qvrepts.INI";  // in the Windows directory

}  // namespace qvrepts
