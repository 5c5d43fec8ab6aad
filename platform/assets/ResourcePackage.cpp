/*
 * Puts a thin front over a shared PackageCore: a call looks at the core's state, then queues an
 * operation on it, starts remote work, or gives it a new handle to load. Initialisation has to
 * come first, because version, manifest and cache operations fail unless its status is Succeeded,
 * and loads need a manifest. When the core has a remote part, those three kinds of request go
 * through StartRemote; otherwise a queued step answers from the built-in data. Problems are
 * reported through the returned operation or handle, so callers check those.
 */
#include "platform/assets/ResourcePackage.h"

#include "platform/assets/PackageCore.h"
#include "platform/assets/RemotePlay.h"
#include "platform/engine/Engine.h"

namespace platform::assets {

namespace {
void LogError(const std::string& text) {
  if (auto* e = engine::Engine::TryCurrent()) e->GetLog().Error(text);
}
}  // namespace

// name_ is declared before core_, so it is already filled when the core is built from it; the
// parameter itself has been moved from by then.
ResourcePackage::ResourcePackage(std::string name) : name_(std::move(name)), core_(std::make_shared<detail::PackageCore>(name_)) {}
ResourcePackage::~ResourcePackage() = default;

std::shared_ptr<InitializationOperation> ResourcePackage::InitializeAsync(const InitializeParameters& parameters) {
  // Every status but None is refused, so a run in progress and a failed one both block another
  // try. The refusal is a fresh operation that is started and failed here, without passing through
  // the queue.
  if (core_->initStatus != OperationStatus::None) {
    auto op = std::make_shared<InitializationOperation>();
    op->Start();
    op->Fail("the package '" + name_ + "' has already been initialised");
    return op;
  }
  // Set before the step is queued, so a second call in the same frame is refused even though the
  // first step has not run yet.
  core_->initStatus = OperationStatus::Processing;
  detail::PackageCore* core = core_.get();
  // The step is called more than once and keeps its progress in `begun`, hence the mutable lambda.
  // It holds the core by raw pointer and so does not keep it alive.
  return core_->Enqueue<InitializationOperation>([core, parameters, begun = false](InitializationOperation& op) mutable {
    // exchange gives back the old value: the first call sees false and runs Initialize, later
    // calls see true and go to FinishInitialize.
    if (!std::exchange(begun, true)) return core->Initialize(op, parameters);
    return core->FinishInitialize(op);
  });
}

OperationStatus ResourcePackage::InitializeStatus() const noexcept { return core_->initStatus; }

std::string ResourcePackage::PackageVersion() const { return core_->manifest ? std::string(core_->manifest->PackageVersion()) : ""; }

namespace {
// Host and web play: the remote work begins at once, so that its transfer is under way before the frame
// ends; asked for during the asset phase, it begins in that phase's operation pass. The operation ends when
// the remote work does.
template <class Op, class Begin>
std::shared_ptr<Op> StartRemote(detail::PackageCore* core, Begin begin) {
  auto op = std::make_shared<Op>();
  op->Start();
  // The status is tested inside the step, so a deferred request is judged by the state at the time
  // it begins, not at the time it was asked for.
  auto step = [core, op, begin = std::move(begin)] {
    if (core->initStatus != OperationStatus::Succeeded || !core->remote)
      op->Fail("the package '" + core->Name() + "' is not initialised");
    else
      begin(*core->remote, op);
    // The step itself is over after one run, even when the operation it began is still in
    // progress.
    return true;
  };
  if (core->Updating()) core->AddStep(std::move(step));
  else step();
  return op;
}
}  // namespace

std::shared_ptr<RequestPackageVersionOperation> ResourcePackage::RequestPackageVersionAsync(bool appendTimeTicks,
                                                                                           int timeoutSeconds) {
  detail::PackageCore* core = core_.get();
  // `remote` is looked at when the call is made, not when a queued step runs, so the path is fixed
  // from here on.
  if (core->remote)
    return StartRemote<RequestPackageVersionOperation>(core, [=](detail::RemotePlay& r, const auto& op) {
      r.RequestVersion(op, appendTimeTicks, timeoutSeconds);
    });
  // Neither appendTimeTicks nor timeoutSeconds is captured, since this path makes no transfer.
  return core_->Enqueue<RequestPackageVersionOperation>([core](RequestPackageVersionOperation& op) {
    if (core->initStatus != OperationStatus::Succeeded) {
      op.Fail("the package '" + core->Name() + "' is not initialised");
    } else {
      // Editor simulation and offline play: the version of the package at hand.
      op.SetPackageVersion(core->builtinVersion);
      op.Succeed();
    }
    return true;
  });
}

std::shared_ptr<UpdatePackageManifestOperation> ResourcePackage::UpdatePackageManifestAsync(std::string version,
                                                                                           int timeoutSeconds) {
  detail::PackageCore* core = core_.get();
  if (core->remote)
    return StartRemote<UpdatePackageManifestOperation>(core, [=](detail::RemotePlay& r, const auto& op) {
      // `version` was captured by copy, because this may run in a later operation pass, after the
      // caller's string has gone.
      r.UpdateManifest(op, version, timeoutSeconds);
    });
  return core_->Enqueue<UpdatePackageManifestOperation>([core, version](UpdatePackageManifestOperation& op) {
    if (core->initStatus != OperationStatus::Succeeded) {
      op.Fail("the package '" + core->Name() + "' is not initialised");
    } else if (version.empty()) {
      // An empty version gets its own message before the comparison, which would otherwise report
      // a missing manifest with a blank name.
      op.Fail("no package version given");
    } else if (!core->builtinManifest || core->builtinManifest->PackageVersion() != version) {
      // Only the built-in version can be activated here. With \"1.2\" built in, a request for
      // \"1.3\" fails and the active manifest stays as it was.
      op.Fail("the package '" + core->Name() + "' has no manifest of version '" + version + "'");
    } else {
      // From here on, location checks and loads are served by this manifest. Asking again for the
      // same version simply succeeds again.
      core->manifest = core->builtinManifest;
      op.Succeed();
    }
    return true;
  });
}

std::shared_ptr<ClearCacheFilesOperation> ResourcePackage::ClearCacheFilesAsync(ClearCacheMode mode) {
  detail::PackageCore* core = core_.get();
  if (core->remote)
    return StartRemote<ClearCacheFilesOperation>(core, [=](detail::RemotePlay& r, const auto& op) { r.ClearCache(op, mode); });
  return core_->Enqueue<ClearCacheFilesOperation>([core](ClearCacheFilesOperation& op) {
    // Without a cache file system there is nothing to clear.
    if (core->initStatus != OperationStatus::Succeeded) op.Fail("the package '" + core->Name() + "' is not initialised");
    else op.Succeed();
    return true;
  });
}

// Prepares the operation without starting a transfer; the work begins when begin_ is called.
// Limits are clamped rather than refused: 0 parallel files becomes 1, -3 retries becomes 0 and a
// timeout of 0 becomes 1 second.
std::shared_ptr<ResourceDownloaderOperation> ResourcePackage::CreateResourceDownloader(int downloadingMaxNumber,
                                                                                     int failedTryAgain,
                                                                                     int timeoutSeconds) {
  auto op = std::make_shared<ResourceDownloaderOperation>();
  op->packageName_ = name_;
  op->maxNumber_ = downloadingMaxNumber < 1 ? 1 : downloadingMaxNumber;
  op->failedTryAgain_ = failedTryAgain < 0 ? 0 : failedTryAgain;
  op->timeoutSeconds_ = timeoutSeconds < 1 ? 1 : timeoutSeconds;
  if (core_->remote) {
    // The file list and the manifest are taken together, so both describe the same moment.
    op->files_ = core_->remote->MissingFiles();
    op->names_ = core_->manifest;
  }
  for (auto& f : *op->files_) op->totalBytes_ += static_cast<std::int64_t>(f.fileSize);
  // The operation stores the two callbacks below, so a strong pointer to itself in them would form
  // a cycle and never be released. The weak core pointer lets the package go while a downloader
  // still exists.
  std::weak_ptr<ResourceDownloaderOperation> weakOp = op;
  std::weak_ptr<detail::PackageCore> weakCore = core_;
  op->begin_ = [weakOp, weakCore] {
    auto o = weakOp.lock();
    auto core = weakCore.lock();
    // With the operation gone there is nobody to tell; with only the core gone, the operation is
    // failed so that its owner finds out.
    if (!o) return;
    if (!core || !core->remote) return o->Fail("the package of the downloader is gone");
    core->remote->BeginDownload(o);
  };
  op->cancel_ = [weakOp, weakCore] {
    auto o = weakOp.lock();
    auto core = weakCore.lock();
    // Cancelling stays silent when the operation, the core or its remote part is missing, as there
    // is nothing left to stop.
    if (o && core && core->remote) core->remote->CancelDownload(*o);
  };
  return op;
}

bool ResourcePackage::CheckLocationValid(const std::string& location) const {
  return core_->manifest && core_->manifest->FindAsset(location) != nullptr;
}

namespace {
// Common start of the five load methods: H picks the kind of handle, and the extra arguments go to
// its constructor after the core and location. The location is not checked here, so only a missing
// manifest gives null.
template <class H, class... Args>
std::shared_ptr<H> Load(const std::shared_ptr<detail::PackageCore>& core, bool sync, const std::string& location,
                        Args&&... args) {
  if (!core->manifest) {
    LogError("The package '" + core->Name() + "' cannot load '" + location + "': it has no manifest (not initialised)");
    return nullptr;
  }
  auto handle = std::make_shared<H>(core, location, std::forward<Args>(args)...);
  core->StartLoad(handle, sync);
  return handle;
}
}  // namespace

std::shared_ptr<AssetHandle> ResourcePackage::LoadAssetAsync(const std::string& location, AssetType type, unsigned priority) {
  return Load<AssetHandle>(core_, false, location, std::move(type), priority);
}

std::shared_ptr<AssetHandle> ResourcePackage::LoadAssetSync(const std::string& location, AssetType type) {
  // A synchronous load takes no priority from the caller; 0u rather than 0 keeps the forwarded
  // argument unsigned, as in the asynchronous call.
  return Load<AssetHandle>(core_, true, location, std::move(type), 0u);
}

std::shared_ptr<SubAssetsHandle> ResourcePackage::LoadSubAssetsAsync(const std::string& location, AssetType type,
                                                                     unsigned priority) {
  return Load<SubAssetsHandle>(core_, false, location, std::move(type), priority);
}

std::shared_ptr<SubAssetsHandle> ResourcePackage::LoadSubAssetsSync(const std::string& location, AssetType type) {
  return Load<SubAssetsHandle>(core_, true, location, std::move(type), 0u);
}

std::shared_ptr<SceneHandle> ResourcePackage::LoadSceneAsync(const std::string& location, engine::LoadSceneMode mode,
                                                             engine::LocalPhysicsMode physics, bool suspendLoad,
                                                             unsigned priority) {
  return Load<SceneHandle>(core_, false, location, mode, physics, suspendLoad, priority);
}

void ResourcePackage::TryUnloadUnusedAsset(const std::string& location) {
  if (!core_->manifest) return;
  // An unknown location does nothing. The closure is computed from the active manifest, so that
  // manifest decides which dependencies are tried.
  if (auto* asset = core_->manifest->FindAsset(location)) core_->UnloadUnused(core_->manifest->BundleClosure(asset->bundle));
}

std::shared_ptr<UnloadUnusedAssetsOperation> ResourcePackage::UnloadUnusedAssetsAsync(int loopCount) {
  detail::PackageCore* core = core_.get();
  return core_->Enqueue<UnloadUnusedAssetsOperation>([core, loopCount](UnloadUnusedAssetsOperation& op) {
    // All passes run within this one step, and the operation succeeds whether or not anything was
    // unloaded. No initialisation check is made.
    core->UnloadAllUnused(loopCount);
    op.Succeed();
    return true;
  });
}

namespace {
// Goes from name to index through the manifest, then from index to the load record. Null can mean
// no manifest, an unknown name or a bundle without a record.
const detail::LoadedBundle* FindBundle(detail::PackageCore& core, const std::string& name) {
  if (!core.manifest) return nullptr;
  auto index = core.manifest->FindBundle(name);
  return index ? core.Bundles().Find(*index) : nullptr;
}
}  // namespace

bool ResourcePackage::IsBundleLoaded(const std::string& bundleName) const {
  auto* b = FindBundle(*core_, bundleName);
  // A record can exist in another state, so finding one is not enough.
  return b && b->state == detail::LoadedBundle::State::Loaded;
}

int ResourcePackage::BundleHolds(const std::string& bundleName) const {
  auto* b = FindBundle(*core_, bundleName);
  // Zero covers both a bundle without a record and one that nobody holds; IsBundleLoaded helps to
  // tell them apart.
  return b ? b->holds : 0;
}

}  // namespace platform::assets
