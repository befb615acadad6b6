#pragma once
// The names the program writes under for itself, in one place: the writers
// that make them and the guard that keeps a restore from writing over them
// take them from here, so the two cannot drift apart.

#include <string_view>

namespace kestor::archive {

// A table's compressed image, "<name>.BKX" beside it in the data directory.
constexpr std::string_view kImageExtension = ".BKX";
// Beside a restored file's target while its bytes are written:
// "<target>.BKR".
constexpr std::string_view kRestoreTempSuffix = ".BKR";
// The decompressor's directory below the current one, and the extension of
// its temporary ("99TEMP.BKY").
constexpr std::string_view kRebuildDirName = "BKP236X7";
constexpr std::string_view kRebuildTempExtension = ".BKY";
// A set's manifest, beside its volumes.
constexpr std::string_view kManifestName = "KESTOR.SUM";
// The directory inside a target where a new set is written until it is
// whole; the leading dot keeps it out of listings and sweeps.
constexpr std::string_view kStagingDirName = ".kestor-new";

// Whether `path` (a file name or path, in either letter case) is one of the
// program's own working names: an image, a restore's temporary, or anything
// in or under the decompressor's directory. No set may restore over one.
bool isOwnWorkingName(std::string_view path);

}  // namespace kestor::archive
