// The UI toolkit's resource loader of the launcher: uncached loads whose hold outlives the handle.
#include <gtest/gtest.h>

#include "launch/GameLanch.h"
#include "platform/engine/TextAsset.h"
#include "platform/ui/UIPackage.h"
#include "resources/ResMgr.h"
#include "resources/TestPackage.h"

using platform::assets::AssetSystem;
using platform::assets::AssetType;
using platform::engine::TextAsset;
using platform::ui::DestroyMethod;

namespace {

class GameLanchLoadFuncTest : public resources_test::PackageTest<> {
 protected:
  void SetUp() override {
    resources_test::SetUpDefaultPackage(rig, resources_test::PackageMode::Plain);
    // No frame runs after this: the launcher's road stays unstarted.
    launcher = &rig.Engine().CreateGameObject("GameLanch").AddComponent<GameLanch>();
  }
  platform::assets::ResourcePackage& Package() { return AssetSystem::GetPackage("DefaultPackage"); }
  GameLanch* launcher = nullptr;
};

TEST_F(GameLanchLoadFuncTest, WhatItHandsOutStaysLoadedUncachedAfterTheHandleIsGone) {
  auto method = DestroyMethod::Destroy;
  auto object = launcher->LoadFunc(resources_test::kConfig, ".bytes", AssetType::Of<TextAsset>(), method);
  ASSERT_TRUE(object);
  EXPECT_EQ(object.As<TextAsset>()->Text(), "config-text");
  EXPECT_EQ(method, DestroyMethod::None);
  EXPECT_TRUE(ResMgr::Instance().assetCache.empty());
  EXPECT_EQ(Package().BundleHolds("ui"), 1) << "the dropped handle kept its hold";
  Package().TryUnloadUnusedAsset(resources_test::kConfig);
  EXPECT_TRUE(Package().IsBundleLoaded("ui"));
  EXPECT_TRUE(object);
}

TEST_F(GameLanchLoadFuncTest, EveryFailureIsNullWithTheNoDisposalChoice) {
  struct Case {
    const char* name;
    AssetType type;
  };
  const Case cases[] = {
      {nullptr, AssetType::Of<TextAsset>()},           // the empty location
      {"DatasGroup_missing", AssetType::Of<TextAsset>()},
      {resources_test::kBroken, AssetType::Of<platform::engine::Texture2D>()},  // a damaged bundle
  };
  for (auto& c : cases) {
    auto method = DestroyMethod::Destroy;
    EXPECT_FALSE(launcher->LoadFunc(c.name, "", c.type, method)) << (c.name ? c.name : "null");
    EXPECT_EQ(method, DestroyMethod::None);
  }
  EXPECT_TRUE(ResMgr::Instance().assetCache.empty());
  EXPECT_EQ(Package().BundleHolds("broken"), 0);
}

}  // namespace
