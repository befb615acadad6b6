/*
 * Judges whether a name fits a header record's name field and can come back as the same file name,
 * and turns each verdict into words for messages. Blank and overlong names are settled first, then
 * the characters; the rules on dots and on the name's end are reached only when no character is at
 * fault.
 */
#include "kestor/archive/FileName.h"

#include <cstring>

#include "kestor/archive/Record.h"

namespace kestor::archive {

static_assert(kStoredNameLength == fhead::FNAME_LEN);

NameFault nameFault(std::string_view name, bool checkLength) {
  if (name.find_first_not_of(' ') == std::string_view::npos) return NameFault::Blank;
  if (checkLength && name.size() > kStoredNameLength) return NameFault::TooLong;
  NameFault found = NameFault::None;
  // Keeps the fault that stands earliest in the enumeration, wherever its character is in the
  // name: "a*b:c" meets Wildcard first and still yields DriveColon.
  auto note = [&found](NameFault f) {
    if (found == NameFault::None || static_cast<int>(f) < static_cast<int>(found)) found = f;
  };
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '/') note(NameFault::Separator);
    else if (c == ':') note(NameFault::DriveColon);
    else if (u < 0x20 || u == 0x7F) note(NameFault::ControlCharacter);
    else if (c == '*' || c == '?') note(NameFault::Wildcard);
    else if (std::strchr("|\"<>", c) != nullptr) note(NameFault::Reserved);
  }
  if (found != NameFault::None) return found;
  if (name.find_first_not_of('.') == std::string_view::npos) return NameFault::DotsOnly;
  if (name.back() == ' ' || name.back() == '.') return NameFault::TrailingBlankOrDot;
  return NameFault::None;
}

const char* nameFaultText(NameFault fault) {
  switch (fault) {
    case NameFault::None: return "";
    case NameFault::Blank: return "blank name";
    case NameFault::TooLong: return "name longer than 80 characters";
    case NameFault::Separator: return "name holds \\ or /";
    case NameFault::DriveColon: return "name holds a colon";
    case NameFault::ControlCharacter: return "name holds a control character";
    case NameFault::Wildcard: return "name holds * or ?";
    case NameFault::Reserved: return "name holds | \" < or >";
    case NameFault::DotsOnly: return "name made of dots";
    case NameFault::TrailingBlankOrDot: return "name ends in a blank or a dot";
  }
  return "";
}

}  // namespace kestor::archive
