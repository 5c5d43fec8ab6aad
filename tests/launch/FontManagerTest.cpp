/*
 * Checks the order in which FontManager::GetFont settles a name. A font already in the registry
 * wins; otherwise the built-in resources are tried, then the asset package if its system has
 * started, then the operating system's fonts, and last the default font or Arial. Addresses of
 * package items are tried as such before this search. The tests see which source answered from
 * three places: the requests recorded by the fake system fonts, the holds on the package's bundle,
 * and the names entered in FontRegistry.
 */
#include "launch/FontManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/GameLogicPackage.h"
#include "fakes/FakeSystemFonts.h"
#include "platform/assets/AssetSystem.h"
#include "platform/engine/TextAsset.h"
#include "platform/ui/FontRegistry.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ToolkitSettings.h"
#include "platform/ui/UIPackage.h"
#include "support/EngineRig.h"

using platform::engine::Font;
using platform::ui::DynamicFont;
using platform::ui::FontRegistry;
using platform::ui::UiFont;

namespace {

// Each of these is both the name asked of GetFont and the address of the asset in the package.
constexpr const char* kDefault = "HARMONYOS_SANS_SC_MEDIUM";
constexpr const char* kTitle = "shangshouxingchen";

// A font asset of a text renderer that this toolkit is built without.
class SdfFontAsset : public platform::engine::Object {
 public:
  // It is an engine object but no Font, so a lookup that finds it has found the wrong type.
  SdfFontAsset() : Object("sdf") {}
};

std::string Png(int width, int height) {
  std::string png = "\x89PNG\r\n\x1a\n";
  // The length 8 is given because the literal starts with zero bytes, at which a plain string
  // conversion would stop.
  png += std::string("\0\0\0\x0dIHDR", 8);
  for (int v : {width, height}) {
    // PNG stores numbers with the highest byte first, so a width of 4 becomes 0, 0, 0, 4.
    for (int shift : {24, 16, 8, 0}) png += static_cast<char>((v >> shift) & 0xFF);
  }
  // The picture ends after its header: it has a size but no pixels, and its checksum bytes are
  // zero instead of being computed.
  png += std::string("\x08\x06\0\0\0", 5) + std::string(4, '\0');
  return png;
}

class FontManagerTest : public ::testing::Test {
 protected:
  testing_support::EngineRig rig;
  // Declared after rig because the fake is installed in its engine. The engine owns the fake, so
  // this reference is valid as long as rig is.
  testing_support::FakeSystemFonts& fonts = testing_support::InstallFakeFonts(rig.Engine());

  // The setting is static and one test changes it, so it is set again before each test.
  void SetUp() override { platform::ui::ToolkitSettings::defaultFont = kDefault; }
  void TearDown() override { platform::assets::AssetSystem::Destroy(); }

  // Returns the very object the engine now owns, so a test can compare addresses to see which font
  // was found.
  Font& Builtin(const std::string& path) {
    return *rig.Engine().Builtin().Add(path, std::make_unique<Font>(path, std::vector<std::uint8_t>{7})).As<Font>();
  }
  // Gives the engine font behind a UI font, or null when the UI font is not a dynamic one.
  static const Font* Native(UiFont& font) {
    auto* dynamic = dynamic_cast<DynamicFont*>(&font);
    return dynamic ? dynamic->NativeFont().Get() : nullptr;
  }
};

TEST_F(FontManagerTest, BothFontsComeFromThePackageAtTheirBareNamesAndStayLoaded) {
  launch_test::SetUpGamePackage(rig, {{kDefault, {"Font", "harmony"}}, {kTitle, {"Font", "stars"}}});
  for (const char* name : {kDefault, kTitle}) {
    UiFont& font = FontManager::GetFont(name);
    EXPECT_EQ(font.Name(), name);
    ASSERT_NE(Native(font), nullptr) << name;
    EXPECT_EQ(Native(font)->Name(), name);
    EXPECT_EQ(FontRegistry::Find(name), &font);
  }
  EXPECT_TRUE(fonts.requests.empty());
  // Nothing holds the handles but the lookup's keep: the bundle stays loaded.
  EXPECT_EQ(platform::assets::AssetSystem::DefaultPackage()->BundleHolds("hot"), 2);
  // A second lookup is answered from the registry with the same object.
  EXPECT_EQ(&FontManager::GetFont(kDefault), FontRegistry::Find(kDefault));
}

TEST_F(FontManagerTest, TheBuiltinResourcesAnswerUnderTheNameThenUnderFontsAndThePackageIsNotAsked) {
  launch_test::SetUpGamePackage(rig, {{kDefault, {"Font", "harmony"}}, {kTitle, {"Font", "stars"}}});
  Font& direct = Builtin(kDefault);
  // Both names also exist in the package, so the zero holds checked below show that a built-in
  // match ends the search before the package is touched.
  Font& underFonts = Builtin(std::string("Fonts/") + kTitle);
  EXPECT_EQ(Native(FontManager::GetFont(kDefault)), &direct);
  EXPECT_EQ(Native(FontManager::GetFont(kTitle)), &underFonts);
  EXPECT_EQ(platform::assets::AssetSystem::DefaultPackage()->BundleHolds("hot"), 0);
}

TEST_F(FontManagerTest, ACommaListAsksForTheTrimmedFamiliesAtSize16UnderTheWholeName) {
  // Only the second family is installed. The fake takes the first installed one in the list, so
  // the native font is Noto Sans while the UI font keeps the whole list as its name.
  fonts.installed = {"Noto Sans"};
  const std::string name = "Missing Family, Noto Sans";
  UiFont& font = FontManager::GetFont(name);
  ASSERT_EQ(fonts.requests.size(), 1u);
  EXPECT_EQ(fonts.requests[0].families, (std::vector<std::string>{"Missing Family", "Noto Sans"}));
  EXPECT_EQ(fonts.requests[0].size, 16);
  EXPECT_EQ(Native(font)->Name(), "Noto Sans");
  EXPECT_EQ(FontRegistry::Find(name), &font);
  EXPECT_EQ(font.Name(), name);

  // The commas split this into a blank, "a" and " b ", and trimming makes the first part empty
  // without dropping it.
  FontManager::GetFont(" ,a, b ");
  EXPECT_EQ(fonts.requests[1].families, (std::vector<std::string>{"", "a", "b"}));  // empty parts stay
  FontManager::GetFont("Noto Sans");
  EXPECT_EQ(fonts.requests[2].families, std::vector<std::string>{"Noto Sans"});
}

// Each part loses the class library's white space at both ends (the Unicode separators, U+0085 and the
// controls from tab to carriage return), and nothing else: not a zero-width space, not a byte-order mark,
// not a byte that is no UTF-8.
TEST_F(FontManagerTest, ACommaListsPartsAreTrimmedOfUnicodeWhiteSpace) {
  // A no-break space is the byte pair C2 A0, so C2 and A0 with a blank between them are not one.
  // The literals are split before "B" because a hex escape would otherwise take that letter as
  // another digit.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {"A,\u3000B\u3000", {"A", "B"}},
      {"\u00A0A\u00A0,\t\r\n\v\fB ", {"A", "B"}},
      {"\u1680A\u2000\u200A,\u2028\u2029B\u202F\u205F\u0085", {"A", "B"}},
      {"A,\u00A0\u3000", {"A", ""}},
      {"\u200BA,\uFEFFB", {"\u200BA", "\uFEFFB"}},
      {"A,B \u5B8B\u4F53\u3000", {"A", "B \u5B8B\u4F53"}},
      {"A,\xC2 \xA0" "B\xFF", {"A", "\xC2 \xA0" "B\xFF"}},  // broken sequences are not white space
      {"A,\xC0\xA0" "B", {"A", "\xC0\xA0" "B"}},              // nor is an over-long blank
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    FontManager::GetFont(cases[i].first);
    // Each case uses a new name, so none is answered from the registry and each adds exactly one
    // request, at index i.
    ASSERT_EQ(fonts.requests.size(), i + 1);
    EXPECT_EQ(fonts.requests[i].families, cases[i].second) << "case " << i;
  }
}

TEST_F(FontManagerTest, APackageItemAddressGivesItsFontElseTheWholeAddressIsSearched) {
  // The package is described at Fonts/Pkg and its item names the file "item", so the font is
  // looked for beside the description.
  Builtin("Fonts/item");
  std::string description = R"({"name": "Pkg", "items": {"f": {"kind": "font", "file": "item", "name": "Item"}}})";
  rig.Engine().Builtin().Add(
      "Fonts/Pkg", std::make_unique<platform::engine::TextAsset>("Pkg", std::vector<std::uint8_t>(description.begin(), description.end())));
  ASSERT_NE(platform::ui::UIPackage::AddPackage("Fonts/Pkg"), nullptr);
  UiFont& item = FontManager::GetFont("ui://Pkg/f");
  EXPECT_EQ(item.Name(), "Item");
  EXPECT_EQ(FontRegistry::Find("ui://Pkg/f"), nullptr);  // a package font is not entered

  // The package exists but has no such item. The address is then searched as an ordinary name and
  // reaches the system as a single family.
  fonts.installed = {"ui://Pkg/none"};
  UiFont& missing = FontManager::GetFont("ui://Pkg/none");
  EXPECT_EQ(fonts.requests.back().families, std::vector<std::string>{"ui://Pkg/none"});
  EXPECT_EQ(FontRegistry::Find("ui://Pkg/none"), &missing);
}

TEST_F(FontManagerTest, SomethingElseUnderTheNameGoesToTheFallbackWithoutAskingTheSystem) {
  launch_test::SetUpGamePackage(rig, {{kDefault, {"Texture2D", Png(4, 2)}}, {kTitle, {"Texture2D", Png(4, 2)}}});
  // The bare name "sdf" finds this through the Fonts/ prefix.
  rig.Engine().Builtin().Add("Fonts/sdf", std::make_unique<SdfFontAsset>());
  // The default font's own name never becomes an alias: it gets the engine's built-in font.
  UiFont& fallback = FontManager::GetFont(kDefault);
  EXPECT_EQ(Native(fallback)->Name(), "Arial");
  EXPECT_EQ(fallback.Name(), kDefault);
  // Any other name becomes a second name of the default font.
  EXPECT_EQ(&FontManager::GetFont(kTitle), &fallback);
  EXPECT_EQ(FontRegistry::Find(kTitle), &fallback);
  EXPECT_TRUE(fonts.requests.empty());
  // The two texture lookups may have logged too, so the lines are cleared to count only the
  // warning for the last name.
  rig.ClearLines();
  EXPECT_EQ(&FontManager::GetFont("sdf"), &fallback);
  ASSERT_EQ(rig.Count(platform::engine::LogType::Warning), 1u);
  EXPECT_NE(rig.Texts(platform::engine::LogType::Warning)[0].find("switched off"), std::string::npos);
}

TEST_F(FontManagerTest, ANameFoundNowhereIsASecondNameOfTheDefaultOrArialOrAnError) {
  UiFont& title = FontManager::GetFont(kTitle);  // no default registered yet: the built-in font
  EXPECT_EQ(Native(title)->Name(), "Arial");
  // The title already has its own font made from Arial and is not changed when the default
  // appears. Only names looked up afterwards, such as "other", share the default's font.
  UiFont& harmony = FontManager::GetFont(kDefault);
  EXPECT_NE(&harmony, &title);
  EXPECT_EQ(&FontManager::GetFont("other"), &harmony);
  FontRegistry::Register(harmony);  // registration under its own name, as InitUI does
  EXPECT_EQ(FontRegistry::Find(kDefault), &harmony);

  testing_support::EngineRig bare;
  testing_support::InstallFakeFonts(bare.Engine()).hasArial = false;
  // The name is new to the registry and is itself the default, so it cannot become a second name
  // of another font. With Arial gone too, nothing is left to return.
  platform::ui::ToolkitSettings::defaultFont = "Bare";
  try {
    FontManager::GetFont("Bare");
    FAIL() << "no font at all";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to load font 'Bare'");
  }
}

TEST_F(FontManagerTest, ANameResolvedBeforeThePackageSystemStartsNeverReachesThePackage) {
  fonts.installed = {kTitle};
  UiFont& early = FontManager::GetFont(kTitle);
  launch_test::SetUpGamePackage(rig, {{kTitle, {"Font", "stars"}}});
  // The early answer stays in the registry, so the package must be started before the first lookup
  // of a name that it is meant to supply.
  EXPECT_EQ(&FontManager::GetFont(kTitle), &early);
  EXPECT_EQ(platform::assets::AssetSystem::DefaultPackage()->BundleHolds("hot"), 0);
  EXPECT_EQ(fonts.requests.size(), 1u);
}

TEST_F(FontManagerTest, APackageSystemWithoutADefaultPackageIsAnError) {
  // Once started, the system must have a default package. The lookup throws instead of going on to
  // the system fonts, as it does when the system was not started.
  platform::assets::AssetSystem::Initialize();
  EXPECT_THROW(FontManager::GetFont(kTitle), std::runtime_error);
}

TEST_F(FontManagerTest, TextFieldsLookTheirFontsUpThroughIt) {
  launch_test::SetUpGamePackage(rig, {{kDefault, {"Font", "harmony"}}, {kTitle, {"Font", "stars"}}});
  platform::ui::TextField plain, titled;
  // A new field has no font: the lookup waits until text or a format is set, so creating fields
  // early does not fix a name too soon.
  EXPECT_EQ(plain.Font(), nullptr);
  plain.SetText("hello");
  EXPECT_EQ(plain.Font(), FontRegistry::Find(kDefault));
  titled.SetTextFormat({.font = kTitle, .size = 30});
  EXPECT_EQ(Native(*titled.Font())->Name(), kTitle);
}

}  // namespace
