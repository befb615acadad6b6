/*
 * Cuts, pads, trims and compares blank-padded text fields, and measures UTF-8 characters. Lengths
 * are in bytes, and only the space counts as a blank, so tabs and zero bytes stay. The comparisons
 * and the blank test build on rtrim, so a padded field matches its unpadded text.
 */
#include "common/FixedText.h"

#include <algorithm>
#include <cstring>

namespace common {

namespace {
// Plain ranges keep case changes independent of the locale; bytes from 0x80 up pass unchanged.
char toUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char toLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

std::string cut(std::string_view text, std::size_t length) {
  return std::string(text.substr(0, std::min(length, text.size())));
}

std::string padded(std::string_view text, std::size_t length) {
  std::string s = cut(text, length);
  s.resize(length, ' ');
  return s;
}

// Returns a view into the caller's characters, which must outlive it; trimmed makes a copy
// instead.
std::string_view rtrim(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return text.substr(0, n);
}

std::string_view ltrim(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  return text.substr(i);
}

std::string trimmed(std::string_view text) { return std::string(ltrim(rtrim(text))); }

bool isBlank(std::string_view text) { return rtrim(text).empty(); }

bool sameText(std::string_view a, std::string_view b) { return rtrim(a) == rtrim(b); }

bool sameTextNoCase(std::string_view a, std::string_view b) {
  a = rtrim(a);
  b = rtrim(b);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (toUpper(a[i]) != toUpper(b[i])) return false;
  return true;
}

std::string upper(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = toUpper(c);
  return s;
}

std::string lower(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = toLower(c);
  return s;
}

void putField(char* dest, std::size_t length, std::string_view text) {
  std::size_t n = std::min(length, text.size());
  // An empty view may have a null data pointer, which memcpy must not be given even for 0 bytes.
  if (n > 0) std::memcpy(dest, text.data(), n);
  if (length > n) std::memset(dest + n, ' ', length - n);
}

std::string getField(const char* src, std::size_t length) { return std::string(src, length); }

// `i` must be below text.size(), since the lead byte is read before any length check.
std::size_t utf8CharacterLength(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  // C0 and C1 could only start overlong forms, and F5 upward would pass U+10FFFF, so they get 0
  // like a stray continuation byte.
  const std::size_t n = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                      : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
  if (n == 0 || i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  const unsigned char second = byte(i + 1);
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
      (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
    return 0;  // overlong, a surrogate, or past U+10FFFF
  return n;
}

}  // namespace common
