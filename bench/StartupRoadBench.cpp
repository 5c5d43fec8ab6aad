// The start-up road from the first frame to "GameApp", run by the launcher itself with frames back to back:
// in offline play on the sample package, and in host play downloading a version of 200 extra bundles from
// loopback: nginx serves them where it is installed (the development server answers the check), else the
// development server does. Beside each, the floor: the time that reading, deciphering and verifying (size,
// CRC32, SHA-256) the same bundle bytes takes alone, in the same run, with the one key derivation a start
// needs; for host play also the same files' transfer alone (curl). Each road runs in a child process of its
// own, since the system's singletons live for a process.
// Prints the ratios at the end, then where the time and the frames of each road go: one traced start back to
// back and one at 60 frames a second, each log line stamped with its time and frame.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <streambuf>
#include <string_view>

#include <nlohmann/json.hpp>

#include "BenchReport.h"
#include "CurlFetch.h"
#include "app/Launcher.h"
#include "platform/assets/PackageManifest.h"
#include "platform/engine/Engine.h"
#include "resources/BundleStream.h"
#include "support/Nginx.h"
#include "tools/ContentBuild.h"
#include "tools/devserver/DevServer.h"

namespace {

namespace fs = std::filesystem;
using platform::assets::PackageManifest;

constexpr int kExtraBundles = 200;
constexpr std::size_t kExtraBytes = 64 << 10;
// "A few frames": what the road may take beyond the frames its floor's work fills.
constexpr int kFewFrames = 3;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

PackageManifest LoadManifest(const fs::path& folder, const std::string& version) {
  std::string error;
  auto manifest = PackageManifest::Parse(ReadText(folder / PackageManifest::ManifestFileName("DefaultPackage", version)), error);
  if (!manifest) throw std::runtime_error("manifest in " + folder.string() + ": " + error);
  return *manifest;
}

// The bench's folders: the sample's built-in resources, and a server folder whose version "200" is the
// sample with 200 extra enciphered bundles.
struct Fixture {
  fs::path root = fs::temp_directory_path() / ("startup-road-bench-" + std::to_string(::getpid()));
  fs::path server = root / "server";
  PackageManifest builtinManifest;
  PackageManifest hostManifest;

  Fixture() {
    fs::remove_all(root);
    fs::create_directories(root);
    const fs::path sources = root / "sources";
    fs::copy(fs::path(LAUNCHER_SOURCE_DIR) / "content" / "sources" / "DefaultPackage", sources, fs::copy_options::recursive);
    auto description = nlohmann::json::parse(ReadText(sources / "content.json"));
    std::mt19937 random(42);
    fs::create_directories(sources / "extra");
    for (int i = 0; i < kExtraBundles; ++i) {
      const std::string name = "extra_" + std::to_string(i);
      std::string bytes(kExtraBytes, '\0');
      for (auto& c : bytes) c = static_cast<char>(random());
      std::ofstream(sources / "extra" / (name + ".bytes"), std::ios::binary) << bytes;
      description["bundles"].push_back({{"name", name},
                                        {"encrypted", true},
                                        {"assets", {{{"location", "DatasGroup_" + name}, {"kind", "Text"},
                                                     {"file", "extra/" + name + ".bytes"}}}}});
    }
    std::ofstream(sources / "content.json") << description.dump(2);
    tools::ContentBuildOptions options;
    options.contentFolder = sources;
    options.outputFolder = server / "200";
    options.versionOverride = "200";
    auto built = tools::BuildPackage(options);
    if (!built.ok) throw std::runtime_error("content build: " + built.error);
    hostManifest = built.manifest;
    std::ofstream(server / "version.txt", std::ios::binary) << "200";
    const fs::path builtin = fs::path(LAUNCHER_SAMPLE_BUILTIN) / "Packages" / "DefaultPackage";
    builtinManifest = LoadManifest(builtin, ReadText(builtin / PackageManifest::VersionFileName("DefaultPackage")));
  }
  ~Fixture() { fs::remove_all(root); }
};

Fixture& Bench() {
  static Fixture fixture;
  return fixture;
}

// The resource folder's address: nginx's when it is installed and starts (a static web server as a real
// one serves), else the development server's own. Started once; the children find it running.
std::optional<std::string> NginxUrl() {
  static std::unique_ptr<testing_support::Nginx> nginx;
  static bool tried = false;
  if (!tried) {
    tried = true;
    if (const auto exe = testing_support::FindNginx(); !exe.empty()) {
      nginx = std::make_unique<testing_support::Nginx>(exe, Bench().root / "nginx", Bench().server);
      if (!nginx->Running()) {
        std::fprintf(stderr, "nginx did not start (%s): the development server serves the resources\n",
                     nginx->Log("error.log").c_str());
        nginx.reset();
      }
    }
    std::fprintf(stderr, "resources served by %s\n", nginx ? "nginx" : "the development server");
  }
  if (!nginx) return std::nullopt;
  return "http://127.0.0.1:" + std::to_string(nginx->Port()) + "/res";
}

tools::DevServer& Server(bool update) {
  static std::map<bool, std::unique_ptr<tools::DevServer>> servers;
  auto& server = servers[update];
  if (!server) {
    tools::DevServerConfig config;
    config.resourceFolder = Bench().server;
    config.url = NginxUrl();
    config.update = update;
    server = std::make_unique<tools::DevServer>(config);
    std::string error;
    if (!server->Start(&error)) throw std::runtime_error(error);
  }
  return *server;
}

// A log line as the launcher wrote it, with the engine's real time (ms) and frame at that moment.
struct StampedLine {
  double ms = 0;
  long long frame = 0;
  std::string text;
};

// The launcher's log stream for a traced start: stamps each line as it ends. Lives in the child.
class StampingBuffer : public std::streambuf {
 public:
  std::string stamped;  // "ms frame text\n" each

 protected:
  int overflow(int c) override {
    if (c == traits_type::eof()) return 0;
    if (c != '\n') {
      line_ += static_cast<char>(c);
      return c;
    }
    auto* engine = platform::engine::Engine::TryCurrent();
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%.3f %lld ", engine ? engine->GetTime().RealtimeSinceStartup() * 1000 : 0.0,
                  engine ? static_cast<long long>(engine->GetTime().FrameCount()) : 0LL);
    stamped += stamp + line_ + "\n";
    line_.clear();
    return c;
  }

 private:
  std::string line_;
};

std::vector<StampedLine> ParseStamped(const std::string& stamped) {
  std::vector<StampedLine> lines;
  std::istringstream in(stamped);
  for (std::string text; std::getline(in, text);) {
    StampedLine line;
    int used = 0;
    if (std::sscanf(text.c_str(), "%lf %lld %n", &line.ms, &line.frame, &used) < 2) continue;
    line.text = text.substr(static_cast<std::size_t>(used));
    lines.push_back(std::move(line));
  }
  return lines;
}

// One start of the application in a child process with a fresh data folder; what it took to enter, and
// with `trace` every log line stamped.
app::LaunchReport RunRoad(platform::assets::PlayMode mode, bool update, bool paced,
                          std::vector<StampedLine>* trace = nullptr) {
  auto& server = Server(update);
  int pipe[2];
  if (::pipe(pipe) != 0) throw std::runtime_error("pipe");
  const fs::path persistent = Bench().root / ("data-" + std::to_string(std::random_device{}()));
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe[0]);
    app::LauncherOptions options;
    options.builtin = LAUNCHER_SAMPLE_BUILTIN;
    options.persistent = persistent;
    options.playMode = mode;
    options.checkServer = server.Address();
    options.exitAfterEnter = 0;
    options.timeout = 120;
    options.view = nullptr;
    StampingBuffer stamping;
    std::ostream stamped(&stamping);
    options.log = trace ? &stamped : nullptr;
    options.paced = paced;
    app::LaunchReport report;
    app::RunLauncher(options, &report);
    (void)!::write(pipe[1], &report, sizeof report);
    for (std::size_t done = 0; done < stamping.stamped.size();) {
      const ssize_t n = ::write(pipe[1], stamping.stamped.data() + done, stamping.stamped.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipe[1]);
  app::LaunchReport report;
  const bool got = ::read(pipe[0], &report, sizeof report) == static_cast<ssize_t>(sizeof report);
  std::string stamped;
  char buffer[1 << 14];
  for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) stamped.append(buffer, static_cast<std::size_t>(n));
  if (trace) *trace = ParseStamped(stamped);
  ::close(pipe[0]);
  ::waitpid(pid, nullptr, 0);
  // Kept until the end: each start makes its files on a file system that this run has not just freed.
  if (!got || !report.entered) throw std::runtime_error("the road did not enter the game");
  return report;
}

// Writes `bytes` whole under a temporary name, flushed to the disk, then renames it into place: what a
// cache must do so that no half-written file is taken for a whole one.
void WriteDurably(const fs::path& path, const std::string& bytes) {
  const fs::path tmp = path.string() + ".part";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("cannot write " + tmp.string());
  const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) throw std::runtime_error("cannot write " + tmp.string());
  fs::rename(tmp, path);
}

// Reads, verifies (size, SHA-256 of the stored bytes, CRC32 of the plain ones) and deciphers every bundle
// named; returns the bytes handled. Derives the bundle key once, as each start of the road does (the
// streams share the process's key, derived before this runs).
std::size_t Floor(const fs::path& folder, const PackageManifest& manifest, const std::set<std::uint32_t>& bundles,
                  const fs::path& durableCopies = {}) {
  benchmark::DoNotOptimize(
      BundleStream::GenerateDeterministicKey(BundleStream::password, BundleStream::salt, BundleStream::keyLenth, 10000));
  std::size_t total = 0;
  std::vector<std::uint8_t> plain;
  for (auto index : bundles) {
    const auto& record = manifest.bundles[index];
    const fs::path file = folder / record.fileName;
    const std::string stored = ReadText(file);
    if (stored.size() != record.fileSize) throw std::runtime_error("size of " + record.fileName);
    // The hash is of the stored bytes; the CRC of the plain ones, checked as the bundle loads.
    const auto* bytes = reinterpret_cast<const unsigned char*>(stored.data());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes, stored.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < length; ++i) text += {hex[digest[i] >> 4], hex[digest[i] & 15]};
    if (text != record.fileHash) throw std::runtime_error("hash of " + record.fileName);
    if (!durableCopies.empty()) WriteDurably(durableCopies / record.fileName, stored);
    plain.assign(stored.begin(), stored.end());
    if (record.encrypted) {
      BundleStream stream(file, platform::engine::FileMode::Open);
      stream.Read(plain, 0, static_cast<int>(plain.size()));
    }
    if (crc32(0L, plain.data(), static_cast<uInt>(plain.size())) != record.fileCRC)
      throw std::runtime_error("crc of " + record.fileName);
    total += stored.size();
  }
  return total;
}

// The bundles that entering the game loads: every bundle of a HotGroup asset, with its dependencies.
std::set<std::uint32_t> LoadedByEntry(const PackageManifest& manifest) {
  std::set<std::uint32_t> out;
  for (auto& asset : manifest.assets) {
    if (asset.location.rfind("HotGroup_", 0) != 0) continue;
    for (auto b : manifest.BundleClosure(asset.bundle)) out.insert(b);
  }
  return out;
}

std::set<std::uint32_t> All(const PackageManifest& manifest) {
  std::set<std::uint32_t> out;
  for (std::uint32_t i = 0; i < manifest.bundles.size(); ++i) out.insert(i);
  return out;
}

void Road(benchmark::State& state, platform::assets::PlayMode mode, bool update, bool paced) {
  double frames = 0;
  for (auto _ : state) {
    auto report = RunRoad(mode, update, paced);
    state.SetIterationTime(report.seconds);
    frames += static_cast<double>(report.frames);
  }
  // Back to back, frames only count how often the loop polled while waiting: not worth a column.
  if (paced) state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
}

// Back to back for the wall time; at the target frame rate for the frames a player waits.
void BM_OfflineRoad(benchmark::State& state) { Road(state, platform::assets::PlayMode::Offline, false, false); }
void BM_OfflineRoadPaced(benchmark::State& state) { Road(state, platform::assets::PlayMode::Offline, false, true); }
void BM_HostRoad200(benchmark::State& state) { Road(state, platform::assets::PlayMode::Host, true, false); }
void BM_HostRoad200Paced(benchmark::State& state) { Road(state, platform::assets::PlayMode::Host, true, true); }

void BM_OfflineFloor(benchmark::State& state) {
  const fs::path folder = fs::path(LAUNCHER_SAMPLE_BUILTIN) / "Packages" / "DefaultPackage";
  const auto bundles = LoadedByEntry(Bench().builtinManifest);
  std::size_t bytes = 0;
  for (auto _ : state) bytes += Floor(folder, Bench().builtinManifest, bundles);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_HostFloor200(benchmark::State& state) {
  const auto bundles = All(Bench().hostManifest);
  std::size_t bytes = 0;
  for (auto _ : state) bytes += Floor(Bench().server / "200", Bench().hostManifest, bundles);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// The same with each file also written durably, as the download's cache writes it.
void BM_HostFloor200Durable(benchmark::State& state) {
  const auto bundles = All(Bench().hostManifest);
  const fs::path copies = Bench().root / "durable";
  fs::create_directories(copies);
  std::size_t bytes = 0;
  for (auto _ : state) bytes += Floor(Bench().server / "200", Bench().hostManifest, bundles, copies);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

BENCHMARK(BM_OfflineFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OfflineRoad)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_OfflineRoadPaced)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
// The transfer alone: curl fetching the same files from the same server, 10 at a time as the road's
// downloader does, into a folder of its own (no hashing, no flush).
void BM_HostTransfer200Curl(benchmark::State& state) {
  if (!bench::HaveCurl()) return state.SkipWithError("curl is not installed");
  auto& server = Server(true);
  const std::string root = NginxUrl().value_or(server.ResourceUrl()) + "/200";
  const fs::path out = Bench().root / "curl";
  for (auto _ : state) {
    fs::remove_all(out);
    const double seconds = bench::RunCurl(root, Bench().hostManifest, out, 10);
    if (seconds < 0) return state.SkipWithError("the curl command failed");
    state.SetIterationTime(seconds);
  }
  fs::remove_all(out);
}

BENCHMARK(BM_HostFloor200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostFloor200Durable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostTransfer200Curl)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_HostRoad200)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_HostRoad200Paced)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Keeps each benchmark's time per iteration (ms) and frames for the ratio lines.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  using ConsoleReporter::ConsoleReporter;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (auto& r : runs) {
      std::string name = bench::StandingName(r);
      if (name.empty()) continue;
      name = name.substr(0, name.find('/'));  // without "/iterations:5/manual_time"
      ms[name] = r.GetAdjustedRealTime();
      if (auto it = r.counters.find("frames"); it != r.counters.end()) frames[name] = it->second;
    }
  }
  std::map<std::string, double> ms, frames;
};

// The road's milestones, in order: the log line that ends each phase, and what the phase does.
struct Milestone {
  const char* label;
  std::function<bool(std::string_view)> reached;
};

bool Has(std::string_view line, std::string_view part) { return line.find(part) != std::string_view::npos; }

// The number after `key` in `line`, or -1.
long long NumberAfter(std::string_view line, std::string_view key) {
  const auto at = line.find(key);
  if (at == std::string_view::npos) return -1;
  return std::atoll(std::string(line.substr(at + key.size(), 24)).c_str());
}

const std::vector<Milestone>& Milestones() {
  static const std::vector<Milestone> milestones = {
      {"update window, package system", [](auto l) { return Has(l, "ReskoHotUpdate.Instance.Init"); }},
      {"check request", [](auto l) { return Has(l, "SendPostRequest success"); }},
      {"version file, package initialised", [](auto l) { return Has(l, "InitPackage Success!"); }},
      {"package version", [](auto l) { return Has(l, "远端最新版本号为"); }},
      {"manifest", [](auto l) { return Has(l, "UpdateManifest Success"); }},
      {"fonts, the decision", [](auto l) { return Has(l, "CheckAndDownload") || Has(l, "LoadAOTandStartGame"); }},
      {"download: every byte in",
       [](auto l) {
         if (!Has(l, "OnDownloadProgress")) return false;
         const long long total = NumberAfter(l, "totalDownloadBytes:");
         return total > 0 && NumberAfter(l, "currentDownloadBytes:") == total;
       }},
      {"files committed, cache cleared; loader on", [](auto l) { return Has(l, "GetDllPath:HotGroup_GameLogic"); }},
      {"game logic and metadata loaded", [](auto l) { return Has(l, "EnterGame"); }},
      {"GameApp entered", [](auto l) { return Has(l, "launcher: entered the game"); }},
  };
  return milestones;
}

// Where each milestone was reached from "GameLanch   Start": ms and frame; nullopt where it never was.
std::vector<std::optional<std::pair<double, long long>>> Reached(const std::vector<StampedLine>& trace) {
  std::vector<std::optional<std::pair<double, long long>>> at(Milestones().size());
  std::optional<std::pair<double, long long>> start;
  std::size_t next = 0;
  for (auto& line : trace) {
    if (!start) {
      if (Has(line.text, "GameLanch   Start")) start = std::pair{line.ms, line.frame};
      continue;
    }
    // A milestone that a road does not pass (the download in offline play) is skipped over.
    for (std::size_t m = next; m < Milestones().size(); ++m) {
      if (Milestones()[m].reached(line.text)) {
        at[m] = std::pair{line.ms - start->first, line.frame - start->second};
        next = m + 1;
        break;
      }
    }
  }
  return at;
}

// One traced start back to back (time) and one paced (frames): the table of phases.
void PrintPhases(const char* name, platform::assets::PlayMode mode, bool update) {
  std::vector<StampedLine> fast, paced;
  RunRoad(mode, update, false, &fast);
  RunRoad(mode, update, true, &paced);
  const auto fastAt = Reached(fast);
  const auto pacedAt = Reached(paced);
  std::printf("\n%s road, phase by phase (one start back to back: ms; one at 60 frames/s: frames)\n", name);
  std::printf("  %-42s %9s %9s %8s %8s\n", "phase (ends at its log line)", "ms", "at ms", "frames", "at frame");
  double lastMs = 0;
  long long lastFrame = 0;
  for (std::size_t m = 0; m < Milestones().size(); ++m) {
    if (!fastAt[m] && !pacedAt[m]) continue;
    const double ms = fastAt[m] ? fastAt[m]->first : lastMs;
    const long long frame = pacedAt[m] ? pacedAt[m]->second : lastFrame;
    std::printf("  %-42s %9.2f %9.2f %8lld %8lld\n", Milestones()[m].label, ms - lastMs, ms, frame - lastFrame, frame);
    lastMs = ms;
    lastFrame = frame;
  }
}

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter(bench::ConsoleOptions(argc, argv));
  // The phase tables come with a whole run only.
  bool filtered = false;
  for (int i = 1; i < argc; ++i) filtered = filtered || std::string_view(argv[i]).starts_with("--benchmark_filter");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Frames beyond the floor: the paced road's frames less the frames the floor's work would fill at 60 per second.
  for (auto [road, floor] : {std::pair{"BM_OfflineRoad", "BM_OfflineFloor"}, std::pair{"BM_HostRoad200", "BM_HostFloor200"}}) {
    const std::string paced = std::string(road) + "Paced";
    if (!reporter.ms.count(road) || !reporter.ms.count(floor) || !reporter.frames.count(paced) || reporter.ms[floor] <= 0)
      continue;
    const double ratio = reporter.ms[road] / reporter.ms[floor];
    const double floorFrames = std::ceil(reporter.ms[floor] / (1000.0 / 60));
    if (std::string(road) == "BM_HostRoad200" && reporter.ms.count("BM_HostFloor200Durable"))
      std::printf("BM_HostRoad200 against the floor with durable writes (%.1f ms): ratio %.2f\n",
                  reporter.ms["BM_HostFloor200Durable"], reporter.ms[road] / reporter.ms["BM_HostFloor200Durable"]);
    if (std::string(road) == "BM_HostRoad200" && reporter.ms.count("BM_HostTransfer200Curl"))
      std::printf("BM_HostRoad200: the same files' transfer alone (curl, 10 at a time) %.1f ms\n",
                  reporter.ms["BM_HostTransfer200Curl"]);
    const double beyond = reporter.frames[paced] - floorFrames;
    std::printf("%s: road %.2f ms back to back, %.0f frames at 60/s; floor %.3f ms (%.0f frames); ratio %.2f, "
                "%.0f frames beyond the floor (target: ratio <= 1.20, at most %d frames beyond): %s\n",
                road, reporter.ms[road], reporter.frames[paced], reporter.ms[floor], floorFrames, ratio, beyond,
                kFewFrames, ratio <= 1.2 && beyond <= kFewFrames ? "met" : "NOT met");
  }
  if (!filtered) {
    PrintPhases("offline", platform::assets::PlayMode::Offline, false);
    PrintPhases("host play, 200 bundles", platform::assets::PlayMode::Host, true);
  }
  benchmark::Shutdown();
  return 0;
}
