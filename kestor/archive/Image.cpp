/*
 * Writes and reads the 35-byte header in front of each compressed chunk, and holds the rule on how
 * many file bytes a chunk may stand for. Parsing bounds the two lengths by buffer sizes only: a
 * plain length of 60000 parses, and it is chunkRuleFault(), a separate call, that refuses it.
 */
#include "kestor/archive/Image.h"

#include <cstring>

#include "common/FixedText.h"

namespace kestor::archive {

void putChunkHeader(char* dest, std::size_t compressedLength, std::size_t plainLength, bool last) {
  common::putField(dest, 15, std::to_string(compressedLength));
  common::putField(dest + 15, 15, std::to_string(plainLength));
  dest[30] = ' ';
  std::memcpy(dest + 31, (last ? kLastMark : kMoreMark).data(), 4);
}

std::string chunkHeader(std::size_t compressedLength, std::size_t plainLength, bool last) {
  std::string s(kChunkHeaderSize, ' ');
  putChunkHeader(s.data(), compressedLength, plainLength, last);
  return s;
}

std::optional<std::size_t> chunkLength(std::string_view field) {
  std::string_view digits = common::ltrim(common::rtrim(field));
  // At most 15 digits reach the loop, so the value stays below 10^15, which a 64-bit size_t holds
  // with room to spare.
  if (digits.empty() || digits.size() > 15) return std::nullopt;
  std::size_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return value;
}

std::string chunkRuleFault(const ChunkHeader& header) {
  if (header.plainLength == 0 || header.plainLength > kChunkPlainSize)
    return "it stands for " + std::to_string(header.plainLength) + " bytes";
  // A plain length of 400 is right for a last chunk and a fault when the mark says another
  // follows.
  if (header.more && header.plainLength != kChunkPlainSize)
    return "it stands for " + std::to_string(header.plainLength) + " bytes and is not the last";
  return {};
}

std::optional<ChunkHeader> parseChunkHeader(const char* header) {
  auto compressed = chunkLength(std::string_view(header, 15));
  auto plain = chunkLength(std::string_view(header + 15, 15));
  if (!compressed || !plain) return std::nullopt;
  if (*compressed > kChunkCompressedMax || *plain > kInflateAreaSize) return std::nullopt;
  ChunkHeader h;
  h.compressedLength = *compressed;
  h.plainLength = *plain;
  h.more = header[kChunkMarkOffset] == 'X';
  return h;
}

}  // namespace kestor::archive
