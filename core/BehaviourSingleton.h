// The component singleton base: Instance() finds the live T or makes a persistent object that carries one;
// OnCreate keeps the first live T and destroys the whole object of any later one.
#pragma once
#include "platform/engine/Engine.h"

template <class T>
class BehaviourSingleton : public platform::engine::Component {
 public:
  BehaviourSingleton() = default;

  // The registered live T; searches the scene or creates one when absent. Main thread. Never absent.
  static T& Instance() {
    if (_instance) return *_instance;
    auto& engine = platform::engine::Engine::Current();
    _instance = engine.FindObjectOfType<T>();
    if (_instance) return *_instance;
    auto& object = engine.CreateGameObject();
    _instance = &object.template AddComponent<T>();
    object.SetHideFlags(platform::engine::DontSaveInEditor | platform::engine::DontSaveInBuild |
                        platform::engine::DontUnloadUnusedAsset);
    object.SetName(platform::engine::SimpleTypeName(typeid(T)));
    return *_instance;
  }

  // Creation hook. Overrides call this first; their own set-up still runs on a duplicate.
  virtual void OnCreate() {
    auto& object = GetGameObject();
    object.GetEngine().DontDestroyOnLoad(object);
    if (_instance) {
      object.GetEngine().Destroy(object);
      return;
    }
    _instance = static_cast<T*>(this);
  }

 private:
  static inline platform::engine::Ref<T> _instance;
};
