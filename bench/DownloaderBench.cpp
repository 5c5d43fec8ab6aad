// The resource downloader fetching 200 files of 1 MiB and 10 files of 50 MiB from a loopback HTTP server,
// verification included (a file counts once it is hashed, flushed and renamed into the cache), against
// `curl --parallel --parallel-max 10` fetching the same files from the same server in the same run.
// The frame loop runs at 60 frames per second, as the launcher's does. Both write into the same folder; the
// downloader also flushes every file to disk before its rename, curl does not. Prints both throughputs over
// alternating rounds, the ratio of the medians and the process's peak memory before and after.
//
//   build/bench/DownloaderBench [folder]   (default: the system's temporary folder)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bench/CurlFetch.h"
#include "bench/HostPlayBench.h"
#include "platform/assets/Sha256.h"
#include "tests/support/ResourceServer.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::assets;
using Clock = std::chrono::steady_clock;

constexpr int kSmallCount = 200;
constexpr std::size_t kSmallSize = 1u << 20;
constexpr int kLargeCount = 10;
constexpr std::size_t kLargeSize = 50u << 20;
constexpr int kParallel = 10;
constexpr int kRounds = 5;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Writes the files with pseudo-random bytes and a manifest (with its hash file and version file) that
// lists them as plain bundles.
PackageManifest MakeServerFolder(const fs::path& folder) {
  fs::create_directories(folder);
  PackageManifest m;
  m.packageName = "DefaultPackage";
  m.packageVersion = "1";
  std::vector<char> chunk(1 << 20);
  std::uint64_t x = 88172645463325252ull;
  auto make = [&](const std::string& name, std::size_t size) {
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    Sha256 hash;
    for (std::size_t done = 0; done < size; done += chunk.size()) {
      for (std::size_t i = 0; i < chunk.size(); i += 8) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        std::memcpy(chunk.data() + i, &x, 8);
      }
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      hash.Update(chunk.data(), chunk.size());
    }
    BundleRecord r;
    r.bundleName = name;
    r.fileName = name;
    r.fileSize = size;
    r.fileHash = hash.FinalHex();
    m.bundles.push_back(std::move(r));
  };
  for (int i = 0; i < kSmallCount; ++i) make("small" + std::to_string(i) + ".bundle", kSmallSize);
  for (int i = 0; i < kLargeCount; ++i) make("large" + std::to_string(i) + ".bundle", kLargeSize);
  bench::WriteManifest(folder, m);
  std::ofstream(folder / PackageManifest::VersionFileName(m.packageName), std::ios::binary) << m.packageVersion;
  return m;
}

long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct Run {
  double seconds = -1;
  std::string error;
};

Run RunDownloader(const std::string& root, const fs::path& persistent) {
  bench::HostPlay host(persistent, root, "1", true);
  Run run;
  run.error = host.Error();
  if (!run.error.empty()) return run;
  auto downloader = host.Package().CreateResourceDownloader(kParallel, 0, 60);
  auto start = Clock::now();
  downloader->BeginDownload();
  host.Frames([&] { return downloader->IsDone(); });
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (downloader->Status() != OperationStatus::Succeeded) {
    run.error = downloader->Error();
    run.seconds = -1;
  }
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir = bench::RunFolder(argc, argv, "downloader-bench");
  std::printf("preparing %d x 1 MiB and %d x 50 MiB in %s\n", kSmallCount, kLargeCount, dir.c_str());
  auto manifest = MakeServerFolder(dir / "server");
  double totalMB = (kSmallCount * static_cast<double>(kSmallSize) + kLargeCount * static_cast<double>(kLargeSize)) / 1e6;
  int result = 0;
  {
    testing_support::ResourceServer server(dir / "server", "/res");
    bool curlThere = bench::HaveCurl();
    if (!curlThere) std::printf("curl is not installed: the comparison with `curl --parallel` is skipped\n");
    // Alternating rounds; the medians are compared, since a shared machine makes single runs noisy.
    std::vector<double> ours, theirs;
    long before = PeakKiB();
    for (int round = 0; round < kRounds && result == 0; ++round) {
      fs::remove_all(dir / "persistent");
      Run run = RunDownloader(server.Root(), dir / "persistent");
      if (run.seconds < 0) {
        std::printf("downloader failed: %s\n", run.error.c_str());
        result = 1;
        break;
      }
      ours.push_back(run.seconds);
      if (!curlThere) continue;
      fs::remove_all(dir / "curl");
      double curl = bench::RunCurl(server.Root(), manifest, dir / "curl", kParallel);
      if (curl < 0) {
        std::printf("the curl command failed: no comparison\n");
        curlThere = false;
        continue;
      }
      theirs.push_back(curl);
      std::printf("round %d: downloader %.0f MB/s, curl %.0f MB/s\n", round + 1, totalMB / run.seconds, totalMB / curl);
    }
    long after = PeakKiB();
    if (!ours.empty()) {
      double mine = Median(ours);
      std::printf("downloader (10 at a time; hashed, flushed and renamed into the cache): median %.2f s, %.0f MB/s\n",
                  mine, totalMB / mine);
      std::printf("peak memory of this process (the server's threads included): %ld KiB before, %ld KiB after\n",
                  before, after);
      if (!theirs.empty()) {
        double curl = Median(theirs);
        std::printf("curl --parallel --parallel-max 10: median %.2f s, %.0f MB/s\n", curl, totalMB / curl);
        std::printf("ratio (downloader / curl, medians): %.2fx (target 1.30x)\n", curl / mine);
      }
    }
  }
  fs::remove_all(dir);
  return result;
}
