/*
 * Checks how ResMgr loads, shares, caches and unloads assets of the default package, with the main
 * tests repeated for the package modes. A test starts loads by callback, by awaitable task or
 * synchronously, steps the rig until they end, and compares the handles in the caches, IsLoaded
 * for a location, and BundleHolds, which counts the handles holding a bundle. The caches belong to
 * one shared ResMgr, so a request sees what earlier ones in the test left there. The last tests
 * cover a package that gives no handle and a package that does not exist.
 */
#include "resources/ResMgr.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "support/TestPackage.h"
#include "platform/assets/AssetSystem.h"
#include "platform/engine/AudioClip.h"
#include "platform/engine/TextAsset.h"
#include "platform/engine/Texture2D.h"

using platform::assets::AssetSystem;
using platform::assets::AssetType;
using platform::engine::AudioClip;
using platform::engine::LogType;
using platform::engine::Ref;
using platform::engine::TextAsset;
using platform::engine::Texture2D;
using resources_test::PackageMode;
using resources_test::StepUntil;

namespace {

class ResMgrTest : public resources_test::PackageTest<::testing::TestWithParam<PackageMode>> {
 protected:
  void SetUp() override { resources_test::SetUpDefaultPackage(rig, GetParam()); }

  ResMgr& Res() { return ResMgr::Instance(); }
  platform::assets::ResourcePackage& Package() { return *AssetSystem::DefaultPackage(); }
  // Simulation has no bundle that can fail, so checks on a broken bundle run only where this is
  // true.
  bool Damaged() const { return GetParam() != PackageMode::Simulation; }
};

INSTANTIATE_TEST_SUITE_P(Packages, ResMgrTest, resources_test::AllModes(), resources_test::ModeName());

TEST_P(ResMgrTest, ConcurrentRequestsForOneLocationShareOneLoadAndCallBackInOrder) {
  std::vector<std::pair<int, Texture2D*>> calls;
  Res().LoadAssetAsync<Texture2D>(resources_test::kIcon, [&](Ref<Texture2D> t) { calls.push_back({1, t.Get()}); });
  // The handle enters the cache when the load starts, not when it ends. That is what lets the
  // second request find it and wait on it instead of making one of its own.
  auto first = Res().assetCache.at(resources_test::kIcon);
  Res().LoadAssetAsync<Texture2D>(resources_test::kIcon, [&](Ref<Texture2D> t) { calls.push_back({2, t.Get()}); });
  EXPECT_EQ(Res().assetCache.at(resources_test::kIcon), first);
  // Being cached is not being loaded: the handle is in assetCache, but IsLoaded stays false until
  // its load ends.
  EXPECT_FALSE(Res().IsLoaded(resources_test::kIcon));
  StepUntil(rig, [&] { return calls.size() == 2; });

  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].first, 1);
  EXPECT_EQ(calls[1].first, 2);
  ASSERT_NE(calls[0].second, nullptr);
  EXPECT_EQ(calls[0].second, calls[1].second);
  EXPECT_EQ(calls[0].second->Width(), 4);
  // Two requests went through one handle, so the bundle is held once.
  EXPECT_EQ(Package().BundleHolds("ui"), 1);
  EXPECT_TRUE(Res().IsLoaded(resources_test::kIcon));

  // An ended load answers before the call returns.
  Texture2D* third = nullptr;
  Res().LoadAssetAsync<Texture2D>(resources_test::kIcon, [&](Ref<Texture2D> t) { third = t.Get(); });
  EXPECT_EQ(third, calls[0].second);
}

TEST_P(ResMgrTest, AFailedLoadStaysCachedAndAnswersNullUntilUnloaded) {
  const std::string location = "UIGroup_absent";
  int calls = 0;
  Ref<Texture2D> got;
  Res().LoadAssetAsync<Texture2D>(location, [&](Ref<Texture2D> t) { ++calls; got = t; });
  StepUntil(rig, [&] { return calls == 1; });
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(got);
  EXPECT_TRUE(Res().IsLoaded(location));

  auto failed = Res().assetCache.at(location);
  bool answered = false;
  // No step runs before the check, so the answer must come inside the call. The flag turns true
  // only when the callback runs with null, which tells a null answer from no answer.
  Res().LoadAssetAsync<Texture2D>(location, [&](Ref<Texture2D> t) { answered = !t; });
  EXPECT_TRUE(answered);
  // The synchronous load also answers from the ended handle and leaves it in place, as the
  // comparison with failed below shows. Only when nothing is cached does it make a handle of its
  // own.
  EXPECT_FALSE(Res().LoadAssetSync<Texture2D>(location));
  auto nevra = Res().LoadAssetAsyncNevra<Texture2D>(location);
  ASSERT_TRUE(nevra.IsDone());
  EXPECT_FALSE(nevra.Result());
  EXPECT_EQ(Res().assetCache.at(location), failed);

  Res().UnloadAssetHandle(location);
  EXPECT_FALSE(Res().IsLoaded(location));
  Res().LoadAssetAsync<Texture2D>(location, [](Ref<Texture2D>) {});
  // A different handle proves that the unload made room for a real new attempt.
  EXPECT_NE(Res().assetCache.at(location), failed);
}

TEST_P(ResMgrTest, ABundleThatFailedIsTriedAgainByTheNextLoadThatNeedsIt) {
  if (!Damaged()) GTEST_SKIP() << "simulation has no damaged bundle";
  // The first round fails on a damaged file, the second on a missing one. Both use the same two
  // locations, so a round has to end with their handles dropped and the bundle unloaded, or the
  // next would be answered from old state.
  for (std::string fault : {"damaged", "missing"}) {
    SCOPED_TRACE(fault);
    if (fault == "missing") std::filesystem::remove(resources_test::BrokenBundleFile(rig));
    bool called = false;
    Res().LoadAssetAsync<Texture2D>(resources_test::kBroken, [&](Ref<Texture2D> t) { called = !t; });
    StepUntil(rig, [&] { return called; });
    ASSERT_TRUE(called);
    EXPECT_EQ(Package().BundleHolds("broken"), 0) << "the cached failed handle holds nothing";

    resources_test::MendBrokenBundle(rig);
    EXPECT_FALSE(Res().LoadAssetSync<Texture2D>(resources_test::kBroken)) << "a failed handle stays failed";
    // The sheet lies in the same bundle but has no cached handle, so this load makes the package
    // try the mended file. The texture's failed handle is not revived by that.
    auto sheet = Res().LoadSubSpritsAsync(std::string(resources_test::kBrokenSheet));
    StepUntil(rig, [&] { return sheet.IsDone(); });
    ASSERT_TRUE(sheet.IsDone() && sheet.Result());
    EXPECT_EQ(sheet.Result()->size(), 5u);
    EXPECT_TRUE(Package().IsBundleLoaded("broken"));

    Res().UnloadAssetHandle(resources_test::kBroken);
    Res().UnloadAssetHandle(resources_test::kBrokenSheet);
    // With both handles dropped nothing holds the bundle, so this call can unload it; the
    // assertion keeps a leftover bundle from hiding the next round's fault.
    Res().UnloadUnusedAssets(resources_test::kBroken);
    ASSERT_FALSE(Package().IsBundleLoaded("broken"));
  }
}

TEST_P(ResMgrTest, AwaitableLoadSharesALoadInFlightAndCachesItsOwnBeforeAwaiting) {
  Ref<Texture2D> fromCallback;
  Res().LoadAssetAsync<Texture2D>(resources_test::kIcon, [&](Ref<Texture2D> t) { fromCallback = t; });
  // This request joins the load already in flight, while the config text has no handle yet and
  // starts a load of its own.
  auto shared = Res().LoadAssetAsyncNevra<Texture2D>(resources_test::kIcon);
  auto own = Res().LoadAssetAsyncNevra<TextAsset>(resources_test::kConfig);
  EXPECT_FALSE(shared.IsDone());
  // The task has not been awaited and no step has run, yet its handle is already cached. A request
  // made at this moment would therefore share it.
  EXPECT_TRUE(Res().assetCache.contains(resources_test::kConfig));
  EXPECT_FALSE(Res().IsLoaded(resources_test::kConfig));
  StepUntil(rig, [&] { return shared.IsDone() && own.IsDone(); });

  ASSERT_TRUE(shared.IsDone());
  EXPECT_EQ(shared.Result(), fromCallback);
  EXPECT_TRUE(fromCallback);
  EXPECT_EQ(Package().BundleHolds("ui"), 2);  // one handle each for the icon and the config text
  ASSERT_TRUE(own.Result());
  EXPECT_EQ(own.Result()->Text(), "config-text");
}

TEST_P(ResMgrTest, UnloadingALocationStillLoadingCallsNoCallbackAndEndsTheAwaitingTasks) {
  int calls = 0;
  Res().LoadAssetAsync<Texture2D>(resources_test::kIcon, [&](Ref<Texture2D>) { ++calls; });
  auto handle = Res().assetCache.at(resources_test::kIcon);
  // The callback and the task wait on the same handle, but unloading treats them differently: the
  // callback is dropped uncalled, while the task ends at once with null so that whoever awaits it
  // is not left hanging.
  auto task = Res().LoadAssetAsyncNevra<Texture2D>(resources_test::kIcon);
  ASSERT_FALSE(handle->IsDone());

  Res().UnloadAssetHandle(resources_test::kIcon);
  EXPECT_TRUE(handle->IsCanceled());
  ASSERT_TRUE(task.IsDone());
  EXPECT_FALSE(task.Result());
  // Gives a late completion the chance to arrive, so that zero calls means the callback was really
  // dropped.
  rig.Step(5);
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(Res().IsLoaded(resources_test::kIcon));

  Ref<Texture2D> again;
  Res().LoadAssetAsync<Texture2D>(resources_test::kIcon, [&](Ref<Texture2D> t) { again = t; });
  StepUntil(rig, [&] { return bool(again); });
  EXPECT_TRUE(again);
  // The dropped callback does not come back to life when the same location is loaded again.
  EXPECT_EQ(calls, 0);
}

TEST_P(ResMgrTest, SyncLoadOverALoadingHandleAnswersAtOnceAndReplacesItWithoutReleasing) {
  int calls = 0;
  Ref<Texture2D> late;
  Res().LoadAssetAsync<Texture2D>(resources_test::kBanner, [&](Ref<Texture2D> t) { ++calls; late = t; });
  // Kept because the cache is about to lose this handle, and the test must still look at it
  // afterwards.
  auto loading = Res().assetCache.at(resources_test::kBanner);

  // The handle in flight cannot answer yet, so the synchronous load makes a second one, finishes
  // it inside the call and puts it in the cache in the first one's place.
  auto now = Res().LoadAssetSync<Texture2D>(resources_test::kBanner);
  ASSERT_TRUE(now);
  EXPECT_EQ(now->Width(), 8);
  EXPECT_NE(Res().assetCache.at(resources_test::kBanner), loading);
  EXPECT_TRUE(Res().IsLoaded(resources_test::kBanner));

  StepUntil(rig, [&] { return calls == 1; });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(late, now);
  // The replaced handle is out of the cache but was not released, so it stays valid and keeps its
  // hold: one for it and one for the cached handle make 2. Unloading the location afterwards would
  // reach only the cached one.
  EXPECT_TRUE(loading->IsValid());
  EXPECT_EQ(Package().BundleHolds("ui"), 2);
}

TEST_P(ResMgrTest, SyncLoadWithoutAnObjectReleasesItsHandleAndCachesNothing) {
  EXPECT_FALSE(Res().LoadAssetSync<Texture2D>("UIGroup_absent"));
  // This overload returns a handle and not an object, but it too answers null when there is no
  // asset, so the caller gets no failed handle to release.
  EXPECT_FALSE(Res().LoadAssetSync(std::string("UIGroup_absent"), AssetType::Of<Texture2D>()));
  EXPECT_TRUE(Res().assetCache.empty());
  if (Damaged()) {
    EXPECT_FALSE(Res().LoadAssetSync<Texture2D>(resources_test::kBroken));
    EXPECT_FALSE(Res().assetCache.contains(resources_test::kBroken));
    EXPECT_EQ(Package().BundleHolds("broken"), 0);
  }
}

TEST_P(ResMgrTest, ACachedAssetAskedForAsAnotherTypeIsNull) {
  ASSERT_TRUE(Res().LoadAssetSync<Texture2D>(resources_test::kIcon));
  // The cache is looked up by location alone, so this finds the texture's handle and the type is
  // checked on the loaded object. An AudioClip or TextAsset request gives null, while the base
  // type Object accepts the texture.
  EXPECT_FALSE(Res().LoadAssetSync<AudioClip>(resources_test::kIcon));
  bool gotNull = false;
  Res().LoadAssetAsync<TextAsset>(resources_test::kIcon, [&](Ref<TextAsset> t) { gotNull = !t; });
  EXPECT_TRUE(gotNull);
  EXPECT_TRUE(Res().LoadAssetSync<platform::engine::Object>(resources_test::kIcon));
}

TEST_P(ResMgrTest, TheUncachedLoadByTypeGivesTheCallerAHandleOfItsOwn) {
  auto a = Res().LoadAssetSync(std::string(resources_test::kIcon), AssetType::Of<Texture2D>());
  auto b = Res().LoadAssetSync(std::string(resources_test::kIcon), AssetType::Of<Texture2D>());
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->AssetObject(), b->AssetObject());
  EXPECT_FALSE(Res().IsLoaded(resources_test::kIcon));
  EXPECT_TRUE(Res().assetCache.empty());
  // Both handles lead to one texture, yet each holds the bundle. Neither is in the cache, so
  // unloading by location cannot release them; the caller has to release both to bring the count
  // to 0.
  EXPECT_EQ(Package().BundleHolds("ui"), 2);
  a->Release();
  b->Release();
  EXPECT_EQ(Package().BundleHolds("ui"), 0);
}

TEST_P(ResMgrTest, UnloadingReleasesTheCachedHandleSoTheUnusedAssetCanGo) {
  auto texture = Res().LoadAssetSync<Texture2D>(resources_test::kIcon);
  ASSERT_TRUE(texture);
  // Clears what the setup and the load wrote, so that the check for no lines covers just the
  // unload calls.
  rig.ClearLines();

  Res().UnloadAssetHandle("UIGroup_neverLoaded");
  Res().UnloadUnusedAssets();
  // The cached handle still holds the icon, so neither form of the call may unload it.
  Res().UnloadUnusedAssets(resources_test::kIcon);
  rig.Step(3);
  EXPECT_TRUE(Res().IsLoaded(resources_test::kIcon));
  EXPECT_TRUE(texture);
  EXPECT_TRUE(rig.Lines().empty());

  Res().UnloadAssetHandle(resources_test::kIcon);
  EXPECT_FALSE(Res().IsLoaded(resources_test::kIcon));
  // Dropping the handle only ends the hold; this call then unloads the asset and its bundle,
  // without a rig step. The caller's Ref does not prevent it and reads as null afterwards.
  Res().UnloadUnusedAssets(resources_test::kIcon);
  EXPECT_FALSE(Package().IsBundleLoaded("ui"));
  EXPECT_FALSE(texture);
}

TEST_P(ResMgrTest, UnloadingUnusedAssetsUnloadsWhatEachCacheLetGoOf) {
  // A row loads something that a different cache of ResMgr holds, so the same sequence can be run
  // against all three. The cache name only labels a failure.
  struct Case {
    const char* cache;
    const char* location;
    const char* bundle;
    std::function<bool()> load;  // true once loaded
  };
  // The sheet and the scene task live outside the table because the row functions capture them by
  // reference and fill them in when their row is run.
  std::shared_ptr<std::vector<ResMgr::SpriteRef>> sheet;
  std::optional<platform::tasks::Task<platform::engine::Scene>> scene;
  const Case cases[] = {
      {"assetCache", resources_test::kIcon, "ui",
       [&] { return bool(Res().LoadAssetSync<Texture2D>(resources_test::kIcon)); }},
      {"subAssetCache", resources_test::kSheet, "ui",
       [&] {
         Res().LoadSubSpritsAsync(resources_test::kSheet, [&](ResMgr::SpriteList l) { sheet = l; });
         StepUntil(rig, [&] { return sheet != nullptr; });
         return sheet != nullptr;
       }},
      {"sceneCache", resources_test::kLevel, "scenes",
       [&] {
         scene.emplace(Res().LoadSceneAsyncNevra(resources_test::kLevel, platform::engine::LoadSceneMode::Additive));
         StepUntil(rig, [&] { return scene->IsDone(); });
         return scene->IsDone() && scene->Result().IsLoaded();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cache);
    ASSERT_TRUE(c.load());
    Res().UnloadUnusedAssets();
    // Steps let an unload that needs time take effect. Without them the bundle could still look
    // held when it was already on its way out.
    rig.Step(2);
    EXPECT_TRUE(Package().IsBundleLoaded(c.bundle)) << "held by the cache";

    Res().UnloadAssetHandle(c.location);
    Res().UnloadUnusedAssets();
    rig.Step(2);
    EXPECT_FALSE(Package().IsBundleLoaded(c.bundle));
    EXPECT_FALSE(Res().IsLoaded(c.location));
  }
}

// The package exists but was never initialised: it gives no handle for any load.
class ResMgrNoHandleTest : public resources_test::PackageTest<> {
 protected:
  void SetUp() override { resources_test::SetUpUninitialisedPackage(rig); }
  std::size_t LinesWith(const std::string& text) const {
    std::size_t n = 0;
    // The comparison counts as 0 or 1, so this adds up the lines whose whole text matches, not
    // those that merely contain it.
    for (auto& l : rig.Lines()) n += l.text == text;
    return n;
  }
};

TEST_F(ResMgrNoHandleTest, TheCallbackLoadWritesOneLineAndNeverCallsBack) {
  auto& res = ResMgr::Instance();
  bool called = false;
  res.LoadAssetAsync<Texture2D>(resources_test::kIcon, [&](Ref<Texture2D>) { called = true; });
  rig.Step(5);
  // A missing handle differs from a failed load: the callback is not even called with null, so a
  // caller waiting for it gets no sign but the log line.
  EXPECT_FALSE(called);
  EXPECT_TRUE(res.assetCache.empty());
  EXPECT_EQ(LinesWith(std::string("异步加载失败：") + resources_test::kIcon), 1u);
}

TEST_F(ResMgrNoHandleTest, TheOtherLoadsAnswerNullWithoutALineOfTheirOwn) {
  auto& res = ResMgr::Instance();
  // Here the answer is an ended task holding null, and the failure line belongs to the callback
  // form alone. Nothing is cached, so a later request can try again.
  auto task = res.LoadAssetAsyncNevra<Texture2D>(resources_test::kIcon);
  ASSERT_TRUE(task.IsDone());
  EXPECT_FALSE(task.Result());
  EXPECT_FALSE(res.LoadAssetSync<Texture2D>(resources_test::kIcon));
  EXPECT_FALSE(res.LoadAssetSync(std::string(resources_test::kIcon), AssetType::Of<Texture2D>()));
  EXPECT_TRUE(res.assetCache.empty());
  EXPECT_EQ(LinesWith(std::string("异步加载失败：") + resources_test::kIcon), 0u);
}

TEST(ResMgrWithoutPackageTest, UnloadingUnusedAssetsWithoutTheNamedPackageDoesNothing) {
  testing_support::EngineRig rig;
  // The asset system is running but no package has been created, so both forms of the unload find
  // nothing to work on.
  AssetSystem::Initialize();
  ResMgr::Instance().UnloadUnusedAssets();
  ResMgr::Instance().UnloadUnusedAssets("UIGroup_icon");
  rig.Step(2);
  EXPECT_TRUE(rig.Lines().empty());
  AssetSystem::Destroy();
}

}  // namespace
