#pragma once
// "Processing Records": deletes the sets glo.PURGESTART..glo.PURGEEND from
// the log, each with its items, in slices on the window's timer so that the
// window repaints and Cancel can be pressed between slices. Each set goes
// whole or not at all (one transaction per set): a pass ended by Cancel or an
// error never leaves a set with part of its items. A set that cannot be
// deleted is reported with the offer to try again; declined, it stays in the
// log and the pass goes on with the next set.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Window.h"
#include "kestor/data/Context.h"

namespace kestor::log {

// How a pass is split: each timer tick deletes sets until `budget` has passed
// or `maxSets` sets are gone (0: no such limit), at least one set per tick.
struct PurgeSlices {
  int maxSets = 0;
  std::chrono::milliseconds budget{60};
};

class PurgeProcess : public common::Window {
 public:
  static constexpr const char* kProcedure = "PurgeProcess";
  static constexpr const char* kTitle = "Processing Records";

  // Controls.
  static constexpr const char* kThermometer = "PROGRESS:THERMOMETER";  // value 0..100
  static constexpr const char* kPercent = "PROGRESS:PCTTEXT";          // "N% Completed"
  static constexpr const char* kUserText = "PROGRESS:USERSTRING";
  static constexpr const char* kCancel = "PROGRESS:CANCEL";
  static constexpr int kTimerMs = 100;  // 10 hundredths of a second

  explicit PurgeProcess(data::Context& ctx, PurgeSlices slices = {});

  // Finds the sets in range through the set-number key and shows 0%.
  void opened() override;
  // One slice of the pass; at the end the window closes.
  void timer() override;
  // kCancel ends the pass between slices.
  void accepted(const std::string& control) override;
  // The close box ends the pass as Cancel does.
  void closeRequested() override;

  // Sets deleted by this pass.
  int64_t deleted() const { return deleted_; }
  // Percentage shown.
  int percent() const { return percent_; }

 private:
  void slice();
  void progress(int32_t reached);
  void finish();

  data::Context& ctx_;
  PurgeSlices slices_;
  bool openedLog_ = false;    // this window opened the log (the frame had not)
  std::vector<int32_t> ids_;  // the sets in range, ascending
  std::size_t next_ = 0;      // index of the next set to delete
  int64_t deleted_ = 0;
  int percent_ = 0;
};

}  // namespace kestor::log
