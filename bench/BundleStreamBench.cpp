// BundleStream::Read over a 256 MiB enciphered file in 64 KiB reads, against the plain FileStream::Read of
// the same file in the same run (the file stays in the page cache, so this measures the deciphering).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "resources/BundleStream.h"

namespace {

constexpr std::size_t kFileSize = 256u << 20;
constexpr int kReadSize = 64 << 10;

const std::filesystem::path& File() {
  static const std::filesystem::path path = [] {
    auto p = std::filesystem::temp_directory_path() / "bundle_stream_bench.bin";
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    std::vector<char> chunk(1 << 20);
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131);
    for (std::size_t done = 0; done < kFileSize; done += chunk.size()) out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    return p;
  }();
  return path;
}

template <class S>
void ReadAll(benchmark::State& state) {
  std::vector<std::uint8_t> buffer(kReadSize);
  for (auto _ : state) {
    S stream(File(), platform::engine::FileMode::Open, platform::engine::FileAccess::Read, platform::engine::FileShare::Read);
    if constexpr (std::is_same_v<S, BundleStream>) {
      // The key derivation is measured by KeyDerivationBench; take it out of this measurement.
      state.PauseTiming();
      stream.Read(buffer, 0, 0);
      state.ResumeTiming();
    }
    std::size_t total = 0;
    for (int n; (n = stream.Read(buffer, 0, kReadSize)) > 0;) total += static_cast<std::size_t>(n);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void BM_PlainFileStreamRead(benchmark::State& state) { ReadAll<platform::engine::FileStream>(state); }
void BM_BundleStreamRead(benchmark::State& state) { ReadAll<BundleStream>(state); }

BENCHMARK(BM_PlainFileStreamRead)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BundleStreamRead)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove(File());
  return 0;
}
