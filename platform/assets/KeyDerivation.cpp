// OpenSSL 3 keeps the SHA-256 block function behind its deprecation macros; it is the fast path here.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "platform/assets/KeyDerivation.h"

#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace platform::assets {

namespace {

constexpr std::size_t kBlock = 64;
constexpr std::size_t kDigest = 32;

// The state after one 64-byte pad block: what every HMAC of this key starts from.
SHA256_CTX PadState(const std::array<std::uint8_t, kBlock>& key, std::uint8_t pad) {
  std::array<std::uint8_t, kBlock> block;
  for (std::size_t i = 0; i < kBlock; ++i) block[i] = key[i] ^ pad;
  SHA256_CTX ctx;
  SHA256_Init(&ctx);
  SHA256_Update(&ctx, block.data(), block.size());
  return ctx;
}

// Runs one 64-byte block over a copy of `state` and writes the digest (big-endian words).
void FinishBlock(const SHA256_CTX& state, const std::uint8_t* block, std::uint8_t* digest) {
  SHA256_CTX ctx = state;
  SHA256_Transform(&ctx, block);
  for (std::size_t i = 0; i < 8; ++i) {
    digest[4 * i] = static_cast<std::uint8_t>(ctx.h[i] >> 24);
    digest[4 * i + 1] = static_cast<std::uint8_t>(ctx.h[i] >> 16);
    digest[4 * i + 2] = static_cast<std::uint8_t>(ctx.h[i] >> 8);
    digest[4 * i + 3] = static_cast<std::uint8_t>(ctx.h[i]);
  }
}

// A block holding a 32-byte message after 64 bytes of pad: the message, 0x80, zeros, bit length 768.
void PrepareDigestBlock(std::uint8_t* block) {
  std::memset(block + kDigest, 0, kBlock - kDigest);
  block[kDigest] = 0x80;
  block[62] = 0x03;  // (64 + 32) * 8 = 768 = 0x0300
  block[63] = 0x00;
}

}  // namespace

std::vector<std::uint8_t> Pbkdf2HmacSha256(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                                           std::uint32_t iterations, std::size_t keyLength) {
  std::array<std::uint8_t, kBlock> key{};
  if (password.size() > kBlock) {
    SHA256(password.data(), password.size(), key.data());
  } else {
    std::copy(password.begin(), password.end(), key.begin());
  }
  const SHA256_CTX inner = PadState(key, 0x36);
  const SHA256_CTX outer = PadState(key, 0x5c);

  std::vector<std::uint8_t> out(keyLength);
  std::array<std::uint8_t, kBlock> innerBlock{};
  std::array<std::uint8_t, kBlock> outerBlock{};
  PrepareDigestBlock(innerBlock.data());
  PrepareDigestBlock(outerBlock.data());
  std::array<std::uint8_t, kDigest> t{};
  for (std::uint32_t blockIndex = 1; (blockIndex - 1) * kDigest < keyLength; ++blockIndex) {
    // U1 = HMAC(P, S || INT(i)); the salt may be any length, so this one goes through the full update.
    std::uint8_t counter[4] = {static_cast<std::uint8_t>(blockIndex >> 24), static_cast<std::uint8_t>(blockIndex >> 16),
                               static_cast<std::uint8_t>(blockIndex >> 8), static_cast<std::uint8_t>(blockIndex)};
    SHA256_CTX ctx = inner;
    SHA256_Update(&ctx, salt.data(), salt.size());
    SHA256_Update(&ctx, counter, 4);
    SHA256_Final(outerBlock.data(), &ctx);
    FinishBlock(outer, outerBlock.data(), innerBlock.data());
    std::copy_n(innerBlock.begin(), kDigest, t.begin());
    // U2..Uc: each HMAC is two block functions from the prepared states.
    for (std::uint32_t i = 1; i < iterations; ++i) {
      FinishBlock(inner, innerBlock.data(), outerBlock.data());
      FinishBlock(outer, outerBlock.data(), innerBlock.data());
      for (std::size_t j = 0; j < kDigest; ++j) t[j] ^= innerBlock[j];
    }
    std::size_t at = (blockIndex - 1) * kDigest;
    std::copy_n(t.begin(), std::min(kDigest, keyLength - at), out.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return out;
}

}  // namespace platform::assets
