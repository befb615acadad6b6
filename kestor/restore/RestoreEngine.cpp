#include "kestor/restore/RestoreEngine.h"

#include <cstring>

#include <algorithm>

#include "common/Answers.h"
#include "common/FixedText.h"
#include "common/Pictures.h"
#include "kestor/archive/SetLock.h"
#include "kestor/compressing/CodecMessages.h"
#include "kestor/restore/SafeTarget.h"
#include "kestor/restore/Source.h"
#include "platform/Errors.h"
#include "platform/Paths.h"
#include "kestor/archive/OwnNames.h"

namespace kestor::restore {

using common::MessageBox;
using common::Status;

namespace {

constexpr const char* kCrLf = "\r\n";
// Beside a file's target while its bytes are written.
const std::string kTempSuffix(archive::kRestoreTempSuffix);
// A file's output gathers its bytes into writes of this size (the last one
// shorter): few system calls, and the device gets long runs to write.
constexpr std::size_t kWriteBlock = std::size_t{1} << 20;

constexpr const char* kIdentityText =
    "This BKP file has not been backed up with this backup module.  For security reasons the "
    "backup will not be allowed to continue.";
constexpr const char* kSyncText =
    "You have chosen to carry out a restore even though the diskette set number does not tally "
    "with the system set number.  If you answer YES the system set number will be set to this "
    "diskette set's number.  To cancel the restore altogether press Abort. For more information "
    "press Help.   Answering either Yes or No will start the restoration.  ";
constexpr const char* kAbortingText =
    "A file is already open. You must close down the BackUp program and then reload it before "
    "starting the Restore again.";

std::string rtrimmed(std::string_view s) { return std::string(common::rtrim(s)); }

bool endsWithBackslash(const std::string& s) { return !s.empty() && s.back() == '\\'; }

}  // namespace

// The compressed entry in progress: its image inflated as its records come,
// the file's bytes appended to the output, each fault shown as it happens.
// Where the manifest is to judge the file, its bytes are hashed on the
// workers that inflate them, into the rebuild's own hash (it stays where it
// is while the engine sets the file aside): the engine's once it finished.
struct RestoreEngine::Rebuild : archive::CodecProgress {
  Rebuild(RestoreEngine& e, archive::CodecOptions codec, bool hashing)
      : engine(e),
        rebuilder(
            e.storedName_, e.writePath_,
            [&e](const char* data, std::size_t n) {
              if (!e.out_) return platform::error(platform::err::InvalidHandle);
              Status st = e.out_->append(data, n);
              if (st) e.wrote(data, n);
              return st;
            },
            withHash(codec, hashing ? &hash : nullptr), this) {}
  void failed(const archive::CodecError& error) override { engine.imageFault(error); }
  static archive::CodecOptions withHash(archive::CodecOptions codec, archive::Sha256* hash) {
    codec.plainHash = hash;
    return codec;
  }

  RestoreEngine& engine;
  archive::Sha256 hash;  // before the rebuilder, whose workers feed it
  archive::ImageRebuilder rebuilder;
};

// What the engine knows of one file from its header to its settling: the
// members of the same names. One is kept aside while a file lands.
struct RestoreEngine::FileState {
  std::string storedName, outputName, writePath, baseName, nameWithExt, destDir, lastHeaderName, progressFile;
  Placement placement = Placement::ShortName;
  int32_t fileSize = 0, fileDate = 0, fileTime = 0;
  int64_t written = 0, bytesOut = 0, plainOut = 0;
  int method = 1;
  bool restoring = false, compressed = false, finalized = true, viaTemp = false, named = true, writeFailed = false,
       imageDamaged = false, failedThisFile = false, countedThisFile = false;
  std::optional<archive::Manifest::File> want;
  archive::Sha256 hash;
  std::optional<bool> verdict;
  std::unique_ptr<platform::File> out, pin;
  std::optional<platform::FileId> outId;
  std::unique_ptr<Rebuild> rebuild;
};

void RestoreEngine::swapFile(FileState& o) {
  using std::swap;
  swap(storedName_, o.storedName);
  swap(outputName_, o.outputName);
  swap(writePath_, o.writePath);
  swap(baseName_, o.baseName);
  swap(nameWithExt_, o.nameWithExt);
  swap(destDir_, o.destDir);
  swap(lastHeaderName_, o.lastHeaderName);
  swap(progress_.file, o.progressFile);
  swap(placement_, o.placement);
  swap(fileSize_, o.fileSize);
  swap(fileDate_, o.fileDate);
  swap(fileTime_, o.fileTime);
  swap(written_, o.written);
  swap(bytesOut_, o.bytesOut);
  swap(plainOut_, o.plainOut);
  swap(method_, o.method);
  swap(restoring_, o.restoring);
  swap(compressed_, o.compressed);
  swap(finalized_, o.finalized);
  swap(viaTemp_, o.viaTemp);
  swap(named_, o.named);
  swap(writeFailed_, o.writeFailed);
  swap(imageDamaged_, o.imageDamaged);
  swap(failedThisFile_, o.failedThisFile);
  swap(countedThisFile_, o.countedThisFile);
  swap(want_, o.want);
  swap(hash_, o.hash);
  swap(verdict_, o.verdict);
  swap(out_, o.out);
  swap(pin_, o.pin);
  swap(outId_, o.outId);
  swap(rebuild_, o.rebuild);
}

RestoreEngine::RestoreEngine(data::Store& store, RestoreHost& host, archive::CodecOptions codec)
    : store_(store), host_(host), codec_(codec) {}

RestoreEngine::~RestoreEngine() = default;

// ---------------------------------------------------------------- start

bool RestoreEngine::start(const RestoreJob& job) {
  if (ended_ || running_) return !ended_;
  job_ = job;
  job_.drive = common::cut(job.drive, data::len::CFG_DRIVE);
  job_.path = common::cut(job.path, RestoreJob::kPathMax);
  job_.otherLocation = rtrimmed(common::cut(job.otherLocation, RestoreJob::kOtherLocationMax));
  goOnAfterDamage_ = job.goOnAfterDamage;
  lockWaitMs_ = job.lockWaitMs;
  // The set is read by the archive layer's reader under its own rules, the
  // verify's: only set numbers are asked about at a volume change rather than
  // refused, and a last data record cut short after its file's bytes is
  // taken. The volumes come through take().
  archive::ReadRules rules;
  rules.sameSet = false;
  rules.takeCutLastData = true;
  reader_ = std::make_unique<archive::SetReader>(static_cast<archive::VolumeSource&>(*this), rules);
  running_ = true;
  // Volume 1, the checks of its first record and the set's first file.
  takeRecord();
  return running_;
}

bool RestoreEngine::step(int records) {
  for (int i = 0; i < records && running_; ++i) {
    if (!takeRecord()) break;
  }
  return running_;
}

RestoreReport RestoreEngine::run(const RestoreJob& job) {
  if (start(job)) {
    while (step(256)) {
    }
  }
  return report_;
}

bool RestoreEngine::openFirstVolume(archive::VolumeJudge& judge) {
  std::string cur = common::upper(store_.fs.shortPath(store_.fs.currentDir()));
  if (!cur.empty() && !endsWithBackslash(cur)) cur += "\\";
  curDir_ = cur;
  disk_ = 1;
  const std::string name = volumeName(job_.drive, job_.path, disk_);
  host_.busy(true);
  working_ = job_.setNumber ? *job_.setNumber : tableSetNumber();
  // The configuration table and the log stay closed while files are restored.
  store_.cfg.close();
  (void)store_.sels.open();
  store_.log.close();
  volumeFile_ = name;
  // No backup writes the set while it is read: a shared lock of its
  // directory, where the medium can hold one (a floppy is one writer's).
  const std::string dir = name.substr(0, name.rfind('\\') + 1);
  const bool floppy = dir.size() >= 2 && dir[1] == ':' &&
                      store_.fs.driveType(dir[0]) == platform::DriveType::Removable;
  floppy_ = floppy;
  if (!lock_ && !floppy) {
    auto held = archive::lockForReading(store_.fs, dir, lockWaitMs_);
    if (!held) {
      host_.busy(false);
      host_.ask(MessageBox::of(common::BoxId::RestoreOpenError,
                               "Cannot Open File: " + rtrimmed(name) + ".   " + std::string(archive::kTargetBusy),
                               "Error Opening File!  " + rtrimmed(held.status().text()), common::Icon::None,
                               common::Cancel));
      end();
      return false;
    }
    lock_ = std::move(held.value());
  }
  // Volume 1 is the one whose first record says disk 1, or starts with a
  // file header; whatever else is in the drive is asked about, and a volume
  // that cannot be opened ends the restore. What else is wrong with its
  // first record the reader says once its questions are answered. A record
  // that cannot be read leaves the one read before.
  const auto open = [this, &name] { return archive::VolumeReader::open(store_.fs, name); };
  const archive::VolumeVerdict* v = &judge.offer(open);
  for (;; v = &judge.offer(open)) {
    if (v->has(archive::VolumeFault::Missing)) {
      host_.busy(false);
      host_.ask(MessageBox::of(common::BoxId::RestoreOpenError,
                               "Cannot Open File: " + rtrimmed(name) + ".   Please Insert Disk ONE",
                               "Error Opening File!  " + rtrimmed(v->opened.text()), common::Icon::None,
                               common::Cancel));
      end();
      return false;
    }
    if (v->read && (!v->has(archive::VolumeFault::WrongDisk) || v->first.isHeader())) break;
    const int a =
        host_.ask(MessageBox::of(common::BoxId::DiskOutOfSequence, "Please Insert Disk ONE", "Disk out of Sequence!",
                                 common::Icon::Exclamation, common::OK | common::Cancel, common::Cancel));
    // OK: another disk may be in the drive now, the volume is opened afresh.
    if (a == common::OK) continue;
    if (a == common::Cancel) {
      end();
      return false;
    }
    break;
  }
  // The reader goes on with the volume last offered.
  stamp_ = archive::runStamp(v->first);
  loadManifest(name, v->first.SYSID, stamp_);
  return true;
}

void RestoreEngine::loadManifest(const std::string& volumeName, int32_t set, const archive::RunStamp& stamp) {
  const platform::PathParts p = platform::splitPath(volumeName);
  // Read a line at a time as the files come; from a floppy it is held in
  // memory (its disk leaves the drive).
  auto m = archive::ManifestReader::open(
      store_.fs, archive::manifestPath(p.drive + p.directory),
      floppy_ ? archive::ManifestReader::Keep::InMemory : archive::ManifestReader::Keep::OnMedium);
  // A manifest of another run, or one whose check line is wrong, judges
  // nothing: the files are restored unchecked.
  if (!m || !m.value()->head().isFor(set, stamp)) return;
  manifest_ = std::move(m.value());
  manifestFault_.clear();
  // The files met before it came (a floppy set's manifest lies on its last
  // disk) are passed over in it; the file in progress is judged by its entry.
  const bool inProgress = fileIndex_ > 0 && restoring_ && !finalized_;
  const std::size_t met = fileIndex_ - (inProgress ? 1 : 0);
  for (std::size_t i = 0; i < met; ++i) (void)manifestFile();
  if (inProgress) want_ = manifestFile();
  report_.contentChecked = true;
  report_.unchecked = std::move(uncheckedSoFar_);
  uncheckedSoFar_.clear();
}

std::optional<archive::Manifest::File> RestoreEngine::manifestFile() {
  if (!manifest_ || !manifestFault_.empty()) return std::nullopt;
  auto next = manifest_->next();
  if (!next) {
    manifestFault_ = next.status().text();
    return std::nullopt;
  }
  return std::move(next.value());
}

void RestoreEngine::respell() {
  if (!want_ || want_->spelling.empty()) return;
  const std::string& spelling = want_->spelling;
  const std::size_t from = spelling.find_last_of("\\:");
  const std::string spelled = from == std::string::npos ? spelling : spelling.substr(from + 1);
  const std::size_t cut = outputName_.find_last_of("\\:");
  const std::size_t at = cut == std::string::npos ? 0 : cut + 1;
  const std::string last = outputName_.substr(at);
  // Letter case only: the name the set gives stays the one written.
  if (spelled != last && common::sameTextNoCase(spelled, last)) outputName_ = outputName_.substr(0, at) + spelled;
}

bool RestoreEngine::checkFirstRecord(const archive::FHEAD& head) {
  firstSet_ = head.SYSID;
  report_.setNumber = head.SYSID;
  report_.volumes = 1;
  if (!common::isBlank(head.BKPID) && !common::sameText(head.BKPID, job_.backupId)) {
    host_.ask(MessageBox::of(common::BoxId::SecurityIdMismatch, kIdentityText, "Security IDs Do Not Match!",
                             common::Icon::Stop, common::Abort));
    end();
    return false;
  }
  if (head.SYSID < working_ - 1) {
    const std::string text =
        "The disk set you are restoring from is sequence no.  " + std::to_string(head.SYSID) + " " +
        "whereas the last back up done was sequence" + " " + std::to_string(working_ - 1) +
        ". If you continue you could be overwriting (and thus losing) data entered since " + " " +
        common::formatShortDate(head.CDATE) + " " + " at " + " " +
        common::formatHourMinute(head.CTIME) + ". Click on Cancel to abort the restore.";
    const int a =
        host_.ask(MessageBox::of(common::BoxId::OlderSet, text, "Disk Set older than current Data!   WARNING!",
                                 common::Icon::Exclamation, common::OK | common::Cancel, common::Cancel));
    if (a == common::Cancel) {
      end();
      return false;
    }
    if (a == common::OK) {
      const int64_t next = static_cast<int64_t>(head.SYSID) + 1;
      for (bool asking = true; asking;) {
        const int q = host_.ask(
            MessageBox::of(common::BoxId::BringSetNumbersIntoSync,
                           std::string(kSyncText) + kCrLf + kCrLf + "Do you want to synchronize set numbers?" + kCrLf,
                           "Bring Set Numbers into Sync?", common::Icon::Question,
                           common::Yes | common::No | common::Abort | common::Help));
        switch (q) {
          case common::Yes:
            if (store_.cfg.open()) {
              auto row = store_.cfg.first();
              if (row) {
                data::CFGRecord synced = row.value();
                synced.setSetNumber(static_cast<int32_t>(next));
                (void)store_.cfg.update(synced);
                report_.syncedSetNumber = synced.setNumber();
              }
              store_.cfg.close();
            }
            working_ = next;
            asking = false;
            break;
          case common::No:
            working_ = next;
            asking = false;
            break;
          case common::Abort:
            end();
            return false;
          case common::Help:
            host_.syncHelp();
            host_.busy(false);
            break;
          default:
            break;
        }
      }
    }
  }
  const std::string version = rtrimmed(head.VERSION);
  if (version != "4.4" && version != "4.5" && version != "4.6") {
    const std::string text = "These files have been backed up using version " + version + " " +
                             "of the back up program.  " + kCrLf + kCrLf +
                             "The current version of the program is 4.4" + kCrLf;
    if (host_.ask(MessageBox::of(common::BoxId::IncorrectVersion, text, "Incorrect Version!", common::Icon::Stop,
                                 common::Cancel)) == common::Cancel) {
      end();
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------- file setup

bool RestoreEngine::decideRestore(const archive::FHEAD& head) {
  if (!job_.selective) return true;
  auto row = store_.sels.find(rtrimmed(head.FNAME));
  return !(row && row.value() && !common::sameText(row.value()->TAGFIELD, "1"));
}

bool RestoreEngine::setupFile(Where where, const archive::FHEAD& head) {
  lastHeaderName_ = rtrimmed(head.FNAME);
  // The manifest lists the files in the set's order.
  want_ = manifestFile();
  ++fileIndex_;
  const bool nameMet = !names_.insert(common::upper(lastHeaderName_)).second;
  if (where != Where::First) {
    restoring_ = decideRestore(head);
    if (!restoring_) return removeLeftover(head);
    closeOutput();
  }
  failedThisFile_ = false;
  countedThisFile_ = false;
  fileDate_ = head.FDATE;
  fileTime_ = head.FTIME;
  // An image of no bytes stands for a file of no bytes: it is restored
  // as the empty file it is rather than rebuilt.
  compressed_ = head.isCompressed() && head.FSIZE > 0;
  method_ = head.COMPRESSIONTYPE == 1 ? 1 : 2;
  if (method_ != job_.compressMethod) {
    host_.ask(MessageBox::of(common::BoxId::IncompatibleCompression,
                             std::string("The data file being restored has been compressed with LSPack "
                                         "and the compression method currently being used is ZLIB.") +
                                 kCrLf + kCrLf,
                             "Incompatible Compression Format!", common::Icon::Stop, common::Abort));
    end();
    return false;
  }
  storedName_ = rtrimmed(head.FNAME);
  outputName_ = storedName_;
  if (compressed_) {
    const platform::PathParts p = platform::splitPath(rtrimmed(head.PATH));
    baseName_ = common::upper(p.base);
    nameWithExt_ = common::upper(p.base + p.extension);
  } else if (elsewhere()) {
    const platform::PathParts p = platform::splitPath(storedName_);
    outputName_ = job_.otherLocation + common::upper(p.base + p.extension);
  }
  fileSize_ = head.FSIZE;
  finalized_ = false;
  if (where == Where::First) restoring_ = decideRestore(head);
  if (!restoring_) return removeLeftover(head);
  if (storedName_.empty() || nameMet) {
    refuse(storedName_.empty() ? "its stored name is blank"
                               : "another file of the set is stored under the same name");
    return true;
  }
  if (manifest_ && !manifestFault_.empty()) {
    refuse(manifestFault_);
    return true;
  }
  if (manifest_ && (!want_ || want_->name != archive::storedName(head.FNAME))) {
    refuse("the set's manifest does not have it in this place");
    return true;
  }
  if (want_ && fileSize_ == 0 && want_->size != 0) {
    refuse("the set's manifest gives it " + std::to_string(want_->size) + " bytes, the set none");
    return true;
  }
  if (!safeTarget(head)) {
    restoring_ = false;
    return true;
  }
  if (compressed_) placeCompressed();
  respell();
  return createOutput(where);
}

// The places this entry's bytes will be written must lie where the user
// chose: the data directory (and below it) for the original location, the
// other location's directory for the other. Names taken from a volume that
// would lead elsewhere are refused.
bool RestoreEngine::safeTarget(const archive::FHEAD& head) {
  const platform::PathParts stored = platform::splitPath(storedName_);
  const std::string storedFile = common::upper(stored.base + stored.extension);
  bool ok = !compressed_ || isPlainName(nameWithExt_);
  std::string target;
  if (elsewhere()) {
    ok = ok && isPlainName(storedFile);
    target = job_.otherLocation + storedFile;
  } else {
    // Inside the data directory, under a name a backup can store.
    ok = ok && isInside(storedName_, curDir_, curDir_) && isPlainName(storedFile);
    target = storedName_;
  }
  // The program's own tables and settings in the data directory (the
  // selections table is open while the restore runs) and the restore's own
  // temporary names are never restored over.
  for (const char* own : {data::SelsTable::kFileName, data::CfgTable::kFileName, data::LogTables::kFileName,
                          data::Settings::kFileName}) {
    if (ok && samePath(target, curDir_ + own, curDir_)) ok = false;
  }
  if (ok && archive::isOwnWorkingName(target)) ok = false;
  if (ok) return true;
  notRestored("its name is not safe to restore");
  host_.ask(MessageBox::of(common::BoxId::UnsafeFileName,
                           "The backup set names the file " + storedName_ +
                               ", which would be written outside the place chosen for the "
                               "restore. This file has not been restored.",
                           "Unsafe File Name!", common::Icon::Exclamation, common::OK));
  return false;
}

// A compressed entry goes where the name it was stored under says, whatever
// name it was compressed with (PATH): to the other location under the stored
// name's last part; to the stored name itself; or, stored in the current
// directory under the name it was compressed with, to that name there.
void RestoreEngine::placeCompressed() {
  const platform::PathParts p = platform::splitPath(storedName_);
  std::string destDir = store_.fs.shortPath(common::upper(p.drive + p.directory));
  if (!destDir.empty() && !endsWithBackslash(destDir)) destDir += "\\";
  if (p.drive.empty() && p.directory.empty()) destDir = curDir_;
  destDir_ = destDir;
  if (elsewhere()) {
    placement_ = Placement::Other;
    outputName_ = job_.otherLocation + common::upper(p.base + p.extension);
  } else if (!common::sameTextNoCase(destDir, curDir_)) {
    placement_ = Placement::OwnDirectory;
  } else if (common::upper(storedName_) != nameWithExt_) {
    placement_ = Placement::LongName;
  } else {
    placement_ = Placement::ShortName;
    outputName_ = destDir + nameWithExt_;
  }
}

void RestoreEngine::refuse(const std::string& why) {
  restoring_ = false;
  notRestored(why);
}

bool RestoreEngine::hashing() const {
  // On a floppy the manifest may come with a later disk and judge the file
  // in progress: its bytes are hashed from the start.
  return manifest_ || floppy_;
}

void RestoreEngine::wrote(const char* data, std::size_t n) {
  // A rebuilt file's bytes are hashed by its rebuild.
  if (hashing() && !rebuild_) hash_.update(data, n);
  plainOut_ += static_cast<int64_t>(n);
}

bool RestoreEngine::asManifestSays() {
  if (!manifest_) return true;
  // Judged once: the hash is spent in judging.
  if (!verdict_) {
    verdict_ = false;
    if (want_ && want_->name == archive::storedName(storedName_) && plainOut_ == want_->size) {
      auto hex = hash_.hex();
      verdict_ = hex && hex.value() == want_->sha256;
    }
  }
  return *verdict_;
}

bool RestoreEngine::whole() {
  return !writeFailed_ && !imageDamaged_ && (compressed_ || bytesOut_ == fileSize_) && asManifestSays();
}

void RestoreEngine::dropTemporary() {
  if (named_) (void)store_.fs.remove(writePath_);
}

bool RestoreEngine::createOutput(Where where) {
  // A file with content is written beside its target and put in place when
  // complete; an empty one is complete as soon as it exists.
  viaTemp_ = fileSize_ > 0;
  writePath_ = viaTemp_ ? outputName_ + kTempSuffix : outputName_;
  writeFailed_ = false;
  imageDamaged_ = false;
  bytesOut_ = 0;
  hash_ = archive::Sha256();
  verdict_.reset();
  plainOut_ = 0;
  if (viaTemp_ && store_.fs.exists(outputName_)) {
    // The target must be writable now, as creating it would have shown.
    auto probe = store_.fs.open(outputName_, platform::OpenMode::ReadWriteDenyWrite);
    if (!probe) {
      cannotCreate(probe.status());
      return false;
    }
    (void)probe.value()->close();
  }
  // Always a new file: whatever stands at the name (a link planted there
  // included) is removed first, and no link is followed on the way. Its
  // bytes are written through the descriptor that created it, never through
  // whatever may stand at the name later. Where the file system can, the
  // temporary has no name until it is whole and synced (finalize): a restore
  // killed while writing leaves nothing behind.
  platform::Result<std::unique_ptr<platform::File>> created =
      viaTemp_ ? store_.fs.createUnnamed(writePath_, targetBase()) : platform::error(platform::err::NotSupported);
  named_ = !created;
  if (named_ && created.code() == platform::err::NotSupported) created = store_.fs.createNew(writePath_, targetBase());
  if (!created && where == Where::InsideVolume && created.code() == platform::err::SharingViolation) {
    host_.ask(MessageBox::of(common::BoxId::RestoreAborting, kAbortingText, "Restore Aborting!",
                             common::Icon::Exclamation, common::OK));
    end();
    report_.restoreOff = true;
    return false;
  }
  if (!created) {
    cannotCreate(created.status());
    return false;
  }
  out_ = std::move(created.value());
  // A file of no bytes is complete as soon as it exists.
  if (!viaTemp_) {
    (void)out_->close();
    out_.reset();
    stamp(writePath_);
    restored();
  }
  progress_.file = storedName_;
  host_.progress(progress_, RestoreProgress::Event::File);
  if (out_) out_->gather(kWriteBlock);
  if (compressed_) rebuild_ = std::make_unique<Rebuild>(*this, codec_, hashing());
  written_ = 0;
  return true;
}

void RestoreEngine::cannotCreate(const Status& st) {
  notRestored("it could not be created: " + rtrimmed(st.text()));
  host_.busy(false);
  host_.ask(MessageBox::of(common::BoxId::RestoreCreateError, "Cannot Create File: " + rtrimmed(outputName_),
                           "Error Creating File!", common::Icon::None, common::Cancel));
  end();
}

void RestoreEngine::restored() {
  if (failedThisFile_ || countedThisFile_) return;
  countedThisFile_ = true;
  ++report_.files;
  if (!manifest_ && floppy_) uncheckedSoFar_.push_back(storedName_);
  progress_.file = storedName_;
  host_.progress(progress_, RestoreProgress::Event::Restored);
}

void RestoreEngine::notRestored(const std::string& why) {
  if (failedThisFile_) return;
  failedThisFile_ = true;
  report_.notRestored.push_back({lastHeaderName_.empty() ? storedName_ : lastHeaderName_, why});
}

int64_t RestoreEngine::tableSetNumber() {
  if (!store_.cfg.isOpen() && !store_.cfg.open()) return 0;
  auto row = store_.cfg.first();
  return row ? row.value().setNumber() : 0;
}

std::string RestoreEngine::targetBase() const {
  return elsewhere() ? job_.otherLocation : curDir_;
}

void RestoreEngine::stamp(const std::string& target) {
  if (fileDate_ > 0) (void)store_.fs.setModified(target, fileDate_, fileTime_);
}

void RestoreEngine::damaged(const std::string& what, int64_t pos) {
  host_.ask(MessageBox::of(common::BoxId::DamagedSet,
                           "The backup file " + volumeFile_ + " is damaged at byte " + std::to_string(pos) + ": " +
                               what + ". Restore ABORTED",
                           "Damaged Backup Set!", common::Icon::Stop, common::OK));
  end();
}

// ---------------------------------------------------------------- record loop

Status RestoreEngine::stopped() { return Status::error(platform::err::InvalidHandle, "the restore has ended"); }

bool RestoreEngine::takeRecord() {
  if (host_.stopToken().requested()) {
    report_.cancelled = true;
    end();
    reader_.reset();
    return false;
  }
  const Status st = reader_->next(*this);
  if (!ended_) {
    if (!st) {
      readFault(st);
    } else if (reader_->done()) {
      report_.normalEnd = true;
      end();
    }
  }
  if (ended_) reader_.reset();  // the volume is closed
  return !ended_;
}

void RestoreEngine::readFault(const Status& st) {
  using Fault = archive::SetReader::Fault;
  const int64_t at = reader_->position();
  switch (reader_->fault()) {
    case Fault::Read:
      host_.ask(MessageBox::plain(common::BoxId::FloppyReadError,
                                  "Error reading from floppy " + std::to_string(st.code()) + ". Restore ABORTED"));
      end();
      break;
    case Fault::CutShort:
      damaged("a record cut short", at);
      break;
    case Fault::Misplaced:
      // While a file lacks bytes the next record is its data, whatever its
      // first bytes spell: only after a complete file can one be out of place.
      damaged(at == 1 && reader_->volume() == 1 ? "it starts with neither a file header nor the end record"
                                                : "a record follows a file that is complete",
              at);
      break;
    case Fault::NegativeSize:
      damaged("a file of negative size", at);
      break;
    default:
      damaged(std::string(common::rtrim(st.text())), at);
      break;
  }
}

Status RestoreEngine::take(int number, archive::VolumeJudge& judge) {
  if (number == 1) return openFirstVolume(judge) ? Status::ok() : stopped();
  // The file that ended with the volume before is in place before the next
  // disk is asked for; a stop asked for meanwhile ends the restore here.
  if (!land()) return stopped();
  if (host_.stopToken().requested()) {
    report_.cancelled = true;
    end();
    return stopped();
  }
  disk_ = number;
  const std::string name = volumeName(job_.drive, job_.path, disk_);
  // The host asks for the disk; each try opens the volume, the reader
  // judges it and the verdict is said as a restore says it.
  const WantedVolume want{disk_, static_cast<int32_t>(working_ - 1), firstSet_, lastHeaderName_};
  const VolumeTrial tryIt = [&](const Ask& ask) {
    return nextVolumeTry(judge.offer([&] { return archive::VolumeReader::open(store_.fs, name); }), want, ask);
  };
  if (!host_.nextVolume(disk_, tryIt)) {
    end();
    return stopped();
  }
  volumeFile_ = name;
  // A floppy set's manifest comes with its last disk.
  if (!manifest_ && floppy_) loadManifest(volumeName(job_.drive, job_.path, disk_), firstSet_, stamp_);
  return Status::ok();
}

Status RestoreEngine::volume(int number, const archive::FHEAD& first) {
  if (number == 1) {
    if (!checkFirstRecord(first)) return stopped();
    progress_.read = archive::kRecordSize;
    where_ = Where::First;
    return Status::ok();
  }
  report_.volumes = disk_;
  progress_.thisDisk = 0;
  progress_.read += 2 * archive::kRecordSize;  // its first record, and the one after it
  host_.progress(progress_, RestoreProgress::Event::Volume);
  where_ = Where::NewVolume;
  return Status::ok();
}

Status RestoreEngine::file(const archive::FHEAD& head) {
  const Where where = where_;
  if (where == Where::InsideVolume) progress_.read += archive::kRecordSize;
  where_ = Where::InsideVolume;
  // The file in progress ended on the previous volume.
  if (where == Where::NewVolume && restoring_ && !finalized_ && !finalize(Location::AtVolumeChange)) return stopped();
  return setupFile(where, head) ? Status::ok() : stopped();
}

Status RestoreEngine::content(const char* data, std::size_t n) {
  if (where_ == Where::InsideVolume) progress_.read += archive::kRecordSize;
  where_ = Where::InsideVolume;
  return dataRecord(data, n) ? Status::ok() : stopped();
}

bool RestoreEngine::dataRecord(const char* data, std::size_t n) {
  if (written_ + 1024 == fileSize_) written_ += 1024;
  if (!restoring_) {
    // A file passed over still moves the restore on.
    if (progress_.read % (64 * 1024) == 0) redraw();
    return true;
  }
  if (rebuild_) {
    // The image's bytes: the file's own come out of the chunks they complete.
    rebuild_->rebuilder.feed(data, n);
    bytesOut_ += static_cast<int64_t>(n);
  } else {
    // A record at a time: the output gathers them into blocks itself.
    Status st = out_ ? out_->append(data, n) : platform::error(platform::err::InvalidHandle);
    if (st) {
      bytesOut_ += static_cast<int64_t>(n);
      wrote(data, n);
    } else {
      writeError(st);
    }
  }
  written_ += 1024;
  progress_.thisFile = written_;
  progress_.thisDisk += 1024;
  progress_.total += 1024;
  report_.bytes = progress_.total;
  if (written_ % 2048 == 0) redraw();
  if (written_ > fileSize_) return finalize(Location::AfterLastRecord);
  return true;
}

void RestoreEngine::writeError(const Status& st) {
  writeFailed_ = true;
  host_.ask(MessageBox::plain(common::BoxId::OutputWriteError, "add(outfile) " + std::to_string(st.code())));
  notRestored("it could not be written: " + rtrimmed(st.text()));
}

void RestoreEngine::imageFault(const archive::CodecError& error) {
  if (error.fault == archive::CodecFault::AppendFailed) {
    writeError(error.status);
    return;
  }
  imageDamaged_ = true;
  if (auto b = archive::zucompMessage(error, nameWithExt_)) host_.ask(*b);
}

void RestoreEngine::redraw() { host_.progress(progress_, RestoreProgress::Event::Figures); }

// ---------------------------------------------------------------- finalization

void RestoreEngine::closeOutput() {
  rebuild_.reset();  // chunks still in flight are dropped
  pin_.reset();
  if (out_) {
    (void)out_->close();
    out_.reset();
  }
  // A file that did not complete never replaces its target.
  if (viaTemp_ && !finalized_) dropTemporary();
  viaTemp_ = false;
}

bool RestoreEngine::installUncompressed() {
  viaTemp_ = false;
  if (writeFailed_ || bytesOut_ != fileSize_) {
    dropTemporary();
    notRestored("not all of its bytes could be written; the file there was kept");
    return true;
  }
  if (!asManifestSays()) {
    dropTemporary();
    notRestored("its content does not match the set's manifest; the file there was kept");
    return true;
  }
  // The complete file takes the target's name in one step: the old content
  // is there until then, and a link (or hard link) at the name is replaced,
  // never written through.
  Status st = moveIntoPlace();
  if (!st) {
    // The complete file stays under its temporary name, the target as it was.
    cannotCreate(st);
    return false;
  }
  inPlace();
  return true;
}

Status RestoreEngine::moveIntoPlace() {
  // Only the file written is moved, and only if it is what the target's
  // name stands for afterwards.
  if (outId_) return store_.fs.moveOwnOver(writePath_, outputName_, targetBase(), *outId_);
  return store_.fs.moveOver(writePath_, outputName_, targetBase());
}

void RestoreEngine::inPlace() {
  stamp(outputName_);
  // The directory is synced once, when the restore ends: until then a power
  // cut may leave the old file at the name, never half of either.
  const platform::PathParts p = platform::splitPath(outputName_);
  std::string dir = p.drive + p.directory;
  if (dir.empty()) dir = ".";
  if (std::find(changedDirs_.begin(), changedDirs_.end(), dir) == changedDirs_.end()) changedDirs_.push_back(dir);
  restored();
}

bool RestoreEngine::land() {
  if (!landing_) return !ended_;
  std::unique_ptr<FileState> next = std::move(landing_);
  swapFile(*next);  // the landing file in hand, the next one aside
  Status synced = out_->finishSync();
  (void)settle(synced, Location::AfterLastRecord);
  swapFile(*next);
  // The restore ended while the file before it was put in place: the one
  // in progress is left as it was.
  if (ended_) closeOutput();
  return !ended_;
}

bool RestoreEngine::finalize(Location location) {
  if (rebuild_) {
    // The last chunks are written and the image's end is judged.
    (void)rebuild_->rebuilder.finish();
    hash_ = std::move(rebuild_->hash);
    rebuild_.reset();
  }
  // The file before it is put in place first; a stop asked for meanwhile
  // leaves this one as it was (the next record ends the restore).
  if (!land()) return false;
  if (location == Location::AfterLastRecord && host_.stopToken().requested()) return true;
  // A file that takes its target's name later is synced first, so the
  // name never stands for bytes a power cut would lose.
  outId_.reset();
  pin_.reset();
  Status st;
  if (out_) {
    if (auto id = out_->identity()) outId_ = id.value();
    if (viaTemp_ && location == Location::AfterLastRecord && whole()) {
      // Whole so far: it syncs while the next file is read, and lands
      // before that one ends (land()).
      out_->startSync();
      landing_ = std::make_unique<FileState>();
      swapFile(*landing_);
      // Nothing is in progress now; the last header read is still its.
      lastHeaderName_ = landing_->lastHeaderName;
      progress_.file = landing_->progressFile;
      return true;
    }
    if (viaTemp_) st = out_->sync();
  }
  return settle(st, location);
}

bool RestoreEngine::settle(Status st, Location location) {
  if (out_) {
    // A temporary made without a name takes it now, whole and synced, and
    // only when it is to be put in place.
    if (st && viaTemp_ && !named_ && whole()) {
      st = out_->giveName();
      named_ = st.isOk();
    }
    if (st && viaTemp_ && outId_ && named_) {
      // Held open until it is found at the target's name (the writing
      // descriptor is closed first: its close is the last chance of a write
      // to fail). The name must still stand for the file written.
      auto pinned = store_.fs.open(writePath_, platform::OpenMode::ReadShared);
      std::optional<platform::FileId> same;
      if (pinned) {
        if (auto id = pinned.value()->identity()) same = id.value();
      }
      if (same && *same == *outId_) {
        pin_ = std::move(pinned.value());
      } else {
        st = Status::error(platform::err::AccessDenied, writePath_ + " was replaced while it was written");
      }
    }
    Status closed = out_->close();
    if (st) st = closed;
    out_.reset();
    if (!st) writeError(st);
  }
  finalized_ = true;
  bool going = true;
  if (compressed_) {
    going = installCompressed(location);
  } else if (viaTemp_) {
    going = installUncompressed();
  } else {
    restored();
  }
  pin_.reset();
  return going;
}

bool RestoreEngine::installCompressed(Location location) {
  viaTemp_ = false;
  if (imageDamaged_ && goOnAfterDamage_) {
    // Nobody to answer: the file is named at the end and the rest restored.
    dropTemporary();
    notRestored("its compressed image could not be uncompressed; the file there was kept");
    return true;
  }
  if (imageDamaged_) {
    dropTemporary();
    host_.ask(MessageBox::of(common::BoxId::UncompressError, "An error has occurred while uncompressing : " + baseName_,
                             "Error Uncompressing Files!", common::Icon::Exclamation, common::Abort));
    notRestored("its compressed image could not be uncompressed");
    closeOutput();
    end();
    return false;
  }
  if (writeFailed_) {
    dropTemporary();
    notRestored("not all of its bytes could be written; the file there was kept");
    return true;
  }
  if (!asManifestSays()) {
    dropTemporary();
    notRestored("its content does not match the set's manifest; the file there was kept");
    return true;
  }
  // The complete file takes the target's name in one step, as an
  // uncompressed one does.
  Status st = moveIntoPlace();
  if (st) {
    inPlace();
    return true;
  }
  notRestored("it could not be put in place: " + rtrimmed(st.text()));
  // The program location of each placement, after the last data record and
  // at a volume change, and the lines it adds.
  const bool after = location == Location::AfterLastRecord;
  std::string label;
  bool pathLine = false, tempLines = false;
  switch (placement_) {
    case Placement::Other:
      label = after ? "(4)" : "(1)";
      pathLine = after;
      break;
    case Placement::OwnDirectory:
      label = after ? "(5)" : "(2)";
      pathLine = tempLines = after;
      break;
    case Placement::LongName:
      label = "(6)";
      pathLine = !after;
      break;
    case Placement::ShortName:
      label = after ? "(4b)" : "(4a)";
      pathLine = !after;
      break;
  }
  // Abort ends the restore with the complete file under its temporary name.
  if (!copyError(st, writePath_, outputName_, label, pathLine, tempLines)) return false;
  dropTemporary();
  return true;
}

bool RestoreEngine::copyError(const Status& st, const std::string& source, const std::string& target,
                         const std::string& location, bool pathLine, bool tempLines) {
  const std::string errorText = rtrimmed(st.text());
  const std::string stored = common::upper(storedName_);
  host_.ask(MessageBox::of(common::BoxId::CopyError, "An error has occurred copying the file : " + stored,
                           "Error Copying File! " + errorText, common::Icon::Stop, common::Abort));
  std::string text = "Error: " + errorText + kCrLf + "Copying File: " + stored + kCrLf +
                     "Move From: " + common::upper(source) + kCrLf + "Move To: " + common::upper(target) +
                     kCrLf;
  const std::string pathNow = "PATH(): " + common::upper(store_.fs.shortPath(store_.fs.currentDir())) + kCrLf;
  if (tempLines) {
    text += "TempPath: " + common::upper(curDir_) + kCrLf + "TempPath2: " + common::upper(destDir_) + kCrLf;
  }
  if (pathLine) text += pathNow;
  text += "Program Location: " + location;
  if (host_.ask(MessageBox::of(common::BoxId::CopyErrorDetail, text, "An error has occurred copying a file!",
                               common::Icon::Exclamation, common::Abort)) == common::Abort) {
    closeOutput();
    end();
    return false;
  }
  return true;
}

// A file passed over may still have the temporary a killed restore left
// beside its target (a file restored now replaces its own, createOutput):
// removed when the name is one this restore could write, and a file there.
bool RestoreEngine::removeLeftover(const archive::FHEAD& head) {
  const std::string stored = rtrimmed(head.FNAME);
  const platform::PathParts p = platform::splitPath(stored);
  const std::string file = common::upper(p.base + p.extension);
  if (stored.empty() || !isPlainName(file)) return true;
  std::string target;
  if (elsewhere()) {
    target = job_.otherLocation + file;
  } else if (isInside(stored, curDir_, curDir_)) {
    target = stored;
  } else {
    return true;
  }
  const std::string temp = target + kTempSuffix;
  if (store_.fs.exists(temp) && !store_.fs.isDirectory(temp)) (void)store_.fs.remove(temp);
  return true;
}

// ---------------------------------------------------------------- exit steps

void RestoreEngine::end() {
  if (ended_) return;
  // The file landing is put in place (or named as not restored) first.
  if (!land()) return;
  ended_ = true;
  running_ = false;
  lock_.reset();
  // The names the restored files took are made durable before anything is
  // said to be done.
  for (const std::string& dir : changedDirs_) (void)store_.fs.syncDir(dir);
  changedDirs_.clear();
  // The table CFG is open again, its row readable, for whoever shows it.
  Status st = store_.cfg.open();
  if (st) {
    auto row = store_.cfg.first();
    if (!row) st = row.status();
  }
  if (!st) host_.ask(MessageBox::plain(common::BoxId::CfgReopenError, "error reopening CFG in RestProc"));
  host_.busy(false);
  // A restore that went to its end but left files out says which, and why.
  if (report_.normalEnd && !report_.notRestored.empty()) {
    std::vector<std::string> names;
    for (const RestoreReport::NotRestored& n : report_.notRestored) names.push_back(n.name + " (" + n.why + ")");
    host_.ask(MessageBox::of(common::BoxId::RestoreIncomplete,
                             "These files were not restored: " + common::nameList(names) + ".", "Restore Incomplete!",
                             common::Icon::Exclamation, common::OK));
  }
  store_.sels.close();
  (void)store_.log.open();
  closeOutput();
}

}  // namespace kestor::restore
