// The sample game of the sample package, entered through the game-logic loader: it starts, shows its line,
// plays its sound and counts on its timer through the services. Also: the sample package holds the
// assemblies under the build settings' names.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "bindings/Bindings.h"
#include "core/AOTConst.h"
#include "core/DebugManager.h"
#include "launch/DllLoad.h"
#include "platform/assets/AssetSystem.h"
#include "launch/ReskoHotUpdate.h"
#include "launch/UIUpdate.h"
#include "platform/engine/AudioClip.h"
#include "platform/engine/AudioSource.h"
#include "platform/interpreter/Interpreter.h"
#include "platform/interpreter/MetadataImage.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ToolkitSettings.h"
#include "platform/ui/UIPackage.h"
#include "resources/MyGloader.h"
#include "resources/SoundMgr.h"
#include "support/GameLogicPackage.h"
#include "support/EngineRig.h"

using namespace platform::assets;
using platform::engine::LogType;
using ::testing::HasSubstr;

namespace {

const std::filesystem::path kSources = std::filesystem::path(LAUNCHER_SOURCE_DIR) / "content" / "sources";

class DemoGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AOTConst::debugMode = true;
    Bindings::Install();
    ASSERT_NE(platform::ui::UIPackage::AddPackage("UIUpdate/UIUpdate"), nullptr);
    AssetSystemSettings settings;
    settings.contentSourcesRoot = kSources;
    ASSERT_NO_FATAL_FAILURE(launch_test::StartEditorPackage(rig, settings));
  }
  void TearDown() override {
    platform::interpreter::Interpreter::Destroy();
    AssetSystem::Destroy();
  }
  std::string Label() {
    auto labels = rig.Engine().GetGui().Texts(platform::engine::DrawKind::Label);
    return labels.empty() ? "" : labels.back();
  }

  testing_support::EngineRig rig{{.builtinResources = LAUNCHER_SOURCE_DIR "/content/builtin"}};
};

TEST_F(DemoGameTest, EnteredItStartsShowsItsLinePlaysItsSoundAndCountsOnItsTimer) {
  DllLoad::Instance().LoadAOTandStartGame();
  rig.Step(10);

  EXPECT_TRUE(rig.Texts(LogType::Exception).empty()) << rig.Texts(LogType::Exception)[0];
  EXPECT_TRUE(rig.HasLine("startPrefab  ok"));
  EXPECT_TRUE(rig.HasLine("GameApp started: version 1.0, resources at " + ReskoHotUpdate::hostServerIP));
  int supplemented = 0;
  for (auto& line : rig.Texts(LogType::Log)) supplemented += line.find(". ret:OK") != std::string::npos;
  EXPECT_EQ(supplemented, 4);
  EXPECT_TRUE(rig.HasLine("game logic: " + std::to_string(DllLoad::Instance().GetAssetData(AOTConst::hotdllName).size()) +
                          " bytes (.bytes)"));
  EXPECT_EQ(DebugManager::errorInfoList.front(), "GameApp entered");
  EXPECT_EQ(UIUpdate::Instance().ContentPane()->GetChild("title")->As<platform::ui::TextField>()->Text(),
            "正在初始化游戏资源······");
  EXPECT_NE(dynamic_cast<MyGloader*>(platform::ui::ToolkitSettings::MakeLoader().get()), nullptr);

  EXPECT_EQ(Label(), "Hello from the sample package. 0 s");
  rig.Advance(2.05);
  EXPECT_EQ(Label(), "Hello from the sample package. 2 s");

  int playing = 0;
  for (auto* source : SoundMgr::Instance().GetGameObject().GetComponents<platform::engine::AudioSource>())
    playing += source->Clip() && source->Clip()->Name() == "AudioClipGroup_click";
  EXPECT_EQ(playing, 1);
}

TEST(SamplePackageTest, HoldsTheAssembliesUnderTheSettingsNamesAndTheStartObject) {
  std::ifstream in(kSources / "DefaultPackage" / "content.json");
  auto content = nlohmann::json::parse(in);
  std::map<std::string, std::string> files;
  for (auto& bundle : content["bundles"])
    for (auto& asset : bundle["assets"]) files[asset["location"]] = asset.value("file", "");

  ASSERT_TRUE(files.count("HotGroup_" + AOTConst::hotdllName));
  ASSERT_TRUE(files.count("HotGroup_" + AOTConst::startGo));
  const std::vector<std::string> assemblies = {"mscorlib", "System", "System.Core", "Tasks"};
  for (std::size_t i = 0; i < assemblies.size(); ++i) {
    const std::string& name = AOTConst::AOTMetaAssemblyNames()[i];
    ASSERT_TRUE(files.count("HotGroup_" + name)) << name;
    std::ifstream image(kSources / "DefaultPackage" / files["HotGroup_" + name], std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(image), {}};
    std::string error;
    auto read = platform::interpreter::ReadMetadataImage(bytes, error);
    ASSERT_TRUE(read) << name << ": " << error;
    EXPECT_EQ(read->assemblyName, assemblies[i]);
  }
}

}  // namespace
