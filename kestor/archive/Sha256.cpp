/*
 * Computes SHA-256 digests over bytes fed in pieces and over files read block by block. One
 * libcrypto context per object is set up by start(), fed by update() and finished by hex(), which
 * sets it up again for the next digest. A library failure is remembered in failed_ and surfaces
 * when hex() is called, so update() has nothing to return. digestFile() opens a file and lets
 * digestRest() feed it through the same object.
 */
#include "kestor/archive/Sha256.h"

#include <openssl/evp.h>

#include <utility>
#include <vector>

#include "platform/Errors.h"

namespace kestor::archive {

namespace {

constexpr std::size_t kReadBlock = 256 * 1024;

Status digestUnavailable() {
  return Status::error(platform::err::NotEnoughMemory, "SHA-256 cannot be computed (libcrypto failed)");
}

}  // namespace

Sha256::Sha256() { start(); }

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

// The source is left without a context and marked failed, so its destructor frees nothing and
// update() never passes null to libcrypto. Its next hex() fails, but start() then allocates a new
// context.
Sha256::Sha256(Sha256&& other) noexcept
    : ctx_(std::exchange(other.ctx_, nullptr)), failed_(other.failed_), bytes_(other.bytes_) {
  other.failed_ = true;
}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
  if (this != &other) {
    EVP_MD_CTX_free(ctx_);
    ctx_ = std::exchange(other.ctx_, nullptr);
    failed_ = other.failed_;
    bytes_ = other.bytes_;
    other.failed_ = true;
  }
  return *this;
}

void Sha256::start() {
  bytes_ = 0;
  if (ctx_ == nullptr) ctx_ = EVP_MD_CTX_new();
  failed_ = ctx_ == nullptr || EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1;
}

void Sha256::update(const char* data, std::size_t n) {
  if (n == 0) return;
  bytes_ += static_cast<int64_t>(n);
  if (failed_) return;
  if (EVP_DigestUpdate(ctx_, data, n) != 1) failed_ = true;
}

Result<std::string> Sha256::hex() {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  const bool good = !failed_ && EVP_DigestFinal_ex(ctx_, md, &len) == 1 && len == kSha256HexSize / 2;
  // Restarting before the check makes the object usable again after a failure too; the digest is
  // already in md.
  start();
  if (!good) return digestUnavailable();
  static const char digits[] = "0123456789abcdef";
  std::string out(kSha256HexSize, '0');
  for (unsigned int i = 0; i < len; ++i) {
    // High half first: the byte 0xA7 becomes 'a' (10), then '7'.
    out[2 * i] = digits[md[i] >> 4];
    out[2 * i + 1] = digits[md[i] & 0x0F];
  }
  return out;
}

Result<std::string> Sha256::of(std::string_view bytes) {
  Sha256 h;
  h.update(bytes);
  return h.hex();
}

bool isSha256Hex(std::string_view text) {
  if (text.size() != kSha256HexSize) return false;
  for (char c : text) {
    const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!digit) return false;
  }
  return true;
}

Result<int64_t> digestRest(platform::File& file, int64_t from, Sha256& hash) {
  std::vector<char> buf(kReadBlock);
  int64_t pos = from;
  for (;;) {
    auto got = file.readAt(pos, buf.data(), buf.size());
    if (!got) {
      if (got.code() == platform::err::HandleEof) break;
      return got.status();
    }
    if (*got == 0) break;
    hash.update(buf.data(), *got);
    pos += static_cast<int64_t>(*got);
    // A short block is taken as the end of the file, which saves one more read. With 300000 bytes
    // from position 1, the blocks are 262144 and 37856, pos ends at 300001 and 300000 is returned.
    if (*got < buf.size()) break;
  }
  return pos - from;
}

Result<FileDigest> digestFile(platform::FileSystem& fs, std::string_view path) {
  auto opened = fs.open(path, platform::OpenMode::ReadShared);
  if (!opened) return opened.status();
  Sha256 hash;
  auto read = digestRest(**opened, 1, hash);
  (void)(*opened)->close();
  if (!read) return read.status();
  auto hex = hash.hex();
  if (!hex) return hex.status();
  return FileDigest{*read, std::move(hex.value())};
}

}  // namespace kestor::archive
