// What the host-play benchmarks share: an engine on a folder of their own, a package in host play brought
// to a manifest, and the server-side files of a manifest.
#pragma once
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/assets/AssetSystem.h"
#include "platform/assets/PackageManifest.h"
#include "platform/engine/Engine.h"

namespace bench {

namespace fs = std::filesystem;

class RootRemote : public platform::assets::IRemoteServices {
 public:
  explicit RootRemote(std::string root) : root_(std::move(root)) {}
  std::string GetRemoteMainURL(const std::string& f) override { return root_ + "/" + f; }
  std::string GetRemoteFallbackURL(const std::string& f) override { return root_ + "/" + f; }

 private:
  std::string root_;
};

// The manifest and its hash file in `folder`.
inline void WriteManifest(const fs::path& folder, const platform::assets::PackageManifest& m) {
  using platform::assets::PackageManifest;
  std::string text = m.Serialize();
  auto name = PackageManifest::ManifestFileName(m.packageName, m.packageVersion);
  std::ofstream(folder / name, std::ios::binary) << text;
  std::ofstream(folder / PackageManifest::ManifestHashFileName(m.packageName, m.packageVersion), std::ios::binary)
      << PackageManifest::HashFileText(text, name);
}

// A fresh folder for a run, under the first argument or the system's temporary folder.
inline fs::path RunFolder(int argc, char** argv, const std::string& name) {
  fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  fs::path dir = base / (name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  return dir;
}

// An engine on `persistent` with "DefaultPackage" in host play at `root`, its manifest updated to
// `version`. `paced`: 60 frames a second, as the launcher runs; else frames back to back.
class HostPlay {
 public:
  HostPlay(const fs::path& persistent, const std::string& root, const std::string& version, bool paced)
      : engine_(Config(persistent, log_)), paced_(paced) {
    using namespace platform::assets;
    AssetSystem::Initialize();
    package_ = &AssetSystem::CreatePackage("DefaultPackage");
    auto init = Step("initialisation", [&] {
      return package_->InitializeAsync(HostPlayModeParameters{
          FileSystemParameters::Builtin(nullptr), FileSystemParameters::Cache(std::make_shared<RootRemote>(root), nullptr)});
    });
    auto update = Step("manifest update", [&] { return package_->UpdatePackageManifestAsync(version, 3); });
    if (update->Status() != OperationStatus::Succeeded) error_ = update->Error();
  }
  ~HostPlay() { platform::assets::AssetSystem::Destroy(); }

  platform::assets::ResourcePackage& Package() { return *package_; }
  // Empty when the manifest is there.
  const std::string& Error() const noexcept { return error_; }
  double LongestFrame() const noexcept { return longestFrame_; }

  // A call the game logic makes in a frame, counted in the longest frame.
  template <class Call>
  std::invoke_result_t<Call> InFrame(Call call) {
    auto t = std::chrono::steady_clock::now();
    auto result = call();
    longestFrame_ = std::max(longestFrame_, std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count());
    return result;
  }

  // An operation to its end, its call and its frames: how long it took, its call alone, its longest frame.
  struct StepTimes {
    std::string name;
    double seconds = 0, call = 0, longestFrame = 0;
  };
  template <class Start>
  std::invoke_result_t<Start> Step(std::string name, Start start) {
    const double before = longestFrame_;
    longestFrame_ = 0;
    auto begin = std::chrono::steady_clock::now();
    auto op = InFrame(start);
    StepTimes t{std::move(name), 0, longestFrame_, 0};
    Frames([&] { return op->IsDone(); });
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    t.longestFrame = longestFrame_;
    longestFrame_ = std::max(before, longestFrame_);
    steps_.push_back(std::move(t));
    return op;
  }
  const std::vector<StepTimes>& Steps() const noexcept { return steps_; }

  template <class Done>
  void Frames(Done done) {
    auto next = std::chrono::steady_clock::now();
    while (!done()) {
      auto t = std::chrono::steady_clock::now();
      engine_.RunFrame();
      longestFrame_ = std::max(longestFrame_, std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count());
      if (!paced_) continue;
      next += std::chrono::microseconds(16667);
      std::this_thread::sleep_until(next);
    }
  }

 private:
  static platform::engine::EngineConfig Config(const fs::path& persistent, std::ostringstream& log) {
    platform::engine::EngineConfig config;
    config.persistentDataPath = persistent;
    config.builtinResources = persistent / "builtin";
    config.dataPath = persistent / "data";
    config.logStream = &log;
    return config;
  }

  std::ostringstream log_;
  platform::engine::Engine engine_;
  bool paced_;
  platform::assets::ResourcePackage* package_ = nullptr;
  std::string error_;
  double longestFrame_ = 0;
  std::vector<StepTimes> steps_;
};

}  // namespace bench
