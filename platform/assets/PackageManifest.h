// The package manifest: package name and version, its bundles (file name, size, CRC32, SHA-256, enciphered
// flag, dependencies) and its assets (location, kind, bundle, sub-asset names), with the file names of a
// package version folder. Manifests come from outside: parsing validates everything it will use.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/AssetBundle.h"

namespace platform::assets {

struct BundleRecord {
  std::string bundleName;
  std::string fileName;
  std::uint64_t fileSize = 0;
  std::uint32_t fileCRC = 0;
  std::string fileHash;  // SHA-256, lower-case hex
  bool encrypted = false;
  std::vector<std::uint32_t> dependencies;  // indices into bundles
};

struct AssetRecord {
  std::string location;
  engine::AssetKind kind = engine::AssetKind::Text;
  std::uint32_t bundle = 0;  // index into bundles
  std::vector<std::string> subAssets;
};

struct PackageManifest {
  static constexpr int kFormatVersion = 1;

  std::string packageName;
  std::string packageVersion;
  std::vector<BundleRecord> bundles;
  std::vector<AssetRecord> assets;

  const AssetRecord* FindAsset(const std::string& location) const;
  // The bundle and its dependencies, each once, dependencies first.
  std::vector<std::uint32_t> BundleClosure(std::uint32_t bundle) const;

  // Parses the manifest's JSON text; nullopt with `error` set when it does not parse or names a file with a
  // path separator or "..", gives a file hash that is not 64 hex digits (either case; kept in lower case), a
  // bundle index out of range, or a dependency cycle.
  static std::optional<PackageManifest> Parse(const std::string& text, std::string& error);
  // Deterministic JSON text (same manifest, same bytes).
  std::string Serialize() const;

  // Names of the files of a package version folder.
  static std::string VersionFileName(const std::string& packageName);
  static std::string ManifestFileName(const std::string& packageName, const std::string& version);
  // The manifest's hash file: its SHA-256 in lower-case hex, two blanks and the manifest's file name (the
  // form sha256sum writes and checks).
  static std::string ManifestHashFileName(const std::string& packageName, const std::string& version);
  static std::string HashFileText(const std::string& manifestText, const std::string& manifestFileName);
  // The hash that a hash file names; nullopt when its first word is not 64 hex digits.
  static std::optional<std::string> ParseHashFile(const std::string& text);
  // The version that a version file names: its text without the white space around it; nullopt when that
  // is not a plain name.
  static std::optional<std::string> ParseVersionFile(const std::string& text);
  static std::string TrimmedVersionText(const std::string& text);
};

// True for a plain file name: not empty, no "/" or "\\", not "." or "..", no ".." inside, no NUL.
bool IsPlainFileName(const std::string& name);

}  // namespace platform::assets
