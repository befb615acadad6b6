#pragma once
// A drive as the table CFG stores the choice of it (CFG DRIVE, one
// character): "1" for the diskette drive A:, "2" for B:, otherwise the
// drive letter itself. Every reading and writing of that coding goes
// through here.

#include <string>
#include <string_view>

namespace kestor::data {

class Drive {
 public:
  // The drive a CFG DRIVE value names (trailing blanks ignored; blank: no
  // drive, letter ' '). Only "1" and "2" choose the diskette drives: a
  // letter is a drive like any other, whichever it is.
  static Drive ofChoice(std::string_view choice);
  // Drive `letter`: A or B (either case) as the diskette drives, any other
  // letter as it is given.
  static Drive ofLetter(char letter);

  // The letter ('A' and 'B' for the diskette drives), or ' ' for no drive.
  char letter() const { return letter_; }
  // The diskette drives A: and B:, chosen as such: only there is a disk
  // checked, its free space measured and the volume changed.
  bool removable() const { return removable_; }
  // The value CFG DRIVE holds for it: "1", "2" or the letter ("" for none).
  std::string choice() const;

  // The drive option of the backup and restore windows: 1 for A:, 2 for B:,
  // 3 for another drive, whose letter is typed beside it (`other`).
  int option() const { return !removable_ ? 3 : letter_ == 'A' ? 1 : 2; }
  static Drive ofOption(int option, std::string_view other);

 private:
  Drive(char letter, bool removable) : letter_(letter), removable_(removable) {}
  char letter_;
  bool removable_;
};

}  // namespace kestor::data
