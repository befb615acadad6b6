#pragma once
// The about box: static texts, an OK button, no caption. Any number may be
// open at once; each lives beside the frame until OK or its close box.
//
// The maker's addresses shown here and in the splash window are settings of
// the data directory's "kestor.ini", section "about":
//   Web1, Web2   the two web addresses   (default "www.example.com", "www.example.org")
//   Mail         the support mail address (default "support@example.com")
// A missing file or key gives the default.

#include <memory>
#include <string>

#include "common/Window.h"
#include "kestor/data/Context.h"

namespace kestor::shell {

struct MakerAddresses {
  std::string web1 = "www.example.com";
  std::string web2 = "www.example.org";
  std::string mail = "support@example.com";
};

// The addresses from "kestor.ini" section "about", defaults where missing.
MakerAddresses makerAddresses(data::Settings& settings);

class About : public common::Window {
 public:
  static constexpr const char* kProcedure = "About";

  // Controls.
  static constexpr const char* kSuppliedNote = "PROMPT1";
  static constexpr const char* kSeparateProgramNote = "PROMPT1:3:2";
  static constexpr const char* kDisksNote = "PROMPT1:2:2";
  static constexpr const char* kWebAddresses = "STRING1:2";
  static constexpr const char* kOk = common::kOkButton;

  explicit About(const MakerAddresses& maker);
  void accepted(const std::string& control) override;
};

// The "&About" command: opens one more about box beside the frame.
std::shared_ptr<About> openAbout(data::Context& ctx);

}  // namespace kestor::shell
