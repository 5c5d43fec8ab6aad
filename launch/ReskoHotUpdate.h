// The asset-package update driver: initialises "DefaultPackage" for its play mode, requests its version and
// updates its manifest; downloads what the manifest needs (asking first off Wi-Fi) and clears unused bundles.
// Main thread. Every line it writes goes straight to the engine's log.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "LauncherSettings.h"
#include "core/Singleton.h"
#include "platform/assets/Parameters.h"
#include "platform/assets/ResourceDownloader.h"
#include "platform/tasks/Routine.h"
#include "platform/tasks/Task.h"

class ReskoHotUpdate : public Singleton<ReskoHotUpdate> {
 public:
  // The version the last successful version request reported; UpdateManifest updates to it. Null until then.
  static inline std::optional<std::string> newPackageVersion;
  // For the game logic; the system neither reads nor writes it.
  static inline std::optional<std::string> localVersion;
  // The resource version file's text, stored by the version check.
  static inline std::optional<std::string> remoteVersion;
  // The resource root (a whole base address, no slash at the end); written by the version check.
  static inline std::string hostServerIP = std::string(settings::kTestResourceRoot);
  // Written by Init and, when the check turns updating off, set to offline by the version check.
  static inline platform::assets::PlayMode PlayMode = platform::assets::PlayMode::EditorSimulation;

  ReskoHotUpdate() = default;

  // Stores the play mode that InitPackage uses; no test of the value.
  void Init(platform::assets::PlayMode playMode);
  // Initialises "DefaultPackage" (made when absent) for PlayMode; a routine for the scheduler or RunRoutine.
  // The outcome is an error-level line, "InitPackage Success!" included; a failure throws nothing. An
  // unsupported play mode is an error line and leaves the package uninitialised.
  platform::tasks::Routine InitPackage();
  // Requests the package version (60 s); success stores it in newPackageVersion, failure is an error line.
  platform::tasks::Task<void> GetStaticVersion();
  // Updates the manifest to newPackageVersion (3 s a try); a failed try is an error line and the next try
  // follows one second of real time later, without a bound. Completes with the first success.
  platform::tasks::Task<void> UpdateManifest();

  // Awaits DownloadFiles with `action`.
  platform::tasks::Task<void> GameHotUpdate(std::function<void()> action);
  // Makes the downloader; nothing to fetch: clears the cache and runs `action`. On a local network it
  // downloads, clears the cache and runs `action` whatever the outcome. Otherwise it asks the player in the
  // update window and completes at once; confirming runs BeginDownLoad, cancelling quits.
  platform::tasks::Task<void> DownloadFiles(std::function<void()> action);
  // Downloads with the downloader the last DownloadFiles made (throws NullReferenceError without one),
  // clears the cache and runs `action` (may be empty) whatever the outcome.
  platform::tasks::Task<void> BeginDownLoad(std::function<void()> action);

 private:
  class RemoteServices;

  // hostServerIP, the root of every address in host play.
  static std::string GetHostServerURL();
  // The parameters for `mode`; none for a mode that is not supported.
  static std::optional<platform::assets::InitializeParameters> MakeParameters(platform::assets::PlayMode mode);

  void OnDownloadProgress(const platform::assets::DownloadProgressData& data);
  void OnDownloadError(const platform::assets::DownloadErrorData& data);
  // Removes the cached bundle files the current manifest no longer uses; the outcome is not judged.
  platform::tasks::Routine ClearCache();

  // The downloader of the current download, replaced by every DownloadFiles.
  std::shared_ptr<platform::assets::ResourceDownloaderOperation> Downloader;
  // What the downloader had to fetch when it was made, in bytes and in whole MiB.
  std::int64_t totalDownloadBytes = 0;
  std::int32_t size = 0;
};
