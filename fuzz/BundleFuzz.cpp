// Any bytes as a bundle, from memory and from a stream read in small pieces with its CRC: both refuse it or
// both load the same entries; every entry lies inside the payload area, a text asset holds exactly its
// entry's bytes, every asset of a loaded bundle is made once, and nothing is read out of bounds.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzSupport.h"
#include "platform/engine/AssetBundle.h"
#include "platform/engine/TextAsset.h"

namespace {

using platform::engine::AssetBundle;

bool SameEntries(const AssetBundle& a, const AssetBundle& b) {
  if (a.Entries().size() != b.Entries().size()) return false;
  for (std::size_t i = 0; i < a.Entries().size(); ++i) {
    const auto &x = a.Entries()[i], &y = b.Entries()[i];
    if (x.name != y.name || x.kind != y.kind || x.parent != y.parent || x.offset != y.offset || x.size != y.size)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)fuzz::QuietEngine();
  const std::vector<std::uint8_t> bytes(data, data + size);
  std::string error;
  auto bundle = AssetBundle::LoadFromMemory(bytes, std::nullopt, &error);
  platform::engine::MemoryStream stream(bytes);
  const auto crc = static_cast<std::uint32_t>(crc32(0L, data, static_cast<uInt>(size)));
  auto streamed = AssetBundle::LoadFromStream(stream, crc, 1 + static_cast<std::uint32_t>(size % 61));
  FUZZ_CHECK(!bundle == !streamed);
  if (!bundle) {
    FUZZ_CHECK(!error.empty());
    return 0;
  }
  FUZZ_CHECK(SameEntries(*bundle, *streamed));
  streamed->Unload(true);

  // The payload area follows the header (12 bytes) and the entry table (23 bytes and the name an entry).
  std::size_t payloadStart = 12;
  for (auto& e : bundle->Entries()) payloadStart += 23 + e.name.size();
  FUZZ_CHECK(payloadStart <= size);
  const std::size_t payloadBytes = size - payloadStart;
  const auto& entries = bundle->Entries();
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    FUZZ_CHECK(e.offset <= payloadBytes && e.size <= payloadBytes - e.offset);
    FUZZ_CHECK(e.parent == AssetBundle::kNoParent || e.parent < i);
    auto asset = bundle->LoadAsset(i);
    FUZZ_CHECK(bundle->LoadAsset(i) == asset);  // made once, then kept
    if (auto text = asset.As<platform::engine::TextAsset>()) {
      const std::uint8_t* at = data + payloadStart + e.offset;
      FUZZ_CHECK(text->Bytes() == std::vector<std::uint8_t>(at, at + e.size));
    }
    (void)bundle->LoadSubAssets(i);
  }
  bundle->Unload(true);
  return 0;
}
