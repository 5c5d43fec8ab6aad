// The key derivation of each BundleStream (PBKDF2-HMAC-SHA256, 10000 iterations, 256 bytes) against
// OpenSSL's PKCS5_PBKDF2_HMAC with the same password and salt in the same run. The bytes are checked first.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/assets/KeyDerivation.h"
#include "resources/BundleStream.h"

namespace {

std::vector<std::uint8_t> OpenSsl() {
  std::vector<std::uint8_t> out(256);
  PKCS5_PBKDF2_HMAC(BundleStream::password.data(), static_cast<int>(BundleStream::password.size()),
                    BundleStream::salt.data(), static_cast<int>(BundleStream::salt.size()), 10000, EVP_sha256(), 256,
                    out.data());
  return out;
}

std::vector<std::uint8_t> Ours() {
  return BundleStream::GenerateDeterministicKey(BundleStream::password, BundleStream::salt, 256, 10000);
}

// The same derivation on the one-block-at-a-time path, for comparison with the SHA-extension path.
std::vector<std::uint8_t> Portable() {
  auto password = std::span(reinterpret_cast<const std::uint8_t*>(BundleStream::password.data()), BundleStream::password.size());
  return platform::assets::Pbkdf2HmacSha256(password, BundleStream::salt, 10000, 256, platform::assets::Sha256Backend::Portable);
}

void BM_OpenSslPbkdf2(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(OpenSsl());
}
void BM_GenerateDeterministicKey(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Ours());
}

void BM_Pbkdf2PortablePath(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Portable());
}

BENCHMARK(BM_OpenSslPbkdf2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerateDeterministicKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pbkdf2PortablePath)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (Ours() != OpenSsl() || Portable() != OpenSsl()) {
    std::fprintf(stderr, "GenerateDeterministicKey differs from PKCS5_PBKDF2_HMAC\n");
    return EXIT_FAILURE;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
