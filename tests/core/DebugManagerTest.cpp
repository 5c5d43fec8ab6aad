// The on-screen console: its list rules, the engine error collection, Switch and the interface pass.
#include <gtest/gtest.h>

#include "core/D.h"
#include "core/DebugManager.h"
#include "support/EngineRig.h"

using namespace platform::engine;
using testing_support::EngineRig;
using testing_support::RigOptions;

namespace {

using Lines = std::vector<std::string>;
auto& list = DebugManager::errorInfoList;

TEST(DebugManagerTest, KeepsTheNewestHundredNewestFirst) {
  for (int i = 1; i <= 101; ++i) DebugManager::Log(std::to_string(i));
  ASSERT_EQ(list.size(), 100u);
  EXPECT_EQ(list.front(), "101");
  EXPECT_EQ(list.back(), "2");
}

TEST(DebugManagerTest, AListFilledPastFiveHundredIsClearedByTheNextLine) {
  list.assign(600, "old");
  DebugManager::Log("new");
  EXPECT_EQ(list, Lines{"new"});
  list.assign(300, "old");
  DebugManager::Log("new");
  EXPECT_EQ(list.size(), 300u);
  EXPECT_EQ(list.front(), "new");
}

TEST(DebugManagerTest, SwitchCountsOpeningsAndRestartsTheListWithTheCount) {
  DebugManager::Log("x");
  DebugManager::Switch();
  EXPECT_TRUE(DebugManager::DebugInfo);
  EXPECT_EQ(DebugManager::DebugCount, 1);
  EXPECT_EQ(list, Lines{"1"});
  DebugManager::Log("y");
  DebugManager::Switch();
  EXPECT_FALSE(DebugManager::DebugInfo);
  EXPECT_EQ(list, (Lines{"y", "1"}));
  DebugManager::Switch();
  EXPECT_EQ(DebugManager::DebugCount, 2);
  EXPECT_EQ(list, Lines{"2"});
}

TEST(DebugManagerTest, CollectsEngineErrorsAndExceptionsOnly) {
  EngineRig rig;
  rig.Engine().CreateGameObject().AddComponent<DebugManager>();
  auto& log = rig.Engine().GetLog();
  log.Plain("plain");
  log.Warning("warning");
  log.Assert("assert");
  log.Write(LogType::Error, "bad", "at Foo()");
  log.Exception(std::runtime_error("thrown"));
  EXPECT_EQ(list, (Lines{"std::runtime_error: thrown\n\n\n", "bad\nat Foo()\n\n"}));
}

TEST(DebugManagerTest, TwoConsolesEnterEachEngineErrorTwice) {
  EngineRig rig;
  rig.Engine().CreateGameObject().AddComponent<DebugManager>();
  rig.Engine().CreateGameObject().AddComponent<DebugManager>();
  rig.Engine().GetLog().Error("E");
  EXPECT_EQ(list.size(), 2u);
}

TEST(DebugManagerTest, DebugErrorOnAndroidEntersTheMessageThenTheEngineEventAboveIt) {
  RigOptions o;
  o.platform = RuntimePlatform::Android;
  EngineRig rig(o);
  rig.Engine().CreateGameObject().AddComponent<DebugManager>();
  AOTConst::debugMode = true;
  D::Log("A");
  D::LogError("E");
  EXPECT_EQ(list, (Lines{"E\n\n\n", "E", "A"}));
}

TEST(DebugManagerTest, DebugErrorOnDesktopReachesTheConsoleOnlyThroughTheEngineEvent) {
  EngineRig rig;
  rig.Engine().CreateGameObject().AddComponent<DebugManager>();
  AOTConst::debugMode = true;
  D::Log("A");
  D::LogError("E");
  EXPECT_EQ(list, Lines{"E\n\n\n"});
}

TEST(DebugManagerTest, PassDrawsTheButtonsAndHidesTheWindowWhileOff) {
  EngineRig rig;
  rig.Engine().CreateGameObject().AddComponent<DebugManager>();
  rig.Step();
  const auto& pass = rig.Engine().GetGui().LastPass();
  ASSERT_EQ(pass.size(), 3u);
  EXPECT_EQ(pass[0].kind, DrawKind::Space);
  EXPECT_EQ(pass[0].amount, 100);
  EXPECT_EQ(rig.Engine().GetGui().Texts(DrawKind::Button), (Lines{"ShowError", "Clear"}));
}

TEST(DebugManagerTest, ShowErrorTogglesTheWindowWithoutCountingOrClearing) {
  EngineRig rig;
  auto& gui = rig.Engine().GetGui();
  auto& console = rig.Engine().CreateGameObject().AddComponent<DebugManager>();
  DebugManager::Log("old");
  DebugManager::Log("new");
  gui.Click("ShowError");
  rig.Step();
  EXPECT_TRUE(DebugManager::DebugInfo);
  EXPECT_EQ(DebugManager::DebugCount, 0);
  // "Clear" is left out in the pass whose "ShowError" reported the click.
  EXPECT_EQ(gui.Texts(DrawKind::Button), Lines{"ShowError"});

  const auto& pass = gui.LastPass();
  auto window = std::find_if(pass.begin(), pass.end(), [](auto& c) { return c.kind == DrawKind::BeginWindow; });
  ASSERT_NE(window, pass.end());
  EXPECT_EQ(window->id, 1);
  EXPECT_EQ(window->text, "Debug Error Window");
  EXPECT_EQ(window->rect, (Rect{80, 20, 800, 2000}));
  EXPECT_EQ(console.errorInfoWindowRect, (Rect{80, 20, 800, 2000}));
  auto scroll = std::find_if(pass.begin(), pass.end(), [](auto& c) { return c.kind == DrawKind::BeginScrollView; });
  ASSERT_NE(scroll, pass.end());
  EXPECT_FALSE(scroll->alwaysShowHorizontal);
  EXPECT_TRUE(scroll->alwaysShowVertical);
  EXPECT_EQ(scroll->options, (std::vector{GuiLayoutOption::Width(1000), GuiLayoutOption::Height(600)}));
  EXPECT_EQ(scroll->verticalScrollbarWidth, 80);
  EXPECT_EQ(scroll->verticalThumbWidth, 80);
  EXPECT_EQ(std::next(scroll)->kind, DrawKind::Space);
  EXPECT_EQ(std::next(scroll)->amount, 30);
  EXPECT_EQ(gui.Skin().verticalScrollbar.fixedWidth, 0);
  EXPECT_EQ(gui.Skin().verticalScrollbarThumb.fixedWidth, 0);

  EXPECT_EQ(gui.Texts(DrawKind::Label), (Lines{"new", "old"}));
  for (auto& c : pass) {
    if (c.kind != DrawKind::Label) continue;
    EXPECT_EQ(c.style.fontSize, 18);
    EXPECT_EQ(c.style.normal.textColor, (Color{1, 1, 1, 1}));
    EXPECT_EQ(c.options, std::vector{GuiLayoutOption::Width(800)});
  }

  gui.Click("ShowError");
  rig.Step();
  EXPECT_FALSE(DebugManager::DebugInfo);
  EXPECT_EQ(list, (Lines{"new", "old"}));
  EXPECT_TRUE(gui.Texts(DrawKind::Label).empty());
}

TEST(DebugManagerTest, ClearEmptiesTheListAndLeavesTheWindowAsItWas) {
  EngineRig rig;
  rig.Engine().CreateGameObject().AddComponent<DebugManager>();
  DebugManager::DebugInfo = true;
  DebugManager::Log("line");
  rig.Engine().GetGui().Click("Clear");
  rig.Step();
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(DebugManager::DebugInfo);
  EXPECT_EQ(rig.Engine().GetGui().Texts(DrawKind::BeginWindow), Lines{"Debug Error Window"});
}

TEST(DebugManagerTest, TheScrollPositionIsKeptFromPassToPass) {
  EngineRig rig;
  rig.Engine().CreateGameObject().AddComponent<DebugManager>();
  DebugManager::DebugInfo = true;
  rig.Engine().GetGui().ScrollTo({0, 250});
  rig.Step(2);
  const auto& pass = rig.Engine().GetGui().LastPass();
  auto scroll = std::find_if(pass.begin(), pass.end(), [](auto& c) { return c.kind == DrawKind::BeginScrollView; });
  ASSERT_NE(scroll, pass.end());
  EXPECT_EQ(scroll->scroll, (Vector2{0, 250}));
}

}  // namespace
