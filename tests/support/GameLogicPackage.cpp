/*
 * Builds small assets in memory, writes them out as a content folder and starts the package system
 * on it. SetUpGamePackage gives each asset a file and describes them all in content.json, then
 * hands over to StartEditorPackage, so the folder is complete before the simulated build.
 * StartEditorPackage can also be called alone, with settings whose content is already in place.
 */
#include "support/GameLogicPackage.h"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "LauncherSettings.h"
#include "platform/assets/AssetSystem.h"
#include "platform/interpreter/MetadataImage.h"

namespace launch_test {

namespace fs = std::filesystem;

PackageAsset Text(const std::string& bytes) { return {"Text", bytes}; }

// Binary data travels under the kind "Text" too; building the string from a range keeps zero
// bytes.
PackageAsset Bytes(const std::vector<std::uint8_t>& bytes) { return {"Text", std::string(bytes.begin(), bytes.end())}; }

PackageAsset Template(const std::string& name, const std::vector<std::string>& components) {
  // Template("GameApp", {"GameApp"}) gives {"components":[{"type":"GameApp"}],"name":"GameApp"}.
  // The explicit array keeps "components" an empty list, not null, when there are none.
  nlohmann::json j = {{"name", name}, {"components", nlohmann::json::array()}};
  for (auto& c : components) j["components"].push_back({{"type", c}});
  return {"GameObjectTemplate", j.dump()};
}

PackageAsset Image(const std::string& assemblyName) {
  // The image's list has one entry derived from the name: "System" gives "System.Export".
  return Bytes(platform::interpreter::WriteMetadataImage({assemblyName, {assemblyName + ".Export"}}));
}

Assets DefaultGame(const std::string& chunk) {
  Assets a;
  a["HotGroup_" + std::string(settings::kHotDllName)] = Text(chunk);
  a["HotGroup_" + std::string(settings::kMetaAssemblyCore)] = Image("mscorlib");
  a["HotGroup_" + std::string(settings::kMetaAssemblySystem)] = Image("System");
  a["HotGroup_" + std::string(settings::kMetaAssemblySystemCore)] = Image("System.Core");
  a["HotGroup_" + std::string(settings::kMetaAssemblyTasks)] = Image("Tasks");
  a["HotGroup_GameApp"] = Template("GameApp", {"GameApp"});
  return a;
}

void SetUpGamePackage(testing_support::EngineRig& rig, const Assets& assets) {
  using namespace platform::assets;
  AssetSystemSettings settings;
  settings.contentSourcesRoot = rig.Root() / "content";
  settings.builtinRoot = rig.BuiltinPath() / "Packages";
  settings.cacheRoot = rig.PersistentPath() / "Packages";
  // "DefaultPackage" is the folder name, the "package" entry in content.json and the name
  // StartEditorPackage uses, so the three have to change together.
  const fs::path folder = settings.contentSourcesRoot / "DefaultPackage";
  fs::create_directories(folder);
  nlohmann::json list = nlohmann::json::array();
  int n = 0;
  for (auto& [location, asset] : assets) {
    // Numbered names spare a location from having to be a valid file name. The map is sorted, so
    // the same assets get the same numbers on every run.
    std::string file = "asset" + std::to_string(n++);
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // build starts.
    std::ofstream(folder / file, std::ios::binary) << asset.source;
    list.push_back({{"location", location}, {"kind", asset.kind}, {"file", file}});
  }
  // The outer braces around the bundle make "bundles" an array holding one object.
  nlohmann::json content = {{"package", "DefaultPackage"},
                            {"version", "1.0.0"},
                            {"bundles", {{{"name", "hot"}, {"encrypted", false}, {"assets", list}}}}};
  std::ofstream(folder / "content.json") << content.dump(2);

  StartEditorPackage(rig, settings);
}

void StartEditorPackage(testing_support::EngineRig& rig, const platform::assets::AssetSystemSettings& settings) {
  using namespace platform::assets;
  AssetSystem::Initialize(settings);
  auto& package = AssetSystem::CreatePackage("DefaultPackage");
  AssetSystem::SetDefaultPackage(package);
  auto op = package.InitializeAsync(
      EditorSimulateModeParameters{FileSystemParameters::Editor(SimulateBuild("DefaultPackage").packageRootDirectory)});
  // The rig has to run frames for the operation to progress; the limit of 100 keeps a stuck one
  // from hanging the test.
  for (int i = 0; i < 100 && !op->IsDone(); ++i) rig.Step();
  // ASSERT_EQ returns from this function only, so a caller that must stop has to check
  // HasFatalFailure.
  ASSERT_EQ(op->Status(), OperationStatus::Succeeded) << op->Error();
}

}  // namespace launch_test
