// The manifest step of host play at scale: a generated manifest of 10,000, 100,000 and 1,000,000 bundles
// (and a dependency chain of 200,000), served from loopback (nginx where it is installed, else the test
// resource server), through the real package: initialisation, the manifest update (fetch of the hash file
// and the manifest, hash check, parse, store in the cache, the diff against the cache) and the downloader's
// creation. Each size runs in a child process of its own; each step's peak memory is read from VmHWM,
// reset before the step, less the resident size before it. Beside each figure, in the same run and in a
// child of its own: the floor a plain reader pays, the same manifest read into memory and parsed by the JSON
// library into a document. Each step runs twice, its manifest read by simdjson's On-Demand reader and by the JSON
// library's event interface, to measure one against the other.
//
//   build/bench/ManifestScaleBench [folder] [sizes...]   (default: the system's temporary folder; all sizes;
//                                                         a size "chain" is the dependency chain)
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/HostPlayBench.h"
#include "platform/assets/AssetSystem.h"
#include "platform/assets/CompactManifest.h"
#include "platform/assets/PackageManifest.h"
#include "platform/assets/Sha256.h"
#include "platform/engine/Engine.h"
#include "platform/engine/HttpClient.h"
#include "tests/support/Nginx.h"
#include "tests/support/ResourceServer.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::assets;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Kilobytes of one line of /proc/self/status ("VmRSS", "VmHWM").
double StatusKiB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(key);
  while (std::getline(in, line))
    if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':') return std::stod(line.substr(n + 1));
  return 0;
}
double MiB(double kib) { return kib / 1024; }

// Resets VmHWM to the resident size now, so the next reading is the peak of what follows.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Shape {
  std::string name;  // "10000", ..., "chain"
  std::size_t bundles = 0;
  bool chain = false;  // each bundle depends on the one before; else groups of ten lean on their first
};

// Writes the manifest as it streams, without holding it: the bench must not need the memory it measures.
std::string Hex(std::uint64_t x) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 64; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    out += digits[x & 15];
  }
  return out;
}

void WriteManifest(std::ostream& out, const Shape& shape) {
  const std::size_t n = shape.bundles;
  auto crc = [](std::size_t i) { return static_cast<std::uint32_t>(i * 2654435761u); };
  // An asset for every fourth bundle, so that a million bundles stay within the manifest's size limit.
  out << "{\"assets\":[";
  for (std::size_t i = 0; i < n; i += 4)
    out << (i ? "," : "") << "{\"bundle\":" << i << ",\"kind\":\"Text\",\"location\":\"L" << i << "\",\"subAssets\":[]}";
  out << "],\"bundles\":[";
  for (std::size_t i = 0; i < n; ++i) {
    std::optional<std::size_t> dep;
    if (shape.chain && i > 0) dep = i - 1;
    if (!shape.chain && i % 10 != 0) dep = i - i % 10;
    out << (i ? "," : "") << "{\"bundleName\":\"b" << i << "\",\"dependencies\":[";
    if (dep) out << *dep;
    out << "],\"encrypted\":true,\"fileCRC\":" << crc(i) << ",\"fileHash\":\"" << Hex(i + 1) << "\",\"fileName\":\"b" << i
        << "_" << crc(i) << ".bundle\",\"fileSize\":" << 65536 + i % 4096 << "}";
  }
  out << "],\"formatVersion\":1,\"packageName\":\"DefaultPackage\",\"packageVersion\":\"" << shape.name << "\"}";
}

// The generator writes the manifest's own format (without the indentation, as a large game's build would):
// checked on a small one against the manifest's writer.
bool WriterMatchesSerialize() {
  for (bool chain : {false, true}) {
    Shape small{"3", 12, chain};
    std::ostringstream text;
    WriteManifest(text, small);
    std::string error;
    auto parsed = PackageManifest::Parse(text.str(), error);
    if (!parsed || nlohmann::json::parse(parsed->Serialize()).dump() != text.str()) return false;
  }
  return true;
}

std::uint64_t ServeManifest(const fs::path& folder, const Shape& shape) {
  fs::create_directories(folder);
  const auto name = PackageManifest::ManifestFileName("DefaultPackage", shape.name);
  {
    std::ofstream out(folder / name, std::ios::binary);
    WriteManifest(out, shape);
  }
  Sha256 hash;
  std::ifstream in(folder / name, std::ios::binary);
  std::vector<char> chunk(1 << 20);
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0)
    hash.Update(chunk.data(), static_cast<std::size_t>(in.gcount()));
  std::ofstream(folder / PackageManifest::ManifestHashFileName("DefaultPackage", shape.name), std::ios::binary)
      << hash.FinalHex() << "  " << name << "\n";
  return fs::file_size(folder / name);
}

// What a child reports: its figures, as lines of "key value".
using Figures = std::vector<std::pair<std::string, double>>;

Figures RunChild(const std::function<Figures()>& body) {
  int pipe[2];
  if (::pipe(pipe) != 0) throw std::runtime_error("pipe");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe[0]);
    ::alarm(900);
    std::string text;
    try {
      for (auto& [key, value] : body()) text += key + " " + std::to_string(value) + "\n";
    } catch (const std::exception& ex) {
      text = std::string("error ") + ex.what() + "\n";
    }
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t w = ::write(pipe[1], text.data() + done, text.size() - done);
      if (w <= 0) break;
      done += static_cast<std::size_t>(w);
    }
    ::_exit(0);
  }
  ::close(pipe[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  Figures figures;
  std::istringstream in(text);
  for (std::string key; in >> key;) {
    if (key == "error") {
      std::string rest;
      std::getline(in, rest);
      std::fprintf(stderr, "  child failed:%s\n", rest.c_str());
      continue;
    }
    double value = 0;
    in >> value;
    figures.emplace_back(key, value);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    figures.emplace_back("crashed", WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
  return figures;
}

std::optional<double> Get(const Figures& f, const std::string& key) {
  for (auto& [k, v] : f)
    if (k == key) return v;
  return std::nullopt;
}

// The real step in host play, frames back to back, each frame timed.
Figures ManifestStep(const fs::path& persistent, const std::string& root, const Shape& shape,
                     CompactManifest::Reader reader) {
  CompactManifest::UseReader(reader);
  platform::engine::EngineConfig config;
  std::ostringstream log;
  config.persistentDataPath = persistent;
  config.builtinResources = persistent / "builtin";
  config.dataPath = persistent / "data";
  config.logStream = &log;
  platform::engine::Engine engine(config);
  AssetSystem::Initialize();
  double longest = 0;
  auto frames = [&](auto done) {
    while (!done()) {
      auto t = Clock::now();
      engine.RunFrame();
      longest = std::max(longest, Seconds(t));
    }
  };
  auto& package = AssetSystem::CreatePackage("DefaultPackage");
  auto init = package.InitializeAsync(HostPlayModeParameters{
      FileSystemParameters::Builtin(nullptr), FileSystemParameters::Cache(std::make_shared<bench::RootRemote>(root), nullptr)});
  frames([&] { return init->IsDone(); });

  // The transfer alone through the engine's client, bytes dropped: what the step waits for the network.
  const std::string manifestUrl = root + "/" + PackageManifest::ManifestFileName("DefaultPackage", shape.name);
  Figures f;
  {
    bool done = false;
    platform::engine::HttpTransfer t;
    t.url = manifestUrl;
    t.onData = [](std::span<const std::byte>) { return true; };
    t.onComplete = [&](const platform::engine::HttpCompletion&) { done = true; };
    auto begin = Clock::now();
    engine.Http().Start(std::move(t));
    frames([&] { return done; });
    f.emplace_back("transfer", Seconds(begin));
  }

  longest = 0;
  double baseline = StatusKiB("VmRSS");
  ResetPeak();
  auto begin = Clock::now();
  auto update = package.UpdatePackageManifestAsync(shape.name, 3);
  frames([&] { return update->IsDone(); });
  f.emplace_back("update", Seconds(begin));
  f.emplace_back("updatePeak", MiB(StatusKiB("VmHWM") - baseline));
  f.emplace_back("updateFrame", longest);
  if (update->Status() != OperationStatus::Succeeded) throw std::runtime_error("manifest update: " + update->Error());

  longest = 0;
  ResetPeak();
  begin = Clock::now();
  auto downloader = package.CreateResourceDownloader(10, 3, 60);
  f.emplace_back("downloader", Seconds(begin));
  f.emplace_back("downloaderPeak", MiB(StatusKiB("VmHWM") - baseline));
  f.emplace_back("missing", downloader->TotalDownloadCount());
  f.emplace_back("stepPeak", std::max(*Get(f, "updatePeak"), *Get(f, "downloaderPeak")));
  f.emplace_back("residentAfter", MiB(StatusKiB("VmRSS") - baseline));
  // One frame more: the downloader's first frame, and the frame the step's caller resumes in.
  begin = Clock::now();
  engine.RunFrame();
  f.emplace_back("nextFrame", Seconds(begin));
  downloader.reset();
  AssetSystem::Destroy();
  return f;
}

// The floor: the manifest read into memory and parsed into the JSON library's document.
Figures DocumentFloor(const fs::path& file) {
  Figures f;
  double baseline = StatusKiB("VmRSS");
  ResetPeak();
  auto begin = Clock::now();
  std::string text;
  {
    std::ifstream in(file, std::ios::binary);
    text.resize(fs::file_size(file));
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
  }
  f.emplace_back("read", Seconds(begin));
  begin = Clock::now();
  auto document = nlohmann::json::parse(text, nullptr, false);
  f.emplace_back("parse", Seconds(begin));
  f.emplace_back("peak", MiB(StatusKiB("VmHWM") - baseline));
  f.emplace_back("ok", document.is_discarded() ? 0 : 1);
  return f;
}

// The parse alone: the file read into records by one reader, nothing else.
Figures ParseAlone(const fs::path& file, CompactManifest::Reader reader) {
  CompactManifest::UseReader(reader);
  Figures f;
  double baseline = StatusKiB("VmRSS");
  ResetPeak();
  auto begin = Clock::now();
  std::string error;
  auto m = CompactManifest::ParseFile(file, std::uint64_t{1} << 40, error);
  f.emplace_back("parse", Seconds(begin));
  f.emplace_back("peak", MiB(StatusKiB("VmHWM") - baseline));
  f.emplace_back("held", m ? static_cast<double>(m->HeldBytes()) / (1 << 20) : 0);
  if (!m) throw std::runtime_error(error);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (!WriterMatchesSerialize()) {
    std::fprintf(stderr, "the bench's manifest writer no longer writes what PackageManifest::Serialize does\n");
    return 1;
  }
  std::vector<Shape> shapes{{"10000", 10000}, {"100000", 100000}, {"1000000", 1000000}, {"chain", 200000, true}};
  fs::path base = fs::temp_directory_path();
  std::vector<std::string> only;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (!arg.empty() && (std::isdigit(static_cast<unsigned char>(arg[0])) || arg == "chain")) only.push_back(arg);
    else base = arg;
  }
  if (!only.empty())
    std::erase_if(shapes, [&](const Shape& s) { return std::find(only.begin(), only.end(), s.name) == only.end(); });
  const fs::path dir = base / ("manifest-scale-bench-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const fs::path server = dir / "server";

  std::unique_ptr<testing_support::Nginx> nginx;
  std::unique_ptr<testing_support::ResourceServer> fallback;
  std::string root;
  if (auto exe = testing_support::FindNginx(); !exe.empty()) {
    fs::create_directories(server);
    nginx = std::make_unique<testing_support::Nginx>(exe, dir / "nginx", server);
    if (nginx->Running()) root = "http://127.0.0.1:" + std::to_string(nginx->Port()) + "/res";
    else nginx.reset();
  }
  if (!nginx) {
    fs::create_directories(server);
    fallback = std::make_unique<testing_support::ResourceServer>(server);
    root = fallback->Root();
  }
  std::printf("manifests served by %s from %s; frames back to back\n", nginx ? "nginx" : "the test resource server",
              server.c_str());

  int failures = 0;
  for (auto& shape : shapes) {
    const std::uint64_t bytes = ServeManifest(server, shape);
    const double fileMiB = static_cast<double>(bytes) / (1 << 20);
    const fs::path file = server / PackageManifest::ManifestFileName("DefaultPackage", shape.name);
    Figures floor = RunChild([&] { return DocumentFloor(file); });
    std::printf("\n%zu bundles%s: manifest %.1f MiB\n", shape.bundles, shape.chain ? " in one dependency chain" : "",
                fileMiB);
    for (auto [reader, readerName] : {std::pair{CompactManifest::Reader::OnDemand, "simdjson On-Demand"},
                                      std::pair{CompactManifest::Reader::Events, "JSON library's events (SAX)"}}) {
      Figures step = RunChild([&] { return ManifestStep(dir / ("data-" + shape.name), root, shape, reader); });
      Figures alone = RunChild([&] { return ParseAlone(file, reader); });
      fs::remove_all(dir / ("data-" + shape.name));
      std::printf(" read by %s\n", readerName);
      if (Get(alone, "parse"))
        std::printf("  parse alone (file to records)                  %8.1f ms, peak %7.1f MiB = %.2f x, records %.1f MiB\n",
                    *Get(alone, "parse") * 1e3, *Get(alone, "peak"), *Get(alone, "peak") / fileMiB, *Get(alone, "held"));
      if (Get(step, "crashed") || !Get(step, "update")) {
        std::printf("  the manifest step did not finish (%s %.0f)\n", Get(step, "crashed") ? "ended by" : "error",
                    Get(step, "crashed").value_or(0));
        ++failures;
        continue;
      }
      const double transfer = *Get(step, "transfer"), update = *Get(step, "update");
      const double downloader = *Get(step, "downloader"), peak = *Get(step, "stepPeak");
      std::printf("  transfer alone (engine client, bytes dropped)  %8.1f ms\n", transfer * 1e3);
      std::printf("  manifest update (fetch, hash, parse, store, diff) %8.1f ms, peak %7.1f MiB, longest frame %6.1f ms\n",
                  update * 1e3, *Get(step, "updatePeak"), *Get(step, "updateFrame") * 1e3);
      std::printf("  downloader's creation (main thread)             %8.1f ms, peak %7.1f MiB, %.0f files missing\n",
                  downloader * 1e3, *Get(step, "downloaderPeak"), *Get(step, "missing"));
      std::printf("  after the last byte (update - transfer + creation) %7.1f ms (target <= 500 at 100,000)\n",
                  (update - transfer + downloader) * 1e3);
      std::printf("  step's peak above the baseline %.1f MiB = %.2f x the manifest (target <= 2.00); held after %.1f MiB\n",
                  peak, peak / fileMiB, *Get(step, "residentAfter"));
      std::printf("  longest frame %.1f ms (target <= 16)\n",
                  std::max({*Get(step, "updateFrame"), downloader, *Get(step, "nextFrame")}) * 1e3);
      std::fflush(stdout);
    }
    if (Get(floor, "parse"))
      std::printf("  floor, read and parsed into a JSON document: read %.1f ms, parse %.1f ms, peak %.1f MiB = %.2f x\n",
                  *Get(floor, "read") * 1e3, *Get(floor, "parse") * 1e3, *Get(floor, "peak"), *Get(floor, "peak") / fileMiB);
    else
      std::printf("  floor did not finish\n");
    std::fflush(stdout);
    fs::remove(file);
  }
  nginx.reset();
  fallback.reset();
  fs::remove_all(dir);
  return failures == 0 ? 0 : 1;
}
