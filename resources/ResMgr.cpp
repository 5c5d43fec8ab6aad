/*
 * Loads assets, sprite sheets and scenes through AssetSystem and keeps handles in caches keyed by
 * location, so a repeated sheet or scene request is answered from its cache. A sheet takes two
 * entries: subAssetSpCache holds the sprite list given to callers, subAssetCache the handle behind
 * it; they are stored together and unloaded together. The lists are shared with callers, so
 * unloading a sheet empties the lists they still hold.
 */
#include "resources/ResMgr.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Errors.h"

using platform::assets::AssetSystem;
using platform::engine::Ref;
using platform::engine::Sprite;
using platform::tasks::Task;

namespace {

// Removes `key`'s entry and gives its value (empty when there was none).
template <class Map>
typename Map::mapped_type Take(Map& map, const std::string& key) {
  auto it = map.find(key);
  if (it == map.end()) return {};
  // Moved out before the erase destroys the entry, so the caller can release a handle that the map
  // no longer holds.
  auto value = std::move(it->second);
  map.erase(it);
  return value;
}

}  // namespace

void ResMgr::OnCreate() { BehaviourSingleton<ResMgr>::OnCreate(); }

// Nothing is cached here: the handle goes to the caller. A load that gave no object is released
// first, so a null answer leaves the caller nothing to release.
std::shared_ptr<ResMgr::AssetHandle> ResMgr::LoadAssetSync(const std::string& assetPath,
                                                           const platform::assets::AssetType& type) {
  auto handle = AssetSystem::LoadAssetSync(assetPath, type);
  if (!handle) return nullptr;
  if (!handle->AssetObject()) {
    handle->Release();
    return nullptr;
  }
  return handle;
}

// Dereferences AllAssetObjects, so callers must have tested it for null.
ResMgr::SpriteList ResMgr::BuildSpriteList(const SubAssetsHandle& handle) {
  auto list = std::make_shared<std::vector<SpriteRef>>();
  for (const auto& object : *handle.AllAssetObjects()) list->push_back(object.As<Sprite>());
  return list;
}

void ResMgr::StoreSheet(const std::string& assetPath, SpriteList list, std::shared_ptr<SubAssetsHandle> handle) {
  subAssetSpCache[assetPath] = std::move(list);
  Store(subAssetCache, assetPath, std::move(handle));
}

// An invalid location or a cached sheet calls back before this method returns; otherwise the
// callback waits for the load, and gets null when the load delivers no objects.
void ResMgr::LoadSubSpritsAsync(const std::string& assetPath, std::function<void(SpriteList)> callback) {
  if (!AssetSystem::CheckLocationValid(assetPath)) {
    callback(baseSprit);
    return;
  }
  if (auto it = subAssetSpCache.find(assetPath); it != subAssetSpCache.end()) {
    callback(it->second);
    return;
  }
  auto handle = AssetSystem::LoadSubAssetsAsync<Sprite>(assetPath, 0);
  if (!handle) {
    D::LogError("异步加载子节点失败：" + assetPath);
    return;
  }
  // The subscriber keeps the handle until the load ends: nothing else holds a sheet in flight.
  Ref<ResMgr> self(this);
  // The capture below empties handle, so the call goes through this pointer, taken beforehand.
  SubAssetsHandle* raw = handle.get();
  raw->OnCompleted([self, assetPath, handle = std::move(handle), callback]() mutable {
    if (!handle->AllAssetObjects()) {
      callback(nullptr);
      return;
    }
    auto list = BuildSpriteList(*handle);
    // The list is copied as a shared pointer, so the cache and the callback see one vector. When
    // the component has gone, the sprites are still delivered but not cached.
    if (self) self->StoreSheet(assetPath, list, std::move(handle));
    callback(std::move(list));
  });
}

// The path is taken by value, so the coroutine owns it while suspended and can still use it as the
// cache key afterwards.
Task<ResMgr::SpriteList> ResMgr::LoadSubSpritsAsync(std::string assetPath) {
  if (!AssetSystem::CheckLocationValid(assetPath)) co_return baseSprit;
  if (auto it = subAssetSpCache.find(assetPath); it != subAssetSpCache.end()) co_return it->second;
  auto handle = AssetSystem::LoadSubAssetsAsync<Sprite>(assetPath, 0);
  if (!handle) {
    D::LogError("异步加载子节点失败：" + assetPath);
    co_return nullptr;
  }
  co_await platform::tasks::Until(handle);
  if (!handle->AllAssetObjects()) co_return nullptr;
  auto list = BuildSpriteList(*handle);
  StoreSheet(assetPath, list, std::move(handle));
  co_return list;
}

Task<platform::engine::Scene> ResMgr::LoadSceneAsyncNevra(std::string sceneName,
                                                          platform::engine::LoadSceneMode loadSceneMode) {
  std::shared_ptr<SceneHandle> handle;
  if (auto it = sceneCache.find(sceneName); it != sceneCache.end()) {
    handle = it->second;
  } else {
    handle = AssetSystem::LoadSceneAsync(sceneName, loadSceneMode, platform::engine::LocalPhysicsMode::None, false, 100);
    if (!handle) {
      platform::engine::Engine::Current().GetLog().Error("sceneError:" + sceneName);
      throw platform::engine::InvalidOperationError("sceneError:" + sceneName);
    }
    // Cached while still loading, so a second request for this scene awaits the same handle
    // instead of starting another load; the loadSceneMode of that second request has no effect.
    sceneCache[sceneName] = handle;
  }
  co_await platform::tasks::Until(handle);
  co_return handle->SceneObject();
}

// An entry alone is not enough, since a scene is cached as soon as its load starts; IsDone
// decides.
bool ResMgr::IsLoaded(const std::string& path) const {
  if (auto it = assetCache.find(path); it != assetCache.end() && it->second->IsDone()) return true;
  if (auto it = subAssetCache.find(path); it != subAssetCache.end() && it->second->IsDone()) return true;
  if (auto it = sceneCache.find(path); it != sceneCache.end() && it->second->IsDone()) return true;
  return false;
}

void ResMgr::UnloadAssetHandle(const std::string& path) {
  // Each Take removes the entry before the handle is released, so code run by the release no
  // longer finds it cached.
  if (auto handle = Take(assetCache, path)) handle->Release();
  if (auto handle = Take(sceneCache, path)) (void)handle->UnloadAsync();
  if (auto list = Take(subAssetSpCache, path)) {
    // Empties the vector itself, which callers may share, not just the cache's pointer to it.
    list->clear();
    if (auto handle = Take(subAssetCache, path)) handle->Release();
  }
}

void ResMgr::UnloadAssetHandle() {
  // Work on snapshots: a release may run completions that call back into this component.
  auto assets = assetCache;
  auto scenes = sceneCache;
  for (auto& [path, handle] : assets) handle->Release();
  for (auto& [path, handle] : scenes) {
    if (handle->ActivateScene()) {
      D::LogError("IsMainScene:" + handle->SceneName());
    } else {
      (void)handle->UnloadAsync();
    }
  }
  assetCache.clear();
  sceneCache.clear();
  // The sheets are moved out, so both of their caches are empty before the handles are released.
  // The clear after each move is needed because a moved-from map is valid but its content is
  // unspecified.
  auto lists = std::move(subAssetSpCache);
  subAssetSpCache.clear();
  for (auto& [path, list] : lists) list->clear();
  auto sheets = std::move(subAssetCache);
  subAssetCache.clear();
  for (auto& [path, handle] : sheets) handle->Release();
}

void ResMgr::UnloadUnusedAssets(const std::string& path) {
  // Does nothing without the default package. No cache entry is dropped: handles held here stay
  // until UnloadAssetHandle.
  if (auto* package = AssetSystem::TryGetPackage(DefaultPackage)) package->TryUnloadUnusedAsset(path);
}

void ResMgr::UnloadUnusedAssets() {
  // Only starts the operation; nothing here waits for it to finish.
  if (auto* package = AssetSystem::TryGetPackage(DefaultPackage)) (void)package->UnloadUnusedAssetsAsync(10);
}
