#include "resources/BundleStream.h"

#include <algorithm>

#include "LauncherSettings.h"
#include "platform/assets/KeyDerivation.h"
#include "platform/engine/Errors.h"

const std::string BundleStream::password(settings::kBundlePassword);
const std::vector<std::uint8_t> BundleStream::salt(settings::kBundleSalt.begin(), settings::kBundleSalt.end());

BundleStream::BundleStream(const std::filesystem::path& path, platform::engine::FileMode mode,
                           platform::engine::FileAccess access, platform::engine::FileShare share)
    : FileStream(path, mode, access, share) {}

BundleStream::BundleStream(const std::filesystem::path& path, platform::engine::FileMode mode) : FileStream(path, mode) {}

namespace {
// Fixed-size blocks over non-aliasing pointers: the form that the compiler vectorises at -O2.
// Built for AVX2 as well, chosen at load time where the processor has it.
__attribute__((target_clones("avx2", "default"))) void Combine(std::uint8_t* __restrict data, const std::uint8_t* __restrict key, std::size_t n) {
  constexpr std::size_t kBlock = 64;
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock)
    for (std::size_t j = 0; j < kBlock; ++j) data[i + j] ^= key[i + j];
  for (; i < n; ++i) data[i] ^= key[i];
}
}  // namespace

int BundleStream::Read(std::span<std::uint8_t> array, int offset, int count) {
  int n = FileStream::Read(array, offset, count);
  if (!keyStream) {
    keyStream = GenerateDeterministicKey(password, salt, keyLenth, 10000);
    for (std::size_t i = 0; i < expanded_.size(); ++i) expanded_[i] = (*keyStream)[i % keyLenth];
  }
  std::int64_t start = Position() - n;
  std::uint8_t* data = array.data() + offset;
  std::size_t left = static_cast<std::size_t>(n);
  auto keyIndex = static_cast<std::size_t>(start % keyLenth);
  // Runs of kSpan bytes against the expanded key: a plain XOR of two arrays, which the compiler vectorises.
  while (left > 0) {
    std::size_t run = std::min(left, kSpan);
    Combine(data, expanded_.data() + keyIndex, run);
    data += run;
    left -= run;
    keyIndex = (keyIndex + run) % keyLenth;
  }
  return n;
}

std::vector<std::uint8_t> BundleStream::GenerateDeterministicKey(const std::string& password,
                                                                 const std::vector<std::uint8_t>& salt, int keyLength,
                                                                 int iterations) {
  if (password.empty()) throw platform::engine::ArgumentError("密码不能为空", "password");
  if (salt.empty()) throw platform::engine::ArgumentError("盐值不能为空", "salt");
  if (keyLength <= 0) throw platform::engine::ArgumentError("密钥长度必须大于0", "keyLength");
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(password.data()), password.size());
  return platform::assets::Pbkdf2HmacSha256(bytes, salt, static_cast<std::uint32_t>(std::max(iterations, 1)),
                                            static_cast<std::size_t>(keyLength));
}
