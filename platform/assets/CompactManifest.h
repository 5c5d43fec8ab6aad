// The manifest as the package keeps it at run time: fixed-size records of its bundles and assets, every
// name once in one text pool, dependencies as indices in one flat list. It is read straight from the text
// by simdjson's On-Demand reader (or the JSON library's event interface), so no JSON document is ever
// built. It is never changed once made: the package, its workers and its downloaders share it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/PackageManifest.h"

namespace platform::assets {

// A bundle's fields, borrowed from the manifest that holds them (or from a BundleRecord).
struct BundleView {
  std::string_view bundleName;
  std::string_view fileName;
  std::uint64_t fileSize = 0;
  std::uint32_t fileCRC = 0;
  std::string_view fileHash;
  bool encrypted = false;
  std::span<const std::uint32_t> dependencies;

  BundleView() = default;
  BundleView(const BundleRecord& r)  // NOLINT(google-explicit-constructor): a record is a view of itself
      : bundleName(r.bundleName), fileName(r.fileName), fileSize(r.fileSize), fileCRC(r.fileCRC),
        fileHash(r.fileHash), encrypted(r.encrypted), dependencies(r.dependencies) {}
  BundleView(std::string_view bundleName, std::string_view fileName, std::uint64_t fileSize, std::uint32_t fileCRC,
             std::string_view fileHash, bool encrypted, std::span<const std::uint32_t> dependencies)
      : bundleName(bundleName), fileName(fileName), fileSize(fileSize), fileCRC(fileCRC), fileHash(fileHash),
        encrypted(encrypted), dependencies(dependencies) {}
};

class CompactManifest {
 public:
  // A name in the pool.
  struct Name {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
  };
  struct Bundle {
    Name bundleName, fileName, fileHash;
    std::uint64_t fileSize = 0;
    std::uint32_t fileCRC = 0;
    std::uint32_t firstDependency = 0;
    std::uint32_t dependencyCount = 0;
    bool encrypted = false;
  };
  struct Asset {
    Name location;
    std::uint32_t bundle = 0;
    std::uint32_t firstSubAsset = 0;
    std::uint32_t subAssetCount = 0;
    engine::AssetKind kind = engine::AssetKind::Text;
  };

  // The JSON reader under Parse and ParseFile, for the whole process. simdjson's On-Demand reader, the one
  // used, holds the text while it reads (its pages given back behind it) and its index of the text's tokens,
  // up to 4 bytes for each; the JSON library's event interface reads a file in chunks and never holds the
  // text, but parses at less than half the speed. Both read the same manifests with the same checks and
  // texts, and bench/ManifestScaleBench measures one against the other.
  enum class Reader : std::uint8_t { OnDemand, Events };
  static void UseReader(Reader reader) noexcept;
  static Reader UsedReader() noexcept;

  // The manifest's JSON text, with the checks and error texts of PackageManifest::Parse. Null with `error`
  // set when it is refused.
  static std::shared_ptr<const CompactManifest> Parse(std::string_view text, std::string& error);
  // The same, read from the file; at most `maxBytes` of it. Any thread.
  static std::shared_ptr<const CompactManifest> ParseFile(const std::filesystem::path& path, std::uint64_t maxBytes,
                                                          std::string& error);
  // A manifest made in memory (a simulated build, a content build), taken as it is.
  static std::shared_ptr<const CompactManifest> From(const PackageManifest& manifest);
  PackageManifest Expand() const;

  std::string_view PackageName() const noexcept { return Text(packageName_); }
  std::string_view PackageVersion() const noexcept { return Text(packageVersion_); }
  std::uint32_t BundleCount() const noexcept { return static_cast<std::uint32_t>(bundles_.size()); }
  std::uint32_t AssetCount() const noexcept { return static_cast<std::uint32_t>(assets_.size()); }
  // `index` below BundleCount().
  BundleView BundleAt(std::uint32_t index) const noexcept;
  std::string_view Text(Name name) const noexcept { return {pool_.data() + name.offset, name.length}; }

  BundleRecord Record(std::uint32_t index) const;
  // The asset at `location`, by hash; null when the manifest has none.
  const Asset* FindAsset(std::string_view location) const noexcept;
  // The bundle whose file is `fileName`, by hash.
  std::optional<std::uint32_t> FindFile(std::string_view fileName) const noexcept;
  // The bundle named `bundleName` (a scan: diagnostics only).
  std::optional<std::uint32_t> FindBundle(std::string_view bundleName) const noexcept;
  // The bundle and its dependencies, each once, dependencies first; no recursion, whatever the depth.
  std::vector<std::uint32_t> BundleClosure(std::uint32_t bundle) const;

  // Bytes held, for the benchmarks.
  std::size_t HeldBytes() const noexcept;

 private:
  friend class ManifestReader;
  Name packageName_, packageVersion_;
  std::string pool_;
  std::vector<Bundle> bundles_;
  std::vector<std::uint32_t> dependencies_;
  std::vector<Asset> assets_;
  std::vector<Name> subAssets_;
  std::vector<std::uint32_t> assetSlots_;  // open addressing by location: asset index + 1, 0 free
  std::vector<std::uint32_t> fileSlots_;   // the same for bundles by file name
};

}  // namespace platform::assets
