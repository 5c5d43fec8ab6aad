// Handles: a caller's reference-counted hold on what a load brought in (the asset's bundle and the bundles
// it depends on). Release() gives the hold up; a bundle that no handle holds can be unloaded
// (ResourcePackage::UnloadUnusedAssetsAsync, TryUnloadUnusedAsset). Handles are shared (std::shared_ptr)
// between the package system, which completes them, and the caller. Main thread only.
//
// Holds:
//   - Release() gives the hold up at once; a handle object dropped without Release() gives it up when it
//     goes (what a cache forgets does not stay loaded).
//   - Releasing a handle that is still loading cancels its load, whatever the kind of handle (for a scene
//     handle UnloadAsync does the same when its unload runs): the handle ends at once as failed with
//     IsCanceled() true and an error text that says so, and its subscribers and awaiting tasks are told
//     then, so that nothing waits on it. A subscriber that would show or play what it gets checks
//     IsCanceled() and does nothing: whoever released the handle has given the load up, which is no failure
//     to report (ResMgr's callback loads are not called back at all for a canceled handle).
//   - A handle that ends failed gives its hold up as it ends. A bundle whose load failed (a missing or
//     damaged file) is tried again by the next load that needs it; handles that already failed stay failed.
//   - KeepLoaded() keeps the hold on purpose: dropping the handle object then gives nothing up, and what it
//     loaded stays loaded for the rest of the run (until the package goes). For a caller that hands out what
//     it loaded and keeps no handle (an interface loader whose objects must never be unloaded under it).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/assets/AssetType.h"
#include "platform/assets/Operation.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Object.h"
#include "platform/engine/Scene.h"

namespace platform::assets {

namespace detail {
class PackageCore;
}

class HandleBase {
 public:
  virtual ~HandleBase();
  HandleBase(const HandleBase&) = delete;
  HandleBase& operator=(const HandleBase&) = delete;

  bool IsDone() const noexcept { return status_ == OperationStatus::Succeeded || status_ == OperationStatus::Failed; }
  OperationStatus Status() const noexcept { return status_; }
  const std::string& LastError() const noexcept { return error_; }
  // False once released, or when its package is gone.
  bool IsValid() const noexcept;
  float Progress() const noexcept { return IsDone() ? 1.0f : 0.0f; }
  // Runs `callback` once when the load ends, in subscription order; at once (an error of it to the caller)
  // when it has already ended. A subscriber that fails keeps none of the others from running; its error
  // goes to the engine's log.
  void OnCompleted(std::function<void()> callback);
  // Gives up the hold on the bundles. A handle released before its load ended is canceled. Idempotent.
  void Release();
  // True when the handle was released (or its scene unloaded) before its load ended; Status() is Failed.
  bool IsCanceled() const noexcept { return canceled_; }
  // Keeps the hold for the rest of the run: the handle object may be dropped without giving it up.
  // An explicit Release() still gives it up.
  void KeepLoaded() noexcept { kept_ = true; }
  bool IsKept() const noexcept { return kept_; }

  const std::string& Location() const noexcept { return location_; }

 protected:
  HandleBase(std::weak_ptr<detail::PackageCore> package, std::string location, AssetType type, unsigned priority);
  std::weak_ptr<detail::PackageCore> package_;

 private:
  friend class detail::PackageCore;
  void Complete(OperationStatus status, std::string error);
  void Cancel();

  std::string location_;
  AssetType type_;
  unsigned priority_;
  std::uint64_t sequence_ = 0;
  std::vector<std::uint32_t> holds_;  // bundle indices of the manifest, each held once
  bool released_ = false;
  bool kept_ = false;
  bool canceled_ = false;
  OperationStatus status_ = OperationStatus::Processing;
  std::string error_;
  std::vector<std::function<void()>> callbacks_;
};

class AssetHandle : public HandleBase {
 public:
  AssetHandle(std::weak_ptr<detail::PackageCore> package, std::string location, AssetType type, unsigned priority)
      : HandleBase(std::move(package), std::move(location), std::move(type), priority) {}

  // The loaded asset; null while loading, after a failed load and once its bundle has been unloaded.
  engine::Ref<engine::Object> AssetObject() const noexcept { return object_; }
  template <class T>
  engine::Ref<T> GetAssetObject() const {
    return object_.As<T>();
  }
  // An instance of the loaded scene-object template in the active scene; null when there is nothing to
  // instantiate (no template loaded).
  engine::GameObject* InstantiateSync();

 private:
  friend class detail::PackageCore;
  engine::Ref<engine::Object> object_;
};

class SubAssetsHandle : public HandleBase {
 public:
  SubAssetsHandle(std::weak_ptr<detail::PackageCore> package, std::string location, AssetType type, unsigned priority)
      : HandleBase(std::move(package), std::move(location), std::move(type), priority) {}

  // Every sub-asset of the location in its bundle order (of whatever type), nullopt after a failed load.
  const std::optional<std::vector<engine::Ref<engine::Object>>>& AllAssetObjects() const noexcept { return objects_; }

 private:
  friend class detail::PackageCore;
  std::optional<std::vector<engine::Ref<engine::Object>>> objects_;
};

class SceneHandle : public HandleBase, public std::enable_shared_from_this<SceneHandle> {
 public:
  SceneHandle(std::weak_ptr<detail::PackageCore> package, std::string location, engine::LoadSceneMode mode,
              engine::LocalPhysicsMode physics, bool suspendLoad, unsigned priority);

  // The scene; not loaded while loading or after a failed load.
  engine::Scene SceneObject() const { return scene_; }
  const std::string& SceneName() const noexcept { return Location(); }
  // Makes the scene the engine's active scene; true only when it is loaded and became active.
  bool ActivateScene();
  // Unloads the scene in the next asset phase and gives up the hold on its bundles.
  std::shared_ptr<SceneUnloadOperation> UnloadAsync();

 private:
  friend class detail::PackageCore;
  engine::LoadSceneMode mode_;
  engine::LocalPhysicsMode physics_;
  bool suspendLoad_;
  engine::Scene scene_;
};

}  // namespace platform::assets
