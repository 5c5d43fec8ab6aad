// Loads package content by location through per-location handle caches: single assets, sprite sheets
// and scenes. A cached location is loaded once; its handle stays held until UnloadAssetHandle lets go of it.
// Every load goes to the asset system's default package. Main thread.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/BehaviourSingleton.h"
#include "core/D.h"
#include "platform/assets/AssetSystem.h"
#include "platform/engine/Object.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Sprite.h"
#include "platform/tasks/Awaiters.h"
#include "platform/tasks/Task.h"

class ResMgr : public BehaviourSingleton<ResMgr> {
 public:
  using AssetHandle = platform::assets::AssetHandle;
  using SubAssetsHandle = platform::assets::SubAssetsHandle;
  using SceneHandle = platform::assets::SceneHandle;
  using SpriteRef = platform::engine::Ref<platform::engine::Sprite>;
  // A sheet's sprites, shared with the cache without copying; UnloadAssetHandle empties it in place.
  using SpriteList = std::shared_ptr<std::vector<SpriteRef>>;

  // The package the two unload operations for assets that nothing holds look up.
  static inline const std::string DefaultPackage = "DefaultPackage";

  std::map<std::string, std::shared_ptr<AssetHandle>> assetCache;
  std::map<std::string, std::shared_ptr<SubAssetsHandle>> subAssetCache;
  std::map<std::string, SpriteList> subAssetSpCache;
  std::map<std::string, std::shared_ptr<SceneHandle>> sceneCache;

  ResMgr() = default;
  void OnCreate() override;

  // Calls back with the asset as T (null after a failed load or for another type): before returning when
  // the cached load has ended, else once the load ends. No handle from the package: one error line, and
  // the callback is never called. A load canceled by UnloadAssetHandle before it ended is not called back:
  // its callers gave it up, and null would read as a failure (an error image, a sound channel moved on).
  // The awaitable loads end instead (null, or a scene that is not loaded), so that nothing waits forever.
  template <class T>
  void LoadAssetAsync(const std::string& assetPath, std::function<void(platform::engine::Ref<T>)> callback);
  // The asset as T, or null; shares a cached load and caches a new one before awaiting it.
  template <class T>
  platform::tasks::Task<platform::engine::Ref<T>> LoadAssetAsyncNevra(std::string assetPath);
  // The asset as T, or null; a cached ended load answers at once, anything else loads synchronously and
  // caches the handle when it gave an object.
  template <class T>
  platform::engine::Ref<T> LoadAssetSync(const std::string& assetPath);
  // Loads without the caches; the handle, when it holds an object, belongs to the caller.
  std::shared_ptr<AssetHandle> LoadAssetSync(const std::string& assetPath, const platform::assets::AssetType& type);

  // Calls back with the sheet's sprites (null where a sub-asset is no sprite); an unknown location gets
  // the shared empty list at once, a failed load null, no handle one error line and no call.
  void LoadSubSpritsAsync(const std::string& assetPath, std::function<void(SpriteList)> callback);
  platform::tasks::Task<SpriteList> LoadSubSpritsAsync(std::string assetPath);
  // The scene; a failed load gives a scene that is not loaded; no handle logs "sceneError:" and fails.
  platform::tasks::Task<platform::engine::Scene> LoadSceneAsyncNevra(std::string sceneName,
                                                                     platform::engine::LoadSceneMode loadSceneMode);

  // Whether a cache holds an ended load (success or failure) for `path`.
  bool IsLoaded(const std::string& path) const;
  // Releases what the caches hold for `path`; a cached scene is unloaded, a sprite list emptied.
  void UnloadAssetHandle(const std::string& path);
  // Releases everything; loaded scenes stay loaded (the last one activated is the active scene).
  void UnloadAssetHandle();
  // Asks the package to unload `path`'s asset when nothing holds it.
  void UnloadUnusedAssets(const std::string& path);
  // Starts the package's unload of everything that nothing holds, without awaiting it.
  void UnloadUnusedAssets();

 private:
  void StoreSheet(const std::string& assetPath, SpriteList list, std::shared_ptr<SubAssetsHandle> handle);
  static SpriteList BuildSpriteList(const SubAssetsHandle& handle);
  // Puts `handle` under `key`; a handle it replaces is kept, never released, so what it holds stays loaded.
  template <class Map>
  void Store(Map& map, const std::string& key, typename Map::mapped_type handle) {
    auto& slot = map[key];
    if (slot) replaced_.push_back(std::move(slot));
    slot = std::move(handle);
  }

  std::vector<std::shared_ptr<platform::assets::HandleBase>> replaced_;

  // Answered for every location that the package does not know; never cached, never emptied.
  static inline const SpriteList baseSprit = std::make_shared<std::vector<SpriteRef>>();
};

template <class T>
void ResMgr::LoadAssetAsync(const std::string& assetPath, std::function<void(platform::engine::Ref<T>)> callback) {
  if (auto it = assetCache.find(assetPath); it != assetCache.end()) {
    AssetHandle* handle = it->second.get();
    if (handle->IsDone()) {
      callback(handle->AssetObject().template As<T>());
    } else {
      handle->OnCompleted([handle, callback] {
        if (!handle->IsCanceled()) callback(handle->AssetObject().template As<T>());
      });
    }
    return;
  }
  auto handle = platform::assets::AssetSystem::LoadAssetAsync<T>(assetPath, 0);
  if (!handle) {
    D::LogError("异步加载失败：" + assetPath);
    return;
  }
  AssetHandle* raw = handle.get();
  handle->OnCompleted([raw, callback] {
    if (!raw->IsCanceled()) callback(raw->AssetObject().template As<T>());
  });
  assetCache[assetPath] = std::move(handle);
}

template <class T>
platform::tasks::Task<platform::engine::Ref<T>> ResMgr::LoadAssetAsyncNevra(std::string assetPath) {
  std::shared_ptr<AssetHandle> handle;
  if (auto it = assetCache.find(assetPath); it != assetCache.end()) {
    handle = it->second;
  } else {
    handle = platform::assets::AssetSystem::LoadAssetAsync<T>(assetPath, 0);
    if (!handle) co_return nullptr;
    assetCache[assetPath] = handle;
  }
  co_await platform::tasks::Until(handle);
  co_return handle->AssetObject().template As<T>();
}

template <class T>
platform::engine::Ref<T> ResMgr::LoadAssetSync(const std::string& assetPath) {
  if (auto it = assetCache.find(assetPath); it != assetCache.end() && it->second->IsDone()) {
    return it->second->AssetObject().template As<T>();
  }
  auto handle = platform::assets::AssetSystem::LoadAssetSync<T>(assetPath);
  if (!handle) return nullptr;
  auto asset = handle->AssetObject();
  if (!asset) {
    handle->Release();
    return nullptr;
  }
  Store(assetCache, assetPath, std::move(handle));
  return asset.template As<T>();
}
