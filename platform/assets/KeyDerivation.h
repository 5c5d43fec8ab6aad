// PBKDF2 with HMAC-SHA-256 (RFC 8018). Each block runs its iterations from HMAC pad states prepared once.
// Where the processor has the SHA extensions, the output blocks run side by side on them with the state
// kept in their register layout; elsewhere OpenSSL's SHA-256 block function runs them one by one.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace platform::assets {

// Which block function runs the iterations. ShaExtensions falls back to Portable where the processor lacks them.
enum class Sha256Backend { Auto, Portable, ShaExtensions };

bool HasShaExtensions();

std::vector<std::uint8_t> Pbkdf2HmacSha256(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                                           std::uint32_t iterations, std::size_t keyLength,
                                           Sha256Backend backend = Sha256Backend::Auto);

}  // namespace platform::assets
