// The asset system with its packages: destroyed before the engine that runs their operations ends.
#include "platform/assets/AssetSystem.h"
#include "support/ProcessState.h"

namespace testing_support {
namespace {

const bool kAssetSystem = KeepState(Layer::Assets, StateScope::Engine, [] {
  return [wasInitialized = platform::assets::AssetSystem::IsInitialized()] {
    if (!wasInitialized) platform::assets::AssetSystem::Destroy();
  };
});

}  // namespace
}  // namespace testing_support
