// SHA-256 over bytes that arrive in pieces (a download as it streams, a file read in blocks), as lower-case
// hex. Any thread; one object is used by one thread at a time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

struct evp_md_ctx_st;

namespace platform::assets {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const void* data, std::size_t size);
  void Update(std::span<const std::byte> bytes) { Update(bytes.data(), bytes.size()); }
  // The digest of everything so far; the object starts afresh afterwards.
  std::string FinalHex();
  void Reset();

  static std::string Hex(std::span<const std::uint8_t> bytes);

 private:
  evp_md_ctx_st* ctx_ = nullptr;
};

// Hashes the first `length` bytes of a file into `hash` (the whole file when `length` is empty). False when
// the file cannot be read or is shorter.
bool HashFilePrefix(const std::filesystem::path& path, std::optional<std::uint64_t> length, Sha256& hash);

// True for 64 lower-case hex digits.
bool IsSha256Hex(std::string_view text);

}  // namespace platform::assets
