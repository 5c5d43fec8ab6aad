// Scenes: a scene value (id, name, loaded test) and the scene manager that loads scene descriptions into
// new scenes of the engine, activates and unloads them.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/GameObjectTemplate.h"

namespace platform::engine {

enum class LoadSceneMode { Single = 0, Additive = 1 };
// Whether the scene gets a physics world of its own (the headless engine keeps the flag only).
enum class LocalPhysicsMode { None = 0, Physics2D = 1, Physics3D = 2 };

// A scene's objects, as a package ships it.
class SceneAsset : public Object {
 public:
  SceneAsset(std::string name, std::vector<GameObjectDescription> objects)
      : Object(std::move(name)), objects_(std::move(objects)) {}
  const std::vector<GameObjectDescription>& Objects() const noexcept { return objects_; }

 private:
  std::vector<GameObjectDescription> objects_;
};

// A scene by value. A default Scene (id -1) names nothing and is not loaded.
class Scene {
 public:
  Scene() = default;
  Scene(int handle, std::string name) : handle_(handle), name_(std::move(name)) {}
  int Handle() const noexcept { return handle_; }
  const std::string& Name() const noexcept { return name_; }
  // True while the scene manager has the scene loaded.
  bool IsLoaded() const;
  friend bool operator==(const Scene& a, const Scene& b) noexcept { return a.handle_ == b.handle_; }

 private:
  int handle_ = -1;
  std::string name_;
};

// Scene 0 is the engine's first scene, loaded from the start. Main thread; state belongs to the running engine.
class SceneManager {
 public:
  // Creates the scene's objects in a new scene. Single first destroys every object of the other loaded
  // scenes (objects that survive scene loads stay) and unloads those scenes. `activate` makes it active.
  // An object that fails to instantiate (its error passes on) takes the new scene with it: nothing of it stays.
  static Scene LoadScene(const SceneAsset& asset, LoadSceneMode mode, LocalPhysicsMode physics, bool activate);
  // Makes a loaded scene the active one; false when it is not loaded.
  static bool SetActiveScene(const Scene& scene);
  static Scene GetActiveScene();
  // Destroys the scene's objects; false when it was not loaded.
  static bool UnloadScene(const Scene& scene);
  static bool IsLoaded(int handle);
  static std::vector<Scene> LoadedScenes();
  static std::optional<LocalPhysicsMode> PhysicsMode(const Scene& scene);
  // Forgets the loaded scenes, so that the next engine starts afresh even at the address of the last one:
  // for tests, each of which starts its own engine.
  static void ResetForTests();
};

}  // namespace platform::engine
