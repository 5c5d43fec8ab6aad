// Scene objects: a name, hide flags and the components they own.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Object.h"

namespace platform::engine {

// Hide-flag roles, in this engine's encoding.
enum HideFlags : std::uint32_t {
  HideNone = 0,
  HideInHierarchy = 1,
  HideInInspector = 2,
  DontSaveInEditor = 4,
  NotEditable = 8,
  DontSaveInBuild = 16,
  DontUnloadUnusedAsset = 32,
  DontSave = 52,
};

class Engine;

class GameObject : public Object {
 public:
  GameObject(Engine& engine, std::string name, int scene);
  ~GameObject() override;

  std::uint32_t GetHideFlags() const noexcept { return hideFlags_; }
  void SetHideFlags(std::uint32_t flags) noexcept { hideFlags_ = flags; }

  // The scene the object belongs to; the persistent scene (-1) survives scene loads.
  int Scene() const noexcept { return scene_; }
  bool SurvivesSceneLoads() const noexcept { return scene_ == kPersistentScene; }
  static constexpr int kPersistentScene = -1;

  // True from Destroy until the end of the frame, when the object goes.
  bool IsBeingDestroyed() const noexcept { return destroying_; }

  // Adds a T; its OnCreate runs before this returns. The object owns the component.
  template <class T, class... Args>
  T& AddComponent(Args&&... args) {
    auto owned = std::make_unique<T>(std::forward<Args>(args)...);
    T& c = *owned;
    Attach(std::move(owned), Hooks::For<T>());
    CallCreate([&c] { Hooks::Create(c); });
    return c;
  }

  // The first component that is a T, or null.
  template <class T>
  T* GetComponent() const {
    for (auto& c : components_) {
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    }
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (auto& c : components_) {
      if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    }
    return out;
  }
  const std::vector<std::unique_ptr<Component>>& Components() const noexcept { return components_; }

  Engine& GetEngine() const noexcept { return engine_; }

 private:
  friend class Engine;
  void Attach(std::unique_ptr<Component> c, const Hooks::Table* hooks);
  void CallCreate(const std::function<void()>& create);

  Engine& engine_;
  std::vector<std::unique_ptr<Component>> components_;
  std::uint32_t hideFlags_ = HideNone;
  int scene_;
  bool destroying_ = false;
};

}  // namespace platform::engine
