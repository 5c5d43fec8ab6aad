#include "launch/ReskoHotUpdate.h"

#include "launch/RemoteServices.h"
#include "platform/assets/AssetSystem.h"
#include "platform/engine/Engine.h"
#include "platform/tasks/Awaiters.h"
#include "resources/FileStreamDecryption.h"

namespace assets = platform::assets;
using platform::engine::Engine;
using platform::tasks::Routine;
using platform::tasks::Task;

namespace {

constexpr const char* kPackageName = "DefaultPackage";

platform::engine::Log& EngineLog() { return Engine::Current().GetLog(); }

// Waits `seconds` of the engine's real time, whatever the time scale.
Task<void> RealtimePause(double seconds) {
  auto& time = Engine::Current().GetTime();
  const double due = time.RealtimeSinceStartup() + seconds;
  while (time.RealtimeSinceStartup() < due) co_await platform::tasks::NextFrame{};
}

}  // namespace

void ReskoHotUpdate::Init(assets::PlayMode playMode) { PlayMode = playMode; }

std::string ReskoHotUpdate::GetHostServerURL() { return hostServerIP; }

std::optional<assets::InitializeParameters> ReskoHotUpdate::MakeParameters(assets::PlayMode mode) {
  using assets::FileSystemParameters;
  switch (mode) {
    case assets::PlayMode::EditorSimulation: {
      auto build = assets::SimulateBuild(kPackageName);
      return assets::EditorSimulateModeParameters{FileSystemParameters::Editor(build.packageRootDirectory)};
    }
    case assets::PlayMode::Offline:
      return assets::OfflinePlayModeParameters{FileSystemParameters::Builtin(std::make_shared<FileStreamDecryption>())};
    case assets::PlayMode::Host: {
      const std::string defaultHostServer = GetHostServerURL();
      const std::string fallbackHostServer = GetHostServerURL();
      auto remote = std::make_shared<RemoteServices>(defaultHostServer, fallbackHostServer);
      // One decryption service for both file systems.
      auto decryption = std::make_shared<FileStreamDecryption>();
      return assets::HostPlayModeParameters{FileSystemParameters::Builtin(decryption),
                                            FileSystemParameters::Cache(remote, decryption)};
    }
    case assets::PlayMode::Web:
      return assets::WebPlayModeParameters{FileSystemParameters::WebServer(nullptr, false)};
  }
  return std::nullopt;
}

Routine ReskoHotUpdate::InitPackage() {
  const auto playMode = PlayMode;
  auto* package = assets::AssetSystem::TryGetPackage(kPackageName);
  if (!package) package = &assets::AssetSystem::CreatePackage(kPackageName);
  auto parameters = MakeParameters(playMode);
  if (!parameters) {
    EngineLog().Error("InitPackage error:play mode " + std::to_string(static_cast<int>(playMode)) +
                      " is not supported (0 editor simulation, 1 offline, 2 host, 3 web)");
    co_return;
  }
  auto operation = package->InitializeAsync(*parameters);
  co_yield operation;
  if (operation->Status() == assets::OperationStatus::Succeeded) {
    EngineLog().Error("InitPackage Success!");
  } else {
    EngineLog().Error("InitPackage error:" + operation->Error());
  }
}

Task<void> ReskoHotUpdate::GetStaticVersion() {
  auto& package = assets::AssetSystem::GetPackage(kPackageName);
  auto operation = package.RequestPackageVersionAsync(true, 60);
  co_await platform::tasks::Until(operation);
  if (operation->Status() == assets::OperationStatus::Succeeded) {
    newPackageVersion = operation->PackageVersion();
    EngineLog().Plain("远端最新版本号为: " + *newPackageVersion);
  } else {
    EngineLog().Error("GetStaticVersion:" + operation->Error());
  }
}

Task<void> ReskoHotUpdate::UpdateManifest() {
  for (;;) {
    auto& package = assets::AssetSystem::GetPackage(kPackageName);
    auto operation = package.UpdatePackageManifestAsync(newPackageVersion.value_or(""), 3);
    co_await platform::tasks::Until(operation);
    if (operation->Status() == assets::OperationStatus::Succeeded) {
      EngineLog().Plain("UpdateManifest Success !");
      co_return;
    }
    EngineLog().Error("UpdateManifest error:" + operation->Error());
    co_await RealtimePause(1.0);
  }
}
