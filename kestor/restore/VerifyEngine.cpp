#include "kestor/restore/VerifyEngine.h"

#include <memory>
#include <optional>
#include <vector>

#include "common/ExitCodes.h"
#include "common/FixedText.h"
#include "kestor/archive/Manifest.h"
#include "kestor/archive/Record.h"
#include "kestor/archive/Volume.h"
#include "platform/Errors.h"
#include "platform/Paths.h"

namespace kestor::restore {

namespace {

namespace err = platform::err;
using common::Status;

// One file as the set gives it, judged beside the set check: what a restore
// would refuse, and (on request) how it differs from the live file.
class FileJudge {
 public:
  FileJudge(platform::FileSystem& fs, const VerifyJob& job) : fs_(fs), job_(job) {}

  void header(const archive::FHEAD& h) {
    active_ = true;
    header_ = h;
    name_ = std::string(common::rtrim(h.FNAME));
    refused_.clear();
    differences_.clear();
    live_.reset();
    liveEntry_.reset();
    liveOffset_ = 0;
    contentDiffers_.reset();
    if (h.COMPRESSIONTYPE != archive::kZlibCompression)
      add(refused_, "it was written with compression method " + std::to_string(h.COMPRESSIONTYPE) +
                        ", which this program cannot restore");
    if (!common::isBlank(h.BKPID) && !common::sameText(h.BKPID, job_.backupIdentity))
      add(refused_, "it was written by another installation (backup identity \"" +
                        std::string(common::rtrim(h.BKPID)) + "\"), which a restore refuses");
    if (job_.compare) openLive();
  }

  void plain(const char* data, std::size_t n) {
    if (!live_ || contentDiffers_) {
      liveOffset_ += static_cast<int64_t>(n);
      return;
    }
    buf_.resize(n);
    std::size_t got = 0;
    if (n > 0) {
      auto read = live_->readAt(liveOffset_ + 1, buf_.data(), n);
      got = read ? read.value() : 0;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (i >= got || buf_[i] != data[i]) {
        contentDiffers_ = liveOffset_ + static_cast<int64_t>(i);
        break;
      }
    }
    liveOffset_ += static_cast<int64_t>(n);
  }

  // The set check's verdict on the file, with this judge's findings.
  FileVerdict verdict(const archive::FileCheck& f) {
    FileVerdict v;
    v.name = f.name;
    v.compressed = f.compressed;
    v.stored = f.stored;
    v.size = f.size;
    std::string damage = f.kind == archive::FileCheck::Ok ? std::string() : f.why;
    const bool mine = active_ && storedNameOf(name_) == f.name;
    if (mine && !refused_.empty()) add(damage, refused_);
    if (!damage.empty()) {
      v.kind = FileVerdict::Damaged;
      v.why = damage;
    } else {
      if (mine && job_.compare) judgeLive();
      v.kind = differences_.empty() ? FileVerdict::Ok : FileVerdict::Differs;
      v.why = differences_;
    }
    active_ = false;
    differences_.clear();
    live_.reset();
    return v;
  }

 private:
  static std::string storedNameOf(const std::string& name) { return archive::storedName(name); }

  static void add(std::string& to, const std::string& what) {
    if (!to.empty()) to += "; ";
    to += what;
  }

  void openLive() {
    if (name_.find_first_of("*?\"<>|") != std::string::npos) {
      add(differences_, "the stored name is not a plain file name");
      return;
    }
    auto listed = fs_.list(name_, platform::ListKind::NormalFiles);
    const platform::PathParts parts = platform::splitPath(name_);
    const std::string want = parts.base + parts.extension;
    if (listed) {
      for (const platform::DirEntry& e : listed.value())
        if (common::sameTextNoCase(e.LNAME, want)) liveEntry_ = e;
    }
    if (!listed || !liveEntry_) {
      add(differences_, "there is no such file in the data directory");
      return;
    }
    auto opened = fs_.open(name_, platform::OpenMode::ReadShared);
    if (!opened) {
      add(differences_, "the live file cannot be read: " + opened.status().text());
      return;
    }
    live_ = std::move(opened.value());
  }

  void judgeLive() {
    if (!live_ || !liveEntry_) return;
    auto liveSize = live_->size();
    const int64_t size = liveSize ? liveSize.value() : -1;
    if (size != liveOffset_)
      add(differences_, "size " + std::to_string(liveOffset_) + ", the live file's " + std::to_string(size));
    if (liveEntry_->LDATE != header_.FDATE) add(differences_, "date differs");
    if (liveEntry_->LTIME != header_.FTIME) add(differences_, "time differs");
    if (contentDiffers_) add(differences_, "content differs from offset " + std::to_string(*contentDiffers_));
  }

  platform::FileSystem& fs_;
  const VerifyJob& job_;
  bool active_ = false;  // a header came and its verdict has not
  archive::FHEAD header_;
  std::string name_;
  std::string refused_;      // why a restore would refuse the file
  std::string differences_;  // how it differs from the live file
  std::unique_ptr<platform::File> live_;
  std::optional<platform::DirEntry> liveEntry_;
  int64_t liveOffset_ = 0;  // bytes of the file given so far
  std::optional<int64_t> contentDiffers_;
  std::vector<char> buf_;
};

bool isMissing(int code) {
  return code == err::FileNotFound || code == err::PathNotFound || code == err::NotReady;
}

}  // namespace

VerifyReport VerifyEngine::run(const VerifyJob& job) {
  VerifyReport out;
  const std::string& source = job.source;
  out.removable = source.size() >= 2 && source[1] == ':' &&
                  fs_.driveType(source[0]) == platform::DriveType::Removable;
  // No backup writes the set while it is read: a shared lock of its
  // directory, where the medium can hold one (a floppy is one writer's).
  std::unique_ptr<platform::FileHold> lock;
  if (!out.removable) {
    auto held = archive::lockForReading(fs_, source, job.lockWaitMs);
    if (!held) {
      out.cancelled = true;
      out.set = Status::error(held.status().code(), std::string(archive::kTargetBusy));
      return out;
    }
    lock = std::move(held.value());
  }

  // The manifest is read a line at a time as the set's files come; from a
  // removable disk it is held in memory (the disk leaves the drive).
  std::unique_ptr<archive::ManifestReader> manifest;
  auto read = archive::ManifestReader::open(fs_, archive::manifestPath(source),
                                            out.removable ? archive::ManifestReader::Keep::InMemory
                                                          : archive::ManifestReader::Keep::OnMedium);
  if (read) {
    manifest = std::move(read.value());
    out.manifest = VerifyReport::Manifest::Checked;
  } else if (!isMissing(read.code())) {
    out.manifest = VerifyReport::Manifest::Damaged;
    out.manifestWhy = read.status().text();
  }

  // Volumes from the source; on a removable drive one that is not there is
  // asked for (volume 1 only when the disk in the drive holds the manifest).
  const archive::OpenVolumeFile open = [&](int n) -> common::Result<std::unique_ptr<platform::File>> {
    const std::string name = archive::volumeName(source, n);
    for (;;) {
      auto opened = fs_.open(name, platform::OpenMode::ReadShared);
      if (opened || !out.removable || (n == 1 && !manifest) || !isMissing(opened.code())) return opened;
      if (!host_.insertDisk(n, name, opened.status())) {
        out.cancelled = true;
        return Status::error(opened.code(), "disk " + std::to_string(n) + " did not come");
      }
    }
  };

  FileJudge judge(fs_, job);
  archive::SetCheckOptions options;
  options.threads = job.threads;
  options.list = false;  // each verdict goes to the host as it comes
  std::string current;  // the file in hand, for the progress
  options.onHeader = [&](const archive::FHEAD& h) {
    current = std::string(common::rtrim(h.FNAME));
    judge.header(h);
  };
  options.onRead = [&](int64_t read) { host_.progress(current, read); };
  options.onPlain = [&](const char* data, std::size_t n) { judge.plain(data, n); };
  options.onFile = [&](const archive::FileCheck& f) {
    const FileVerdict v = judge.verdict(f);
    switch (v.kind) {
      case FileVerdict::Ok: ++out.ok; break;
      case FileVerdict::Differs: ++out.differs; break;
      case FileVerdict::Damaged: ++out.damaged; break;
    }
    host_.file(v);
  };
  options.onVolume = [&](const archive::VolumeCheck& v) {
    if (v.kind != archive::VolumeCheck::Ok) host_.volume(v);
  };

  archive::SetCheckReport check = manifest ? archive::checkSet(open, *manifest, options)
                                           : archive::checkSet(open, nullptr, options);
  if (check.stale) {
    // Left by another run: the set is read as if it had none.
    out.manifest = VerifyReport::Manifest::Stale;
    manifest.reset();
    check = archive::checkSet(open, nullptr, options);
  }
  out.set = check.set;
  out.SYSID = check.SYSID;
  out.volumes = check.volumesRead;
  out.damagedVolumes = check.damagedVolumes;
  return out;
}

int exitCodeOf(const VerifyReport& report) {
  if (report.cancelled) return common::exitcode::Cancelled;
  if (!report.set.isOk() || report.damaged > 0 || report.damagedVolumes > 0) return common::exitcode::Failed;
  if (report.differs > 0 || report.manifest == VerifyReport::Manifest::Damaged) return common::exitcode::Warnings;
  return common::exitcode::Done;
}

std::string verdictLine(const FileVerdict& v) {
  switch (v.kind) {
    case FileVerdict::Ok: {
      std::string line = "ok       " + v.name + "  " + std::to_string(v.size) + " bytes";
      if (v.compressed) line += " (compressed to " + std::to_string(v.stored) + ")";
      return line;
    }
    case FileVerdict::Differs: return "differs  " + v.name + "  " + v.why;
    case FileVerdict::Damaged: return "damaged  " + v.name + "  " + v.why;
  }
  return "";
}

std::string volumeLine(const archive::VolumeCheck& v) {
  return "damaged  volume " + std::to_string(v.number) + "  " + v.why;
}

}  // namespace kestor::restore
