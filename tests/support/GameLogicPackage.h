// A default package for the game-logic tests, served as editor simulation from a content folder that the
// test writes: text assets, templates and metadata images under the locations the test names.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/assets/AssetSystem.h"
#include "support/EngineRig.h"

namespace launch_test {

struct PackageAsset {
  std::string kind;  // "Text" or "GameObjectTemplate"
  std::string source;
};

// A text asset holding `bytes`.
PackageAsset Text(const std::string& bytes);
PackageAsset Bytes(const std::vector<std::uint8_t>& bytes);
// A template named `name` with one component of each type in `components`.
PackageAsset Template(const std::string& name, const std::vector<std::string>& components);
// A metadata image of the precompiled assembly `assemblyName`.
PackageAsset Image(const std::string& assemblyName);

// Location -> asset.
using Assets = std::map<std::string, PackageAsset>;

// The five assemblies of the build settings (the game logic `chunk`, the four images) and the start object
// "GameApp" carrying the component "GameApp".
Assets DefaultGame(const std::string& chunk);

// Writes the content, initialises the package system in editor simulation and makes "DefaultPackage" the
// default package.
void SetUpGamePackage(testing_support::EngineRig& rig, const Assets& assets);
// Initialises the package system with `settings` and "DefaultPackage" in editor simulation of its content
// sources, as the default package; fails the test when the initialisation does.
void StartEditorPackage(testing_support::EngineRig& rig, const platform::assets::AssetSystemSettings& settings);

}  // namespace launch_test
