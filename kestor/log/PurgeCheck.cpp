#include "kestor/log/PurgeCheck.h"

namespace kestor::log {

PurgeCheck::PurgeCheck() : common::Window("PurgeCheck", kTitle) {
  control("BOX1");
  control("HEADING").text = "WARNING";
  control("WARNINGTEXT").text =
      "You are about to start deleting entries from the backup log. If this is not what you intended "
      "press CANCEL now";
  control("OKBUTTON").text = "Start Deleting";
  control("CANCELBUTTON").text = "&Cancel";
}

void PurgeCheck::accepted(const std::string& name) {
  if (name == "OKBUTTON") {
    result_ = 1;
    close();
  } else if (name == "CANCELBUTTON") {
    result_ = 0;
    close();
  }
}

void PurgeCheck::closeRequested() {
  result_ = 0;
  close();
}

}  // namespace kestor::log
