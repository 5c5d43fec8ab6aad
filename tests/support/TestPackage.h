// A small package for the resource tests: its content folder is written at test time, packed by the
// content build (plain or enciphered bundles) or served as editor simulation, and made the default package.
#pragma once
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/assets/AssetSystem.h"
#include "support/EngineRig.h"

namespace resources_test {

enum class PackageMode { Simulation, Plain, Enciphered };
const char* ToString(PackageMode mode);

// Locations of the test content.
inline constexpr const char* kIcon = "UIGroup_icon";            // texture 4 x 2
inline constexpr const char* kBanner = "UIGroup_banner";        // texture 8 x 8
inline constexpr const char* kSheet = "UIGroup_sheet";          // texture with 5 sub-assets: 3 sprites, 2 texts
inline constexpr const char* kConfig = "DatasGroup_config";     // text "config-text"
inline constexpr const char* kLevel = "SceneGroup_Level";       // scene with one object "LevelRoot"
inline constexpr const char* kArena = "SceneGroup_Arena";       // scene with one object "ArenaRoot"
// Scene whose object carries a component of type kFaultyComponent (a test registers a factory that throws).
inline constexpr const char* kFaulty = "SceneGroup_Faulty";
inline constexpr const char* kFaultyComponent = "TestFaultyComponent";
inline constexpr const char* kBroken = "UIGroup_broken";        // texture in a bundle damaged after packing
inline constexpr const char* kBrokenSheet = "UIGroup_brokenSheet";  // sheet in the damaged bundle
// Sounds, under AudioClipGroup_: "click" (0.1 s), "boom" (0.2 s), "bgm_main" (1 s), "bgm_boss" (1 s).
inline constexpr double kBgmSeconds = 1.0;

// Writes the content folder (content.json and its sources) under `folder`.
void WriteTestContent(const std::filesystem::path& folder, bool enciphered);

// Builds the package for `mode` in the rig's folders, initialises the asset system with the package
// "DefaultPackage" as the default package and runs frames until it is initialised. The damaged bundle
// serves failed loads (not in simulation, where every source is sound).
void SetUpDefaultPackage(testing_support::EngineRig& rig, PackageMode mode);
// The packed file of the damaged bundle (not in simulation), and a way to put its sound bytes back.
std::filesystem::path BrokenBundleFile(testing_support::EngineRig& rig);
void MendBrokenBundle(testing_support::EngineRig& rig);
// A default package that has never been initialised: every load gives no handle.
void SetUpUninitialisedPackage(testing_support::EngineRig& rig);

// Runs frames until `done()` or a frame limit (then fails the test).
template <class Done>
void StepUntil(testing_support::EngineRig& rig, Done done, int maxFrames = 600) {
  for (int i = 0; i < maxFrames && !done(); ++i) rig.Step();
}

// A test on a rig whose asset system ends with the test. Base: ::testing::Test or TestWithParam<PackageMode>.
template <class Base = ::testing::Test>
class PackageTest : public Base {
 protected:
  void TearDown() override { platform::assets::AssetSystem::Destroy(); }
  testing_support::EngineRig rig;
};

// Every package mode, with readable test names.
inline auto AllModes() { return ::testing::Values(PackageMode::Simulation, PackageMode::Plain, PackageMode::Enciphered); }
struct ModeName {
  std::string operator()(const ::testing::TestParamInfo<PackageMode>& info) const { return ToString(info.param); }
};

}  // namespace resources_test
