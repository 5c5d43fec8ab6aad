// The launcher component: its creation hook's engine set-up and managers, the debug switch.
#include <gtest/gtest.h>

#include "core/AOTConst.h"
#include "core/DebugManager.h"
#include "core/TimeMgr.h"
#include "core/show_fps.h"
#include "launch/DllLoad.h"
#include "launch/GameLanch.h"
#include "resources/ResMgr.h"
#include "resources/SoundMgr.h"
#include "support/EngineRig.h"

using namespace platform::engine;
using testing_support::EngineRig;
using testing_support::RigOptions;

namespace {

using Lines = std::vector<std::string>;

// The components on `object`, by type, in the order they were added (without SoundMgr's audio sources).
std::vector<std::string> ComponentKinds(const GameObject& object) {
  std::vector<std::string> kinds;
  for (auto& c : object.Components()) {
    auto kind = SimpleTypeName(typeid(*c));
    if (kind != "AudioSource") kinds.push_back(kind);
  }
  return kinds;
}

GameLanch& AddLauncher(EngineRig& rig) {
  auto& object = rig.Engine().CreateGameObject("GameLanch");
  return object.AddComponent<GameLanch>();
}

TEST(GameLanchTest, CreationSetsTheEngineUpAndAddsTheManagersInOrder) {
  EngineRig rig;
  auto& app = rig.Engine().App();
  app.lodBias = 2.0f;
  app.graphicsDeviceType = "Vulkan";
  auto& launcher = AddLauncher(rig);

  EXPECT_EQ(rig.Texts(LogType::Error),
            (Lines{"GameLanch   awake", "GameLanch   QualitySettings.lodBias:2", "当前使用的图形api格式:Vulkan"}));
  EXPECT_EQ(rig.Count(LogType::Log), 0u) << "the D.Log line is written in debug builds only";
  EXPECT_EQ(app.targetFrameRate, 60);
  EXPECT_TRUE(app.runInBackground);
  EXPECT_FALSE(app.analyticsEnabled);
  EXPECT_FALSE(app.analyticsDeviceStatsEnabled);
  EXPECT_FALSE(app.analyticsInitializeOnStartup);
  EXPECT_FALSE(app.analyticsLimitUserTracking);
  EXPECT_FALSE(app.performanceReportingEnabled);
  EXPECT_EQ(app.sleepTimeout, kSleepNever);

  auto& object = launcher.GetGameObject();
  EXPECT_TRUE(object.SurvivesSceneLoads());
  EXPECT_EQ(ComponentKinds(object), (Lines{"GameLanch", "ResMgr", "SoundMgr", "TimeMgr", "DllLoad"}));
  EXPECT_EQ(&GameLanch::Instance(), &launcher);
  EXPECT_EQ(&ResMgr::Instance().GetGameObject(), &object);
  EXPECT_EQ(&SoundMgr::Instance().GetGameObject(), &object);
  EXPECT_EQ(&TimeMgr::Instance().GetGameObject(), &object);
  EXPECT_EQ(&DllLoad::Instance().GetGameObject(), &object);
  EXPECT_EQ(rig.Engine().Objects().size(), 1u) << "no manager made an object of its own";
}

TEST(GameLanchTest, TheLevelOfDetailBiasIsWrittenInTheDefaultNumberFormat) {
  const std::pair<float, const char*> cases[] = {
      {1.0f, "1"}, {0.5f, "0.5"}, {2.3f, "2.3"}, {0.0f, "0"}, {-1.25f, "-1.25"}, {1e20f, "1E+20"}, {1e-7f, "1E-07"},
  };
  for (auto [bias, text] : cases) {
    EngineRig rig;
    rig.Engine().App().lodBias = bias;
    AddLauncher(rig);
    EXPECT_TRUE(rig.HasLine(std::string("GameLanch   QualitySettings.lodBias:") + text)) << text;
  }
}

TEST(GameLanchTest, ADebugBuildAddsBothOverlaysBeforeTheManagersAndLogsThroughD) {
  RigOptions options;
  options.platform = RuntimePlatform::Android;
  EngineRig rig(options);
  AOTConst::debugMode = true;
  auto& launcher = AddLauncher(rig);
  EXPECT_EQ(ComponentKinds(launcher.GetGameObject()),
            (Lines{"GameLanch", "show_fps", "DebugManager", "ResMgr", "SoundMgr", "TimeMgr", "DllLoad"}));
  // On a phone D's plain lines go to the console only; the creation's engine lines came before it existed.
  EXPECT_EQ(DebugManager::errorInfoList, Lines{"GameLanch 初始化游戏框架"});

  rig.Step();
  ASSERT_FALSE(DebugManager::errorInfoList.empty());
  EXPECT_NE(std::find(DebugManager::errorInfoList.begin(), DebugManager::errorInfoList.end(),
                      "GameLanch   Start\n\n\n"),
            DebugManager::errorInfoList.end());
}

TEST(GameLanchTest, ASecondLauncherRunsItsStepsAgainAndLosesItsWholeObject) {
  EngineRig rig;
  auto& first = AddLauncher(rig);
  rig.ClearLines();
  auto& second = rig.Engine().CreateGameObject("GameLanch").AddComponent<GameLanch>();
  EXPECT_EQ(rig.Texts(LogType::Error).front(), "GameLanch   awake");
  EXPECT_EQ(ComponentKinds(second.GetGameObject()), (Lines{"GameLanch", "ResMgr", "SoundMgr", "TimeMgr", "DllLoad"}));
  EXPECT_TRUE(second.GetGameObject().IsBeingDestroyed());
  rig.Step();
  EXPECT_EQ(&GameLanch::Instance(), &first);
  EXPECT_EQ(rig.Engine().Objects().size(), 1u);
  EXPECT_EQ(&ResMgr::Instance().GetGameObject(), &first.GetGameObject());
}

TEST(GameLanchTest, TheFirstFrameWritesStartBeforeTheRoadsFirstLine) {
  EngineRig rig;
  AddLauncher(rig);
  rig.ClearLines();
  rig.Step();
  auto errors = rig.Texts(LogType::Error);
  ASSERT_GE(errors.size(), 2u);
  EXPECT_EQ(errors[0], "GameLanch   Start");
  EXPECT_EQ(errors[1], "StartUIUpdate");
}

TEST(GameLanchTest, ShowDebugInAReleaseBuildActsOnce) {
  EngineRig rig;
  auto& launcher = AddLauncher(rig);
  launcher.ShowDebug();
  EXPECT_TRUE(AOTConst::debugMode);
  launcher.ShowDebug();
  EXPECT_EQ(ComponentKinds(launcher.GetGameObject()),
            (Lines{"GameLanch", "ResMgr", "SoundMgr", "TimeMgr", "DllLoad", "show_fps", "DebugManager"}));
}

TEST(GameLanchTest, ShowDebugInADebugBuildDoesNothing) {
  EngineRig rig;
  AOTConst::debugMode = true;
  auto& launcher = AddLauncher(rig);
  const auto before = ComponentKinds(launcher.GetGameObject());
  launcher.ShowDebug();
  EXPECT_EQ(ComponentKinds(launcher.GetGameObject()), before);
}

}  // namespace
