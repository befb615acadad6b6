#pragma once
// "Deletion Check": the warning before a purge. Start Deleting returns 1,
// "&Cancel" and any other way of closing return 0.

#include "common/Window.h"

namespace kestor::log {

class PurgeCheck : public common::Window {
 public:
  static constexpr const char* kProcedure = "PurgeCheck";
  static constexpr const char* kTitle = "Deletion Check";

  // Controls.
  static constexpr const char* kBox = "BOX1";  // the frame round the warning
  static constexpr const char* kHeading = "HEADING";
  static constexpr const char* kWarning = "WARNINGTEXT";
  static constexpr const char* kStartDeleting = common::kOkButton;
  static constexpr const char* kCancel = common::kCancelButton;

  PurgeCheck();

  void accepted(const std::string& control) override;
  void closeRequested() override;

  // 1 when the user confirmed, 0 otherwise.
  int result() const { return result_; }

 private:
  int result_ = 0;
};

}  // namespace kestor::log
