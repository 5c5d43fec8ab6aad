// The asset system with its packages: destroyed before the engine that runs their operations ends.
#include "platform/assets/AssetSystem.h"
#include "platform/assets/CompactManifest.h"
#include "support/ProcessState.h"

namespace testing_support {
namespace {

const bool kAssetSystem = KeepState(Layer::Assets, StateScope::Engine, [] {
  return [wasInitialized = platform::assets::AssetSystem::IsInitialized()] {
    if (!wasInitialized) platform::assets::AssetSystem::Destroy();
  };
});

// The JSON reader under the manifest's parser.
const bool kManifestReader = KeepState(Layer::Assets, StateScope::Test, [] {
  return [reader = platform::assets::CompactManifest::UsedReader()] {
    platform::assets::CompactManifest::UseReader(reader);
  };
});

}  // namespace
}  // namespace testing_support
