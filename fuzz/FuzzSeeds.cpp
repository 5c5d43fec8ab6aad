// Writes the binary seeds of the fuzz targets with the formats' own writers: bundles into
// <folder>/BundleFuzz/, metadata images into <folder>/MetadataImageFuzz/.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/engine/AssetBundle.h"
#include "platform/interpreter/MetadataImage.h"

namespace {

using platform::engine::AssetBundleWriter;
using platform::engine::AssetKind;

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Makes the missing parent folders first, since opening an output file creates none; a folder that
// cannot be made throws. A file that cannot be opened leaves the stream failed and gives false.
bool Write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds FOLDER\n");
    return 1;
  }
  const std::filesystem::path folder = argv[1];
  bool ok = true;

  AssetBundleWriter every;
  every.Add("intro", AssetKind::Text, Bytes("Hello, 世界"));
  // The returned index is passed on as the sprite's parent, so the texture must be added before
  // it: BundleFuzz checks that a parent's index is lower than its child's.
  const auto atlas = every.Add("atlas", AssetKind::Texture2D, AssetBundleWriter::TexturePayload(2, 2, {1, 2, 3, 4}));
  every.Add("coin", AssetKind::Sprite, AssetBundleWriter::SpritePayload(0, 0, 1, 1), atlas);
  every.Add("click", AssetKind::AudioClip, AssetBundleWriter::AudioPayload(1, 44100, {0, 1000, -1000, 32767}));
  every.Add("face", AssetKind::Font, {0, 1, 0, 0});
  // The two raw literals join into one JSON text, with children nested two deep: Main, child,
  // leaf.
  every.Add("Main", AssetKind::GameObjectTemplate,
            Bytes(R"({"name":"Main","components":[{"type":"GameApp","properties":{"speed":2}}],)"
                  R"("children":[{"name":"child","children":[{"name":"leaf"}]}]})"));
  every.Add("Start", AssetKind::Scene, Bytes(R"({"objects":[{"name":"GameLanch"},{"name":"Camera"}]})"));
  // The &= keeps an earlier failure and still runs the call on its right, so one failed write does
  // not stop the later seeds.
  ok &= Write(folder / "BundleFuzz" / "every-kind.bundle", every.Finish());
  ok &= Write(folder / "BundleFuzz" / "empty.bundle", AssetBundleWriter().Finish());

  // Each image whole, and without its checksum (the target appends the right one).
  using platform::interpreter::MetadataImage;
  const MetadataImage images[] = {{"mscorlib", {"System.Object", "System.String"}}, {"HotUpdate", {}}};
  for (auto& image : images) {
    auto bytes = platform::interpreter::WriteMetadataImage(image);
    ok &= Write(folder / "MetadataImageFuzz" / (image.assemblyName + ".dll.bytes"), bytes);
    // The checksum is the last four bytes, as many as the target appends. The cut shortens the
    // same buffer, so the whole image has to be written before it.
    bytes.resize(bytes.size() - 4);
    ok &= Write(folder / "MetadataImageFuzz" / (image.assemblyName + ".body"), bytes);
  }
  if (!ok) std::fprintf(stderr, "fuzz_seeds: cannot write the seeds in %s\n", folder.c_str());
  return ok ? 0 : 1;
}
