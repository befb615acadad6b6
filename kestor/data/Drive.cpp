/*
 * Converts between a drive's letter, its window option and its stored choice, keeping apart the
 * diskette drives and plain letters.
 */
#include "kestor/data/Drive.h"

#include <cctype>

#include "common/FixedText.h"

namespace kestor::data {

namespace {
constexpr std::string_view kA = "1";
constexpr std::string_view kB = "2";
}  // namespace

Drive Drive::ofChoice(std::string_view choice) {
  const std::string_view d = common::rtrim(choice);
  if (d == kA) return Drive('A', true);
  if (d == kB) return Drive('B', true);
  return Drive(d.empty() ? ' ' : d.front(), false);
}

Drive Drive::ofLetter(char letter) {
  const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  // ofLetter('a') gives the diskette drive, stored as "1", whereas ofChoice("A") gives a plain
  // drive A, stored as "A"; the two are not interchangeable.
  return up == 'A' || up == 'B' ? Drive(up, true) : Drive(letter, false);
}

Drive Drive::ofOption(int option, std::string_view other) {
  if (option == 1) return Drive('A', true);
  if (option == 2) return Drive('B', true);
  return ofChoice(other);
}

std::string Drive::choice() const {
  if (removable_) return std::string(letter_ == 'A' ? kA : kB);
  return letter_ == ' ' ? std::string() : std::string(1, letter_);
}

}  // namespace kestor::data
