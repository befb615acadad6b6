#pragma once
// SHA-256 of bytes fed in pieces (OpenSSL libcrypto's EVP digest), as 64
// lower-case hex digits, and of a whole file read through the FileSystem.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/Status.h"
#include "platform/FileSystem.h"

struct evp_md_ctx_st;

namespace kestor::archive {

using common::Result;
using common::Status;

constexpr std::size_t kSha256HexSize = 64;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // Feeds the next `n` bytes.
  void update(const char* data, std::size_t n);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }

  // Bytes fed since the start (or the last hex()).
  int64_t bytes() const { return bytes_; }

  // The digest of everything fed since the start, as 64 lower-case hex
  // digits; the hash then starts afresh. Fails (8, not enough memory) only
  // when the library could not set up or run the digest.
  Result<std::string> hex();

  // The digest of `bytes` in one call.
  static Result<std::string> of(std::string_view bytes);

 private:
  void start();
  evp_md_ctx_st* ctx_ = nullptr;
  bool failed_ = false;
  int64_t bytes_ = 0;
};

// True when `text` is 64 hex digits (either case).
bool isSha256Hex(std::string_view text);

// A file's size and the SHA-256 of its bytes.
struct FileDigest {
  int64_t size = 0;
  std::string sha256;
};

// Reads the file `path` from its first byte to its end through `fs` (never
// more than a buffer at a time) and returns its size and digest, or the
// FileSystem's status.
Result<FileDigest> digestFile(platform::FileSystem& fs, std::string_view path);

// The same over a file already open, read from byte `from` (1-based) to its
// end and fed into `hash` (which may hold the bytes before `from`). Returns the
// bytes read.
Result<int64_t> digestRest(platform::File& file, int64_t from, Sha256& hash);

}  // namespace kestor::archive
