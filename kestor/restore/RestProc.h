#pragma once
// RestProc: the "Restoring Data" window, the face of the restore engine
// (kestor/restore/RestoreEngine.h). It runs the engine on the window's timer,
// a slice of records per event so the window stays responsive, shows its
// figures and asks for further volumes through GetNext2. It closes when the
// engine ends.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/Window.h"
#include "kestor/archive/Codec.h"
#include "kestor/data/Context.h"
#include "kestor/restore/RestoreEngine.h"

namespace kestor::restore {

struct RestProcOptions {
  // Records handled per timer event: enough to keep the disk busy, few
  // enough that the window answers between events.
  int recordsPerTick = 64;
  int timerMs = 1;
  archive::CodecOptions codec;
};

class RestProc : public common::Window, private RestoreHost {
 public:
  static constexpr const char* kProcedure = "RestProc";

  // Controls.
  static constexpr const char* kTotalLabel = "PROMPT1";     // "Total Bytes Restored"
  static constexpr const char* kDiskLabel = "PROMPT2";      // "This Disk"
  static constexpr const char* kFileLabel = "PROMPT3";      // "This File"
  static constexpr const char* kTotalBytes = "TOTALBYTES";
  static constexpr const char* kDiskBytes = "DISKBYTES";
  static constexpr const char* kFileBytes = "FILEBYTES";
  static constexpr const char* kStatus = "STATUS";

  // The job is the one the restore options window left in the globals:
  // CFG DRIVE and GLO:PATH (the source), GLO:OVERRIDEOPTION and
  // GLO:OVERRIDEPATH (where to), GLO:SELECTIVERESTORE.
  explicit RestProc(data::Context& ctx, RestProcOptions options = {});
  ~RestProc() override;

  // Start steps and the checks of the first record.
  void opened() override;
  // Up to recordsPerTick records.
  void timer() override;
  // The window has no button and Esc does nothing: a restore is not
  // interrupted from here.
  void closeRequested() override {}

  // The ending the restore came to.
  bool endedNormally() const { return engine_.report().normalEnd; }
  // The files that were not restored, and why.
  const std::vector<RestoreReport::NotRestored>& notRestored() const { return engine_.report().notRestored; }
  const RestoreReport& report() const { return engine_.report(); }

 private:
  RestoreJob job() const;
  void closeIfEnded();

  // RestoreHost
  int ask(const common::MessageBox& box) override;
  bool nextVolume(int32_t disk, const VolumeTrial& tryIt) override;
  void syncHelp() override;
  void progress(const RestoreProgress& p, RestoreProgress::Event what) override;
  void busy(bool on) override;

  data::Context& ctx_;
  RestProcOptions options_;
  RestoreEngine engine_;
  bool started_ = false;
  bool inside_ = false;    // an event is being handled
};

// Runs RestProc modally.
void restProc(data::Context& ctx, const RestProcOptions& options = {});

}  // namespace kestor::restore
