#include "qvrepts/ReportMenu.h"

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
    auto chosen = commandForAnswer(*report->question, desktop_.message(questionBox(*report->question)));
    if (!chosen) return;
    command = *chosen;
  }
  launcher_.launch(command, report->wait);
}

}  // namespace qvrepts
