/*
 * Checks how ResMgr loads sprite sheets and scenes, for the package modes and for a package that
 * gives no handle. A sheet enters its caches only when its load ends, while a scene's handle is
 * cached when the load starts, so two early requests for a sheet run apart and two for a scene
 * share one handle. Sprite lists are shared between the cache and the callers, and unloading a
 * sheet empties the list for all of them. Tests step the rig until the loads end, then compare
 * results with the caches.
 */
#include <gtest/gtest.h>

#include "support/TestPackage.h"
#include "platform/assets/AssetSystem.h"
#include "platform/engine/GameObjectTemplate.h"
#include "platform/engine/Scene.h"
#include "resources/ResMgr.h"

using platform::assets::AssetSystem;
using platform::engine::LoadSceneMode;
using platform::engine::LogType;
using platform::engine::Scene;
using platform::engine::SceneManager;
using resources_test::PackageMode;
using resources_test::StepUntil;

namespace {

class SpriteSceneTest : public resources_test::PackageTest<::testing::TestWithParam<PackageMode>> {
 protected:
  void SetUp() override { resources_test::SetUpDefaultPackage(rig, GetParam()); }
  ResMgr& Res() { return ResMgr::Instance(); }
};

INSTANTIATE_TEST_SUITE_P(Packages, SpriteSceneTest, resources_test::AllModes(), resources_test::ModeName());

TEST_P(SpriteSceneTest, AnUnknownSheetGetsTheSharedEmptyListAtOnce) {
  ResMgr::SpriteList a, b;
  Res().LoadSubSpritsAsync("UIGroup_noSheet", [&](ResMgr::SpriteList l) { a = l; });
  auto task = Res().LoadSubSpritsAsync(std::string("UIGroup_otherSheet"));
  ASSERT_TRUE(task.IsDone());
  b = task.Result();
  ASSERT_TRUE(a);
  // Compares the pointers, not the contents: two different unknown names lead to one list object.
  // A caller must not add to it, as the change would show for the others.
  EXPECT_EQ(a, b);
  EXPECT_TRUE(a->empty());
  EXPECT_FALSE(Res().IsLoaded("UIGroup_noSheet"));
  EXPECT_TRUE(rig.Lines().empty());
}

TEST_P(SpriteSceneTest, ASheetListsEverySubAssetWithNullForTheOnesThatAreNoSprites) {
  ResMgr::SpriteList got;
  bool loadedInside = false;
  Res().LoadSubSpritsAsync(resources_test::kSheet, [&](ResMgr::SpriteList l) {
    got = l;
    // Read inside the callback to prove the order: the sheet is cached before its callers are
    // told, so a callback may ask for it again and be answered at once.
    loadedInside = Res().IsLoaded(resources_test::kSheet);
  });
  StepUntil(rig, [&] { return got != nullptr; });
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 5u);
  EXPECT_TRUE(loadedInside);
  std::vector<std::string> names;
  for (auto& s : *got) names.push_back(s ? s->Name() : "null");
  // Sub-assets that are no sprites keep their place as null. Index 2 is therefore s2 and not the
  // second sprite, and users of the list have to check for null.
  EXPECT_EQ(names, (std::vector<std::string>{"s0", "null", "s2", "null", "s4"}));
  EXPECT_EQ((*got)[2]->GetRect().x, 4);

  // Cached: the same list at once, in both forms.
  ResMgr::SpriteList again;
  Res().LoadSubSpritsAsync(resources_test::kSheet, [&](ResMgr::SpriteList l) { again = l; });
  auto task = Res().LoadSubSpritsAsync(std::string(resources_test::kSheet));
  ASSERT_TRUE(task.IsDone());
  EXPECT_EQ(again, got);
  EXPECT_EQ(task.Result(), got);

  Res().UnloadAssetHandle(resources_test::kSheet);
  // The list is emptied through the cache's reference, so a caller still holding it sees the
  // sprites vanish without a call of its own.
  EXPECT_TRUE(got->empty());
  EXPECT_FALSE(Res().IsLoaded(resources_test::kSheet));
}

TEST_P(SpriteSceneTest, TwoLoadsOfAnUncachedSheetRunApartAndTheLastToEndIsCached) {
  ResMgr::SpriteList fromCallback;
  Res().LoadSubSpritsAsync(resources_test::kSheet, [&](ResMgr::SpriteList l) { fromCallback = l; });
  auto task = Res().LoadSubSpritsAsync(std::string(resources_test::kSheet));
  // Nothing is cached while the loads run, so the second request could not find the first and
  // started its own.
  EXPECT_FALSE(Res().IsLoaded(resources_test::kSheet));
  StepUntil(rig, [&] { return fromCallback && task.IsDone(); });
  auto fromTask = task.Result();
  ASSERT_TRUE(fromCallback && fromTask);
  EXPECT_NE(fromCallback, fromTask);
  auto cached = Res().subAssetSpCache.at(resources_test::kSheet);
  EXPECT_TRUE(cached == fromCallback || cached == fromTask);
  // Which load ends last is not fixed, so the test takes whichever list was cached and treats the
  // other as the replaced one.
  auto other = cached == fromCallback ? fromTask : fromCallback;
  EXPECT_EQ(AssetSystem::DefaultPackage()->BundleHolds("ui"), 2);

  Res().UnloadAssetHandle(resources_test::kSheet);
  EXPECT_TRUE(cached->empty());
  // Unloading reaches only what is cached. The replaced list keeps its five entries, and its
  // handle keeps one of the two holds.
  EXPECT_EQ(other->size(), 5u);
  EXPECT_EQ(AssetSystem::DefaultPackage()->BundleHolds("ui"), 1);  // the other load's handle stays held
  EXPECT_TRUE(Res().subAssetCache.empty());
  EXPECT_TRUE(Res().subAssetSpCache.empty());
}

TEST_P(SpriteSceneTest, AFailedSheetLoadAnswersNullAndCachesNothing) {
  if (GetParam() == PackageMode::Simulation) GTEST_SKIP() << "simulation has no damaged bundle";
  int calls = 0;
  // Starts as an empty list, not null, so that a null answer can be told from no answer.
  ResMgr::SpriteList got = std::make_shared<std::vector<ResMgr::SpriteRef>>();
  Res().LoadSubSpritsAsync(resources_test::kBrokenSheet, [&](ResMgr::SpriteList l) { ++calls; got = l; });
  // With two loads running, the callback and the task each see the failure of their own load. An
  // unknown sheet gives the empty list, but a sheet that fails to load gives null.
  auto task = Res().LoadSubSpritsAsync(std::string(resources_test::kBrokenSheet));
  StepUntil(rig, [&] { return calls == 1 && task.IsDone(); });
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(got);
  EXPECT_FALSE(task.Result());
  EXPECT_FALSE(Res().IsLoaded(resources_test::kBrokenSheet));
  EXPECT_TRUE(Res().subAssetCache.empty());
}

TEST_P(SpriteSceneTest, ConcurrentSceneLoadsShareOneHandleAndScene) {
  auto a = Res().LoadSceneAsyncNevra(resources_test::kLevel, LoadSceneMode::Additive);
  // Available right after the call, before any step, which is why the second request below can
  // share it.
  auto handle = Res().sceneCache.at(resources_test::kLevel);
  auto b = Res().LoadSceneAsyncNevra(resources_test::kLevel, LoadSceneMode::Additive);
  EXPECT_EQ(Res().sceneCache.at(resources_test::kLevel), handle);
  StepUntil(rig, [&] { return a.IsDone() && b.IsDone(); });
  Scene sa = a.Result(), sb = b.Result();
  EXPECT_TRUE(sa.IsLoaded());
  EXPECT_EQ(sa, sb);
  EXPECT_TRUE(Res().IsLoaded(resources_test::kLevel));

  // Unloading the name unloads the scene; the next call loads it anew.
  Res().UnloadAssetHandle(resources_test::kLevel);
  // The scene goes away over the following steps, not inside the unload call.
  rig.Step(2);
  EXPECT_FALSE(sa.IsLoaded());
  auto c = Res().LoadSceneAsyncNevra(resources_test::kLevel, LoadSceneMode::Additive);
  EXPECT_NE(Res().sceneCache.at(resources_test::kLevel), handle);
  StepUntil(rig, [&] { return c.IsDone(); });
  EXPECT_TRUE(c.Result().IsLoaded());
  // The new load makes a scene of its own. The old value sa still refers to the unloaded one and
  // does not come to life again.
  EXPECT_NE(c.Result(), sa);
}

TEST_P(SpriteSceneTest, AFailedSceneLoadStaysCachedWithASceneThatIsNotLoaded) {
  auto a = Res().LoadSceneAsyncNevra("SceneGroup_Nowhere", LoadSceneMode::Additive);
  StepUntil(rig, [&] { return a.IsDone(); });
  // The failure does not fault the task; it ends normally with a scene that is not loaded, so a
  // caller has to check the scene itself.
  EXPECT_FALSE(a.Result().IsLoaded());
  // IsLoaded on ResMgr says only that the load has ended, so it is true here although the scene's
  // own IsLoaded is false. The next request is answered from this handle at once.
  EXPECT_TRUE(Res().IsLoaded("SceneGroup_Nowhere"));
  auto b = Res().LoadSceneAsyncNevra("SceneGroup_Nowhere", LoadSceneMode::Additive);
  EXPECT_TRUE(b.IsDone());
}

TEST_P(SpriteSceneTest, ASceneWhoseObjectCannotBeMadeEndsFailedWithTheErrorAndLeavesNothingLoaded) {
  // The factory throws while the scene's object is being made, so the load fails after it has
  // begun building.
  platform::engine::ComponentRegistry::Register(resources_test::kFaultyComponent,
                                                [](platform::engine::GameObject&, const nlohmann::json&) {
                                                  throw std::runtime_error("the factory refused");
                                                });
  auto a = Res().LoadSceneAsyncNevra(resources_test::kFaulty, LoadSceneMode::Additive);
  auto handle = Res().sceneCache.at(resources_test::kFaulty);
  int called = 0;
  // Counts completions to show that the error still ends the handle, and only once. A handle left
  // unended would keep the awaiting task waiting for good.
  handle->OnCompleted([&] { ++called; });
  StepUntil(rig, [&] { return a.IsDone(); });
  ASSERT_TRUE(a.IsDone());
  EXPECT_EQ(called, 1);
  EXPECT_FALSE(a.Result().IsLoaded());
  EXPECT_EQ(handle->Status(), platform::assets::OperationStatus::Failed);
  EXPECT_NE(handle->LastError().find("the factory refused"), std::string::npos) << handle->LastError();
  // The scene begun before the error must be neither listed nor active.
  for (auto& s : SceneManager::LoadedScenes()) EXPECT_NE(s.Name(), resources_test::kFaulty);
  EXPECT_EQ(SceneManager::GetActiveScene().Handle(), 0);

  // A later request is answered from the ended handle; a fresh load after unloading ends too.
  auto b = Res().LoadSceneAsyncNevra(resources_test::kFaulty, LoadSceneMode::Additive);
  EXPECT_TRUE(b.IsDone());
  // Drops the failed handle, so that the next request runs into the same error in a new load
  // instead of being answered from the cache.
  Res().UnloadAssetHandle(resources_test::kFaulty);
  auto c = Res().LoadSceneAsyncNevra(resources_test::kFaulty, LoadSceneMode::Additive);
  StepUntil(rig, [&] { return c.IsDone(); });
  EXPECT_TRUE(c.IsDone());
}

TEST_P(SpriteSceneTest, UnloadingEverythingKeepsLoadedScenesAndUnloadsOnesStillLoading) {
  auto level = Res().LoadSceneAsyncNevra(resources_test::kLevel, LoadSceneMode::Additive);
  StepUntil(rig, [&] { return level.IsDone(); });
  Scene loaded = level.Result();
  ASSERT_TRUE(loaded.IsLoaded());
  Res().LoadAssetSync<platform::engine::Texture2D>(resources_test::kIcon);
  ResMgr::SpriteList sheet;
  Res().LoadSubSpritsAsync(resources_test::kSheet, [&](ResMgr::SpriteList l) { sheet = l; });
  StepUntil(rig, [&] { return sheet != nullptr; });
  auto arena = Res().LoadSceneAsyncNevra(resources_test::kArena, LoadSceneMode::Additive);
  // The two scenes must be in different states here, level loaded and arena still loading, because
  // the unload below treats them differently.
  ASSERT_FALSE(arena.IsDone());
  rig.ClearLines();

  Res().UnloadAssetHandle();
  // The loaded level is logged by name and its handle leaves the cache, but the scene itself
  // stays. This is the one error line expected.
  EXPECT_EQ(rig.Texts(LogType::Error), (std::vector<std::string>{std::string("IsMainScene:") + resources_test::kLevel}));
  EXPECT_TRUE(Res().assetCache.empty());
  EXPECT_TRUE(Res().subAssetCache.empty());
  EXPECT_TRUE(Res().subAssetSpCache.empty());
  EXPECT_TRUE(Res().sceneCache.empty());
  EXPECT_TRUE(sheet->empty());
  // The arena's load has been given up, yet its task must still end. The extra steps then leave
  // time for the scene to be unloaded before the list is checked.
  StepUntil(rig, [&] { return arena.IsDone(); });
  rig.Step(3);
  EXPECT_TRUE(loaded.IsLoaded());
  EXPECT_EQ(SceneManager::GetActiveScene(), loaded);
  for (auto& s : SceneManager::LoadedScenes()) EXPECT_NE(s.Name(), resources_test::kArena);
}

class SceneNoHandleTest : public resources_test::PackageTest<> {
 protected:
  void SetUp() override { resources_test::SetUpUninitialisedPackage(rig); }
};

TEST_F(SceneNoHandleTest, ASceneWithoutAHandleLogsStraightToTheEngineAndFails) {
  auto& res = ResMgr::Instance();
  rig.ClearLines();
  auto task = res.LoadSceneAsyncNevra(resources_test::kLevel, LoadSceneMode::Single);
  ASSERT_TRUE(task.IsDone());
  // Without a handle there is no scene to return, so the task faults and Result throws. That
  // differs from a failed load, whose task ends with a scene that is not loaded.
  EXPECT_TRUE(task.IsFaulted());
  EXPECT_THROW(task.Result(), std::exception);
  EXPECT_TRUE(rig.HasLine(std::string("sceneError:") + resources_test::kLevel));
  EXPECT_FALSE(res.IsLoaded(resources_test::kLevel));
  // Nothing was cached, so a later request for this scene starts from the beginning.
  EXPECT_TRUE(res.sceneCache.empty());
}

}  // namespace
