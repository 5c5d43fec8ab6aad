// Any bytes as a bundle: refused or loaded, never a crash or an out-of-bounds read; every asset of a loaded
// bundle is made once.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <vector>

#include "platform/engine/AssetBundle.h"
#include "platform/engine/Engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static platform::engine::Engine engine([] {
    platform::engine::EngineConfig config;
    config.logStream = nullptr;
    return config;
  }());
  std::string error;
  auto bundle = platform::engine::AssetBundle::LoadFromMemory(std::vector<std::uint8_t>(data, data + size), std::nullopt, &error);
  if (!bundle) return 0;
  for (std::uint32_t i = 0; i < bundle->Entries().size(); ++i) {
    (void)bundle->LoadAsset(i);
    (void)bundle->LoadSubAssets(i);
  }
  bundle->Unload(true);
  return 0;
}
