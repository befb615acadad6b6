#pragma once
// What the backup benchmarks share: a desktop nobody sits at, and one timed
// backup of a shop-like data directory to drive E: as the program runs it.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "kestor/backup/ReadFileInfo.h"
#include "kestor/data/Context.h"
#include "platform/FileSystem.h"

namespace bench {

class NoDesktop final : public common::Desktop {
 public:
  int message(const common::MessageBox& b) override {
    if (b.caption != "Backup Completed") std::fprintf(stderr, "box: %s %s\n", b.caption.c_str(), b.text.c_str());
    return common::defaultAnswer(b);
  }
  void runModal(common::Window& w) override {
    w.opened();
    if (!w.isClosed()) w.accepted("OKBUTTON");
  }
  void openModeless(std::shared_ptr<common::Window>) override {}
  std::optional<std::string> pickFolder(const std::string&, const std::string&) override { return {}; }
  void busy(bool) override {}
  void beep() override {}
  void play(const std::string&) override {}
  void refresh(common::Window&) override {}
};

inline double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// One backup of `data` to drive E:, with the set read back when `readBack`;
// seconds of wall-clock time. A backup that does not complete ends the run.
inline double backupOnce(platform::FileSystem& fs, const std::string& data, bool compress, bool readBack = false) {
  NoDesktop desktop;
  kestor::data::Context ctx(desktop, fs, data + "/positions.ini", "BENCH");
  fs.setCurrentDir(data);
  auto& glo = ctx.glo;
  glo.DATEPICTURE = "@D2";
  glo.TIMEPICTURE = "@T3";
  glo.COMPRESSMIN = 5000;
  glo.COMPRESSPCT = 50;
  glo.COMPRESSMETHOD = 1;
  glo.DMRFLOPPYSIZE = 1;
  glo.USECOMPRESS = compress ? 1 : 0;
  glo.PATH = "\\";
  ctx.readBack = readBack;
  if (!ctx.log.open().isOk() || !ctx.cfg.open().isOk()) {
    std::fprintf(stderr, "tables cannot be opened\n");
    std::exit(1);
  }
  ctx.CFG = ctx.cfg.first().value();
  ctx.CFG.DRIVE = "E";
  const auto start = std::chrono::steady_clock::now();
  kestor::backup::ReadFileInfo::run(ctx);
  const double secs = seconds(start);
  if (!ctx.lastBackupCompleted) {
    std::fprintf(stderr, "the backup did not complete\n");
    std::exit(1);
  }
  ctx.cfg.close();
  ctx.log.close();
  return secs;
}

}  // namespace bench
