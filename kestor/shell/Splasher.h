#pragma once
// The splash window "Backup Utility", opened beside the frame when it opens
// in normal mode. Static texts only; it stays until the user closes it or the
// program ends. The support address comes from "kestor.ini" (see About.h).

#include <memory>

#include "common/Window.h"
#include "kestor/data/Context.h"
#include "kestor/shell/About.h"

namespace kestor::shell {

class Splasher : public common::Window {
 public:
  static constexpr const char* kProcedure = "Splasher";
  static constexpr const char* kTitle = "Backup Utility";

  // Controls.
  static constexpr const char* kNotice = "PROMPT1";
  static constexpr const char* kMail = "PROMPT2";  // the support mail address
  explicit Splasher(const MakerAddresses& maker);
};

// Opens the splash window beside the frame; nothing in /PATH mode
// (glo.AUTOMODE 1). Returns the window, or nullptr when none was opened.
std::shared_ptr<Splasher> openSplasher(data::Context& ctx);

}  // namespace kestor::shell
