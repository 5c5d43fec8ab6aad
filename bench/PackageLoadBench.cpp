// Loading 200 bundles of 64 KiB through an offline package: enciphered (read through BundleStream by the
// decryption service) against the same bundles stored plain, in the same run. Each iteration loads every
// bundle, then releases and unloads them outside the timing. The key is derived once per process, at the
// first enciphered read (about 5 ms, inside the first iteration).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "BenchReport.h"
#include "platform/assets/AssetSystem.h"
#include "platform/engine/Clock.h"
#include "platform/engine/Engine.h"
#include "platform/engine/TextAsset.h"
#include "resources/FileStreamDecryption.h"
#include "tools/ContentBuild.h"

namespace {

namespace fs = std::filesystem;
using namespace platform::assets;

constexpr int kBundles = 200;
// 64u << 10 is 65,536 bytes, so one iteration loads 200 * 65,536 = 13,107,200 bytes of assets.
constexpr std::size_t kBundleBytes = 64u << 10;

// Pack writes these names into content.json and LoadAll asks for them, so both must go through
// here. The two packages use the same locations; the package asked tells them apart.
std::string Location(int i) { return "DatasGroup_blob" + std::to_string(i); }

// A content folder of kBundles bundles, one text asset of kBundleBytes each, packed into builtin/<name>.
void Pack(const fs::path& root, const std::string& name, bool enciphered) {
  const fs::path sources = root / "sources" / name;
  fs::create_directories(sources);
  nlohmann::json bundles = nlohmann::json::array();
  std::vector<char> bytes(kBundleBytes);
  // The seed is fixed and restarts with each Pack call, so both packages hold the same bytes and
  // differ only in the encrypted flag. The state runs on from bundle to bundle, so their contents
  // differ. It must not be zero: xorshift would then yield zeros for ever.
  std::uint32_t x = 2463534242u;
  for (int i = 0; i < kBundles; ++i) {
    for (auto& b : bytes) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      b = static_cast<char>(x);
    }
    const std::string file = "blob" + std::to_string(i) + ".bin";
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before BuildPackage runs.
    std::ofstream(sources / file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bundles.push_back({{"name", "blob" + std::to_string(i)},
                       {"encrypted", enciphered},
                       {"assets", nlohmann::json::array({{{"location", Location(i)}, {"kind", "Text"}, {"file", file}}})}});
  }
  std::ofstream(sources / "content.json") << nlohmann::json{{"package", name}, {"version", "1.0.0"}, {"bundles", bundles}}.dump();
  tools::ContentBuildOptions options;
  options.contentFolder = sources;
  options.outputFolder = root / "builtin" / "Packages" / name;
  auto result = tools::BuildPackage(options);
  if (!result.ok) {
    std::fprintf(stderr, "content build failed: %s\n", result.error.c_str());
    std::exit(1);
  }
}

struct Fixture {
  Fixture() {
    // The process id keeps runs at the same time apart; the remove_all below clears what an
    // earlier process with the same id left behind.
    root = fs::temp_directory_path() / ("package_load_bench_" + std::to_string(::getpid()));
    fs::remove_all(root);
    Pack(root, "PlainPackage", false);
    Pack(root, "EncipheredPackage", true);
    platform::engine::EngineConfig config;
    // The engine is given the clock's address, so the clock must outlive it and stay in place: it
    // is declared before the engine, and the fixture lives on the heap.
    config.clock = &clock;
    config.builtinResources = root / "builtin";
    config.persistentDataPath = root / "persistent";
    config.dataPath = root / "data";
    config.logStream = &std::cerr;
    engine = std::make_unique<platform::engine::Engine>(config);
    AssetSystem::Initialize();
    for (const char* name : {"PlainPackage", "EncipheredPackage"}) {
      auto& package = AssetSystem::CreatePackage(name);
      auto op = package.InitializeAsync(
          OfflinePlayModeParameters{FileSystemParameters::Builtin(std::make_shared<FileStreamDecryption>())});
      // Initialisation gets at most 10 frames. An operation still pending after them has not
      // succeeded, so the check below ends the process for it as for a failure.
      for (int i = 0; i < 10 && !op->IsDone(); ++i) Step();
      if (op->Status() != OperationStatus::Succeeded) {
        std::fprintf(stderr, "%s: %s\n", name, op->Error().c_str());
        std::exit(1);
      }
    }
  }
  // Undoes the constructor in reverse: the asset system goes while the engine still exists, and
  // the folder last.
  ~Fixture() {
    AssetSystem::Destroy();
    engine.reset();
    fs::remove_all(root);
  }
  // The manual clock moves only here, by 1/60 s a frame; LoadAll runs no frames.
  void Step() {
    clock.Advance(1.0 / 60);
    engine->RunFrame();
  }

  fs::path root;
  platform::engine::ManualClock clock;
  std::unique_ptr<platform::engine::Engine> engine;
};

std::unique_ptr<Fixture>& FixtureSlot() {
  static std::unique_ptr<Fixture> fixture;
  return fixture;
}
Fixture& TheFixture() {
  if (!FixtureSlot()) FixtureSlot() = std::make_unique<Fixture>();
  return *FixtureSlot();
}

void LoadAll(benchmark::State& state, const char* packageName) {
  // Called for its effect: the first call builds both packages and the engine, before the timed
  // loop starts, and GetPackage needs them.
  TheFixture();
  ResourcePackage& package = AssetSystem::GetPackage(packageName);
  std::vector<std::shared_ptr<AssetHandle>> handles(kBundles);
  for (auto _ : state) {
    for (int i = 0; i < kBundles; ++i) handles[i] = package.LoadAssetSync(Location(i), AssetType::Of<platform::engine::TextAsset>());
    state.PauseTiming();
    for (int i = 0; i < kBundles; ++i) {
      if (!handles[i] || !handles[i]->AssetObject()) {
        state.SkipWithError("a bundle did not load");
        break;
      }
      // The handle is released first, since the unload is for unused assets; a bundle left loaded
      // would spare the next iteration the read it should time.
      handles[i]->Release();
      package.TryUnloadUnusedAsset(Location(i));
    }
    state.ResumeTiming();
  }
  // Counts asset bytes, not stored file sizes, so both benchmarks' rates share one base: 10
  // iterations give 131,072,000 bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBundles * kBundleBytes));
}

void BM_PlainBundles(benchmark::State& state) { LoadAll(state, "PlainPackage"); }
void BM_EncipheredBundles(benchmark::State& state) { LoadAll(state, "EncipheredPackage"); }

// Runs first, so the key derivation falls to the enciphered benchmark. main looks both up by
// function name, so a rename must be made there too.
BENCHMARK(BM_PlainBundles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncipheredBundles)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Each benchmark's time per iteration, for the ratio at the end.
  bench::FigureReporter reporter(bench::ConsoleOptions(argc, argv), [](const auto& run) -> std::optional<double> {
    if (run.error_occurred) return std::nullopt;
    return run.GetAdjustedRealTime();
  });
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto plain = reporter.figures.find("BM_PlainBundles");
  const auto enciphered = reporter.figures.find("BM_EncipheredBundles");
  // A filtered or failed run can leave either figure out; the last test keeps the division from a
  // zero time. With plain 10 ms and enciphered 11 ms the ratio prints as 1.100. The target is only
  // printed: the exit code stays 0.
  if (plain != reporter.figures.end() && enciphered != reporter.figures.end() && plain->second > 0) {
    std::printf("%d bundles of %zu KiB: enciphered %.2f ms, plain %.2f ms, ratio %.3f (target <= 1.15)\n", kBundles,
                kBundleBytes >> 10, enciphered->second, plain->second, enciphered->second / plain->second);
  }
  benchmark::Shutdown();
  // Tears the fixture down while main still runs, rather than among the static destructors; does
  // nothing if no benchmark built it.
  FixtureSlot().reset();
  return 0;
}
