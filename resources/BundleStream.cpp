#include "resources/BundleStream.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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

constexpr std::size_t kKeyLength = BundleStream::keyLenth;

// data[i] ^= window[i % 256], where window holds the 256 key bytes that start at the key index of data[0].
void CombinePortable(std::uint8_t* __restrict data, const std::uint8_t* __restrict window, std::size_t n) {
  std::size_t i = 0;
  for (; i + kKeyLength <= n; i += kKeyLength)
    for (std::size_t j = 0; j < kKeyLength; ++j) data[i + j] ^= window[j];
  for (std::size_t j = 0; i + j < n; ++j) data[i + j] ^= window[j];
}

#if defined(__x86_64__) || defined(__i386__)
// The same with the whole window held in eight registers, so a read is one pass over its bytes.
__attribute__((target("avx2"))) void CombineAvx2(std::uint8_t* __restrict data, const std::uint8_t* __restrict window,
                                                 std::size_t n) {
  constexpr std::size_t kLanes = kKeyLength / 32;
  __m256i key[kLanes];
  for (std::size_t j = 0; j < kLanes; ++j) key[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + 32 * j));
  std::size_t i = 0;
  for (; i + kKeyLength <= n; i += kKeyLength) {
    for (std::size_t j = 0; j < kLanes; ++j) {
      auto* at = reinterpret_cast<__m256i*>(data + i + 32 * j);
      _mm256_storeu_si256(at, _mm256_xor_si256(_mm256_loadu_si256(at), key[j]));
    }
  }
  std::size_t j = 0;
  for (; i + j + 32 <= n; j += 32) {
    auto* at = reinterpret_cast<__m256i*>(data + i + j);
    _mm256_storeu_si256(at, _mm256_xor_si256(_mm256_loadu_si256(at), key[j / 32]));
  }
  for (; i + j < n; ++j) data[i + j] ^= window[j];
}

void Combine(std::uint8_t* data, const std::uint8_t* window, std::size_t n) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    CombineAvx2(data, window, n);
  } else {
    CombinePortable(data, window, n);
  }
}
#else
void Combine(std::uint8_t* data, const std::uint8_t* window, std::size_t n) { CombinePortable(data, window, n); }
#endif

}  // namespace

const BundleStream::SharedKey& BundleStream::ProcessKey() {
  // The key depends only on the password, the salt and the count, which are fixed for the run: derived once
  // (about 5 ms), by the first reader; concurrent first readers wait for it (a static's initialisation is
  // thread-safe), and a derivation that fails is tried again by the next read.
  static const SharedKey key = [] {
    SharedKey k;
    k.bytes = GenerateDeterministicKey(password, salt, keyLenth, 10000);
    for (std::size_t i = 0; i < k.expanded.size(); ++i) k.expanded[i] = k.bytes[i % keyLenth];
    return k;
  }();
  return key;
}

int BundleStream::Read(std::span<std::uint8_t> array, int offset, int count) {
  int n = FileStream::Read(array, offset, count);
  if (!keyStream) keyStream = &ProcessKey();
  std::int64_t start = Position() - n;
  auto keyIndex = static_cast<std::size_t>(start % keyLenth);
  Combine(array.data() + offset, keyStream->expanded.data() + keyIndex, static_cast<std::size_t>(n));
  return n;
}

std::vector<std::uint8_t> BundleStream::GenerateDeterministicKey(const std::string& password,
                                                                 const std::vector<std::uint8_t>& salt, int keyLength,
                                                                 int iterations) {
  if (password.empty()) throw platform::engine::ArgumentError("密码不能为空", "password");
  if (salt.empty()) throw platform::engine::ArgumentError("盐值不能为空", "salt");
  if (keyLength <= 0) throw platform::engine::ArgumentError("密钥长度必须大于0", "keyLength");
  // As the class library's derivation refuses the count when it is made.
  if (iterations <= 0) throw platform::engine::ArgumentOutOfRangeError("Positive number required.", "iterations");
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(password.data()), password.size());
  return platform::assets::Pbkdf2HmacSha256(bytes, salt, static_cast<std::uint32_t>(iterations),
                                            static_cast<std::size_t>(keyLength));
}
