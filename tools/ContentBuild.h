// The content build: packs a content folder (content.json and its sources) into a package version folder:
// one bundle file per described bundle (enciphered where marked), the manifest, its hash file and the package
// version file: the resource server layout (platform/assets/RemotePlay.h), so that a static file server can
// serve the folder as it is.
// The same input gives the same bytes. Everything is checked before the output folder is touched; files are
// written whole (each to a temporary name first), and a run that fails takes back what it wrote.
#pragma once
#include <filesystem>
#include <optional>
#include <span>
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

// CRC-32 (zlib's) of any length, fed to zlib in pieces of at most `pieceLimit` bytes.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::size_t pieceLimit = std::size_t{1} << 30);

// stored byte at offset p = plain byte XOR key[p mod key size].
void Encipher(std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& key);

}  // namespace tools
