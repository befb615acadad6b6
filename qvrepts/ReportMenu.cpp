/*
 * Labels the window's controls from the report table and turns a press into a program start. The
 * pressed control's name selects the report, a question's answer may replace its command, and the
 * launcher's status decides whether an error box follows.
 */
#include "qvrepts/ReportMenu.h"

#include "common/FixedText.h"
#include "platform/Process.h"
#include "qvrepts/ReportTable.h"

namespace qvrepts {

ReportMenu::ReportMenu(common::Desktop& desktop, Launcher& launcher)
    : common::Window(std::string(kProcedureName), std::string(kWindowTitle)),
      desktop_(desktop),
      launcher_(launcher) {
  control(std::string(kHeadingControl)).text = std::string(kHeading);
  for (const Report& r : reports()) control(std::string(r.control)).text = std::string(r.caption);
  control(std::string(kCloseControl)).text = std::string(kCloseCaption);
}

void ReportMenu::accepted(const std::string& name) {
  if (name == kCloseControl) {
    close();
    return;
  }
  const Report* report = findReport(name);
  if (report == nullptr) return;

  std::string command(report->command);
  if (report->question != nullptr) {
    // An answer that yields no command ends the press here. Otherwise the chosen command replaces
    // the report's own, while report->wait still applies.
    auto chosen = commandForAnswer(*report->question, desktop_.message(questionBox(*report->question)));
    if (!chosen) return;
    command = *chosen;
  }
  const common::Status started = launcher_.launch(command, report->wait);
  if (!started.isOk()) {
    // Said at the press, so that a missing engine does not pass for a
    // report on its way.
    desktop_.beep();
    desktop_.message(engineNotStartedBox(command, started));
  }
}

common::MessageBox ReportMenu::engineNotStartedBox(const std::string& commandLine, const common::Status& why) {
  // The first word serves as the program's name. The empty check matters because front() on an
  // empty list is undefined; the name is then left blank.
  const auto words = platform::splitAtBlanks(commandLine);
  common::MessageBox box =
      common::MessageBox::of(common::BoxId::ReportNotStarted,
                             "The print engine " + (words.empty() ? std::string() : words.front()) +
                                 " could not be started: " + std::string(common::rtrim(why.text())) + ".",
                             kEngineNotStartedCaption, common::Icon::Exclamation, common::OK);
  return box;
}

}  // namespace qvrepts
