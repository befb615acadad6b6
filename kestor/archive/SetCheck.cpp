#include "kestor/archive/SetCheck.h"

#include <optional>
#include <unordered_set>

#include "common/FixedText.h"
#include "kestor/archive/ImageStream.h"
#include "kestor/archive/Sha256.h"
#include "platform/Errors.h"

namespace kestor::archive {

namespace {

constexpr int kStale = 9012;  // stops the reading once the manifest is found stale

std::string bytesText(int64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// The bytes of one volume as the set reader takes them, hashed in order.
struct VolumeTap {
  int number = 0;
  std::unique_ptr<platform::File> file;
  Sha256 hash;
  int64_t hashed = 0;  // bytes 1..hashed are in `hash`
};

// The file the set reader reads through: every byte it takes goes into the
// tap's hash (once, in order); bytes it skips are read later by finish().
class TapFile : public platform::File {
 public:
  explicit TapFile(std::shared_ptr<VolumeTap> tap) : tap_(std::move(tap)) {}

  Result<std::size_t> readAt(int64_t pos, char* buf, std::size_t n) override {
    auto got = tap_->file->readAt(pos, buf, n);
    if (got) {
      const int64_t start = pos - 1;
      const int64_t end = start + static_cast<int64_t>(*got);
      if (start <= tap_->hashed && end > tap_->hashed) {
        tap_->hash.update(buf + (tap_->hashed - start), static_cast<std::size_t>(end - tap_->hashed));
        tap_->hashed = end;
      }
    }
    return got;
  }
  Status append(const char*, std::size_t) override { return platform::error(platform::err::AccessDenied); }
  Result<int64_t> size() override { return tap_->file->size(); }
  Status sync() override { return Status::ok(); }
  Status close() override { return Status::ok(); }  // the checker closes the file itself

 private:
  std::shared_ptr<VolumeTap> tap_;
};

// The manifest's files in order, one at a time: nothing after the last.
using NextFile = std::function<Result<std::optional<Manifest::File>>()>;

class Checker : public SetVisitor {
 public:
  // `manifest`: the set, its stamp and volumes (null: no manifest); its files
  // come from `nextFile`.
  Checker(const OpenVolumeFile& open, const Manifest* manifest, NextFile nextFile, const SetCheckOptions& options,
          SetCheckReport& out)
      : open_(open), manifest_(manifest), nextFile_(std::move(nextFile)), options_(options), out_(out) {}

  // The set reader's opener: the volume before is judged first.
  Result<VolumeReader> openVolume(int number) {
    finishVolume();
    lastTried_ = number;
    auto opened = open_(number);
    if (!opened) {
      if (const Manifest::Volume* want = expected(number)) {
        VolumeCheck v{want->number, VolumeCheck::Missing, 0,
                      opened.code() == platform::err::FileNotFound
                          ? std::string("it is missing")
                          : "it cannot be opened: " + opened.status().text()};
        judged(v);
      }
      return opened.status();
    }
    if (!manifest_) return VolumeReader(std::move(opened.value()));  // nothing to hash
    tap_ = std::make_shared<VolumeTap>();
    tap_->number = number;
    tap_->file = std::move(opened.value());
    return VolumeReader(std::make_unique<TapFile>(tap_));
  }

  Status volume(int number, const FHEAD& first) override {
    if (number > 1) advance();  // the continuation record
    out_.volumesRead = number;
    if (number == 1) {
      out_.SYSID = first.SYSID;
      out_.stamp = runStamp(first);
      if (manifest_ && !manifest_->isFor(out_.SYSID, out_.stamp)) {
        out_.stale = true;
        return Status::error(kStale, "The manifest belongs to another set");
      }
    }
    return Status::ok();
  }

  Status file(const FHEAD& h) override {
    inFile_ = true;
    v_ = FileCheck{};
    v_.name = storedName(h.FNAME);
    v_.compressed = h.isCompressed();
    v_.stored = h.FSIZE;
    // A name a restore cannot give the file is damage: blank, or met before
    // in the set in any letter case.
    if (v_.name.empty()) {
      damaged(v_, "its stored name is blank");
    } else if (!names_.insert(common::upper(v_.name)).second) {
      damaged(v_, "another file of the set is stored under the same name");
    }
    image_.reset();
    hash_ = Sha256();
    plainBytes_ = 0;
    want_ = manifestFile();
    if (options_.onHeader) options_.onHeader(h);
    advance();
    // An image's bytes are hashed on the workers that inflate them.
    if (v_.compressed)
      image_ = std::make_unique<ImageStream>(
          options_.threads, [this](const char* d, std::size_t n) { plain(d, n); }, nullptr,
          manifest_ ? &hash_ : nullptr);
    return Status::ok();
  }

  Status content(const char* data, std::size_t n) override {
    advance();
    if (image_) {
      image_->feed(data, n);
    } else {
      plain(data, n);
    }
    return Status::ok();
  }

  Status fileEnd(const FHEAD&) override {
    std::string why;
    if (image_) why = image_->finish();
    v_.size = plainBytes_;
    if (!manifest_) {
      if (!why.empty()) damaged(v_, why);
    } else if (!manifestFault_.empty()) {
      damaged(v_, manifestFault_);
    } else if (!want_) {
      damaged(v_, "it is not in the manifest");
    } else if (want_->name != v_.name) {
      damaged(v_, "the manifest has " + want_->name + " in its place");
    } else if (!why.empty()) {
      damaged(v_, why);
    } else if (v_.size != want_->size) {
      damaged(v_, "it reads back as " + bytesText(v_.size) + ", the manifest says " + bytesText(want_->size));
    } else {
      auto hex = hash_.hex();
      if (!hex) {
        damaged(v_, hex.status().text());
      } else if (hex.value() != want_->sha256) {
        damaged(v_, "its content does not match its SHA-256 in the manifest");
      }
    }
    finishFile();
    return Status::ok();
  }

  // Reading stopped (the set broke off, or a volume could not be opened).
  void stopped(const Status& why) {
    if (inFile_) {
      if (image_) image_->abandon();
      damaged(v_, why.text());
      v_.size = plainBytes_;
      finishFile();
    }
    finishVolume();
  }

  // After the reading: what the manifest lists and the set did not give.
  void notMet() {
    if (!manifest_) return;
    const std::string because = out_.set.isOk() ? "the set ends before it" : "reading stopped before it";
    for (const Manifest::Volume& want : manifest_->volumes) {
      if (want.number <= lastTried_) continue;
      judged(VolumeCheck{want.number, VolumeCheck::Missing, 0, "it was not read: " + because});
    }
    while (std::optional<Manifest::File> want = manifestFile()) {
      FileCheck f;
      f.name = want->name;
      f.kind = FileCheck::Missing;
      f.why = "it was not read: " + because;
      judgedFile(f);
    }
  }

  // Drops the volume in progress unjudged (a stale manifest).
  void drop() { tap_.reset(); }

 private:
  void advance() {
    read_ += kRecordSize;
    if (options_.onRead) options_.onRead(read_);
  }

  // The manifest's next file; nothing after its last (or once it cannot be
  // read again: every file after that is damaged for it).
  std::optional<Manifest::File> manifestFile() {
    if (!manifest_ || !manifestFault_.empty()) return std::nullopt;
    auto next = nextFile_();
    if (!next) {
      manifestFault_ = next.status().text();
      return std::nullopt;
    }
    return std::move(next.value());
  }

  const Manifest::Volume* expected(int number) const {
    if (!manifest_ || number < 1 || number > static_cast<int>(manifest_->volumes.size())) return nullptr;
    return &manifest_->volumes[static_cast<std::size_t>(number - 1)];
  }

  // The current file's bytes as restored.
  void plain(const char* d, std::size_t n) {
    plainBytes_ += static_cast<int64_t>(n);
    if (manifest_ && !image_) hash_.update(d, n);
    if (options_.onPlain) options_.onPlain(d, n);
  }

  static void damaged(FileCheck& f, const std::string& why) {
    f.kind = FileCheck::Damaged;
    if (!f.why.empty()) f.why += "; ";
    f.why += why;
  }

  void finishFile() {
    inFile_ = false;
    image_.reset();
    judgedFile(v_);
  }

  void judgedFile(const FileCheck& f) {
    if (f.kind != FileCheck::Ok) ++out_.damagedFiles;
    if (options_.list) out_.files.push_back(f);
    if (options_.onFile) options_.onFile(f);
  }

  // Reads what the set reader left of the current volume and judges it.
  void finishVolume() {
    if (!tap_) return;
    std::shared_ptr<VolumeTap> tap = std::move(tap_);
    VolumeCheck v;
    v.number = tap->number;
    auto rest = digestRest(*tap->file, tap->hashed + 1, tap->hash);
    (void)tap->file->close();
    v.size = tap->hashed + (rest ? rest.value() : 0);
    const Manifest::Volume* want = expected(v.number);
    if (!rest) {
      v.kind = VolumeCheck::Damaged;
      v.why = "it cannot be read to its end: " + rest.status().text();
    } else if (!want) {
      v.kind = VolumeCheck::Damaged;
      v.why = "it is not in the manifest";
    } else if (v.size != want->size) {
      v.kind = VolumeCheck::Damaged;
      v.why = "it is " + bytesText(v.size) + ", the manifest says " + bytesText(want->size);
    } else {
      auto hex = tap->hash.hex();
      if (!hex) {
        v.kind = VolumeCheck::Damaged;
        v.why = hex.status().text();
      } else if (hex.value() != want->sha256) {
        v.kind = VolumeCheck::Damaged;
        v.why = "its bytes do not match its SHA-256 in the manifest";
      }
    }
    judged(v);
  }

  void judged(const VolumeCheck& v) {
    if (v.kind != VolumeCheck::Ok) ++out_.damagedVolumes;
    if (options_.list) out_.volumes.push_back(v);
    if (options_.onVolume) options_.onVolume(v);
  }

  const OpenVolumeFile& open_;
  const Manifest* manifest_;  // null: the structure alone is checked
  NextFile nextFile_;
  const SetCheckOptions& options_;
  SetCheckReport& out_;

  std::shared_ptr<VolumeTap> tap_;  // the volume being read
  int lastTried_ = 0;  // the last volume the reader asked for (judged already)

  bool inFile_ = false;
  FileCheck v_;
  std::optional<Manifest::File> want_;  // the manifest's entry for the file in hand
  std::string manifestFault_;  // why the manifest's files could not be read on
  Sha256 hash_;
  int64_t plainBytes_ = 0;  // of the current file, as restored
  std::unique_ptr<ImageStream> image_;
  int64_t read_ = 0;  // bytes of the volumes read, for onRead
  std::unordered_set<std::string> names_;  // stored names met, upper case
};

}  // namespace

OpenVolumeFile volumesIn(platform::FileSystem& fs, std::string directory) {
  return [&fs, directory = std::move(directory)](int number) -> Result<std::unique_ptr<platform::File>> {
    return fs.open(volumeName(directory, number), platform::OpenMode::ReadShared);
  };
}

SetCheckReport checkSet(const OpenVolumeFile& open, const Manifest& manifest, const SetCheckOptions& options) {
  return checkSet(open, &manifest, options);
}

namespace {

SetCheckReport check(const OpenVolumeFile& open, const Manifest* manifest, NextFile nextFile,
                     const SetCheckOptions& options) {
  SetCheckReport out;
  Checker checker(open, manifest, std::move(nextFile), options, out);
  SetReader reader([&checker](int number) { return checker.openVolume(number); });
  auto read = reader.read(checker);
  if (out.stale) {
    checker.drop();
    out.set = Status::ok();
    return out;
  }
  if (read) {
    checker.stopped(Status::ok());
  } else {
    out.set = read.status();
    checker.stopped(read.status());
  }
  checker.notMet();
  return out;
}

}  // namespace

SetCheckReport checkSet(const OpenVolumeFile& open, const Manifest* manifest, const SetCheckOptions& options) {
  std::size_t at = 0;
  return check(open, manifest,
               [manifest, at]() mutable -> Result<std::optional<Manifest::File>> {
                 if (!manifest || at >= manifest->files.size()) return std::optional<Manifest::File>();
                 return std::optional<Manifest::File>(manifest->files[at++]);
               },
               options);
}

SetCheckReport checkSet(const OpenVolumeFile& open, ManifestReader& manifest, const SetCheckOptions& options) {
  return check(open, &manifest.head(), [&manifest] { return manifest.next(); }, options);
}

VolumeCheck checkVolume(platform::FileSystem& fs, std::string_view path, const Manifest::Volume& expected) {
  VolumeCheck v;
  v.number = expected.number;
  auto digest = digestFile(fs, path);
  if (!digest) {
    v.kind = digest.code() == platform::err::FileNotFound ? VolumeCheck::Missing : VolumeCheck::Damaged;
    v.why = digest.code() == platform::err::FileNotFound ? std::string("it is missing")
                                                          : "it cannot be read: " + digest.status().text();
    return v;
  }
  v.size = digest->size;
  if (v.size != expected.size) {
    v.kind = VolumeCheck::Damaged;
    v.why = "it is " + bytesText(v.size) + ", the manifest says " + bytesText(expected.size);
  } else if (digest->sha256 != expected.sha256) {
    v.kind = VolumeCheck::Damaged;
    v.why = "its bytes do not match its SHA-256 in the manifest";
  }
  return v;
}

}  // namespace kestor::archive
