#include "launch/ReskoHotUpdate.h"

#include <limits>

#include "launch/RemoteServices.h"
#include "launch/UIUpdate.h"
#include "platform/assets/AssetSystem.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Errors.h"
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

// A byte count in whole MiB as the size question shows it: rounded to a 32-bit float first, scaled in float,
// the fraction dropped. Beyond the 32-bit range it saturates instead of overflowing.
std::int32_t WholeMiB(std::int64_t bytes) {
  const float mib = static_cast<float>(bytes) * 0.0009765625f * 0.0009765625f;
  using Limits = std::numeric_limits<std::int32_t>;
  if (mib >= 2147483648.0f) return Limits::max();
  if (mib <= -2147483648.0f) return Limits::min();
  return static_cast<std::int32_t>(mib);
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

Task<void> ReskoHotUpdate::GameHotUpdate(std::function<void()> action) { co_await DownloadFiles(std::move(action)); }

Task<void> ReskoHotUpdate::DownloadFiles(std::function<void()> action) {
  auto& package = assets::AssetSystem::GetPackage(kPackageName);
  Downloader = package.CreateResourceDownloader(10, 3, 60);
  if (Downloader->TotalDownloadCount() == 0) {
    EngineLog().Plain("Downloader.TotalDownloadCount == 0");
    co_await platform::tasks::RunRoutine(ClearCache());
    if (action) action();
    co_return;
  }
  totalDownloadBytes = Downloader->TotalDownloadBytes();
  size = WholeMiB(totalDownloadBytes);
  if (Engine::Current().App().internetReachability !=
      platform::engine::NetworkReachability::ReachableViaLocalAreaNetwork) {
    EngineLog().Plain("设备连接到移动网络");
    const std::string question = "本次更新大小" + std::to_string(size) + ".00M，确认更新？";
    UIUpdate::Instance().ShowExit(question, [this, action] { platform::tasks::Forget(BeginDownLoad(action)); });
    co_return;
  }
  EngineLog().Plain("设备连接到Wi-Fi或局域网");
  co_await BeginDownLoad(std::move(action));
}

Task<void> ReskoHotUpdate::BeginDownLoad(std::function<void()> action) {
  // The download in progress: a later DownloadFiles replaces the field, not this one.
  auto downloader = Downloader;
  if (!downloader) throw platform::engine::NullReferenceError("BeginDownLoad: no downloader; call DownloadFiles first");
  downloader->SetErrorCallback([this](const assets::DownloadErrorData& data) { OnDownloadError(data); });
  downloader->SetProgressCallback([this](const assets::DownloadProgressData& data) { OnDownloadProgress(data); });
  downloader->BeginDownload();
  co_await platform::tasks::Until(downloader);
  co_await platform::tasks::RunRoutine(ClearCache());
  if (action) action();
}

void ReskoHotUpdate::OnDownloadProgress(const assets::DownloadProgressData& data) {
  EngineLog().Error("OnDownloadProgress   totalDownloadCount:" + std::to_string(data.totalDownloadCount) +
                    "  currentDownloadCount:" + std::to_string(data.currentDownloadCount) +
                    "totalDownloadBytes:" + std::to_string(data.totalDownloadBytes) +
                    "currentDownloadBytes:" + std::to_string(data.currentDownloadBytes));
  UIUpdate::Instance().SetProgress(UIUpdate::ProgressLoadingType::Size, UIUpdate::desUpdate,
                                   data.currentDownloadBytes, totalDownloadBytes, false);
}

void ReskoHotUpdate::OnDownloadError(const assets::DownloadErrorData& data) {
  EngineLog().Error("OnDownloadError:fileName:" + data.fileName + " error:" + data.errorInfo);
}

Routine ReskoHotUpdate::ClearCache() {
  auto& package = assets::AssetSystem::GetPackage(kPackageName);
  co_yield package.ClearCacheFilesAsync(assets::ClearCacheMode::ClearUnusedBundleFiles);
}
