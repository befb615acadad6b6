/*
 * Builds an upper-case instance name from a path and hashes a name into a channel key.
 */
#include "qvrepts/InstanceName.h"

#include <cstdint>
#include <cstdio>

#include "common/FixedText.h"

namespace qvrepts {

std::string singleInstanceName(std::string_view programPath) { return common::upper(programPath); }

std::string channelKey(std::string_view instanceName) {
  // 64-bit FNV-1a over the bytes of the name.
  std::uint64_t h = 14695981039346656037ULL;
  for (unsigned char c : instanceName) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  // Sixteen digits and the terminating null; zero padding keeps each key at 24 characters.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return std::string("qvrepts-") + hex;
}

}  // namespace qvrepts
