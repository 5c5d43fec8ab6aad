/*
 * Sets, changes and clears the address of MyGloader objects while ResMgr loads the textures behind
 * them, then checks what they show and whether they report an error. SetUrl starts a load, steps
 * of the rig let it end, and Shown reads the engine texture through the loader's wrapper. The
 * loaders and the tests use the same ResMgr instance, so a test can watch its cache to learn that
 * a load has ended.
 */
#include "resources/MyGloader.h"

#include <gtest/gtest.h>

#include "support/TestPackage.h"
#include "platform/assets/AssetSystem.h"
#include "platform/engine/Texture2D.h"
#include "resources/ResMgr.h"

using platform::assets::AssetSystem;
using platform::engine::Ref;
using platform::engine::Texture2D;
using resources_test::PackageMode;
using resources_test::StepUntil;

namespace {

class MyGloaderTest : public resources_test::PackageTest<> {
 protected:
  void SetUp() override { resources_test::SetUpDefaultPackage(rig, PackageMode::Enciphered); }

  // The texture a loader shows, or null.
  static Texture2D* Shown(const MyGloader& loader) {
    return loader.Texture() ? loader.Texture()->Native().Get() : nullptr;
  }
  // Waits on the cache and not on a loader, since a loader that was given another address or was
  // destroyed shows no sign of the end. A failed load counts as loaded too, so this also ends for
  // an absent location.
  void StepUntilCached(const std::string& location) {
    StepUntil(rig, [&] { return ResMgr::Instance().IsLoaded(location); });
  }
};

TEST_F(MyGloaderTest, ALoadedTextureShowsBeforeTheAddressIsSet) {
  auto icon = ResMgr::Instance().LoadAssetSync<Texture2D>(resources_test::kIcon);
  MyGloader loader;
  // The load has already ended, so the texture must be set inside this call; no rig step follows.
  loader.SetUrl(resources_test::kIcon);
  EXPECT_EQ(Shown(loader), icon.Get());
  EXPECT_FALSE(loader.IsErrorState());
}

TEST_F(MyGloaderTest, ALoadGivenUpByUnloadingItsLocationIsNoError) {
  MyGloader loader;
  loader.SetUrl(resources_test::kIcon);
  // The load has to be in flight here, or the unload below would only drop an ended handle.
  ASSERT_FALSE(ResMgr::Instance().IsLoaded(resources_test::kIcon));
  ResMgr::Instance().UnloadAssetHandle(resources_test::kIcon);
  rig.Step(5);
  EXPECT_FALSE(loader.IsErrorState());
  EXPECT_EQ(Shown(loader), nullptr);
}

TEST_F(MyGloaderTest, OnlyTheTextureOfTheCurrentAddressIsShown) {
  // A's texture arrives after B's (B is cached), then before B's (both in flight).
  auto banner = ResMgr::Instance().LoadAssetSync<Texture2D>(resources_test::kBanner);
  MyGloader late;
  late.SetUrl(resources_test::kIcon);
  late.SetUrl(resources_test::kBanner);
  EXPECT_EQ(Shown(late), banner.Get());
  StepUntilCached(resources_test::kIcon);
  EXPECT_EQ(Shown(late), banner.Get());

  // Empties the cache so that both loads start anew; a cached banner would show at once, as in the
  // first half.
  ResMgr::Instance().UnloadAssetHandle();
  MyGloader early;
  early.SetUrl(resources_test::kIcon);
  early.SetUrl(resources_test::kBanner);
  // Stepped by hand so that the texture is checked after each step and not just at the end. The
  // icon is 4 wide and the banner 8, so the width tells them apart.
  for (int i = 0; i < 600 && !ResMgr::Instance().IsLoaded(resources_test::kBanner); ++i) {
    rig.Step();
    const Texture2D* shown = Shown(early);
    EXPECT_TRUE(shown == nullptr || shown->Width() == 8) << "A's texture was shown";
  }
  ASSERT_NE(Shown(early), nullptr);
  EXPECT_EQ(Shown(early)->Width(), 8);
}

TEST_F(MyGloaderTest, ATextureForAClearedAddressIsDroppedAndStaysCached) {
  MyGloader loader;
  loader.SetUrl(resources_test::kIcon);
  loader.SetUrl("");
  StepUntilCached(resources_test::kIcon);
  EXPECT_EQ(Shown(loader), nullptr);
  EXPECT_FALSE(loader.IsErrorState());
  EXPECT_TRUE(ResMgr::Instance().assetCache.at(resources_test::kIcon)->AssetObject());
}

TEST_F(MyGloaderTest, AFailedLoadIsReportedEvenAfterTheAddressChanged) {
  auto banner = ResMgr::Instance().LoadAssetSync<Texture2D>(resources_test::kBanner);
  MyGloader loader;
  loader.SetUrl("UIGroup_absent");
  loader.SetUrl(resources_test::kBanner);
  StepUntilCached("UIGroup_absent");
  EXPECT_TRUE(loader.IsErrorState());
  // The error flag and the picture are independent: the absent address raises the flag while the
  // banner stays on show.
  EXPECT_EQ(Shown(loader), banner.Get());
}

TEST_F(MyGloaderTest, TwoLoadersShareOneLoadAndGetWrappersOfTheirOwn) {
  MyGloader a, b;
  a.SetUrl(resources_test::kIcon);
  b.SetUrl(resources_test::kIcon);
  StepUntil(rig, [&] { return a.Texture() && b.Texture(); });
  ASSERT_TRUE(a.Texture() && b.Texture());
  EXPECT_NE(a.Texture(), b.Texture());
  EXPECT_EQ(Shown(a), Shown(b));
  EXPECT_EQ(AssetSystem::DefaultPackage()->BundleHolds("ui"), 1);

  // Clearing a loader frees nothing: the texture stays with the cache.
  Ref<Texture2D> texture(Shown(a));
  a.SetUrl("");
  b.SetUrl("");
  AssetSystem::DefaultPackage()->TryUnloadUnusedAsset(resources_test::kIcon);
  EXPECT_TRUE(texture);
}

TEST_F(MyGloaderTest, ALoaderDestroyedBeforeItsTextureArrivesIsLeftAlone) {
  auto loader = std::make_unique<MyGloader>();
  loader->SetUrl(resources_test::kIcon);
  // The load is still running, so its completion comes when the loader is already gone.
  loader.reset();
  StepUntilCached(resources_test::kIcon);
  EXPECT_TRUE(ResMgr::Instance().IsLoaded(resources_test::kIcon));
}

// ResMgr calls nothing back when it gets no handle, so the loader hears of neither a texture nor a
// failure. The log line is the only trace.
TEST(MyGloaderNoHandleTest, WithoutAHandleTheLoaderGetsNeitherReport) {
  testing_support::EngineRig rig;
  resources_test::SetUpUninitialisedPackage(rig);
  MyGloader loader;
  loader.SetUrl(resources_test::kIcon);
  rig.Step(5);
  EXPECT_EQ(loader.Texture(), nullptr);
  EXPECT_FALSE(loader.IsErrorState());
  EXPECT_TRUE(rig.HasLine(std::string("异步加载失败：") + resources_test::kIcon));
  AssetSystem::Destroy();
}

}  // namespace
