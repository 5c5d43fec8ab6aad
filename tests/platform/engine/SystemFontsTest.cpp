#include "platform/engine/SystemFonts.h"

#include <gtest/gtest.h>

#include "support/EngineRig.h"

using platform::engine::SystemFonts;

// These read the machine's own fonts: fontconfig always brings at least one font family with it.
TEST(SystemFontsTest, OnlyAnInstalledFamilyMakesAFontAndTheFirstOneInstalledWins) {
  SystemFonts fonts;
  EXPECT_EQ(fonts.CreateDynamicFontFromOSFont({"No Such Family 7f3a"}, 16), nullptr);
  EXPECT_EQ(fonts.CreateDynamicFontFromOSFont({"", ""}, 16), nullptr);
  auto arial = fonts.GetBuiltinFont("Arial.ttf");
  ASSERT_NE(arial, nullptr) << "the machine has no font at all";
  EXPECT_EQ(arial->Name(), "Arial");
  EXPECT_FALSE(arial->FontData().empty());
  EXPECT_EQ(fonts.GetBuiltinFont("Arial.ttf"), arial);  // loaded once
  auto font = fonts.CreateDynamicFontFromOSFont({"No Such Family 7f3a", "dejavu sans"}, 16);
  if (!font) GTEST_SKIP() << "DejaVu Sans is not installed here";
  EXPECT_EQ(font->Name(), "DejaVu Sans");  // the installed spelling
  EXPECT_EQ(font->Size(), 16);
  EXPECT_FALSE(font->FontData().empty());
}
