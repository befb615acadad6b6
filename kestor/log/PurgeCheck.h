#pragma once
// "Deletion Check": the warning before a purge. Start Deleting returns 1,
// "&Cancel" and any other way of closing return 0.

#include "common/Window.h"

namespace kestor::log {

class PurgeCheck : public common::Window {
 public:
  static constexpr const char* kTitle = "Deletion Check";
  PurgeCheck();

  void accepted(const std::string& control) override;
  void closeRequested() override;

  // 1 when the user confirmed, 0 otherwise.
  int result() const { return result_; }

 private:
  int result_ = 0;
};

}  // namespace kestor::log
