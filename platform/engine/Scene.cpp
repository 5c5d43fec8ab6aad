/*
 * Keeps a table of loaded scenes, by id, beside the engine, which holds the objects and the active
 * scene id. Each manager call goes through State(), which swaps in a fresh table when the current
 * engine differs from the one recorded. Loading enters the scene in the table before creating its
 * objects, so a failure can be undone through UnloadScene.
 */
#include "platform/engine/Scene.h"

#include <map>

#include "platform/engine/Engine.h"

namespace platform::engine {

namespace {

struct SceneInfo {
  std::string name;
  LocalPhysicsMode physics;
};

// The loaded scenes of the running engine; started afresh when another engine runs.
struct SceneState {
  Engine* engine = nullptr;
  std::map<int, SceneInfo> loaded;
  int next = 1;
};

SceneState& Stored() {
  static SceneState state;
  return state;
}

// Engines are told apart by address. A fresh table holds scene 0 with an empty name, and new ids
// count up from 1.
SceneState& State() {
  SceneState& state = Stored();
  Engine& engine = Engine::Current();
  if (state.engine != &engine) {
    state = SceneState{};
    state.engine = &engine;
    state.loaded[0] = {"", LocalPhysicsMode::None};
  }
  return state;
}

}  // namespace

// TryCurrent is tested before the manager is asked, because State() needs a current engine.
bool Scene::IsLoaded() const { return handle_ >= 0 && Engine::TryCurrent() && SceneManager::IsLoaded(handle_); }

Scene SceneManager::LoadScene(const SceneAsset& asset, LoadSceneMode mode, LocalPhysicsMode physics, bool activate) {
  SceneState& s = State();
  Engine& engine = *s.engine;
  if (mode == LoadSceneMode::Single) {
    for (auto& [id, info] : s.loaded) engine.DestroySceneObjects(id);
    s.loaded.clear();
  }
  int id = s.next++;
  s.loaded[id] = {asset.Name(), physics};
  int previous = engine.ActiveScene();
  // The new scene is active while its objects are instantiated; the earlier id is kept so it can
  // be restored afterwards.
  engine.SetActiveScene(id);
  try {
    for (auto& d : asset.Objects()) GameObjectTemplate(d.name, d).Instantiate(engine);
  } catch (...) {
    // A scene that could not be made whole is not left half loaded.
    UnloadScene(Scene(id, asset.Name()));
    // UnloadScene has by now activated the lowest remaining id, which need not be the one active
    // before the load.
    if (s.loaded.count(previous)) engine.SetActiveScene(previous);
    throw;
  }
  // After a Single load the previous scene is gone, so the new one stays active even when
  // `activate` is false.
  bool previousGone = s.loaded.count(previous) == 0;
  engine.SetActiveScene(activate || previousGone ? id : previous);
  return Scene(id, asset.Name());
}

bool SceneManager::SetActiveScene(const Scene& scene) {
  SceneState& s = State();
  if (!s.loaded.count(scene.Handle())) return false;
  s.engine->SetActiveScene(scene.Handle());
  return true;
}

Scene SceneManager::GetActiveScene() {
  SceneState& s = State();
  int id = s.engine->ActiveScene();
  auto it = s.loaded.find(id);
  return it == s.loaded.end() ? Scene() : Scene(id, it->second.name);
}

bool SceneManager::UnloadScene(const Scene& scene) {
  SceneState& s = State();
  auto it = s.loaded.find(scene.Handle());
  if (it == s.loaded.end()) return false;
  s.engine->DestroySceneObjects(scene.Handle());
  s.loaded.erase(it);
  // The map is ordered, so the lowest loaded id takes over: with 0 and 2 left, scene 0. When none
  // is left, the engine's active id is unchanged.
  if (s.engine->ActiveScene() == scene.Handle() && !s.loaded.empty()) s.engine->SetActiveScene(s.loaded.begin()->first);
  return true;
}

void SceneManager::ResetForTests() { Stored() = SceneState{}; }

bool SceneManager::IsLoaded(int handle) { return State().loaded.count(handle) != 0; }

std::vector<Scene> SceneManager::LoadedScenes() {
  std::vector<Scene> out;
  for (auto& [id, info] : State().loaded) out.emplace_back(id, info.name);
  return out;
}

// An empty result means the scene is not loaded, as distinct from a loaded scene with None.
std::optional<LocalPhysicsMode> SceneManager::PhysicsMode(const Scene& scene) {
  auto& loaded = State().loaded;
  auto it = loaded.find(scene.Handle());
  if (it == loaded.end()) return std::nullopt;
  return it->second.physics;
}

}  // namespace platform::engine
