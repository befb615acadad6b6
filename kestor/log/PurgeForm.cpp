/*
 * Edits the purge range directly in the shared globals and, once it passes the checks, runs the
 * confirmation and then the deletion as modal windows.
 */
#include "kestor/log/PurgeForm.h"

#include "common/FixedText.h"
#include "common/Pictures.h"
#include "kestor/log/PurgeCheck.h"

namespace kestor::log {

PurgeForm::PurgeForm(data::Context& ctx, PurgeSlices slices)
    : common::Window(kProcedure, kTitle), ctx_(ctx), slices_(slices) {
  control(kFirstSetLabel).text = "Start at set#";
  control(kLastSetLabel).text = "Finish at set#";
  control(kStartDeleting).text = "Start Deleting";
  control(kCancel).text = "&Cancel";
  showRange();
}

// Skips other characters instead of stopping at them: "12a34" gives 1234, "-5" gives 5, and text
// without digits gives 0. The limit of 8 digits keeps the result at 99999999 or less, which fits
// int32_t.
int32_t PurgeForm::entryNumber(const std::string& text) {
  int32_t n = 0;
  int digits = 0;
  for (char c : text) {
    if (c < '0' || c > '9') continue;
    if (++digits > 8) break;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::string PurgeForm::entryText(int32_t value) {
  return common::trimmed(common::formatPicture("@n_8", value));
}

void PurgeForm::showRange() {
  control(kFirstSet).text = entryText(ctx_.glo.PURGESTART);
  control(kLastSet).text = entryText(ctx_.glo.PURGEEND);
}

void PurgeForm::opened() {
  showRange();
  setFocus(kFirstSet);
}

// Stored as typed, so the range survives even when the form is cancelled.
void PurgeForm::changed(const std::string& name) {
  if (name == kFirstSet) {
    ctx_.glo.PURGESTART = entryNumber(control(name).text);
  } else if (name == kLastSet) {
    ctx_.glo.PURGEEND = entryNumber(control(name).text);
  }
}

void PurgeForm::accepted(const std::string& name) {
  if (name == kCancel) {
    close();
    return;
  }
  if (name != kStartDeleting) return;
  const data::Globals& glo = ctx_.glo;
  if (glo.PURGESTART == 0) {
    setFocus(kFirstSet);
    return;
  }
  // Equal numbers pass and purge a single set.
  if (glo.PURGEEND == 0 || glo.PURGEEND < glo.PURGESTART) {
    setFocus(kLastSet);
    return;
  }
  PurgeCheck check;
  ctx_.desktop.runModal(check);
  if (check.result() == 1) {
    PurgeProcess process(ctx_, slices_);
    ctx_.desktop.runModal(process);
  }
  // Also reached when the confirmation was declined.
  close();
}

}  // namespace kestor::log
