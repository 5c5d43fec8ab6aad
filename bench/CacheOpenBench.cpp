// Opening a cache of 50,000 bundles at start-up, as the launcher does it: host-play initialisation, the
// manifest update from the cached manifest, the downloader's count of what is missing, and the clean-up of
// unused bundle files (a few stale ones lie beside them each time). The first start finds the files without
// a record and hashes them all once; later starts only compare each file's size, mtime and inode with the
// record. Prints both times and the longest frame during each, the calls into the package counted as frames
// of their own.
//
//   build/bench/CacheOpenBench [folder]   (default: the system's temporary folder)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bench/HostPlayBench.h"
#include "platform/assets/Sha256.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::assets;
using Clock = std::chrono::steady_clock;

constexpr int kBundles = 50000;
constexpr std::size_t kBundleSize = 8 * 1024;
constexpr int kStaleFiles = 100;

// The cache as a finished download leaves it, but without verified.list.
void MakeCache(const fs::path& cache) {
  fs::create_directories(cache / "BundleFiles");
  fs::create_directories(cache / "ManifestFiles");
  PackageManifest m;
  m.packageName = "DefaultPackage";
  m.packageVersion = "1";
  std::vector<char> bytes(kBundleSize);
  std::uint64_t x = 88172645463325252ull;
  for (int i = 0; i < kBundles; ++i) {
    for (std::size_t k = 0; k < bytes.size(); k += 8) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      std::memcpy(bytes.data() + k, &x, 8);
    }
    BundleRecord r;
    r.bundleName = "b" + std::to_string(i);
    r.fileName = r.bundleName + ".bundle";
    r.fileSize = bytes.size();
    Sha256 hash;
    hash.Update(bytes.data(), bytes.size());
    r.fileHash = hash.FinalHex();
    std::ofstream(cache / "BundleFiles" / r.fileName, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    m.bundles.push_back(std::move(r));
  }
  bench::WriteManifest(cache / "ManifestFiles", m);
}

// Files that no manifest names, as an earlier version leaves them.
void AddStaleFiles(const fs::path& cache) {
  for (int i = 0; i < kStaleFiles; ++i) std::ofstream(cache / "BundleFiles" / ("old" + std::to_string(i) + ".bundle")) << i;
}

struct Start {
  double seconds = 0;
  double longestFrame = 0;
  double count = 0;    // the downloader's creation: what the cache lacks, on the main thread
  double cleanUp = 0;  // the clean-up of unused bundle files, to its end
  int missing = -1;
  bool cleaned = false;
  std::string steps;  // each step's times
};

std::string Ms(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds * 1e3);
  return text;
}

Start OpenCache(const fs::path& persistent) {
  auto begin = Clock::now();
  // Nothing listens on the discard port: every file must come from the cache.
  bench::HostPlay host(persistent, "http://127.0.0.1:9", "1", false);
  Start s;
  if (host.Error().empty()) {
    auto t = Clock::now();
    s.missing = host.InFrame([&] { return host.Package().CreateResourceDownloader(10, 3, 60); })->TotalDownloadCount();
    s.count = std::chrono::duration<double>(Clock::now() - t).count();
    auto clear = host.Step("clean-up", [&] { return host.Package().ClearCacheFilesAsync(ClearCacheMode::ClearUnusedBundleFiles); });
    s.cleanUp = host.Steps().back().seconds;
    s.cleaned = clear->Status() == OperationStatus::Succeeded;
  }
  s.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  s.longestFrame = host.LongestFrame();
  for (auto& step : host.Steps())
    s.steps += "  " + step.name + " " + Ms(step.seconds) + " ms (its call " + Ms(step.call) + " ms, longest frame " +
               Ms(step.longestFrame) + " ms)\n";
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir = bench::RunFolder(argc, argv, "cache-open-bench");
  std::printf("a cache of %d bundles of %zu KiB in %s\n", kBundles, kBundleSize / 1024, dir.c_str());
  const fs::path cache = dir / "Packages" / "DefaultPackage";
  MakeCache(cache);
  AddStaleFiles(cache);
  Start first = OpenCache(dir);
  std::printf("first start (no record, every file hashed once): %.1f ms, longest frame %.1f ms, %d missing\n",
              first.seconds * 1e3, first.longestFrame * 1e3, first.missing);
  std::printf("  (of which the downloader's creation, on the main thread: %.1f ms; the clean-up %.1f ms)\n",
              first.count * 1e3, first.cleanUp * 1e3);
  std::printf("%s", first.steps.c_str());
  bool ok = first.missing == 0 && first.cleaned;
  for (int i = 0; i < 3; ++i) {
    AddStaleFiles(cache);
    Start later = OpenCache(dir);
    std::printf("later start (record checked against each file's stamp): %.1f ms (target <= 300), longest frame %.1f ms "
                "(target <= 16), %d missing; downloader's creation %.1f ms, clean-up %.1f ms\n",
                later.seconds * 1e3, later.longestFrame * 1e3, later.missing, later.count * 1e3, later.cleanUp * 1e3);
    std::printf("%s", later.steps.c_str());
    ok = ok && later.missing == 0 && later.cleaned;
  }
  fs::remove_all(dir);
  return ok ? 0 : 1;
}
