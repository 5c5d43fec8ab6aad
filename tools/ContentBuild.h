// The content build: packs a content folder (content.json and its sources) into a package version folder:
// one bundle file per described bundle (enciphered where marked), the manifest and the package version file.
// The same input gives the same bytes. Files are written whole: each goes to a temporary name first.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/assets/PackageManifest.h"

namespace tools {

struct ContentBuildOptions {
  std::filesystem::path contentFolder;
  std::filesystem::path outputFolder;
  std::string versionOverride;  // empty: the description's version
  // Empty: the build settings' bundle password and salt.
  std::string password;
  std::vector<std::uint8_t> salt;
};

struct ContentBuildResult {
  bool ok = false;
  std::string error;
  platform::assets::PackageManifest manifest;
};

ContentBuildResult BuildPackage(const ContentBuildOptions& options);

// stored byte at offset p = plain byte XOR key[p mod key size].
void Encipher(std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& key);

}  // namespace tools
