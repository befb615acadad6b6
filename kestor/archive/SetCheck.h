#pragma once
// Checks a backup set against its manifest: every volume's size and SHA-256
// and every stored file's content SHA-256 (of the bytes a restore gives back:
// a compressed image is inflated chunk by chunk on the way). The set is read
// once, by the set reader, in a single pass: a volume's bytes are hashed as
// the reader takes them and what it does not take (after a structural fault)
// is read to the volume's end before the next volume is opened. Memory stays
// flat: one read-ahead buffer and at most one chunk of a compressed image.
//
// A blank stored name, and a name stored twice (in any letter case), is
// damage: a restore cannot give each file its own name.
//
// A manifest that is not the set's (another set number or run stamp: left
// by another run) is stale: nothing is judged against it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/Status.h"
#include "kestor/archive/Manifest.h"
#include "kestor/archive/SetReader.h"
#include "platform/FileSystem.h"

namespace kestor::archive {

struct VolumeCheck {
  enum Kind { Ok, Damaged, Missing };
  int number = 0;
  Kind kind = Ok;
  int64_t size = 0;  // bytes read (Ok, Damaged)
  std::string why;   // "its bytes do not match its SHA-256 in the manifest", ...
};

struct FileCheck {
  enum Kind { Ok, Damaged, Missing };
  std::string name;         // FNAME as stored, trailing blanks removed
  Kind kind = Ok;
  bool compressed = false;  // stored as a compressed image
  int64_t stored = 0;       // bytes stored in the volumes (FSIZE: the image's when compressed)
  int64_t size = 0;         // bytes of the file read back
  std::string why;          // "its content does not match its SHA-256 in the manifest", ...
};

struct SetCheckReport {
  bool stale = false;       // the manifest is not this set's; nothing below was judged
  common::Status set;       // ok, or why the set could not be read to its end record
  int32_t SYSID = 0;        // the set's number (from volume 1)
  int volumesRead = 0;      // volumes opened and begun by the reader
  RunStamp stamp;           // the run's stamp (from volume 1)
  // Listed only with SetCheckOptions::list (else the callbacks alone see them).
  std::vector<VolumeCheck> volumes;  // in volume order
  std::vector<FileCheck> files;      // in the set's order, then those of the manifest not met
  int damagedVolumes = 0;   // Damaged or Missing
  int damagedFiles = 0;     // Damaged or Missing

  // The manifest applied and the set is whole: read to its end, every volume
  // and every file as the manifest has it.
  bool whole() const { return !stale && set.isOk() && damagedVolumes == 0 && damagedFiles == 0; }
};

struct SetCheckOptions {
  // Workers that inflate chunks, and hash the bytes they give in order: 0
  // one per core, 1 the calling thread.
  unsigned threads = 0;
  // Whether the report lists every volume and file judged. Off, memory stays
  // flat however many files the set and the manifest have.
  bool list = true;
  std::function<void(const VolumeCheck&)> onVolume;  // each volume once judged
  std::function<void(const FileCheck&)> onFile;      // each file once judged
  // Each stored file's header record as the file begins (before its content).
  std::function<void(const FHEAD&)> onHeader;
  // The current file's bytes as a restore gives them back (a compressed image
  // inflated), in order; a chunk that does not inflate gives none.
  std::function<void(const char* data, std::size_t n)> onPlain;
  // How far the reading has come: the bytes of the volumes read so far, 1024
  // a record, after each record.
  std::function<void(int64_t read)> onRead;
};

// Opens volume `number` (1, 2, ...) of the set for reading. FileNotFound (2)
// tells that there is no such volume.
using OpenVolumeFile = std::function<Result<std::unique_ptr<platform::File>>(int number)>;

// The volumes 1.BKP, 2.BKP, ... of `directory` through `fs`.
OpenVolumeFile volumesIn(platform::FileSystem& fs, std::string directory);

// Reads the set whose volumes `open` opens and judges it against `manifest`.
SetCheckReport checkSet(const OpenVolumeFile& open, const Manifest& manifest,
                        const SetCheckOptions& options = {});

// The same with the manifest read a line at a time: its files are taken from
// `manifest` as the set's files come (one at a time, never all at once).
SetCheckReport checkSet(const OpenVolumeFile& open, ManifestReader& manifest, const SetCheckOptions& options = {});

// The same with `manifest` null: the set is read by its structure alone, as a
// reader without a manifest can: nothing is hashed, volumes are not judged,
// and a file is damaged only where its compressed image does not inflate or
// the set breaks off in it (a plain file's bytes cannot be judged).
SetCheckReport checkSet(const OpenVolumeFile& open, const Manifest* manifest,
                        const SetCheckOptions& options = {});

// Reads one volume file whole and judges it against its manifest entry (a
// volume read back on its own, before the next disk goes in).
VolumeCheck checkVolume(platform::FileSystem& fs, std::string_view path, const Manifest::Volume& expected);

}  // namespace kestor::archive
