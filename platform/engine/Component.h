// Components: behaviour attached to a scene object. A component declares only the hooks it has:
//   OnCreate()      once, while it is added (before AddComponent returns)
//   OnFirstFrame()  once, before its first frame
//   OnFrame()       every frame
//   OnGuiPass()     on every immediate-mode interface pass
// Private hooks need `friend struct platform::engine::Hooks;`.
#pragma once
#include <cstdint>
#include <exception>
#include <functional>

#include "platform/engine/Object.h"
#include "platform/tasks/Routine.h"

namespace platform::engine {

class GameObject;
class Component;

// How the engine reaches a component type's hooks; found at compile time when it is added.
struct Hooks {
  template <class T>
  static constexpr bool HasOnCreate = requires(T& t) { t.OnCreate(); };
  template <class T>
  static constexpr bool HasOnFirstFrame = requires(T& t) { t.OnFirstFrame(); };
  template <class T>
  static constexpr bool HasOnFrame = requires(T& t) { t.OnFrame(); };
  template <class T>
  static constexpr bool HasOnGuiPass = requires(T& t) { t.OnGuiPass(); };

  struct Table {
    void (*onFirstFrame)(Component&) = nullptr;
    void (*onFrame)(Component&) = nullptr;
    void (*onGuiPass)(Component&) = nullptr;
  };

  template <class T>
  static void Create(T& t) {
    if constexpr (HasOnCreate<T>) t.OnCreate();
  }

  template <class T>
  static const Table* For() {
    static const Table table{
        [] {
          if constexpr (HasOnFirstFrame<T>) return +[](Component& c) { static_cast<T&>(c).OnFirstFrame(); };
          else return static_cast<void (*)(Component&)>(nullptr);
        }(),
        [] {
          if constexpr (HasOnFrame<T>) return +[](Component& c) { static_cast<T&>(c).OnFrame(); };
          else return static_cast<void (*)(Component&)>(nullptr);
        }(),
        [] {
          if constexpr (HasOnGuiPass<T>) return +[](Component& c) { static_cast<T&>(c).OnGuiPass(); };
          else return static_cast<void (*)(Component&)>(nullptr);
        }(),
    };
    return &table;
  }
};

class Component : public Object {
 public:
  Component() = default;
  ~Component() override = default;

  // The scene object that owns this component.
  GameObject& GetGameObject() const noexcept { return *owner_; }

  // Runs a frame-stepped routine on this component: its first step runs inside this call; it stops when
  // the component's object is destroyed; a failure of a step ends it and goes to the error log.
  std::uint64_t StartRoutine(tasks::Routine routine);
  void StopRoutine(std::uint64_t id);

 private:
  friend class GameObject;
  friend class Engine;
  GameObject* owner_ = nullptr;
  const Hooks::Table* hooks_ = nullptr;
  bool started_ = false;
  std::uint64_t order_ = 0;  // creation order across the engine
};

}  // namespace platform::engine
