/*
 * Writes a small content folder from generated bytes and brings up an asset system whose default
 * package is made from it. SetUpDefaultPackage drives the whole path: it writes the sources,
 * initialises the asset system, then either simulates the build or packs the sources and damages
 * one bundle, and steps the rig until the package has initialised. All folders are derived from
 * the rig, which is how BrokenBundleFile and MendBrokenBundle later find the same files. An
 * undamaged copy of the bundle, kept under its own file name, is what they work from.
 */
#include "support/TestPackage.h"

#include "platform/assets/AssetSystem.h"
#include "resources/FileStreamDecryption.h"
#include "tools/ContentBuild.h"

#include <zlib.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace resources_test {

namespace fs = std::filesystem;
using nlohmann::json;

// ModeName uses these as test name suffixes, so they must stay plain letters, digits or
// underscores.
const char* ToString(PackageMode mode) {
  switch (mode) {
    case PackageMode::Simulation: return "Simulation";
    case PackageMode::Plain: return "Plain";
    case PackageMode::Enciphered: return "Enciphered";
  }
  return "?";
}

namespace {

// Highest byte first, as PNG stores numbers: 0x01020304 becomes 01 02 03 04.
void Put32BE(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
// Lowest byte first, as WAV stores numbers: 0x01020304 becomes 04 03 02 01.
void Put32LE(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void Put16LE(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// The terminating zero is not written; chunk names are exactly four bytes.
void PutText(std::vector<std::uint8_t>& out, const char* text) {
  for (const char* p = text; *p; ++p) out.push_back(static_cast<std::uint8_t>(*p));
}

// A PNG signature and header chunk: enough for the content build, which reads the size from the header.
std::vector<std::uint8_t> Png(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Type and data are gathered apart because a PNG checksum covers both, but not the length before
  // them.
  std::vector<std::uint8_t> chunk;
  PutText(chunk, "IHDR");
  Put32BE(chunk, width);
  Put32BE(chunk, height);
  // 8 bits a channel, colour type 6 (RGBA), then the standard compression and filter methods and
  // no interlacing.
  chunk.insert(chunk.end(), {8, 6, 0, 0, 0});
  // The length counts the data alone: 4 for the width, 4 for the height and 5 more, without the 4
  // of the type.
  Put32BE(out, 13);
  out.insert(out.end(), chunk.begin(), chunk.end());
  Put32BE(out, static_cast<std::uint32_t>(crc32(0, chunk.data(), static_cast<uInt>(chunk.size()))));
  std::vector<std::uint8_t> end;
  PutText(end, "IEND");
  // The end chunk has no data, so its length is 0 and its checksum covers just the type.
  Put32BE(out, 0);
  out.insert(out.end(), end.begin(), end.end());
  Put32BE(out, static_cast<std::uint32_t>(crc32(0, end.data(), static_cast<uInt>(end.size()))));
  return out;
}

// A mono 16-bit PCM WAV of `seconds` at 8000 Hz.
std::vector<std::uint8_t> Wav(double seconds) {
  const std::uint32_t frequency = 8000;
  // 0.1 s gives 800 frames, which is 1600 bytes of data.
  const auto frames = static_cast<std::uint32_t>(seconds * frequency);
  std::vector<std::uint8_t> data;
  for (std::uint32_t i = 0; i < frames; ++i) {
    // Goes through the signed type first, because converting a negative floating-point value
    // straight to an unsigned type is undefined. The amplitude of 1000 fits easily in 16 bits.
    Put16LE(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(1000 * std::sin(i * 0.05))));
  }
  std::vector<std::uint8_t> out;
  PutText(out, "RIFF");
  // The header takes 44 bytes, and this size leaves out the first 8: 1600 bytes of data give 1636
  // here and a file of 1644.
  Put32LE(out, static_cast<std::uint32_t>(36 + data.size()));
  PutText(out, "WAVE");
  PutText(out, "fmt ");
  Put32LE(out, 16);
  Put16LE(out, 1);  // PCM
  Put16LE(out, 1);  // mono
  Put32LE(out, frequency);
  // Bytes per second: 8000 frames of 2 bytes. The next two fields are the bytes per frame and the
  // bits per sample.
  Put32LE(out, frequency * 2);
  Put16LE(out, 2);
  Put16LE(out, 16);
  PutText(out, "data");
  Put32LE(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

void WriteFile(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  // The parent folders are made on demand, so callers can write into a folder that does not exist
  // yet.
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
void WriteFile(const fs::path& file, const std::string& text) {
  WriteFile(file, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// In the JSON library a brace list made up of pairs that start with a string becomes an object, so
// the lists are spelled out with json::array.
json Scene(const std::string& root) {
  return {{"objects", json::array({{{"name", root}, {"components", json::array()}}})}};
}

json Sprite(const std::string& name, float x) { return {{"name", name}, {"kind", "Sprite"}, {"rect", {x, 0, 2, 2}}}; }
json Note(const std::string& name) { return {{"name", name}, {"kind", "Text"}, {"file", "note.txt"}}; }

}  // namespace

void WriteTestContent(const fs::path& folder, bool enciphered) {
  WriteFile(folder / "icon.png", Png(4, 2));
  WriteFile(folder / "banner.png", Png(8, 8));
  WriteFile(folder / "sheet.png", Png(10, 2));
  WriteFile(folder / "note.txt", std::string("not a sprite"));
  WriteFile(folder / "config.txt", std::string("config-text"));
  WriteFile(folder / "click.wav", Wav(0.1));
  WriteFile(folder / "boom.wav", Wav(0.2));
  WriteFile(folder / "bgm_main.wav", Wav(kBgmSeconds));
  WriteFile(folder / "bgm_boss.wav", Wav(kBgmSeconds));
  WriteFile(folder / "level.json", Scene("LevelRoot").dump());
  WriteFile(folder / "arena.json", Scene("ArenaRoot").dump());
  json faulty = Scene("FaultyRoot");
  // Relies on Scene giving exactly one object with an empty component list.
  faulty["objects"][0]["components"].push_back({{"type", kFaultyComponent}, {"properties", json::object()}});
  WriteFile(folder / "faulty.json", faulty.dump());

  // Sprites and texts alternate, so the sprites are not neighbours in the list. Their rects start
  // at 0, 4 and 8 and are 2 wide, so the last one ends at 10, the width of sheet.png.
  const json sheetSubAssets = json::array({Sprite("s0", 0), Note("n1"), Sprite("s2", 4), Note("n3"), Sprite("s4", 8)});
  auto asset = [](const char* location, const char* kind, const char* file) {
    return json{{"location", location}, {"kind", kind}, {"file", file}};
  };
  json sheet = asset(kSheet, "Texture2D", "sheet.png");
  sheet["subAssets"] = sheetSubAssets;
  // Shares its image and sub-assets with the sound sheet, so a load that fails here comes from the
  // damaged bundle and not from the content.
  json brokenSheet = asset(kBrokenSheet, "Texture2D", "sheet.png");
  brokenSheet["subAssets"] = sheetSubAssets;

  // PackTestContent finds the bundle to damage by the name "broken"; renaming it here alone would
  // leave every bundle sound. The other three stay loadable because the damage is confined to that
  // bundle's file.
  json description = {
      {"package", "DefaultPackage"},
      {"version", "1.0.0"},
      {"bundles",
       json::array({
           {{"name", "ui"},
            {"encrypted", enciphered},
            {"assets", json::array({asset(kIcon, "Texture2D", "icon.png"), asset(kBanner, "Texture2D", "banner.png"),
                                    sheet, asset(kConfig, "Text", "config.txt")})}},
           {{"name", "audio"},
            {"encrypted", enciphered},
            {"assets", json::array({asset("AudioClipGroup_click", "AudioClip", "click.wav"),
                                    asset("AudioClipGroup_boom", "AudioClip", "boom.wav"),
                                    asset("AudioClipGroup_bgm_main", "AudioClip", "bgm_main.wav"),
                                    asset("AudioClipGroup_bgm_boss", "AudioClip", "bgm_boss.wav")})}},
           {{"name", "scenes"},
            {"encrypted", enciphered},
            {"assets", json::array({asset(kLevel, "Scene", "level.json"), asset(kArena, "Scene", "arena.json"),
                                    asset(kFaulty, "Scene", "faulty.json")})}},
           {{"name", "broken"},
            {"encrypted", enciphered},
            {"assets", json::array({asset(kBroken, "Texture2D", "icon.png"), brokenSheet})}},
       })},
  };
  WriteFile(folder / "content.json", description.dump(2));
}

namespace {

// Where the sound bytes of the damaged bundle are kept, under the file's name.
fs::path SoundCopies(testing_support::EngineRig& rig) { return rig.Root() / "sound"; }

// Packs the content folder into the package version folder `output` with the content build, then damages
// the bundle "broken" so that its loads fail (keeping a sound copy in `keep`).
void PackTestContent(const fs::path& sources, const fs::path& output, const fs::path& keep) {
  tools::ContentBuildOptions options;
  options.contentFolder = sources;
  options.outputFolder = output;
  auto result = tools::BuildPackage(options);
  ASSERT_TRUE(result.ok) << result.error;
  for (auto& bundle : result.manifest.bundles) {
    if (bundle.bundleName != "broken") continue;
    const fs::path file = output / bundle.fileName;
    fs::create_directories(keep);
    // Must come before the damage is written. copy_file fails on an existing target, so a rig can
    // be packed only once.
    fs::copy_file(file, keep / bundle.fileName);
    // Opening for both reading and writing keeps the contents; opening for writing alone would
    // empty the file.
    std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(io) << file;
    // Overwrites 4 bytes in the middle and keeps the length: in a file of 1000 bytes, those at 500
    // to 503.
    io.seekp(static_cast<std::streamoff>(fs::file_size(file) / 2));
    io.write("\xA5\x5A\xA5\x5A", 4);
  }
}

platform::assets::AssetSystemSettings SettingsFor(testing_support::EngineRig& rig) {
  platform::assets::AssetSystemSettings settings;
  settings.contentSourcesRoot = rig.Root() / "content";
  settings.builtinRoot = rig.BuiltinPath() / "Packages";
  settings.cacheRoot = rig.PersistentPath() / "Packages";
  return settings;
}

}  // namespace

void SetUpDefaultPackage(testing_support::EngineRig& rig, PackageMode mode) {
  using namespace platform::assets;
  const auto settings = SettingsFor(rig);
  const fs::path sources = settings.contentSourcesRoot / "DefaultPackage";
  // The sources are written before the branches below, since packing reads them.
  WriteTestContent(sources, mode == PackageMode::Enciphered);
  AssetSystem::Initialize(settings);

  InitializeParameters parameters;
  if (mode == PackageMode::Simulation) {
    parameters = EditorSimulateModeParameters{FileSystemParameters::Editor(SimulateBuild("DefaultPackage").packageRootDirectory)};
  } else {
    PackTestContent(sources, settings.builtinRoot / "DefaultPackage", SoundCopies(rig));
    // The decryption is supplied for plain packages as well as enciphered ones, so the two modes
    // differ only in how their bundles were built.
    parameters = OfflinePlayModeParameters{FileSystemParameters::Builtin(std::make_shared<FileStreamDecryption>())};
  }
  auto& package = AssetSystem::CreatePackage("DefaultPackage");
  AssetSystem::SetDefaultPackage(package);
  auto op = package.InitializeAsync(parameters);
  // StepUntil merely stops after its frame limit, so the check below is what reports an
  // initialisation that failed or did not finish.
  StepUntil(rig, [&] { return op->IsDone(); });
  ASSERT_EQ(op->Status(), OperationStatus::Succeeded) << op->Error();
}

fs::path BrokenBundleFile(testing_support::EngineRig& rig) {
  // The copies folder holds the one damaged bundle, so its first entry gives the name, and the
  // path returned is that of the packed file. In simulation no copy is made, and iterating over
  // the absent folder throws.
  for (auto& entry : fs::directory_iterator(SoundCopies(rig)))
    return SettingsFor(rig).builtinRoot / "DefaultPackage" / entry.path().filename();
  return {};
}

void MendBrokenBundle(testing_support::EngineRig& rig) {
  // The damaged file is still in place, so the copy has to be allowed to overwrite it. The sound
  // copy stays where it is.
  for (auto& entry : fs::directory_iterator(SoundCopies(rig)))
    fs::copy_file(entry.path(), BrokenBundleFile(rig), fs::copy_options::overwrite_existing);
}

void SetUpUninitialisedPackage(testing_support::EngineRig& rig) {
  using namespace platform::assets;
  // Writes no content and never calls InitializeAsync: the package exists and is the default, but
  // nothing stands behind it.
  AssetSystem::Initialize(SettingsFor(rig));
  AssetSystem::SetDefaultPackage(AssetSystem::CreatePackage("DefaultPackage"));
}

}  // namespace resources_test
