// Opening a cache of 5,000 bundles at start-up: host-play initialisation, the manifest update from the
// cached manifest and the downloader's count of what is missing. The first start finds the files without a
// record and hashes them all once; later starts only compare each file's size, mtime and inode with the
// record. Prints both times and the frame loop's longest frame during each.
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

constexpr int kBundles = 5000;
constexpr std::size_t kBundleSize = 64 * 1024;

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

struct Start {
  double seconds = 0;
  double longestFrame = 0;
  double count = 0;  // the downloader's creation: what the cache lacks, on the main thread
  int missing = -1;
};

Start OpenCache(const fs::path& persistent) {
  auto begin = Clock::now();
  // Nothing listens on the discard port: every file must come from the cache.
  bench::HostPlay host(persistent, "http://127.0.0.1:9", "1", false);
  Start s;
  if (host.Error().empty()) {
    auto t = Clock::now();
    s.missing = host.Package().CreateResourceDownloader(10, 3, 60)->TotalDownloadCount();
    s.count = std::chrono::duration<double>(Clock::now() - t).count();
  }
  s.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  s.longestFrame = host.LongestFrame();
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir = bench::RunFolder(argc, argv, "cache-open-bench");
  std::printf("a cache of %d bundles of %zu KiB in %s\n", kBundles, kBundleSize / 1024, dir.c_str());
  MakeCache(dir / "Packages" / "DefaultPackage");
  Start first = OpenCache(dir);
  std::printf("first start (no record, every file hashed once): %.1f ms, longest frame %.1f ms, %d missing\n",
              first.seconds * 1e3, first.longestFrame * 1e3, first.missing);
  std::printf("  (of which the downloader's creation, on the main thread: %.1f ms)\n", first.count * 1e3);
  for (int i = 0; i < 3; ++i) {
    Start later = OpenCache(dir);
    std::printf("later start (record checked against each file's stamp): %.1f ms, longest frame %.1f ms, %d missing; "
                "downloader's creation %.1f ms\n",
                later.seconds * 1e3, later.longestFrame * 1e3, later.missing, later.count * 1e3);
  }
  fs::remove_all(dir);
  return first.missing == 0 ? 0 : 1;
}
