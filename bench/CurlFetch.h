// The download baseline of the benchmarks: `curl --parallel` fetching a manifest's bundle files from a
// server into a folder, timed from its start to its exit.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/assets/PackageManifest.h"

namespace bench {

inline bool HaveCurl() { return std::system("command -v curl >/dev/null 2>&1") == 0; }

// Seconds that curl took to fetch every bundle file of `m` from `root` into `out`, `parallel` at a time, or a
// negative number when it failed.
inline double RunCurl(const std::string& root, const platform::assets::PackageManifest& m,
                      const std::filesystem::path& out, int parallel) {
  std::filesystem::create_directories(out);
  auto config = out / "curl.config";
  {
    std::ofstream c(config);
    for (auto& b : m.bundles)
      c << "url = \"" << root << "/" << b.fileName << "\"\noutput = \"" << (out / b.fileName).string() << "\"\n";
  }
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    execlp("curl", "curl", "--silent", "--no-progress-meter", "--show-error", "--fail", "--parallel", "--parallel-max",
           std::to_string(parallel).c_str(), "--config", config.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

}  // namespace bench
