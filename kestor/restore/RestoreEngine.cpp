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
            e.file_.storedName, e.file_.writePath,
            [&e](const char* data, std::size_t n) {
              if (!e.file_.out) return platform::error(platform::err::InvalidHandle);
              Status st = e.file_.out->append(data, n);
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

void RestoreEngine::swapFile(FileState& o) {
  // The progress names the file in hand.
  std::string shown = std::move(progress_.file);
  progress_.file = std::move(o.progressFile);
  std::swap(file_, o);
  o.progressFile = std::move(shown);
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
  const bool inProgress = fileIndex_ > 0 && file_.restoring && !file_.finalized;
  const std::size_t met = fileIndex_ - (inProgress ? 1 : 0);
  for (std::size_t i = 0; i < met; ++i) (void)manifestFile();
  if (inProgress) file_.want = manifestFile();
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
  if (!file_.want || file_.want->spelling.empty()) return;
  const std::string& spelling = file_.want->spelling;
  const std::size_t from = spelling.find_last_of("\\:");
  const std::string spelled = from == std::string::npos ? spelling : spelling.substr(from + 1);
  const std::size_t cut = file_.outputName.find_last_of("\\:");
  const std::size_t at = cut == std::string::npos ? 0 : cut + 1;
  const std::string last = file_.outputName.substr(at);
  // Letter case only: the name the set gives stays the one written.
  if (spelled != last && common::sameTextNoCase(spelled, last))
    file_.outputName = file_.outputName.substr(0, at) + spelled;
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
  file_.lastHeaderName = rtrimmed(head.FNAME);
  // The manifest lists the files in the set's order.
  file_.want = manifestFile();
  ++fileIndex_;
  const bool nameMet = !names_.insert(common::upper(file_.lastHeaderName)).second;
  if (where != Where::First) {
    file_.restoring = decideRestore(head);
    if (!file_.restoring) return removeLeftover(head);
    closeOutput();
  }
  file_.failedThisFile = false;
  file_.countedThisFile = false;
  file_.fileDate = head.FDATE;
  file_.fileTime = head.FTIME;
  // An image of no bytes stands for a file of no bytes: it is restored
  // as the empty file it is rather than rebuilt.
  file_.compressed = head.isCompressed() && head.FSIZE > 0;
  file_.method = head.COMPRESSIONTYPE == 1 ? 1 : 2;
  if (file_.method != job_.compressMethod) {
    host_.ask(MessageBox::of(common::BoxId::IncompatibleCompression,
                             std::string("The data file being restored has been compressed with LSPack "
                                         "and the compression method currently being used is ZLIB.") +
                                 kCrLf + kCrLf,
                             "Incompatible Compression Format!", common::Icon::Stop, common::Abort));
    end();
    return false;
  }
  file_.storedName = rtrimmed(head.FNAME);
  file_.outputName = file_.storedName;
  if (file_.compressed) {
    const platform::PathParts p = platform::splitPath(rtrimmed(head.PATH));
    file_.baseName = common::upper(p.base);
    file_.nameWithExt = common::upper(p.base + p.extension);
  } else if (elsewhere()) {
    const platform::PathParts p = platform::splitPath(file_.storedName);
    file_.outputName = job_.otherLocation + common::upper(p.base + p.extension);
  }
  file_.fileSize = head.FSIZE;
  file_.finalized = false;
  if (where == Where::First) file_.restoring = decideRestore(head);
  if (!file_.restoring) return removeLeftover(head);
  if (file_.storedName.empty() || nameMet) {
    refuse(file_.storedName.empty() ? "its stored name is blank"
                                    : "another file of the set is stored under the same name");
    return true;
  }
  if (manifest_ && !manifestFault_.empty()) {
    refuse(manifestFault_);
    return true;
  }
  if (manifest_ && (!file_.want || file_.want->name != archive::storedName(head.FNAME))) {
    refuse("the set's manifest does not have it in this place");
    return true;
  }
  if (file_.want && file_.fileSize == 0 && file_.want->size != 0) {
    refuse("the set's manifest gives it " + std::to_string(file_.want->size) + " bytes, the set none");
    return true;
  }
  if (!safeTarget(head)) {
    file_.restoring = false;
    return true;
  }
  if (file_.compressed) placeCompressed();
  respell();
  return createOutput(where);
}

// The places this entry's bytes will be written must lie where the user
// chose: the data directory (and below it) for the original location, the
// other location's directory for the other. Names taken from a volume that
// would lead elsewhere are refused.
bool RestoreEngine::safeTarget(const archive::FHEAD& head) {
  const platform::PathParts stored = platform::splitPath(file_.storedName);
  const std::string storedFile = common::upper(stored.base + stored.extension);
  bool ok = !file_.compressed || isPlainName(file_.nameWithExt);
  std::string target;
  if (elsewhere()) {
    ok = ok && isPlainName(storedFile);
    target = job_.otherLocation + storedFile;
  } else {
    // Inside the data directory, under a name a backup can store.
    ok = ok && isInside(file_.storedName, curDir_, curDir_) && isPlainName(storedFile);
    target = file_.storedName;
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
                           "The backup set names the file " + file_.storedName +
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
  const platform::PathParts p = platform::splitPath(file_.storedName);
  std::string destDir = store_.fs.shortPath(common::upper(p.drive + p.directory));
  if (!destDir.empty() && !endsWithBackslash(destDir)) destDir += "\\";
  if (p.drive.empty() && p.directory.empty()) destDir = curDir_;
  file_.destDir = destDir;
  if (elsewhere()) {
    file_.placement = Placement::Other;
    file_.outputName = job_.otherLocation + common::upper(p.base + p.extension);
  } else if (!common::sameTextNoCase(destDir, curDir_)) {
    file_.placement = Placement::OwnDirectory;
  } else if (common::upper(file_.storedName) != file_.nameWithExt) {
    file_.placement = Placement::LongName;
  } else {
    file_.placement = Placement::ShortName;
    file_.outputName = destDir + file_.nameWithExt;
  }
}

void RestoreEngine::refuse(const std::string& why) {
  file_.restoring = false;
  notRestored(why);
}

bool RestoreEngine::hashing() const {
  // On a floppy the manifest may come with a later disk and judge the file
  // in progress: its bytes are hashed from the start.
  return manifest_ || floppy_;
}

void RestoreEngine::wrote(const char* data, std::size_t n) {
  // A rebuilt file's bytes are hashed by its rebuild.
  if (hashing() && !file_.rebuild) file_.hash.update(data, n);
  file_.plainOut += static_cast<int64_t>(n);
}

bool RestoreEngine::asManifestSays() {
  if (!manifest_) return true;
  // Judged once: the hash is spent in judging.
  if (!file_.verdict) {
    file_.verdict = false;
    if (file_.want && file_.want->name == archive::storedName(file_.storedName) && file_.plainOut == file_.want->size) {
      auto hex = file_.hash.hex();
      file_.verdict = hex && hex.value() == file_.want->sha256;
    }
  }
  return *file_.verdict;
}

bool RestoreEngine::whole() {
  return !file_.writeFailed && !file_.imageDamaged && (file_.compressed || file_.bytesOut == file_.fileSize) &&
         asManifestSays();
}

void RestoreEngine::dropTemporary() {
  if (file_.named) (void)store_.fs.remove(file_.writePath);
}

bool RestoreEngine::createOutput(Where where) {
  // A file with content is written beside its target and put in place when
  // complete; an empty one is complete as soon as it exists.
  file_.viaTemp = file_.fileSize > 0;
  file_.writePath = file_.viaTemp ? file_.outputName + kTempSuffix : file_.outputName;
  file_.writeFailed = false;
  file_.imageDamaged = false;
  file_.bytesOut = 0;
  file_.hash = archive::Sha256();
  file_.verdict.reset();
  file_.plainOut = 0;
  if (file_.viaTemp && store_.fs.exists(file_.outputName)) {
    // The target must be writable now, as creating it would have shown.
    auto probe = store_.fs.open(file_.outputName, platform::OpenMode::ReadWriteDenyWrite);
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
      file_.viaTemp ? store_.fs.createUnnamed(file_.writePath, targetBase())
                    : platform::error(platform::err::NotSupported);
  file_.named = !created;
  if (file_.named && created.code() == platform::err::NotSupported)
    created = store_.fs.createNew(file_.writePath, targetBase());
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
  file_.out = std::move(created.value());
  // A file of no bytes is complete as soon as it exists.
  if (!file_.viaTemp) {
    (void)file_.out->close();
    file_.out.reset();
    stamp(file_.writePath);
    restored();
  }
  progress_.file = file_.storedName;
  host_.progress(progress_, RestoreProgress::Event::File);
  if (file_.out) file_.out->gather(kWriteBlock);
  if (file_.compressed) file_.rebuild = std::make_unique<Rebuild>(*this, codec_, hashing());
  file_.written = 0;
  return true;
}

void RestoreEngine::cannotCreate(const Status& st) {
  notRestored("it could not be created: " + rtrimmed(st.text()));
  host_.busy(false);
  host_.ask(MessageBox::of(common::BoxId::RestoreCreateError, "Cannot Create File: " + rtrimmed(file_.outputName),
                           "Error Creating File!", common::Icon::None, common::Cancel));
  end();
}

void RestoreEngine::restored() {
  if (file_.failedThisFile || file_.countedThisFile) return;
  file_.countedThisFile = true;
  ++report_.files;
  if (!manifest_ && floppy_) uncheckedSoFar_.push_back(file_.storedName);
  progress_.file = file_.storedName;
  host_.progress(progress_, RestoreProgress::Event::Restored);
}

void RestoreEngine::notRestored(const std::string& why) {
  if (file_.failedThisFile) return;
  file_.failedThisFile = true;
  report_.notRestored.push_back({file_.lastHeaderName.empty() ? file_.storedName : file_.lastHeaderName, why});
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
  if (file_.fileDate > 0) (void)store_.fs.setModified(target, file_.fileDate, file_.fileTime);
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
  const WantedVolume want{disk_, static_cast<int32_t>(working_ - 1), firstSet_, file_.lastHeaderName};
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
  if (where == Where::NewVolume && file_.restoring && !file_.finalized && !finalize(Location::AtVolumeChange))
    return stopped();
  return setupFile(where, head) ? Status::ok() : stopped();
}

Status RestoreEngine::content(const char* data, std::size_t n) {
  if (where_ == Where::InsideVolume) progress_.read += archive::kRecordSize;
  where_ = Where::InsideVolume;
  return dataRecord(data, n) ? Status::ok() : stopped();
}

bool RestoreEngine::dataRecord(const char* data, std::size_t n) {
  if (file_.written + 1024 == file_.fileSize) file_.written += 1024;
  if (!file_.restoring) {
    // A file passed over still moves the restore on.
    if (progress_.read % (64 * 1024) == 0) redraw();
    return true;
  }
  if (file_.rebuild) {
    // The image's bytes: the file's own come out of the chunks they complete.
    file_.rebuild->rebuilder.feed(data, n);
    file_.bytesOut += static_cast<int64_t>(n);
  } else {
    // A record at a time: the output gathers them into blocks itself.
    Status st = file_.out ? file_.out->append(data, n) : platform::error(platform::err::InvalidHandle);
    if (st) {
      file_.bytesOut += static_cast<int64_t>(n);
      wrote(data, n);
    } else {
      writeError(st);
    }
  }
  file_.written += 1024;
  progress_.thisFile = file_.written;
  progress_.thisDisk += 1024;
  progress_.total += 1024;
  report_.bytes = progress_.total;
  if (file_.written % 2048 == 0) redraw();
  if (file_.written > file_.fileSize) return finalize(Location::AfterLastRecord);
  return true;
}

void RestoreEngine::writeError(const Status& st) {
  file_.writeFailed = true;
  host_.ask(MessageBox::plain(common::BoxId::OutputWriteError, "add(outfile) " + std::to_string(st.code())));
  notRestored("it could not be written: " + rtrimmed(st.text()));
}

void RestoreEngine::imageFault(const archive::CodecError& error) {
  if (error.fault == archive::CodecFault::AppendFailed) {
    writeError(error.status);
    return;
  }
  file_.imageDamaged = true;
  if (auto b = archive::zucompMessage(error, file_.nameWithExt)) host_.ask(*b);
}

void RestoreEngine::redraw() { host_.progress(progress_, RestoreProgress::Event::Figures); }

// ---------------------------------------------------------------- finalization

void RestoreEngine::closeOutput() {
  file_.rebuild.reset();  // chunks still in flight are dropped
  file_.pin.reset();
  if (file_.out) {
    (void)file_.out->close();
    file_.out.reset();
  }
  // A file that did not complete never replaces its target.
  if (file_.viaTemp && !file_.finalized) dropTemporary();
  file_.viaTemp = false;
}

bool RestoreEngine::installUncompressed() {
  file_.viaTemp = false;
  if (file_.writeFailed || file_.bytesOut != file_.fileSize) {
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
  if (file_.outId) return store_.fs.moveOwnOver(file_.writePath, file_.outputName, targetBase(), *file_.outId);
  return store_.fs.moveOver(file_.writePath, file_.outputName, targetBase());
}

void RestoreEngine::inPlace() {
  stamp(file_.outputName);
  // The directory is synced once, when the restore ends: until then a power
  // cut may leave the old file at the name, never half of either.
  const platform::PathParts p = platform::splitPath(file_.outputName);
  std::string dir = p.drive + p.directory;
  if (dir.empty()) dir = ".";
  if (std::find(changedDirs_.begin(), changedDirs_.end(), dir) == changedDirs_.end()) changedDirs_.push_back(dir);
  restored();
}

bool RestoreEngine::land() {
  if (!landing_) return !ended_;
  std::unique_ptr<FileState> next = std::move(landing_);
  swapFile(*next);  // the landing file in hand, the next one aside
  Status synced = file_.out->finishSync();
  (void)settle(synced, Location::AfterLastRecord);
  swapFile(*next);
  // The restore ended while the file before it was put in place: the one
  // in progress is left as it was.
  if (ended_) closeOutput();
  return !ended_;
}

bool RestoreEngine::finalize(Location location) {
  if (file_.rebuild) {
    // The last chunks are written and the image's end is judged.
    (void)file_.rebuild->rebuilder.finish();
    file_.hash = std::move(file_.rebuild->hash);
    file_.rebuild.reset();
  }
  // The file before it is put in place first; a stop asked for meanwhile
  // leaves this one as it was (the next record ends the restore).
  if (!land()) return false;
  if (location == Location::AfterLastRecord && host_.stopToken().requested()) return true;
  // A file that takes its target's name later is synced first, so the
  // name never stands for bytes a power cut would lose.
  file_.outId.reset();
  file_.pin.reset();
  Status st;
  if (file_.out) {
    if (auto id = file_.out->identity()) file_.outId = id.value();
    if (file_.viaTemp && location == Location::AfterLastRecord && whole()) {
      // Whole so far: it syncs while the next file is read, and lands
      // before that one ends (land()).
      file_.out->startSync();
      landing_ = std::make_unique<FileState>();
      landing_->finalized = true;  // what comes in its place: no file in hand
      swapFile(*landing_);
      // Nothing is in progress now; the last header read is still its.
      file_.lastHeaderName = landing_->lastHeaderName;
      progress_.file = landing_->progressFile;
      return true;
    }
    if (file_.viaTemp) st = file_.out->sync();
  }
  return settle(st, location);
}

bool RestoreEngine::settle(Status st, Location location) {
  if (file_.out) {
    // A temporary made without a name takes it now, whole and synced, and
    // only when it is to be put in place.
    if (st && file_.viaTemp && !file_.named && whole()) {
      st = file_.out->giveName();
      file_.named = st.isOk();
    }
    if (st && file_.viaTemp && file_.outId && file_.named) {
      // Held open until it is found at the target's name (the writing
      // descriptor is closed first: its close is the last chance of a write
      // to fail). The name must still stand for the file written.
      auto pinned = store_.fs.open(file_.writePath, platform::OpenMode::ReadShared);
      std::optional<platform::FileId> same;
      if (pinned) {
        if (auto id = pinned.value()->identity()) same = id.value();
      }
      if (same && *same == *file_.outId) {
        file_.pin = std::move(pinned.value());
      } else {
        st = Status::error(platform::err::AccessDenied, file_.writePath + " was replaced while it was written");
      }
    }
    Status closed = file_.out->close();
    if (st) st = closed;
    file_.out.reset();
    if (!st) writeError(st);
  }
  file_.finalized = true;
  bool going = true;
  if (file_.compressed) {
    going = installCompressed(location);
  } else if (file_.viaTemp) {
    going = installUncompressed();
  } else {
    restored();
  }
  file_.pin.reset();
  return going;
}

bool RestoreEngine::installCompressed(Location location) {
  file_.viaTemp = false;
  if (file_.imageDamaged && goOnAfterDamage_) {
    // Nobody to answer: the file is named at the end and the rest restored.
    dropTemporary();
    notRestored("its compressed image could not be uncompressed; the file there was kept");
    return true;
  }
  if (file_.imageDamaged) {
    dropTemporary();
    host_.ask(MessageBox::of(common::BoxId::UncompressError,
                             "An error has occurred while uncompressing : " + file_.baseName,
                             "Error Uncompressing Files!", common::Icon::Exclamation, common::Abort));
    notRestored("its compressed image could not be uncompressed");
    closeOutput();
    end();
    return false;
  }
  if (file_.writeFailed) {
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
  switch (file_.placement) {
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
  if (!copyError(st, file_.writePath, file_.outputName, label, pathLine, tempLines)) return false;
  dropTemporary();
  return true;
}

bool RestoreEngine::copyError(const Status& st, const std::string& source, const std::string& target,
                         const std::string& location, bool pathLine, bool tempLines) {
  const std::string errorText = rtrimmed(st.text());
  const std::string stored = common::upper(file_.storedName);
  host_.ask(MessageBox::of(common::BoxId::CopyError, "An error has occurred copying the file : " + stored,
                           "Error Copying File! " + errorText, common::Icon::Stop, common::Abort));
  std::string text = "Error: " + errorText + kCrLf + "Copying File: " + stored + kCrLf +
                     "Move From: " + common::upper(source) + kCrLf + "Move To: " + common::upper(target) +
                     kCrLf;
  const std::string pathNow = "PATH(): " + common::upper(store_.fs.shortPath(store_.fs.currentDir())) + kCrLf;
  if (tempLines) {
    text += "TempPath: " + common::upper(curDir_) + kCrLf + "TempPath2: " + common::upper(file_.destDir) + kCrLf;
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
