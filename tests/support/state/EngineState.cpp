// The engine's process-wide state: the loaded scenes and the component types registered by name.
#include "platform/engine/GameObjectTemplate.h"
#include "platform/engine/Scene.h"
#include "support/ProcessState.h"

namespace testing_support {
namespace {

const bool kScenes = KeepState(Layer::Engine, StateScope::Engine, [] {
  return [] { platform::engine::SceneManager::ResetForTests(); };
});

const bool kComponentTypes = KeepState(Layer::Engine, StateScope::Engine, [] {
  return [] { platform::engine::ComponentRegistry::ResetForTests(); };
});

}  // namespace
}  // namespace testing_support
