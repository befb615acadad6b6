#pragma once
// The one rule for the file names a backup set can carry: which names the
// scan may store and the restore may write back under the same name.
//
// A stored name travels in the 80-character FNAME field of a header record,
// blank-padded, and comes back as the name a restored file is created under.
// So a name is storable only when it fits the field, comes back unchanged
// (trailing blanks are padding, a trailing dot is dropped by the file system
// of the shop's machines) and is one plain file name there: no directory
// separator, no drive colon, no wildcard, no character Windows refuses in a
// name, no control character, not "." or "..".
//
// The backup's scan leaves out (with a warning naming each) every file whose
// name fails; the restore refuses such a name from a volume rather than
// write it. Both use nameFault().

#include <cstddef>
#include <string_view>

namespace kestor::archive {

enum class NameFault {
  None,
  Blank,             // empty or blanks only
  TooLong,           // more than kStoredNameLength characters
  Separator,         // "\" or "/"
  DriveColon,        // ":" (a drive such as "C:", or a stream name)
  ControlCharacter,  // bytes 0x00-0x1F and 0x7F: tab, line breaks, ...
  Wildcard,          // "*" or "?"
  Reserved,          // "|", '"', "<" or ">"
  DotsOnly,          // "." / ".." / "..."
  TrailingBlankOrDot,  // would come back shorter than it went in
};

// Characters FNAME holds.
constexpr std::size_t kStoredNameLength = 80;

// Why `name` cannot be stored and restored under the same name; None when it
// can. `checkLength` off judges the characters only (names read back from a
// volume fit the field by construction). The first fault found is given, in
// the order of the enumeration after Blank.
NameFault nameFault(std::string_view name, bool checkLength = true);

// A short English reason for a fault, for messages ("name too long", ...).
const char* nameFaultText(NameFault fault);

}  // namespace kestor::archive
