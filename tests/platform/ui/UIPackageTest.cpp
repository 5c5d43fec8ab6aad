#include "platform/ui/UIPackage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes/FakeSystemFonts.h"
#include "platform/engine/Font.h"
#include "platform/engine/TextAsset.h"
#include "platform/engine/Texture2D.h"
#include "platform/ui/Button.h"
#include "platform/ui/Group.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/ProgressBar.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ToolkitSettings.h"
#include "support/EngineRig.h"

using namespace platform::ui;
using platform::engine::LogType;
using platform::engine::Ref;
using platform::engine::TextAsset;
using platform::engine::Texture2D;

namespace {

constexpr const char* kDescription = R"({
  "name": "Shop",
  "items": {"coin": {"kind": "image", "file": "coin"}, "face": {"kind": "font", "file": "face", "name": "Face"}},
  "components": {
    "Panel": {"size": [400, 300], "children": [
      {"name": "caption", "kind": "text", "rect": [10, 10, 200, 30], "text": "Shop", "font": "ui://Shop/face"},
      {"name": "bar", "kind": "progress", "rect": [10, 50, 200, 20], "max": 10, "value": 4},
      {"name": "tip", "kind": "group", "visible": false},
      {"name": "buy", "kind": "button", "title": "Buy", "group": "tip"},
      {"name": "icon", "kind": "image", "src": "coin"},
      {"name": "remote", "kind": "loader", "url": "Icons/remote"},
      {"name": "inner", "kind": "component", "src": "Row"},
      {"name": "odd", "kind": "slider"},
      {"name": "skewed", "kind": "text", "rect": [1, "two"]},
      {"name": "last", "kind": "text", "text": "still built"}
    ]},
    "Row": {"size": [100, 20], "children": [{"name": "label", "kind": "text", "text": "row"}]},
    "Loop": {"children": [{"name": "again", "kind": "component", "src": "Loop"}]}
  }
})";

class CountingLoader : public ImageLoader {
 public:
  static inline int made = 0;
  CountingLoader() { ++made; }

 protected:
  void LoadExternal() override {}
};

class UIPackageTest : public ::testing::Test {
 protected:
  testing_support::EngineRig rig;
  testing_support::FakeSystemFonts& fonts = testing_support::InstallFakeFonts(rig.Engine());

  void AddText(const std::string& path, const std::string& text) {
    rig.Engine().Builtin().Add(path, std::make_unique<TextAsset>(path, std::vector<std::uint8_t>(text.begin(), text.end())));
  }
  Texture2D& AddTexture(const std::string& path) {
    return *rig.Engine().Builtin().Add(path, std::make_unique<Texture2D>(path, 8, 8, std::vector<std::uint8_t>{}))
                .As<Texture2D>();
  }
};

TEST_F(UIPackageTest, AComponentIsBuiltWithNamedChildrenOfEachKind) {
  AddText("UI/Shop", kDescription);
  Texture2D& coin = AddTexture("UI/coin");
  rig.Engine().Builtin().Add("UI/face", std::make_unique<platform::engine::Font>("face", std::vector<std::uint8_t>{1}));
  ToolkitSettings::SetLoaderClass<CountingLoader>();
  CountingLoader::made = 0;
  UIPackage* package = UIPackage::AddPackage("UI/Shop");
  ASSERT_NE(package, nullptr);
  EXPECT_EQ(UIPackage::AddPackage("UI/Shop"), package);
  EXPECT_EQ(UIPackage::GetByName("Shop"), package);

  auto object = UIPackage::CreateObject("Shop", "Panel");
  ASSERT_NE(object, nullptr);
  auto& panel = *object->As<Container>();
  EXPECT_EQ(panel.Width(), 400);
  auto* caption = panel.GetChild("caption")->As<TextField>();
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->Text(), "Shop");
  EXPECT_EQ(caption->Font()->Name(), "Face");  // the package's own font item
  EXPECT_EQ(caption->X(), 10);
  EXPECT_EQ(panel.GetChild("caption")->As<ProgressBar>(), nullptr);  // the kind test
  EXPECT_EQ(panel.GetChild("bar")->As<ProgressBar>()->Fill(), 0.4);
  auto* buy = panel.GetChild("buy")->As<Button>();
  EXPECT_EQ(buy->Title(), "Buy");
  EXPECT_TRUE(buy->Visible());
  EXPECT_FALSE(buy->VisibleWithGroups());  // its group is hidden
  panel.GetChild("tip")->SetVisible(true);
  EXPECT_TRUE(buy->VisibleWithGroups());
  EXPECT_EQ(panel.GetChild("icon")->As<Image>()->Texture()->Native().Get(), &coin);
  EXPECT_NE(panel.GetChild("remote")->As<CountingLoader>(), nullptr);
  EXPECT_EQ(CountingLoader::made, 1);
  auto* inner = panel.GetChild("inner")->As<Container>();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->GetChild("label")->As<TextField>()->Text(), "row");
  EXPECT_EQ(panel.GetChild("odd"), nullptr);
  EXPECT_EQ(panel.GetChild("skewed"), nullptr);
  EXPECT_EQ(panel.GetChild("last")->As<TextField>()->Text(), "still built");
  const auto errors = rig.Texts(LogType::Error);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "UIPackage 'Shop': child 'odd' has an unknown kind 'slider'");
  EXPECT_EQ(errors[1].rfind("UIPackage 'Shop': component 'Panel': bad child {", 0), 0u);

  // A package item by its address; an image loader shows it instead of loading from outside.
  EXPECT_EQ(UIPackage::GetItemAssetByURL("ui://Shop/coin").Get(), &coin);
  EXPECT_EQ(UIPackage::GetItemAssetByURL("ui://Shop/none"), nullptr);
  ImageLoader loader;
  loader.SetUrl("ui://Shop/coin");
  EXPECT_EQ(loader.Texture()->Native().Get(), &coin);
}

TEST_F(UIPackageTest, MissingOrBadDescriptionsAndComponentsAreErrorLinesAndNull) {
  AddText("UI/Bad", "{ not json");
  AddText("UI/Shop", kDescription);
  EXPECT_EQ(UIPackage::AddPackage("UI/None"), nullptr);
  EXPECT_EQ(UIPackage::AddPackage("UI/Bad"), nullptr);
  ASSERT_NE(UIPackage::AddPackage("UI/Shop"), nullptr);
  EXPECT_EQ(UIPackage::CreateObject("Shop", "Nothing"), nullptr);
  EXPECT_EQ(UIPackage::CreateObject("Nobody", "Panel"), nullptr);
  auto loop = UIPackage::CreateObject("Shop", "Loop");  // nests itself: cut, not endless
  EXPECT_NE(loop, nullptr);
  const auto errors = rig.Texts(LogType::Error);
  ASSERT_GE(errors.size(), 5u);
  EXPECT_EQ(errors[0], "UIPackage 'UI/None': no interface package description at 'UI/None'");
  EXPECT_EQ(errors[1].rfind("UIPackage 'UI/Bad': bad description at 'UI/Bad': ", 0), 0u);
  EXPECT_EQ(errors[2], "UIPackage 'Shop': no component 'Nothing'");
  EXPECT_EQ(errors[3], "UIPackage: no package 'Nobody' has been added");
  EXPECT_EQ(errors[4], "UIPackage 'Shop': component 'Loop' nests too deep");
}

std::size_t CountObjects(const Widget& widget) {
  std::size_t count = 1;
  if (auto* container = widget.As<Container>())
    for (auto& child : container->Children()) count += CountObjects(*child);
  return count;
}

TEST_F(UIPackageTest, AFontSizePastAnIntIsABadChildAndARunawayComponentIsCutShortOnce) {
  AddText("UI/Big", R"({"name": "Big", "components": {
    "Sizes": {"children": [{"name": "huge", "kind": "text", "fontSize": 1e60},
                           {"name": "cut", "kind": "text", "fontSize": 14.5}]},
    "Fan": {"children": [{"name": "a", "kind": "component", "src": "Fan"},
                         {"name": "b", "kind": "component", "src": "Fan"},
                         {"name": "c", "kind": "component", "src": "Fan"}]}}})");
  ASSERT_NE(UIPackage::AddPackage("UI/Big"), nullptr);
  auto object = UIPackage::CreateObject("Big", "Sizes");
  ASSERT_NE(object, nullptr);
  auto& sizes = *object->As<Container>();
  EXPECT_EQ(sizes.GetChild("huge"), nullptr);
  EXPECT_EQ(sizes.GetChild("cut")->As<TextField>()->Format().size, 14);
  // Three components in each, sixteen deep, would be 3^16 objects: the build stops at its bound, and the
  // first branch cut is told, not each of them.
  auto fan = UIPackage::CreateObject("Big", "Fan");
  ASSERT_NE(fan, nullptr);
  EXPECT_LE(CountObjects(*fan), 10001u);
  const auto errors = rig.Texts(LogType::Error);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].rfind("UIPackage 'Big': component 'Sizes': bad child {", 0), 0u) << errors[0];
  EXPECT_NE(errors[0].find("\"fontSize\" is out of range"), std::string::npos) << errors[0];
  EXPECT_EQ(errors[1], "UIPackage 'Big': component 'Fan' nests too deep");
  // Wide instead of deep: 101 lines of 100 texts pass the bound on objects.
  std::string grid, line;
  for (int i = 0; i < 101; ++i) grid += R"({"name": "l)" + std::to_string(i) + R"(", "kind": "component", "src": "Line"},)";
  for (int i = 0; i < 100; ++i) line += R"({"name": "t)" + std::to_string(i) + R"(", "kind": "text"},)";
  grid.pop_back();
  line.pop_back();
  AddText("UI/Wide", R"({"name": "Wide", "components": {"Grid": {"children": [)" + grid + R"(]}, "Line": {"children": [)" +
                         line + "]}}}");
  ASSERT_NE(UIPackage::AddPackage("UI/Wide"), nullptr);
  auto wide = UIPackage::CreateObject("Wide", "Grid");
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(CountObjects(*wide), 10001u);
  ASSERT_EQ(rig.Texts(LogType::Error).size(), 3u);
  EXPECT_EQ(rig.Texts(LogType::Error)[2], "UIPackage 'Wide': component 'Line' makes more than 10000 objects");
  // The bound is for each object made, not for the package.
  EXPECT_NE(UIPackage::CreateObject("Big", "Sizes"), nullptr);
  EXPECT_EQ(rig.Texts(LogType::Error).size(), 4u);
  UIPackage::RemovePackage("Big");
  UIPackage::RemovePackage("Wide");
}

TEST_F(UIPackageTest, ALoaderHookSuppliesTheResourcesAndItsDisposeChoiceIsHonoured) {
  Texture2D kept("kept", 2, 2, {});
  std::string description = R"({"name": "Hooked", "items": {"a": {"kind": "image", "file": "a"}},
                                "components": {"C": {"children": [{"name": "pic", "kind": "image", "src": "a"}]}}})";
  TextAsset text("Hooked", std::vector<std::uint8_t>(description.begin(), description.end()));
  std::vector<std::string> calls;
  auto load = [&](const std::string& name, const std::string& extension, const platform::assets::AssetType& type,
                  DestroyMethod& method) -> Ref<platform::engine::Object> {
    calls.push_back(name + " " + extension + " " + type.Name());
    method = DestroyMethod::None;
    if (name == "Remote/Hooked") return Ref<platform::engine::Object>(&text);
    return Ref<platform::engine::Object>(&kept);
  };
  ASSERT_NE(UIPackage::AddPackage("Remote/Hooked", load), nullptr);
  auto object = UIPackage::CreateObject("Hooked", "C");
  EXPECT_EQ(object->As<Container>()->GetChild("pic")->As<Image>()->Texture()->Native().Get(), &kept);
  EXPECT_EQ(calls, (std::vector<std::string>{"Remote/Hooked .json TextAsset", "Remote/a .png Texture2D"}));
  UIPackage::RemovePackage("Hooked");
  EXPECT_EQ(UIPackage::GetByName("Hooked"), nullptr);
  EXPECT_EQ(kept.Name(), "kept");  // left alone

  // Without a hook the package's built-in resources are unloaded with it.
  AddText("UI/Shop", kDescription);
  Ref<Texture2D> coin = &AddTexture("UI/coin");
  ASSERT_NE(UIPackage::AddPackage("UI/Shop"), nullptr);
  EXPECT_EQ(UIPackage::GetItemAssetByURL("ui://Shop/coin"), coin);
  UIPackage::RemovePackage("Shop");
  EXPECT_EQ(coin, nullptr);
}

}  // namespace
