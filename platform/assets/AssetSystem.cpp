/*
 * Holds the process-wide package registry and gives its packages a share of each frame. Initialize
 * fills in the folders and registers Service with the engine; from then on Service updates the
 * packages in the asset phase until Destroy removes it. All of this lives in one SystemState,
 * which the static methods reach through State(). Loads by location go to the default package,
 * which must be set first, otherwise they return a null handle.
 */
#include "platform/assets/AssetSystem.h"

#include <map>

#include "platform/assets/PackageCore.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Errors.h"

namespace platform::assets {

namespace {

struct SystemState {
  bool initialized = false;
  // The engine that Service was registered with; Destroy compares it with the current one.
  engine::Engine* engine = nullptr;
  std::uint64_t serviceId = 0;
  AssetSystemSettings settings;
  long sliceMs = 30;
  std::map<std::string, std::unique_ptr<ResourcePackage>> packages;
  // Points to a package without owning it.
  ResourcePackage* defaultPackage = nullptr;
};

SystemState& State() {
  // Made on first use, so calls from other static initialisers find it ready.
  static SystemState state;
  return state;
}

void Service() {
  auto& s = State();
  // One deadline is shared by all packages, not one slice for each: with 30 ms and a clock at
  // 12.000 s, it is 12.030 s for every package. Packages are updated in name order, and each
  // Update is called even when the deadline has already passed.
  double deadline = s.engine->GetTime().RealtimeSinceStartup() + static_cast<double>(s.sliceMs) / 1000.0;
  for (auto& [name, package] : s.packages) package->Core().Update(deadline);
}

void LogError(const std::string& text) {
  // Without a running engine the line is dropped.
  if (auto* e = engine::Engine::TryCurrent()) e->GetLog().Error(text);
}

}  // namespace

// Only joins the path: it builds nothing and does not check that the folder exists. Before
// Initialize the root is empty, so the result is the bare package name as a relative path.
SimulateBuildResult SimulateBuild(const std::string& packageName) {
  return {AssetSystem::Settings().contentSourcesRoot / packageName};
}

void AssetSystem::Initialize(AssetSystemSettings settings) {
  auto& s = State();
  // The settings of a repeated call are dropped, even if they differ; Destroy must come first to
  // change them.
  if (s.initialized) return;
  engine::Engine& engine = engine::Engine::Current();
  if (settings.contentSourcesRoot.empty()) settings.contentSourcesRoot = engine.App().dataPath / "Content";
  if (settings.builtinRoot.empty()) settings.builtinRoot = engine.Builtin().Root() / "Packages";
  if (settings.cacheRoot.empty()) settings.cacheRoot = engine.App().persistentDataPath / "Packages";
  if (settings.webServerRoot.empty()) settings.webServerRoot = engine.App().webServerAddress;
  s.settings = std::move(settings);
  s.engine = &engine;
  s.serviceId = engine.AddService(engine::FramePhase::Assets, Service);
  // Set last, so an exception in a step above leaves the system uninitialised and CreatePackage
  // goes on refusing.
  s.initialized = true;
}

bool AssetSystem::IsInitialized() noexcept { return State().initialized; }

void AssetSystem::Destroy() {
  auto& s = State();
  // The service is removed before the packages go, so Service cannot run on them. If that engine
  // is no longer the current one, its pointer is not used.
  if (s.initialized && engine::Engine::TryCurrent() == s.engine) s.engine->RemoveService(s.serviceId);
  // Cleared before the packages, so whatever runs while they are destroyed finds no default rather
  // than a dangling pointer.
  s.defaultPackage = nullptr;
  s.packages.clear();
  // Also puts the settings and the time slice back to their defaults, so a slice set earlier
  // returns to 30 ms.
  s = SystemState{};
}

const AssetSystemSettings& AssetSystem::Settings() { return State().settings; }

// Values below 1 become 1: both 0 and -5 give 1 ms. It may be called before Initialize, which
// leaves the slice alone.
void AssetSystem::SetOperationTimeSlice(long milliseconds) { State().sliceMs = milliseconds < 1 ? 1 : milliseconds; }
long AssetSystem::OperationTimeSlice() noexcept { return State().sliceMs; }

ResourcePackage* AssetSystem::TryGetPackage(const std::string& name) {
  auto& p = State().packages;
  auto it = p.find(name);
  return it == p.end() ? nullptr : it->second.get();
}

ResourcePackage& AssetSystem::CreatePackage(const std::string& name) {
  if (!State().initialized) throw engine::InvalidOperationError("The asset system is not initialised.");
  if (TryGetPackage(name)) throw engine::InvalidOperationError("The package '" + name + "' already exists.");
  // Neither the map node nor the package moves when others are added, so the returned reference
  // holds until Destroy.
  auto& slot = State().packages[name];
  slot = std::make_unique<ResourcePackage>(name);
  return *slot;
}

ResourcePackage& AssetSystem::GetPackage(const std::string& name) {
  auto* p = TryGetPackage(name);
  if (!p) throw engine::InvalidOperationError("The package '" + name + "' does not exist.");
  return *p;
}

void AssetSystem::SetDefaultPackage(ResourcePackage& package) { State().defaultPackage = &package; }
ResourcePackage* AssetSystem::DefaultPackage() noexcept { return State().defaultPackage; }

namespace {
// Gives the loads below one shared test and error line; their callers must check the handle for
// null before using it.
ResourcePackage* DefaultFor(const std::string& location) {
  auto* p = AssetSystem::DefaultPackage();
  if (!p) LogError("No default package to load '" + location + "' from");
  return p;
}
}  // namespace

std::shared_ptr<AssetHandle> AssetSystem::LoadAssetAsync(const std::string& location, AssetType type, unsigned priority) {
  auto* p = DefaultFor(location);
  return p ? p->LoadAssetAsync(location, std::move(type), priority) : nullptr;
}

std::shared_ptr<AssetHandle> AssetSystem::LoadAssetSync(const std::string& location, AssetType type) {
  auto* p = DefaultFor(location);
  return p ? p->LoadAssetSync(location, std::move(type)) : nullptr;
}

std::shared_ptr<SubAssetsHandle> AssetSystem::LoadSubAssetsAsync(const std::string& location, AssetType type,
                                                                 unsigned priority) {
  auto* p = DefaultFor(location);
  return p ? p->LoadSubAssetsAsync(location, std::move(type), priority) : nullptr;
}

std::shared_ptr<SceneHandle> AssetSystem::LoadSceneAsync(const std::string& location, engine::LoadSceneMode mode,
                                                         engine::LocalPhysicsMode physics, bool suspendLoad,
                                                         unsigned priority) {
  auto* p = DefaultFor(location);
  return p ? p->LoadSceneAsync(location, mode, physics, suspendLoad, priority) : nullptr;
}

// Writes no error line without a default package; false then looks the same as an invalid
// location.
bool AssetSystem::CheckLocationValid(const std::string& location) {
  auto* p = AssetSystem::DefaultPackage();
  return p && p->CheckLocationValid(location);
}

}  // namespace platform::assets
