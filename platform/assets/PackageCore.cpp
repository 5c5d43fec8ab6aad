/*
 * Chooses a package's manifest for the play mode, opens the bundles an asset needs and ends its
 * handle with the object or an error. StartLoad() counts a hold on each bundle of the asset's
 * closure and begins opening them; Update() then drives waiting handles through AdvanceOrFail()
 * and Advance() to Finish(). Bundles are addressed by their index in the manifest, so `manifest`
 * and `bundles_` must be set together before a load starts. Holds keep a bundle from being
 * unloaded as unused, and a failed handle gives its holds back.
 */
#include "platform/assets/PackageCore.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/assets/AssetSystem.h"
#include "platform/assets/RemotePlay.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Scene.h"

namespace platform::assets::detail {

namespace {

// Null when no engine is running, so callers test the result before they write.
engine::Log* EngineLog() {
  auto* e = engine::Engine::TryCurrent();
  return e ? &e->GetLog() : nullptr;
}

std::optional<std::string> ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // An unreadable file gives nullopt, while an empty one gives an empty string.
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Trim(std::string s) {
  // The parameter is unsigned because std::isspace is undefined for negative char values, which
  // UTF-8 bytes can produce.
  auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
  s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
  return s;
}

// The manifest of a simulated build: one bundle per content bundle, built in memory from the sources.
PackageManifest SimulatedManifest(const ContentDescription& d) {
  PackageManifest m;
  m.packageName = d.packageName;
  m.packageVersion = d.packageVersion;
  for (auto& b : d.bundles) {
    BundleRecord r;
    r.bundleName = b.name;
    r.fileName = b.name + ".bundle";
    // Turns dependency names into indices. Records are pushed in the order of d.bundles, so both
    // share one numbering: with bundles a and b, where b depends on a, b's record holds {0}. A
    // name that matches no bundle adds nothing.
    for (auto& dep : b.dependencies)
      for (std::size_t i = 0; i < d.bundles.size(); ++i)
        if (d.bundles[i].name == dep) r.dependencies.push_back(static_cast<std::uint32_t>(i));
    m.bundles.push_back(std::move(r));
  }
  for (std::size_t i = 0; i < d.bundles.size(); ++i)
    for (auto& a : d.bundles[i].assets) {
      AssetRecord r{a.location, a.kind, static_cast<std::uint32_t>(i), {}};
      for (auto& s : a.subAssets) r.subAssets.push_back(s.name);
      m.assets.push_back(std::move(r));
    }
  return m;
}

}  // namespace

PackageCore::PackageCore(std::string name) : name_(std::move(name)) {}

PackageCore::~PackageCore() {
  remote.reset();  // its transfers and workers stop before the bundles go
  loading_.clear();
  // Holds are not consulted here, unlike in UnloadUnused().
  for (auto& [i, lb] : bundles_.Kept()) Unload(i);
}

// Returns true once `op` has ended and false while the remote side is still opening;
// FinishInitialize() then has to be called until it returns true. Each branch sets the mode and
// leaves a built-in manifest, a remote or an error for the code at the end to judge.
bool PackageCore::Initialize(InitializationOperation& op, const InitializeParameters& parameters) {
  const auto& settings = AssetSystem::Settings();
  std::string error;
  if (auto* p = std::get_if<EditorSimulateModeParameters>(&parameters)) {
    mode = PlayMode::EditorSimulation;
    fileSystem = p->editorFileSystem;
    root = fileSystem.packageRoot.empty() ? settings.contentSourcesRoot / name_ : fileSystem.packageRoot;
    content = ContentDescription::Load(root, error);
    if (content) {
      builtinManifest = CompactManifest::From(SimulatedManifest(*content));
      builtinVersion = content->packageVersion;
    }
  } else if (auto* p = std::get_if<OfflinePlayModeParameters>(&parameters)) {
    mode = PlayMode::Offline;
    fileSystem = p->builtinFileSystem;
    root = fileSystem.packageRoot.empty() ? settings.builtinRoot / name_ : fileSystem.packageRoot;
    builtinManifest = ReadBuiltinManifest(error);
  } else if (auto* p = std::get_if<HostPlayModeParameters>(&parameters)) {
    mode = PlayMode::Host;
    fileSystem = p->builtinFileSystem;
    root = fileSystem.packageRoot.empty() ? settings.builtinRoot / name_ : fileSystem.packageRoot;
    // Host play may ship without built-in content; a damaged one is left aside, the cache still serves.
    if (std::filesystem::exists(root / PackageManifest::VersionFileName(name_))) {
      // Kept apart from `error`, since a text there would stop the remote path below from being
      // taken.
      std::string builtinError;
      builtinManifest = ReadBuiltinManifest(builtinError);
      if (!builtinManifest)
        if (auto* log = EngineLog()) log->Error("The package '" + name_ + "' plays without its built-in files: " + builtinError);
    }
    const FileSystemParameters& cache = p->cacheFileSystem;
    if (!cache.remoteServices) {
      error = "host play needs remote services in the cache file system's parameters";
    } else {
      remote = RemotePlay::Host(*this, cache, cache.packageRoot.empty() ? settings.cacheRoot / name_ : cache.packageRoot);
    }
  } else if (auto* p = std::get_if<WebPlayModeParameters>(&parameters)) {
    mode = PlayMode::Web;
    fileSystem = p->webServerFileSystem;
    if (settings.webServerRoot.empty()) {
      error = "web play needs the web server's address (AssetSystemSettings::webServerRoot)";
    } else {
      remote = RemotePlay::Web(*this, fileSystem, settings.webServerRoot + "/" + name_);
    }
  }
  if (remote && error.empty()) return FinishInitialize(op);
  if (builtinManifest) {
    manifest = builtinManifest;
    // Sized for this manifest, because its bundle indices are the keys.
    bundles_ = LoadedBundles(manifest->BundleCount());
    initStatus = OperationStatus::Succeeded;
    op.Succeed();
  } else {
    initStatus = OperationStatus::Failed;
    op.Fail(error);
  }
  return true;
}

bool PackageCore::FinishInitialize(InitializationOperation& op) {
  // Nothing has been changed at this point, so the call can simply be repeated.
  if (remote->Opening()) return false;
  // The version request and the manifest update bring the manifest to use.
  if (builtinManifest) {
    manifest = builtinManifest;
    bundles_ = LoadedBundles(manifest->BundleCount());
  }
  initStatus = OperationStatus::Succeeded;
  op.Succeed();
  return true;
}

std::shared_ptr<const CompactManifest> PackageCore::ReadBuiltinManifest(std::string& error) {
  auto versionPath = root / PackageManifest::VersionFileName(name_);
  auto version = ReadText(versionPath);
  if (!version) {
    error = "cannot read the built-in package version file '" + versionPath.string() + "'";
    return nullptr;
  }
  // The version becomes part of the manifest's file name, so it is checked before a path is built
  // from it.
  if (builtinVersion = Trim(*version); !IsPlainFileName(builtinVersion)) {
    error = "the built-in package version '" + builtinVersion + "' is not a plain name";
    return nullptr;
  }
  auto manifestPath = root / PackageManifest::ManifestFileName(name_, builtinVersion);
  auto text = ReadText(manifestPath);
  if (!text) {
    error = "cannot read the built-in manifest '" + manifestPath.string() + "'";
    return nullptr;
  }
  auto m = CompactManifest::Parse(*text, error);
  // A null result is what tells the caller of failure; a manifest that parses but belongs to
  // another package or version is therefore reset as well.
  if (!m) {
    error = "the built-in manifest '" + manifestPath.string() + "' is refused: " + error;
  } else if (m->PackageName() != name_ || m->PackageVersion() != builtinVersion) {
    error = "the built-in manifest '" + manifestPath.string() + "' is for " + std::string(m->PackageName()) + " " +
            std::string(m->PackageVersion()) + ", not " + name_ + " " + builtinVersion;
    m.reset();
  }
  return m;
}

void PackageCore::Update(double deadline) {
  updating_ = true;
  // Clears the flag on every way out, including an exception.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{updating_};
  if (remote) remote->Update();
  auto* engine = engine::Engine::TryCurrent();
  // Without an engine the clock stands at 0, so a deadline of 0 or later does not cut the loads
  // short.
  auto now = [engine] { return engine ? engine->GetTime().RealtimeSinceStartup() : 0.0; };
  // Operations first, each one step; they are few and short.
  for (std::size_t n = operations_.size(); n > 0 && !operations_.empty(); --n) {
    // Taken off the queue before it runs, so the step itself may change the queue.
    auto step = std::move(operations_.front());
    operations_.pop_front();
    // Stays true when the step throws, which drops that step instead of repeating it each frame.
    bool done = true;
    try {
      done = step();
    } catch (...) {
      if (auto* log = EngineLog()) log->Exception(std::current_exception());
    }
    if (!done) operations_.push_back(std::move(step));
  }
  // Higher priority first, then in the order the loads were started.
  std::stable_sort(loading_.begin(), loading_.end(),
                   [](const auto& a, const auto& b) { return a->priority_ > b->priority_; });
  // Ending a handle runs subscribers, which may start other loads and so change loading_. The copy
  // keeps the iteration valid and the handles alive; loads added meanwhile wait for the next
  // Update().
  auto loads = loading_;
  for (auto& h : loads) {
    // Checked between loads, not within one, so a single long load can overrun the deadline.
    if (now() > deadline) break;
    if (h->IsDone() || AdvanceOrFail(*h, false)) std::erase(loading_, h);
  }
}

// Needs `manifest` to be set. An unknown location leaves holds_ empty, which Advance() reports as
// a failure: at once for a synchronous load, in a later Update() otherwise.
void PackageCore::StartLoad(const std::shared_ptr<HandleBase>& handle, bool sync) {
  handle->sequence_ = nextSequence_++;
  const CompactManifest::Asset* asset = manifest->FindAsset(handle->Location());
  if (asset) {
    handle->holds_ = manifest->BundleClosure(asset->bundle);
    // Loads share a bundle that is already loading or loaded: if two assets need bundle 3, its
    // count is 2 and its file is opened once.
    for (auto b : handle->holds_) {
      // A bundle that failed is tried again (its file may have been mended or downloaded since).
      if (bundles_[b].state == LoadedBundle::State::Failed) Unload(b);
      ++bundles_[b].holds;
    }
    // Failures are left in the bundle's state for Advance() to find, so this loop has no result to
    // check.
    for (auto b : handle->holds_) BeginBundle(b, sync);
  }
  if (sync) {
    // With `sync` set, PollBundle() waits for an open request instead of returning to try later.
    AdvanceOrFail(*handle, true);
  } else {
    loading_.push_back(handle);
  }
}

// Leaves the bundle in one of three conditions: Loaded, Failed with an error text, or Loading with
// a web job or request that PollBundle() follows up. A bundle in a state other than NotLoaded is
// left alone, so calling this for each new load does not open it twice.
void PackageCore::BeginBundle(std::uint32_t index, bool sync) {
  LoadedBundle& lb = bundles_[index];
  if (lb.state != LoadedBundle::State::NotLoaded) return;
  const BundleView record = manifest->BundleAt(index);
  // Set before the work begins, because PollBundle() at the end acts only on a bundle that is
  // Loading.
  lb.state = LoadedBundle::State::Loading;
  try {
    if (mode == PlayMode::EditorSimulation) {
      const ContentBundle* source = nullptr;
      for (auto& b : content->bundles)
        if (b.name == record.bundleName) source = &b;
      std::string error;
      // The build runs within this call even for an asynchronous load.
      auto bytes = source ? BuildBundleBytes(root, *source, error) : std::nullopt;
      // Built just now from the sources: there is no CRC to check against.
      if (bytes) lb.bundle = engine::AssetBundle::LoadFromMemory(std::move(*bytes), std::nullopt, &error);
      if (!lb.bundle) {
        lb.state = LoadedBundle::State::Failed;
        lb.error = "the simulated bundle '" + std::string(record.bundleName) + "' could not be built: " + error;
        if (auto* log = EngineLog()) log->Error(lb.error);
      } else {
        lb.state = LoadedBundle::State::Loaded;
      }
      return;
    }
    if (remote && remote->Mode() == PlayMode::Web) {
      if (sync) return FailBundle(lb, "the bundle '" + std::string(record.bundleName) + "' is fetched over the network in web play; load it asynchronously");
      lb.web = remote->LoadWebBundle(index);
      return;
    }
    std::filesystem::path path = root / record.fileName;
    IDecryptionServices* decryption = fileSystem.decryptionServices.get();
    // The remote's answer supplies the path and the decryption service together, replacing the
    // built-in pair. An empty path means the bundle cannot be opened now.
    if (remote) {
      auto source = remote->Locate(index);
      if (source.path.empty()) return FailBundle(lb, source.error);
      path = source.path;
      decryption = source.decryption;
    }
    if (record.encrypted) {
      if (!decryption) {
        lb.state = LoadedBundle::State::Failed;
        lb.error = "the bundle '" + std::string(record.bundleName) + "' is enciphered and the file system has no decryption service";
        if (auto* log = EngineLog()) log->Error(lb.error);
        return;
      }
      DecryptFileInfo info{std::string(record.bundleName), path.string(), record.fileCRC};
      DecryptResult result = sync ? decryption->LoadAssetBundle(info) : decryption->LoadAssetBundleAsync(info);
      // The service may hand back a finished bundle or a request; PollBundle() deals with either.
      // The stream is kept beside them because they may still read from it.
      lb.stream = std::move(result.managedStream);
      lb.bundle = std::move(result.result);
      lb.request = std::move(result.createRequest);
    } else {
      // Stored in the bundle's entry, not in a local, since an asynchronous request goes on
      // reading it after this function returns.
      lb.stream = std::make_unique<engine::FileStream>(path, engine::FileMode::Open, engine::FileAccess::Read,
                                                       engine::FileShare::Read);
      if (sync) lb.bundle = engine::AssetBundle::LoadFromStream(*lb.stream, record.fileCRC, 0);
      else lb.request = engine::AssetBundle::LoadFromStreamAsync(*lb.stream, record.fileCRC, 0);
    }
  } catch (const std::exception& ex) {
    lb.error = "the bundle '" + std::string(record.bundleName) + "' could not be opened: " + ex.what();
    if (auto* log = EngineLog()) log->Error(lb.error);
    lb.state = LoadedBundle::State::Failed;
    return;
  }
  // The first poll happens at once: it settles a synchronous load and marks a bundle that is
  // already there as Loaded.
  PollBundle(index, sync);
}

void PackageCore::FailBundle(LoadedBundle& lb, std::string error) {
  lb.state = LoadedBundle::State::Failed;
  lb.error = std::move(error);
  if (auto* log = EngineLog()) log->Error(lb.error);
}

// Moves a Loading bundle on if its source has finished and otherwise returns without a change, so
// it can be called for every waiting handle in each Update().
void PackageCore::PollBundle(std::uint32_t index, bool sync) {
  LoadedBundle& lb = bundles_[index];
  if (lb.state != LoadedBundle::State::Loading) return;
  if (lb.web) {
    if (!lb.web->done) return;
    lb.bundle = std::move(lb.web->bundle);
    // Copied before the reset, which may free the job that owns the text.
    std::string error = lb.web->error;
    lb.web.reset();
    if (!lb.bundle) return FailBundle(lb, error);
  }
  if (lb.request) {
    // This also covers a request that an earlier asynchronous load began: a synchronous load of
    // the same bundle waits for it to finish.
    if (sync) lb.request->WaitForCompletion();
    if (!lb.request->IsDone()) return;
    lb.bundle = lb.request->TakeAssetBundle();
    lb.request.reset();
  }
  // With no web job or request left to wait for, a missing bundle means that opening it failed.
  if (lb.bundle) {
    lb.state = LoadedBundle::State::Loaded;
  } else {
    lb.state = LoadedBundle::State::Failed;
    // The engine has written why; the handle's error names the bundle.
    lb.error = "the bundle '" + std::string(manifest->BundleAt(index).bundleName) + "' is damaged or does not match its CRC";
  }
}

// Turns an exception into a failed handle. It returns true in that case as well, so that Update()
// removes the handle from loading_.
bool PackageCore::AdvanceOrFail(HandleBase& handle, bool sync) {
  try {
    return Advance(handle, sync);
  } catch (...) {
    auto error = std::current_exception();
    if (auto* log = EngineLog()) log->Exception(error);
    // The error came from the load itself, or from a subscriber once it had ended (which stays ended).
    if (!handle.IsDone()) {
      std::string what = "unknown error";
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& ex) {
        what = ex.what();
      } catch (...) {
      }
      // Ending the handle runs subscribers, and one of them may throw in turn; that error is
      // logged and goes no further.
      try {
        Complete(handle, OperationStatus::Failed, "the load of '" + handle.Location() + "' failed: " + what);
      } catch (...) {
        if (auto* log = EngineLog()) log->Exception(std::current_exception());
      }
    }
    return true;
  }
}

bool PackageCore::Advance(HandleBase& handle, bool sync) {
  if (handle.IsDone()) return true;
  // For a load that has not ended, no holds means StartLoad() did not find the location. This
  // relies on the closure of a known asset containing at least its own bundle.
  if (handle.holds_.empty()) {
    Complete(handle, OperationStatus::Failed,
             "the location '" + handle.Location() + "' is not in the package '" + name_ + "'");
    return true;
  }
  // The first bundle that is not ready decides the outcome. With holds {2, 5, 7} and bundle 5
  // still loading, 7 is not polled until 5 has loaded.
  for (auto b : handle.holds_) {
    PollBundle(b, sync);
    if (bundles_[b].state == LoadedBundle::State::Failed) {
      // Complete() clears holds_, the list being walked, so the loop must end here. The error is
      // passed by value, so it survives a subscriber that starts the load again and thereby clears
      // the bundle's text.
      Complete(handle, OperationStatus::Failed, bundles_[b].error);
      return true;
    }
    if (bundles_[b].state != LoadedBundle::State::Loaded) return false;
  }
  Finish(handle);
  return true;
}

// Takes the object out of the opened bundle. It dereferences the asset and its bundle without a
// test, so Advance() must first have seen each held bundle Loaded, under the manifest that
// StartLoad() searched.
void PackageCore::Finish(HandleBase& handle) {
  const CompactManifest::Asset* asset = manifest->FindAsset(handle.Location());
  engine::AssetBundle& bundle = *bundles_[asset->bundle].bundle;
  auto entry = bundle.Find(handle.Location());
  if (!entry) {
    Complete(handle, OperationStatus::Failed, "the bundle of '" + handle.Location() + "' does not hold it");
    return;
  }
  // Sub-assets are handled before the single-object path and skip its type check.
  if (auto* sub = dynamic_cast<SubAssetsHandle*>(&handle)) {
    sub->objects_ = bundle.LoadSubAssets(*entry);
    Complete(handle, OperationStatus::Succeeded, {});
    return;
  }
  engine::Ref<engine::Object> object = bundle.LoadAsset(*entry);
  if (!object) {
    Complete(handle, OperationStatus::Failed, "the asset '" + handle.Location() + "' could not be made");
    return;
  }
  // Checked before the object is handed out; the scene branch below dereferences its cast without
  // a test of its own.
  if (!handle.type_.Matches(object.Get())) {
    Complete(handle, OperationStatus::Failed,
             "the asset '" + handle.Location() + "' is not a " + handle.type_.Name());
    return;
  }
  if (auto* scene = dynamic_cast<SceneHandle*>(&handle)) {
    // The last argument is the opposite of suspendLoad_. The handle succeeds as soon as this call
    // returns.
    scene->scene_ = engine::SceneManager::LoadScene(*object.As<engine::SceneAsset>(), scene->mode_, scene->physics_,
                                                    !scene->suspendLoad_);
  } else if (auto* asset = dynamic_cast<AssetHandle*>(&handle)) {
    asset->object_ = object;
  }
  Complete(handle, OperationStatus::Succeeded, {});
}

void PackageCore::Complete(HandleBase& handle, OperationStatus status, std::string error) {
  // A failed handle holds nothing: kept in a cache, it must not keep a failed bundle from being tried again.
  if (status == OperationStatus::Failed) ReleaseHolds(handle);
  handle.Complete(status, std::move(error));
}

// Only lowers the counts; closing the bundles is left to the unload functions. Clearing the list
// makes a second call do nothing, and bundles that are no longer kept are skipped.
void PackageCore::ReleaseHolds(HandleBase& handle) {
  for (auto b : handle.holds_)
    if (LoadedBundle* lb = bundles_.Find(b); lb && lb->holds > 0) --lb->holds;
  handle.holds_.clear();
}

// Returns a bundle to NotLoaded from whatever state it is in, whether or not it is held. `holds`
// is left as it is, because StartLoad() uses this to reset a failed bundle that other waiting
// handles may still count on.
void PackageCore::Unload(std::uint32_t index) {
  LoadedBundle& lb = bundles_[index];
  lb.web.reset();
  lb.request.reset();  // before the stream it reads
  if (lb.bundle) lb.bundle->Unload(true);
  lb.bundle.reset();
  // Closed only after the request and the bundle are gone, since both may read from it.
  if (lb.stream) lb.stream->Close();
  lb.stream.reset();
  lb.state = LoadedBundle::State::NotLoaded;
  lb.error.clear();
}

// Considers only the given bundles. One that is still loading or has failed is dropped too if
// nothing holds it.
void PackageCore::UnloadUnused(const std::vector<std::uint32_t>& bundles) {
  for (auto b : bundles)
    if (LoadedBundle* lb = bundles_.Find(b); lb && lb->holds == 0 && lb->state != LoadedBundle::State::NotLoaded) Unload(b);
}

void PackageCore::UnloadAllUnused(int loopCount) {
  // Runs at least one pass, even for a loopCount of 0 or less, and stops early after a pass that
  // unloads nothing.
  for (int pass = 0; pass < std::max(loopCount, 1); ++pass) {
    bool any = false;
    for (auto& [b, lb] : bundles_.Kept()) {
      if (lb.holds == 0 && lb.state != LoadedBundle::State::NotLoaded) {
        Unload(b);
        any = true;
      }
    }
    if (!any) break;
  }
}

// Covers three cases: a loaded scene is unloaded, a load still under way is cancelled and counts
// as success, and a handle that has ended without a loaded scene makes the operation fail. The
// holds are given back in each case.
void PackageCore::UnloadScene(SceneHandle& handle, SceneUnloadOperation& op) {
  bool wasLoaded = engine::SceneManager::UnloadScene(handle.scene_);
  ReleaseHolds(handle);
  if (wasLoaded || !handle.IsDone()) {
    // Read before op.Succeed(), whose subscribers run at once and could change the handle's state.
    bool cancel = !handle.IsDone();
    op.Succeed();
    if (cancel) handle.Cancel();
  } else {
    op.Fail("the scene '" + handle.SceneName() + "' is not loaded");
  }
}

}  // namespace platform::assets::detail
