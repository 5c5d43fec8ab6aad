/*
 * Tracks a load from its handle's creation to its end, tells the subscribers and gives the bundle
 * holds back to the package. PackageCore completes a handle through Complete; an early Release
 * reaches the same place through Cancel, so subscribers hear of both in one way. The package is
 * referred to weakly, so a handle may outlive it, and each use locks it first.
 */
#include "platform/assets/AssetHandle.h"

#include "platform/assets/PackageCore.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObjectTemplate.h"

namespace platform::assets {

HandleBase::HandleBase(std::weak_ptr<detail::PackageCore> package, std::string location, AssetType type,
                       unsigned priority)
    : package_(std::move(package)), location_(std::move(location)), type_(std::move(type)), priority_(priority) {}

// Unlike Release, this completes nothing: subscribers still waiting on a dropped handle are not
// called.
HandleBase::~HandleBase() {
  // A handle dropped without Release still gives its hold up, so its bundles can go; unless it is kept.
  if (!released_ && !kept_)
    if (auto core = package_.lock()) core->ReleaseHolds(*this);
}

// Says nothing about the load's outcome: a handle that is loading or has failed is valid until it
// is released.
bool HandleBase::IsValid() const noexcept { return !released_ && !package_.expired(); }

void HandleBase::OnCompleted(std::function<void()> callback) {
  if (IsDone()) callback();
  else callbacks_.push_back(std::move(callback));
}

void HandleBase::Release() {
  if (released_) return;
  // Set before anything else runs, so a subscriber that calls Release again from within Cancel
  // returns at once. The holds are also gone by then, and an error thrown by a subscriber leaves
  // nothing half released.
  released_ = true;
  if (auto core = package_.lock()) core->ReleaseHolds(*this);
  holds_.clear();
  if (!IsDone()) Cancel();
}

void HandleBase::Cancel() {
  // Set before Complete, whose subscribers test IsCanceled().
  canceled_ = true;
  Complete(OperationStatus::Failed,
           "the load of '" + location_ + "' was canceled: its handle was released before it ended");
}

void HandleBase::Complete(OperationStatus status, std::string error) {
  // The status comes before the callbacks, so a subscriber that calls OnCompleted from its own
  // callback has the new one run at once.
  status_ = status;
  error_ = std::move(error);
  // The list moves to a local, and no member is touched after the clear, so the loop does not
  // depend on what callbacks do to the handle.
  auto callbacks = std::move(callbacks_);
  callbacks_.clear();
  // A subscriber that fails keeps none of the others waiting; the first error passes on once all have run.
  std::exception_ptr first;
  for (auto& c : callbacks) {
    try {
      c();
    } catch (...) {
      if (!first) first = std::current_exception();
      else if (auto* engine = engine::Engine::TryCurrent()) engine->GetLog().Exception(std::current_exception());
    }
  }
  if (first) std::rethrow_exception(first);
}

engine::GameObject* AssetHandle::InstantiateSync() {
  auto tpl = object_.As<engine::GameObjectTemplate>();
  if (!tpl) return nullptr;
  return &tpl->Instantiate(engine::Engine::Current());
}

SceneHandle::SceneHandle(std::weak_ptr<detail::PackageCore> package, std::string location, engine::LoadSceneMode mode,
                         engine::LocalPhysicsMode physics, bool suspendLoad, unsigned priority)
    : HandleBase(std::move(package), std::move(location), AssetType::Of<engine::SceneAsset>(), priority),
      mode_(mode), physics_(physics), suspendLoad_(suspendLoad) {}

bool SceneHandle::ActivateScene() {
  // IsDone() is also true after a failed load, hence the second test.
  if (!IsDone() || !scene_.IsLoaded()) return false;
  return engine::SceneManager::SetActiveScene(scene_);
}

std::shared_ptr<SceneUnloadOperation> SceneHandle::UnloadAsync() {
  auto core = package_.lock();
  // Without a package there is no queue to run the unload, so the caller gets an operation that
  // has already failed.
  if (!core) {
    auto op = std::make_shared<SceneUnloadOperation>();
    op->Fail("the package of scene '" + SceneName() + "' is gone");
    return op;
  }
  // Keeps the handle alive for the queued unload even if the caller drops it. The handle must be
  // owned by a shared_ptr, or shared_from_this throws.
  auto self = shared_from_this();
  return core->Enqueue<SceneUnloadOperation>([core = core.get(), self](SceneUnloadOperation& op) {
    core->UnloadScene(*self, op);
    return true;
  });
}

}  // namespace platform::assets
