// The package system: one per process, like the engine. Packages by name, the default package that loads
// by location use, and the time slice that its operations may spend per frame (in the asset phase).
#pragma once
#include <filesystem>
#include <memory>
#include <string>

#include "platform/assets/ResourcePackage.h"

namespace platform::assets {

// Where packages live. Empty paths take their defaults from the running engine's folders.
struct AssetSystemSettings {
  std::filesystem::path contentSourcesRoot;  // default: <data path>/Content; one folder per package name
  std::filesystem::path builtinRoot;         // default: <built-in resources>/Packages; one folder per package
  std::filesystem::path cacheRoot;           // default: <persistent data>/Packages
  // Web play: the address under which each package's files lie, <webServerRoot>/<package name>/<file>
  // (no slash at the end). Default: the engine's web server address; when that is empty too, web play
  // fails to initialise.
  std::string webServerRoot;
};

struct SimulateBuildResult {
  std::filesystem::path packageRootDirectory;
};

// The editor simulation build of a package: the folder of its content sources (with its content.json).
SimulateBuildResult SimulateBuild(const std::string& packageName);

class AssetSystem {
 public:
  // Needs a running engine; registers the package system's service in its asset phase. Again: no change.
  static void Initialize(AssetSystemSettings settings = {});
  static bool IsInitialized() noexcept;
  // Ends the package system: every package, its loads and bundles go (tests; the end of the engine).
  static void Destroy();
  static const AssetSystemSettings& Settings();

  // Milliseconds per frame that operations and loads may spend (default 30).
  static void SetOperationTimeSlice(long milliseconds);
  static long OperationTimeSlice() noexcept;

  static ResourcePackage* TryGetPackage(const std::string& name);
  // Throws InvalidOperationError when a package of that name exists.
  static ResourcePackage& CreatePackage(const std::string& name);
  // Throws InvalidOperationError when there is none.
  static ResourcePackage& GetPackage(const std::string& name);
  static bool ContainsPackage(const std::string& name) { return TryGetPackage(name) != nullptr; }

  static void SetDefaultPackage(ResourcePackage& package);
  static ResourcePackage* DefaultPackage() noexcept;

  // Loads on the default package; no handle (and one error line) without a default package.
  template <class T>
  static std::shared_ptr<AssetHandle> LoadAssetAsync(const std::string& location, unsigned priority = 0) {
    return LoadAssetAsync(location, AssetType::Of<T>(), priority);
  }
  template <class T>
  static std::shared_ptr<AssetHandle> LoadAssetSync(const std::string& location) {
    return LoadAssetSync(location, AssetType::Of<T>());
  }
  template <class T>
  static std::shared_ptr<SubAssetsHandle> LoadSubAssetsAsync(const std::string& location, unsigned priority = 0) {
    return LoadSubAssetsAsync(location, AssetType::Of<T>(), priority);
  }
  static std::shared_ptr<AssetHandle> LoadAssetAsync(const std::string& location, AssetType type, unsigned priority = 0);
  static std::shared_ptr<AssetHandle> LoadAssetSync(const std::string& location, AssetType type);
  static std::shared_ptr<SubAssetsHandle> LoadSubAssetsAsync(const std::string& location, AssetType type,
                                                             unsigned priority = 0);
  static std::shared_ptr<SceneHandle> LoadSceneAsync(const std::string& location,
                                                     engine::LoadSceneMode mode = engine::LoadSceneMode::Single,
                                                     engine::LocalPhysicsMode physics = engine::LocalPhysicsMode::None,
                                                     bool suspendLoad = false, unsigned priority = 0);
  static bool CheckLocationValid(const std::string& location);
};

}  // namespace platform::assets
