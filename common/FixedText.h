#pragma once
// Fixed-length text fields: blank-padded on the right, never terminated.
// Comparisons ignore trailing blanks.

#include <cstddef>
#include <string>
#include <string_view>

namespace common {

// `text` cut to `length` characters (no padding). The in-memory form of a field.
std::string cut(std::string_view text, std::size_t length);

// `text` cut or blank-padded to exactly `length` characters: the on-disk form.
std::string padded(std::string_view text, std::size_t length);

// `text` without trailing blanks.
std::string_view rtrim(std::string_view text);
std::string_view ltrim(std::string_view text);
std::string trimmed(std::string_view text);  // both sides

// True when `text` holds nothing but blanks (or nothing).
bool isBlank(std::string_view text);

// Equal after trailing blanks are removed (case matters).
bool sameText(std::string_view a, std::string_view b);
// Equal after trailing blanks are removed, ASCII letters compared without case.
bool sameTextNoCase(std::string_view a, std::string_view b);

// Length of the well-formed UTF-8 character at text[i] (1 for ASCII); 0 when
// the byte there starts none (a byte of a single-byte code page, an overlong
// form, a surrogate, past U+10FFFF, or cut short by the end of `text`).
std::size_t utf8CharacterLength(std::string_view text, std::size_t i);

std::string upper(std::string_view text);  // ASCII upper case
std::string lower(std::string_view text);  // ASCII lower case

// Writes `text` into dest[0..length) blank-padded (cut when longer).
void putField(char* dest, std::size_t length, std::string_view text);
// Reads dest[0..length) as text, trailing blanks kept.
std::string getField(const char* src, std::size_t length);

}  // namespace common
