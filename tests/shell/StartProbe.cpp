// A KESTOR start in a console: runs the frame's start-up checks in the current
// directory, prints every box it would show (each answered with its default
// button) and exits 2 when the program would end there. With "hold" it keeps
// the frame's tables open until standard input closes, like a running copy.

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "kestor/data/Context.h"
#include "kestor/shell/Main.h"
#include "kestor/shell/Program.h"

namespace {

class PrintingDesktop : public common::Desktop {
 public:
  int message(const common::MessageBox& box) override {
    std::cout << "BOX [" << box.caption << "] " << box.text << std::endl;
    return common::defaultAnswer(box);
  }
  void runModal(common::Window& w) override { w.opened(); }
  void openModeless(std::shared_ptr<common::Window>) override {}
  std::optional<std::string> pickFolder(const std::string&, const std::string&) override { return {}; }
  void busy(bool) override {}
  void beep() override {}
  void play(const std::string&) override {}
  void refresh(common::Window&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  bool hold = argc > 1 && std::string(argv[1]) == "hold";
  PrintingDesktop desktop;
  auto fs = platform::makeRealFileSystem("C=/");
  // Window positions are never written by this probe; a name in the
  // temporary directory, never a system path, in case one ever is.
  const std::string positions = (std::filesystem::temp_directory_path() / "kestor-probe-positions.ini").string();
  kestor::data::Context ctx(desktop, *fs, positions, "PROBE");
  kestor::shell::programDefaults(ctx.glo);
  kestor::shell::Main frame(ctx, {}, {});
  if (!frame.start()) return 2;
  std::cout << "READY" << std::endl;
  if (hold) {
    std::string line;
    while (std::getline(std::cin, line)) {
    }
  }
  frame.finish();
  return 0;
}
