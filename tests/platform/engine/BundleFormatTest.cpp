// The engine's bundle container: round trip, and refusal of damaged, truncated or mismatching bundles.
#include <zlib.h>

#include <gtest/gtest.h>

#include "platform/engine/AssetBundle.h"
#include "platform/engine/Sprite.h"
#include "platform/engine/TextAsset.h"
#include "platform/engine/Texture2D.h"
#include "tests/support/EngineRig.h"

namespace {

using namespace platform::engine;

// Three entries, one of each kind used here. The sprite is given what adding the texture returned,
// which ties it to "sheet" and makes it that asset's one sub-asset.
std::vector<std::uint8_t> Sample() {
  AssetBundleWriter w;
  w.Add("note", AssetKind::Text, {'h', 'i'});
  auto tex = w.Add("sheet", AssetKind::Texture2D, AssetBundleWriter::TexturePayload(8, 4, {1, 2, 3}));
  w.Add("s", AssetKind::Sprite, AssetBundleWriter::SpritePayload(1, 2, 3, 4), tex);
  return w.Finish();
}

// The inner call, with a null buffer, yields zlib's starting value; the outer one runs over all
// the bytes.
std::uint32_t Crc(const std::vector<std::uint8_t>& b) {
  return static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), b.data(), static_cast<uInt>(b.size())));
}

TEST(BundleFormatTest, LoadsWhatTheWriterWrote) {
  testing_support::EngineRig rig;
  auto bytes = Sample();
  MemoryStream stream(bytes);
  auto bundle = AssetBundle::LoadFromStream(stream, Crc(bytes), 7);
  ASSERT_TRUE(bundle);
  EXPECT_EQ(bundle->LoadAsset("note").As<TextAsset>()->Text(), "hi");
  auto subs = bundle->LoadSubAssets(*bundle->Find("sheet"));
  ASSERT_EQ(subs.size(), 1u);
  auto sprite = subs[0].As<Sprite>();
  EXPECT_EQ(sprite->Texture()->Height(), 4);
  // Unloading with true takes the loaded assets along, so the reference to the sprite turns null.
  bundle->Unload(true);
  EXPECT_FALSE(sprite);
}

TEST(BundleFormatTest, EveryTruncationAndACrcMismatchAreRefused) {
  auto bytes = Sample();
  std::string error;
  // Runs from the empty input to one byte short of the whole. No CRC is given, so the reader
  // itself has to notice that bytes are missing.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(AssetBundle::LoadFromMemory(cut, std::nullopt, &error)) << n;
  }
  // A CRC of 0 is checked like any other; only no CRC at all skips the check.
  for (std::uint32_t crc : {Crc(bytes) ^ 1, 0u}) {
    EXPECT_FALSE(AssetBundle::LoadFromMemory(bytes, crc, &error)) << crc;
    EXPECT_NE(error.find("CRC"), std::string::npos) << crc;
  }
  EXPECT_TRUE(AssetBundle::LoadFromMemory(bytes, std::nullopt, &error)) << error;
}

TEST(BundleFormatTest, ARefusedStreamLoadWritesOneErrorLine) {
  testing_support::EngineRig rig;
  auto bytes = Sample();
  // XOR with 0xFF changes the byte whatever it held, and without a CRC only the parsing can find
  // the damage.
  bytes[13] ^= 0xFF;  // the first entry's name length
  MemoryStream stream(bytes);
  auto request = AssetBundle::LoadFromStreamAsync(stream, std::nullopt, 1024);
  rig.Step(2);
  ASSERT_TRUE(request->IsDone());
  EXPECT_FALSE(request->GetAssetBundle());
  EXPECT_EQ(rig.Count(LogType::Error), 1u);
}

}  // namespace
