// A file stream that deciphers an enciphered bundle file while it is read: every stored byte at file
// offset p is the plain byte XOR K[p mod 256], K being PBKDF2-HMAC-SHA256 over the bundle password and
// salt. Only the array read deciphers; the single-byte read gives the stored byte.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/engine/Stream.h"

class BundleStream : public platform::engine::FileStream {
 public:
  static constexpr int keyLenth = 256;
  static const std::string password;
  static const std::vector<std::uint8_t> salt;

  BundleStream(const std::filesystem::path& path, platform::engine::FileMode mode, platform::engine::FileAccess access,
               platform::engine::FileShare share);
  BundleStream(const std::filesystem::path& path, platform::engine::FileMode mode);

  // Reads through the file stream, then deciphers the delivered bytes by their file offsets. The key
  // stream is derived once per process, at the first read of any stream; every stream shares its bytes.
  // Any thread (each stream is read by one thread at a time).
  int Read(std::span<std::uint8_t> array, int offset, int count) override;
  using platform::engine::FileStream::Read;

  // PBKDF2-HMAC-SHA256 of the UTF-8 password. Throws platform::engine::ArgumentError for an empty password
  // ("password"), an empty salt ("salt") or a key length of 0 or less ("keyLength"), in this order, then
  // platform::engine::ArgumentOutOfRangeError for an iteration count of 0 or less ("iterations").
  static std::vector<std::uint8_t> GenerateDeterministicKey(const std::string& password,
                                                            const std::vector<std::uint8_t>& salt, int keyLength,
                                                            int iterations);

 private:
  // The key stream derived from the password and the salt, and the key twice over, so that the 256 key
  // bytes from any key index onwards are contiguous. One per process, immutable once made.
  struct SharedKey {
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, 2 * keyLenth> expanded;
  };
  static const SharedKey& ProcessKey();

  // This stream's key stream: none until its first array read, then the process's.
  const SharedKey* keyStream = nullptr;
};
