#pragma once
// "Purge Backup Log": asks for the range of sets to delete from the log
// (glo.PURGESTART to glo.PURGEEND, kept from one purge to the next), checks
// it, asks for confirmation (PurgeCheck) and deletes (PurgeProcess).
// A range that fails a check only moves the focus to the entry to correct.

#include <string>

#include "common/Window.h"
#include "kestor/data/Context.h"
#include "kestor/log/PurgeProcess.h"

namespace kestor::log {

class PurgeForm : public common::Window {
 public:
  static constexpr const char* kProcedure = "PurgeForm";
  static constexpr const char* kTitle = "Purge Backup Log";

  // Controls.
  static constexpr const char* kFirstSetLabel = "GLO:PURGESTART:PROMPT";
  static constexpr const char* kFirstSet = "GLO:PURGESTART";  // the first set to delete
  static constexpr const char* kLastSetLabel = "GLO:PURGEEND:PROMPT";
  static constexpr const char* kLastSet = "GLO:PURGEEND";      // the last set to delete
  static constexpr const char* kStartDeleting = common::kOkButton;
  static constexpr const char* kCancel = common::kCancelButton;
  // `slices`: how PurgeProcess splits its pass.
  explicit PurgeForm(data::Context& ctx, PurgeSlices slices = {});

  // The entries show the range used last.
  void opened() override;
  // kFirstSet / kLastSet: the typed text (digits only, at most 8) goes into
  // GLO:PURGESTART / GLO:PURGEEND.
  void changed(const std::string& control) override;
  // kStartDeleting: start 0 -> focus on the start; finish 0, or finish below
  // start -> focus on the finish; otherwise PurgeCheck and, confirmed,
  // PurgeProcess, then the form closes. kCancel closes.
  void accepted(const std::string& control) override;

  // An entry's text as the number it stands for: its digits, at most 8.
  static int32_t entryNumber(const std::string& text);
  // A number as the entry shows it (picture "@n_8", without the fill).
  static std::string entryText(int32_t value);

 private:
  void showRange();

  data::Context& ctx_;
  PurgeSlices slices_;
};

}  // namespace kestor::log
