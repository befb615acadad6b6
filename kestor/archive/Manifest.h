#pragma once
// The manifest beside a backup set: a small text file that lets a reader tell
// a set that is whole from one that only looks whole. It names the set (its
// number and the run's stamp: CDATE and CTIME of volume 1's first record),
// every volume with its size and SHA-256, and every stored file with its
// name (FNAME as stored, trailing blanks removed), its size and the SHA-256
// of its content: the bytes a restore gives back, whether the file was stored
// as it is or as a compressed image. The volumes themselves are unchanged; a
// reader that does not know the manifest never sees it (its name does not end
// in ".BKP").
//
// The text, one item a line (LF; CR LF is read too):
//
//   KESTOR SET MANIFEST 2
//   SET 7
//   STAMP 82532 4845900
//   VOLUME 1 5120 <64 hex digits: SHA-256 of 1.BKP>
//   FILE 6000 <64 hex digits: SHA-256 of the file> ITEMS.TPS
//   FILE 25 <64 hex digits> SALES.TPS
//   SPELLED Sales.tps
//   CHECK <64 hex digits>
//
// VOLUME lines come in volume order from 1 (at most 32767, the most a set
// can number), FILE lines in the set's order; a name runs to the end of its
// line, with "%", control characters, bytes from 0x7F up and a blank at
// either end written as "%" and two hex digits. A SPELLED line (version 2)
// follows the FILE line of a file whose name on disk differs from its stored
// name in letter case only: the name as it was on disk. A manifest without
// SPELLED lines is written as version 1, which says the same without them;
// both versions are read. CHECK is the SHA-256 of the lines before it, each
// ended by LF: a manifest cut short or changed by hand is reported as
// damaged, never taken for a damaged set. No line is longer than
// kMaxManifestLine bytes.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Status.h"
#include "kestor/archive/Record.h"
#include "kestor/archive/Sha256.h"
#include "platform/FileSystem.h"
#include "kestor/archive/OwnNames.h"

namespace kestor::archive {

namespace err {
constexpr int BadManifest = 9011;  // a manifest whose text cannot be read
}  // namespace err

// The longest line a manifest holds: a FILE line whose 80-character name is
// written in escapes throughout is under 400 bytes. A longer line is damage.
constexpr std::size_t kMaxManifestLine = 4096;

// The manifest's file name, in the directory of the set's (last) volume.
// `directory` + kManifestName.
std::string manifestPath(std::string_view directory);

// What ties a manifest to one run: volume 1's first record's CDATE and CTIME.
struct RunStamp {
  int32_t CDATE = 0;
  int32_t CTIME = 0;
  bool operator==(const RunStamp&) const = default;
};
RunStamp runStamp(const FHEAD& firstOfVolume1);

struct Manifest {
  struct Volume {
    int number = 0;
    int64_t size = 0;
    std::string sha256;  // 64 lower-case hex digits
    bool operator==(const Volume&) const = default;
  };
  struct File {
    std::string name;  // FNAME as stored, trailing blanks removed
    int64_t size = 0;  // bytes of the file itself (as restored)
    std::string sha256;
    // The name as it was on disk ("Sales.tps", "SUB\\Sales.tps") where it
    // differs from `name` in letter case only; empty otherwise (and in a
    // version 1 manifest).
    std::string spelling;
    bool operator==(const File&) const = default;
  };

  int32_t setNumber = 0;
  RunStamp stamp;
  std::vector<Volume> volumes;  // numbered 1, 2, ... in order
  std::vector<File> files;      // in the order the set holds them

  // Whether the manifest belongs to the set numbered `setNumber` made in the
  // run stamped `stamp`. One that does not is stale (left by another run) and
  // is ignored, not reported.
  bool isFor(int32_t setNumber, const RunStamp& stamp) const;

  bool operator==(const Manifest&) const = default;
};

// The manifest as text (above).
std::string manifestText(const Manifest& manifest);

// Reads manifest text. A text that is not a whole manifest fails with
// err::BadManifest and says which line is wrong and how.
Result<Manifest> parseManifest(std::string_view text);

// Writes `manifest` as the file `path` (replacing one there), synced and
// closed: once this succeeded the file is on the medium (its directory entry
// needs the directory's sync). With `base`, the file is made as
// FileSystem::createNew makes it below `base` (no link on the way followed).
Status writeManifest(platform::FileSystem& fs, std::string_view path, const Manifest& manifest,
                     std::string_view base = {});

// Reads the manifest file `path` whole, its text a line at a time (the text
// is never held). A missing file fails with the FileSystem's code (2, file
// not found); one that is far too large to be a manifest, or whose text is
// damaged, with err::BadManifest. Memory grows with the files it lists: a
// reader that meets the files in order uses ManifestReader.
Result<Manifest> readManifest(platform::FileSystem& fs, std::string_view path);

// A manifest file read a line at a time, for readers that meet the set's
// files in order (a verify, a restore): memory stays flat whatever the file's
// size. open() reads the text through once and judges all of it (every line,
// the CHECK line) keeping only the set's number, stamp and volumes; next()
// then reads the FILE lines again, one at a time, in order, through the same
// open file, and judges them again as they come.
class ManifestReader {
 public:
  // Where the text is read from after open(): the medium (the file stays
  // open), or memory (a removable disk, which may leave the drive while the
  // set is read; up to kMaxInMemory bytes, far more than such a disk holds).
  enum class Keep { OnMedium, InMemory };
  static constexpr int64_t kMaxInMemory = 8LL * 1024 * 1024;

  // Opens and judges the manifest `path`. Fails as readManifest does.
  static Result<std::unique_ptr<ManifestReader>> open(platform::FileSystem& fs, std::string_view path,
                                                      Keep keep = Keep::OnMedium);
  ~ManifestReader();

  // 1 or 2 (the first line's).
  int version() const;
  // The set's number and stamp and every volume; `files` stays empty.
  const Manifest& head() const;
  // The FILE lines the manifest has.
  int64_t fileCount() const;

  // The next file, in the set's order; nothing after the last. Fails with
  // err::BadManifest when the text no longer reads as it did when it was
  // opened (it was changed since, or cannot be read again).
  Result<std::optional<Manifest::File>> next();
  // Files taken by next() so far.
  int64_t taken() const;

 private:
  struct Impl;
  explicit ManifestReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Gathers a manifest while a set is written: the writer reports each volume
// once it is closed and each file's content bytes as it stores them.
class ManifestBuilder {
 public:
  ManifestBuilder(platform::FileSystem& fs, int32_t setNumber);

  // The run's stamp, once volume 1's first record is made.
  void setStamp(const RunStamp& stamp) { manifest_.stamp = stamp; }

  // Volume `number`, closed at `path`: its size and SHA-256 are read from the
  // file. Volumes come in order; reporting a number again (a volume written
  // anew) replaces its entry. Fails with the FileSystem's status, or 87 for
  // a number out of order.
  Status volumeDone(int number, std::string_view path);
  // The same with the volume's size and SHA-256 as its writer made them
  // (VolumeWriter::digest): the volume is not read again.
  Status volumeWritten(int number, FileDigest digest);

  // The next `n` bytes of the content of the file `name` (as the file list
  // gives it: what the set stores is its first 80 characters).
  void fileContent(std::string_view name, const char* data, std::size_t n);
  // Forgets the content given so far of `name`: it is about to be given
  // again from its start (a file read anew).
  void fileRestart(std::string_view name);
  // All of `name`'s content was given: `size` bytes (0 for an empty file, for
  // which fileContent need not be called). `spelling`: the name as it is on
  // disk (kept where it differs from the stored name in letter case only).
  // Fails with 13 (invalid data) when the bytes given were not `size`, or 8
  // when no digest could be made.
  Status fileDone(std::string_view name, int64_t size, std::string_view spelling = {});

  const Manifest& manifest() const { return manifest_; }

 private:
  platform::FileSystem& fs_;
  Manifest manifest_;
  std::map<std::string, Sha256> open_;  // files whose content is being given
};

// The name a set stores for `fname`: its first 80 characters, trailing blanks
// removed.
std::string storedName(std::string_view fname);

}  // namespace kestor::archive
