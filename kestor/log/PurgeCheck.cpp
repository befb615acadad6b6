/*
 * Shows a modal warning and keeps the answer in result_, which PurgeForm reads once runModal has
 * returned; the answer is stored before close().
 */
#include "kestor/log/PurgeCheck.h"

namespace kestor::log {

PurgeCheck::PurgeCheck() : common::Window(kProcedure, kTitle) {
  control(kBox);
  control(kHeading).text = "WARNING";
  control(kWarning).text =
      "You are about to start deleting entries from the backup log. If this is not what you intended "
      "press CANCEL now";
  control(kStartDeleting).text = "Start Deleting";
  control(kCancel).text = "&Cancel";
}

void PurgeCheck::accepted(const std::string& name) {
  if (name == kStartDeleting) {
    result_ = 1;
    close();
  } else if (name == kCancel) {
    result_ = 0;
    close();
  }
}

// Sets 0 explicitly, so closing the window counts as declining.
void PurgeCheck::closeRequested() {
  result_ = 0;
  close();
}

}  // namespace kestor::log
