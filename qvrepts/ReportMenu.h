#pragma once
// The report launcher's window `Main`: a button per report and a close
// button. Pressing a report button asks the report's question, if it has one,
// and starts the print engine with the chosen command line; an engine that
// cannot be started is reported at that press.

#include <string>

#include "common/Desktop.h"
#include "common/MessageBox.h"
#include "common/Status.h"
#include "common/Window.h"
#include "qvrepts/Launcher.h"

namespace qvrepts {

class ReportMenu : public common::Window {
 public:
  // `desktop` asks the questions; `launcher` starts the engine. Both must
  // outlive the menu.
  ReportMenu(common::Desktop& desktop, Launcher& launcher);

  // A button was pressed: a report button runs its report (after its question;
  // an answer that is no button of the box starts nothing); "BUTTON16" closes
  // the window. Other controls are ignored.
  // When the engine cannot be started the menu beeps and says so.
  void accepted(const std::string& control) override;

  static constexpr const char* kEngineNotStartedCaption = "Report Not Started";
  // The box for an engine that could not be started: the program's name and
  // the reason.
  static common::MessageBox engineNotStartedBox(const std::string& commandLine, const common::Status& why);

 private:
  common::Desktop& desktop_;
  Launcher& launcher_;
};

}  // namespace qvrepts
