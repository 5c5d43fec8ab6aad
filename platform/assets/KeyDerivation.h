// PBKDF2 with HMAC-SHA-256 (RFC 8018). Each block runs its iterations from HMAC pad states prepared once,
// over OpenSSL's SHA-256 block function, instead of re-keying the HMAC at every iteration.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace platform::assets {

std::vector<std::uint8_t> Pbkdf2HmacSha256(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                                           std::uint32_t iterations, std::size_t keyLength);

}  // namespace platform::assets
