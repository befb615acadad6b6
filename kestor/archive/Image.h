#pragma once
// The compressed image: a sequence of chunks and nothing else. Each chunk is a
// 35-byte header followed by the compressed bytes of one 55000-byte piece of
// the file:
//
//   0..14   compressed length, decimal, left-aligned, blank-padded
//   15..29  plain length (bytes of the file the chunk stands for), same form
//   30      a blank
//   31..34  "XXXX" when another chunk follows, "XXXZ" on the last one
//   35..    the zlib stream (default level) of the whole 55000-byte input
//           buffer; what lies past the plain length in the last chunk is zero
//
// A reader tests only the byte at offset 34: "X" means another chunk follows.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestor::archive {

constexpr std::size_t kChunkPlainSize = 55000;    // input buffer handed to zlib
constexpr std::size_t kChunkHeaderSize = 35;
constexpr std::size_t kChunkCompressedMax = 62000;  // output area offered to zlib
constexpr std::size_t kImageRecordSize = 63000;     // header + compressed bytes, writer side
constexpr std::size_t kInflateAreaSize = 62035;     // output area of the decompressor
constexpr std::size_t kChunkMarkOffset = 34;

constexpr std::string_view kMoreMark = "XXXX";
constexpr std::string_view kLastMark = "XXXZ";

// Writes the 35-byte header of a chunk into dest[0..35).
void putChunkHeader(char* dest, std::size_t compressedLength, std::size_t plainLength, bool last);
std::string chunkHeader(std::size_t compressedLength, std::size_t plainLength, bool last);

// A length field of a chunk header (15 characters): decimal digits, blanks
// before and after allowed. Nothing when the field holds anything else or no
// digits at all.
std::optional<std::size_t> chunkLength(std::string_view field);

struct ChunkHeader {
  std::size_t compressedLength = 0;
  std::size_t plainLength = 0;
  bool more = false;  // byte 34 is "X"
};

// The rules every chunk keeps: it stands for 1 to 55000 bytes of the file,
// and a chunk that another follows for exactly 55000. Empty when `header`
// keeps them, else what it breaks ("it stands for 0 bytes", ...).
std::string chunkRuleFault(const ChunkHeader& header);

// Reads the 35 bytes at `header`. Nothing when a length field is not a number,
// the compressed length exceeds 62000 or the plain length exceeds 62035: such
// a chunk cannot have been written by the compressor and cannot be inflated
// safely.
std::optional<ChunkHeader> parseChunkHeader(const char* header);

}  // namespace kestor::archive
