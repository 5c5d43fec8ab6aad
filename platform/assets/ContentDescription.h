// A package's content sources: the description file (content.json) that lists its bundles and assets
// with their locations, kinds and source files, and the making of each asset's bundle payload from its
// source. Shared by the content build and the editor simulation, so both make the same assets.
//
// content.json:
//   {"package": "DefaultPackage", "version": "1.0.0",
//    "bundles": [{"name": "hot", "encrypted": true, "dependencies": ["ui"],
//                 "assets": [{"location": "HotGroup_GameApp", "kind": "GameObjectTemplate", "file": "GameApp.json"},
//                            {"location": "UIGroup_Icons", "kind": "Texture2D", "file": "icons.png",
//                             "subAssets": [{"name": "a", "kind": "Sprite", "rect": [0, 0, 16, 16]},
//                                           {"name": "note", "kind": "Text", "file": "note.txt"}]}]}]}
// Source files by kind: Text/Font any file; Texture2D a PNG (size from its header); AudioClip a 16-bit PCM WAV;
// GameObjectTemplate the template's JSON; Scene JSON {"objects": [template, ...]}.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/AssetBundle.h"

namespace platform::assets {

struct ContentSubAsset {
  std::string name;
  engine::AssetKind kind = engine::AssetKind::Sprite;
  std::string file;            // for kinds with a source file
  std::vector<float> rect;     // sprites: x, y, width, height
};

struct ContentAsset {
  std::string location;
  engine::AssetKind kind = engine::AssetKind::Text;
  std::string file;  // relative to the content folder, "/"-separated
  std::vector<ContentSubAsset> subAssets;
};

struct ContentBundle {
  std::string name;
  bool encrypted = false;
  std::vector<std::string> dependencies;
  std::vector<ContentAsset> assets;
};

struct ContentDescription {
  static constexpr const char* kFileName = "content.json";

  std::string packageName;
  std::string packageVersion;
  std::vector<ContentBundle> bundles;

  // Reads <folder>/content.json; nullopt with `error` on a missing file, bad JSON, an unknown kind, a file
  // path that leaves the folder, a duplicate location or bundle name, or an unknown dependency.
  static std::optional<ContentDescription> Load(const std::filesystem::path& folder, std::string& error);
};

// The plain bytes of one bundle, made from the sources under `folder`; nullopt with `error` when a source
// is missing or malformed.
std::optional<std::vector<std::uint8_t>> BuildBundleBytes(const std::filesystem::path& folder,
                                                          const ContentBundle& bundle, std::string& error);

}  // namespace platform::assets
