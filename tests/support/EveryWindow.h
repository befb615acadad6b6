#pragma once
// One of every window class of KESTOR, built as the program builds it, for
// tests that hold a face of the windows (a Qt view, the console's layout)
// against the controls each window has. The windows are built, not run: only
// their constructors have run, and the frame's start, which gives the frame
// its menu and toolbar controls.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/Window.h"
#include "kestor/archive/Volume.h"
#include "kestor/backup/BackForm.h"
#include "kestor/backup/BackupProcess.h"
#include "kestor/backup/GetNext.h"
#include "kestor/backup/ReadFileInfo.h"
#include "kestor/compressing/Compressing.h"
#include "kestor/data/Context.h"
#include "kestor/log/BrowseLog.h"
#include "kestor/log/PurgeCheck.h"
#include "kestor/log/PurgeForm.h"
#include "kestor/log/PurgeProcess.h"
#include "kestor/restore/DiskInfo.h"
#include "kestor/restore/GetNext2.h"
#include "kestor/restore/InFile.h"
#include "kestor/restore/PickRestoreFiles.h"
#include "kestor/restore/RestForm.h"
#include "kestor/restore/RestProc.h"
#include "kestor/shell/About.h"
#include "kestor/shell/Main.h"
#include "kestor/shell/NightlyBackup.h"
#include "kestor/shell/Splasher.h"

namespace testsupport {

class EveryWindow {
 public:
  // `ctx`: a context on a data directory with the utility's tables (see
  // UtilityTables.h), none of them open, and a backup identity.
  explicit EveryWindow(kestor::data::Context& ctx) {
    using namespace kestor;
    auto frame = std::make_shared<shell::Main>(ctx, std::vector<std::string>{}, shell::FrameCommands{});
    EXPECT_TRUE(frame->start()) << "the frame did not start";
    add(frame);
    add(std::make_shared<backup::BackForm>(ctx));
    add(std::make_shared<backup::ReadFileInfo>(ctx));
    add(std::make_shared<backup::BackupProcess>(ctx, backup::BackupJob{}, 2));
    add(std::make_shared<backup::GetNext>(ctx, 2, volume_));
    add(std::make_shared<archive::CompressingWindow>(nullptr));
    add(std::make_shared<restore::RestForm>(ctx));
    add(std::make_shared<restore::RestProc>(ctx));
    add(std::make_shared<restore::PickRestoreFiles>(ctx, &picked_));
    add(std::make_shared<restore::GetNext2>(ctx, in_, 2, 7));
    add(std::make_shared<restore::SyncHelp>());
    add(std::make_shared<restore::DiskInfo>(ctx));
    add(std::make_shared<log::BrowseLog>(ctx, 1));
    add(std::make_shared<log::PurgeForm>(ctx));
    add(std::make_shared<log::PurgeCheck>());
    add(std::make_shared<log::PurgeProcess>(ctx));
    add(std::make_shared<shell::NightlyBackup>(ctx));
    add(std::make_shared<shell::About>(shell::MakerAddresses{}));
    add(std::make_shared<shell::Splasher>(shell::MakerAddresses{}));
  }

  // The windows by procedure name.
  const std::map<std::string, std::shared_ptr<common::Window>>& windows() const { return windows_; }
  std::vector<std::string> procedures() const {
    std::vector<std::string> names;
    for (const auto& [name, w] : windows_) names.push_back(name);
    return names;
  }

 private:
  void add(std::shared_ptr<common::Window> w) { windows_[w->procedureName()] = std::move(w); }

  kestor::archive::VolumeWriter volume_;
  kestor::restore::InFile in_;
  int picked_ = 0;
  std::map<std::string, std::shared_ptr<common::Window>> windows_;
};

}  // namespace testsupport
