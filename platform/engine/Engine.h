// The engine context: the scene's objects, the frame loop, time, application facts, the log, preferences,
// built-in resources, HTTP transfers, the task scheduler and the interface pass. One engine runs at a time; the system's
// code reaches it through Engine::Current().
//
// One frame (RunFrame):
//   1. new components get OnFirstFrame       2. every component's OnFrame
//   3. network services (HTTP completions), then task continuations (posted work, delays, next frame)
//   4. frame-stepped routines                5. asset services (their time slice)
//   6. the interface pass (OnGuiPass)        7. objects destroyed during the frame go
//
// The end (~Engine), with every service standing until its last step:
//   1. HTTP transfers stop                   2. the scene's objects and their components are destroyed
//   3. the tasks and routines still held are destroyed (their frames' destructors run)
//   4. the end steps run, last added first (the interpreter closes its state: finalizers may call services)
//   5. what the end steps left in the scene and the scheduler goes, as in 2 and 3; steps added meanwhile run then
//   6. the engine stops being current, then the services go
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/engine/Application.h"
#include "platform/engine/Clock.h"
#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Gui.h"
#include "platform/engine/HttpClient.h"
#include "platform/engine/Log.h"
#include "platform/engine/Preferences.h"
#include "platform/engine/Resources.h"
#include "platform/engine/SystemFonts.h"
#include "platform/engine/Time.h"
#include "platform/tasks/Scheduler.h"

namespace platform::engine {

struct EngineConfig {
  const Clock* clock = nullptr;  // null: the real clock
  std::filesystem::path builtinResources;
  std::filesystem::path persistentDataPath;
  std::filesystem::path dataPath;
  std::string webServerAddress;
  std::string version = "1.0";
  RuntimePlatform platform = RuntimePlatform::Desktop;
  std::ostream* logStream = &std::cerr;
};

enum class FramePhase { Network, Assets };

class Engine {
 public:
  explicit Engine(EngineConfig config);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The running engine; throws InvalidOperationError when there is none (a service called after the end).
  static Engine& Current();
  static Engine* TryCurrent() noexcept;

  // Runs one frame in the order above. Main thread.
  void RunFrame();
  // Runs frames at the target frame rate until the application quits.
  void Run();

  Time& GetTime() noexcept { return time_; }
  Application& App() noexcept { return app_; }
  Log& GetLog() noexcept { return log_; }
  Preferences& Prefs() noexcept { return prefs_; }
  Resources& Builtin() noexcept { return resources_; }
  tasks::Scheduler& Tasks() noexcept { return scheduler_; }
  // The HTTP transfer engine; its completions are delivered in the network phase.
  HttpClient& Http() noexcept { return *http_; }
  Gui& GetGui() noexcept { return gui_; }
  SystemFonts& Fonts() noexcept { return *fonts_; }
  // Replaces the operating system's fonts (tests).
  void SetFonts(std::unique_ptr<SystemFonts> fonts) { fonts_ = std::move(fonts); }

  // A new, empty scene object in the active scene. The scene owns it.
  GameObject& CreateGameObject(std::string name = "New Game Object");
  // Marks an object to survive scene loads.
  void DontDestroyOnLoad(GameObject& object);
  // Destroys the object with all its components at the end of the frame.
  void Destroy(GameObject& object);
  // Destroys every object of `scene` now (a scene load that replaces the loaded scenes, or an unload).
  void DestroySceneObjects(int scene);

  // An existing, live component of type T, or null; the first in creation order.
  template <class T>
  T* FindObjectOfType() const {
    for (auto& go : objects_) {
      if (go->IsBeingDestroyed()) continue;
      if (auto* t = go->GetComponent<T>()) return t;
    }
    return nullptr;
  }
  const std::vector<std::unique_ptr<GameObject>>& Objects() const noexcept { return objects_; }

  int ActiveScene() const noexcept { return activeScene_; }
  void SetActiveScene(int scene) noexcept { activeScene_ = scene; }

  // Registers a platform service that runs once per frame in `phase`; returns an id for RemoveService.
  std::uint64_t AddService(FramePhase phase, std::function<void()> service);
  void RemoveService(std::uint64_t id);

  // Registers `step` to run as the engine ends, after its tasks and before its services go (see above);
  // returns an id for RemoveEndStep. A step that raises an error is logged and the end goes on.
  std::uint64_t AddEndStep(std::function<void()> step);
  void RemoveEndStep(std::uint64_t id);

 private:
  friend class GameObject;
  friend class Component;
  void Register(Component& c);
  void RunHook(Component& c, void (*hook)(Component&));
  void RunServices(FramePhase phase);
  void FlushDestroyed();
  void DestroyObjectsAndTasks();

  std::unique_ptr<Clock> ownClock_;
  const Clock& clock_;
  Time time_;
  Application app_;
  Log log_;
  Preferences prefs_;
  Resources resources_;
  std::unique_ptr<HttpClient> http_;  // outlives the scheduler: suspended requests cancel on destruction
  tasks::Scheduler scheduler_;
  Gui gui_;
  std::unique_ptr<SystemFonts> fonts_ = std::make_unique<SystemFonts>();
  std::vector<std::unique_ptr<GameObject>> objects_;
  std::vector<Component*> components_;  // creation order; entries of destroyed components are removed
  std::uint64_t nextOrder_ = 1;
  int activeScene_ = 0;
  struct Service {
    std::uint64_t id;
    FramePhase phase;
    std::function<void()> run;
  };
  std::vector<Service> services_;
  std::uint64_t nextServiceId_ = 1;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> endSteps_;
  Engine* previous_ = nullptr;
};

// The simple (unqualified) name of a type, for naming objects after it.
std::string SimpleTypeName(const std::type_info& info);

}  // namespace platform::engine
