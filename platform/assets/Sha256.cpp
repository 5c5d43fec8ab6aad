/*
 * Feeds bytes piece by piece into an OpenSSL digest context, directly or from a file read in
 * blocks. HashFilePrefix adds to what the hash already holds, so a caller can continue with
 * further bytes afterwards.
 */
#include "platform/assets/Sha256.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

namespace platform::assets {

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (!ctx_) throw std::bad_alloc();
  Reset();
}

Sha256::~Sha256() {
  if (ctx_) EVP_MD_CTX_free(ctx_);
}

// The moved-from object has no context left; it may only be destroyed or assigned to.
Sha256::Sha256(Sha256&& other) noexcept : ctx_(std::exchange(other.ctx_, nullptr)) {}

// Swapping leaves the old context to `other`, whose destructor frees it.
Sha256& Sha256::operator=(Sha256&& other) noexcept {
  std::swap(ctx_, other.ctx_);
  return *this;
}

void Sha256::Reset() {
  if (EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) != 1) throw std::runtime_error("SHA-256 is not available");
}

void Sha256::Update(const void* data, std::size_t size) {
  if (size > 0) EVP_DigestUpdate(ctx_, data, size);
}

std::string Sha256::FinalHex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx_, digest, &length);
  Reset();
  // The 32 digest bytes become 64 characters.
  return Hex({digest, length});
}

std::string Sha256::Hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // High half first: 0xAF gives 'a', then 'f'.
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  return out;
}

bool HashFilePrefix(const std::filesystem::path& path, std::optional<std::uint64_t> length, Sha256& hash) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<std::byte> buffer(1 << 20);
  std::uint64_t done = 0;
  bool ok = true;
  while (!length || done < *length) {
    std::size_t want = buffer.size();
    // For 1.5 MiB the reads ask for 1 MiB, then 512 KiB.
    if (length) want = static_cast<std::size_t>(std::min<std::uint64_t>(want, *length - done));
    ssize_t n = ::read(fd, buffer.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // End of file is success only without a length; otherwise the file was too short.
      ok = n == 0 && !length;
      break;
    }
    hash.Update(buffer.data(), static_cast<std::size_t>(n));
    done += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  return ok;
}

bool IsSha256Hex(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace platform::assets
