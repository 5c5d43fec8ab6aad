// The UI toolkit's resource loader of the launcher: uncached loads whose hold outlives the handle.
#include <gtest/gtest.h>

#include "launch/GameLanch.h"
#include "platform/engine/TextAsset.h"
#include "platform/engine/Texture2D.h"
#include "platform/ui/Image.h"
#include "platform/ui/ToolkitSettings.h"
#include "platform/ui/UIPackage.h"
#include "resources/MyGloader.h"
#include "resources/ResMgr.h"
#include "support/TestPackage.h"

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

TEST_F(GameLanchLoadFuncTest, AnInterfacePackageRegisteredWithItTakesItsImagesFromTheAssetPackage) {
  // The game logic's registrations: the loader class, and the resource loader for its own packages.
  platform::ui::ToolkitSettings::SetLoaderClass<MyGloader>();
  const std::string description = std::string(R"({"name": "Shop", "items": {"icon": {"kind": "image", "file": ")") +
                                  resources_test::kIcon + R"("}}, "components": {"Panel": {"children": [
      {"name": "pic", "kind": "image", "src": "icon"},
      {"name": "remote", "kind": "loader", "url": ")" + resources_test::kBanner + R"("}]}}})";
  TextAsset text("Shop", std::vector<std::uint8_t>(description.begin(), description.end()));
  std::vector<std::string> asked;
  auto* package = platform::ui::UIPackage::AddPackage(
      "Shop", [&](const std::string& name, const std::string& extension, const AssetType& type, DestroyMethod& method) {
        asked.push_back(name + extension);
        if (extension == ".json") {
          method = DestroyMethod::None;
          return platform::engine::Ref<platform::engine::Object>(&text);
        }
        return launcher->LoadFunc(name.c_str(), extension, type, method);
      });
  ASSERT_NE(package, nullptr);
  auto panel = package->CreateObject("Panel");
  auto* container = panel->As<platform::ui::Container>();
  auto* image = container->GetChild("pic")->As<platform::ui::Image>();
  ASSERT_NE(image->Texture(), nullptr);
  EXPECT_EQ(image->Texture()->Width(), 4);
  auto* loader = container->GetChild("remote")->As<MyGloader>();
  ASSERT_NE(loader, nullptr);
  resources_test::StepUntil(rig, [&] { return loader->Texture() != nullptr; });
  EXPECT_EQ(loader->Texture()->Width(), 8);
  EXPECT_EQ(asked, (std::vector<std::string>{"Shop.json", std::string(resources_test::kIcon) + ".png"}));

  // The loader's choice leaves the icon to it: removing the package unloads nothing.
  auto icon = image->Texture()->Native();
  platform::ui::UIPackage::RemovePackage("Shop");
  Package().TryUnloadUnusedAsset(resources_test::kIcon);
  EXPECT_TRUE(icon);
}

}  // namespace
