// A package by name: its initialisation for a play mode, its version and manifest, and the loads by
// location that its manifest serves. Operations and loads advance in the engine's asset phase within the
// package system's time slice; completions run on the main thread there.
#pragma once
#include <memory>
#include <string>

#include "platform/assets/AssetHandle.h"
#include "platform/assets/Operation.h"
#include "platform/assets/Parameters.h"
#include "platform/assets/ResourceDownloader.h"

namespace platform::assets {

namespace detail {
class PackageCore;
}

class ResourcePackage {
 public:
  explicit ResourcePackage(std::string name);
  ~ResourcePackage();
  ResourcePackage(const ResourcePackage&) = delete;
  ResourcePackage& operator=(const ResourcePackage&) = delete;

  const std::string& PackageName() const noexcept { return name_; }

  // Starts the initialisation; a second initialisation fails. Offline: the built-in version and manifest
  // are read here, so loads can be served once it has succeeded.
  std::shared_ptr<InitializationOperation> InitializeAsync(const InitializeParameters& parameters);
  OperationStatus InitializeStatus() const noexcept;
  // The active manifest's version ("" when none).
  std::string PackageVersion() const;

  // Host and web play: fetches the package version file (main address, then fallback); `appendTimeTicks`
  // makes each request's address unique for caches on the way. Elsewhere: the version at hand.
  std::shared_ptr<RequestPackageVersionOperation> RequestPackageVersionAsync(bool appendTimeTicks = true,
                                                                             int timeoutSeconds = 60);
  // Host play: a whole cached manifest of `packageVersion` serves without the network; else the manifest
  // and its hash file are fetched, the manifest used only when it matches (stored in the cache first).
  // Fails, keeping the active manifest, while bundles of it are held. Web play: fetched and checked alike.
  std::shared_ptr<UpdatePackageManifestOperation> UpdatePackageManifestAsync(std::string packageVersion,
                                                                             int timeoutSeconds = 60);
  // Host play: removes cached files by `mode`, off the main thread. Elsewhere there is nothing to clear.
  std::shared_ptr<ClearCacheFilesOperation> ClearCacheFilesAsync(ClearCacheMode mode);
  // A downloader for every file of the active manifest that the cache lacks (none outside host play):
  // `downloadingMaxNumber` files at the same time, `failedTryAgain` further attempts per failing file,
  // `timeoutSeconds` without progress before a transfer counts as failed. Main thread.
  std::shared_ptr<ResourceDownloaderOperation> CreateResourceDownloader(int downloadingMaxNumber, int failedTryAgain,
                                                                        int timeoutSeconds = 60);

  // True when the active manifest has an asset at `location`.
  bool CheckLocationValid(const std::string& location) const;

  // Loads give no handle (null, with one error line) when the package has no manifest to serve from.
  // A location the manifest does not know gives a handle that ends failed.
  std::shared_ptr<AssetHandle> LoadAssetAsync(const std::string& location, AssetType type, unsigned priority = 0);
  // Done when it returns.
  std::shared_ptr<AssetHandle> LoadAssetSync(const std::string& location, AssetType type);
  std::shared_ptr<SubAssetsHandle> LoadSubAssetsAsync(const std::string& location, AssetType type,
                                                      unsigned priority = 0);
  std::shared_ptr<SubAssetsHandle> LoadSubAssetsSync(const std::string& location, AssetType type);
  std::shared_ptr<SceneHandle> LoadSceneAsync(const std::string& location,
                                              engine::LoadSceneMode mode = engine::LoadSceneMode::Single,
                                              engine::LocalPhysicsMode physics = engine::LocalPhysicsMode::None,
                                              bool suspendLoad = false, unsigned priority = 0);

  // Unloads the bundle of `location` (and dependencies) now when no handle holds it.
  void TryUnloadUnusedAsset(const std::string& location);
  // Unloads every bundle that no handle holds, up to `loopCount` passes, in the next asset phase.
  std::shared_ptr<UnloadUnusedAssetsOperation> UnloadUnusedAssetsAsync(int loopCount = 10);

  // Introspection (tests, diagnostics): whether the bundle is loaded, and how many handles hold it.
  bool IsBundleLoaded(const std::string& bundleName) const;
  int BundleHolds(const std::string& bundleName) const;

  detail::PackageCore& Core() noexcept { return *core_; }

 private:
  std::string name_;
  std::shared_ptr<detail::PackageCore> core_;
};

}  // namespace platform::assets
