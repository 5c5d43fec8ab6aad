// Host and web play of a package (not for callers): the version request, the manifest update and where each
// bundle comes from, the downloader's list and the cache clearing.
//
// Server layout, the one the content build writes, so that a static file server can serve a content
// build's output folder as it is (every file at the resource root + "/" + file name):
//   <package>.version                    the package version, as text
//   <package>_<version>.manifest.json    the manifest
//   <package>_<version>.manifest.sha256  the manifest's SHA-256 (sha256sum form); a manifest is used only
//                                        when it matches
//   <bundle file names of the manifest>  the bundles, as stored (enciphered where the manifest says so)
//
// Host play keeps what it fetched in the cache file system (CacheFileSystem.h). Web play fetches the same
// files from the web server root and keeps nothing; its bundles load from memory, not deciphered unless a
// web decryption service is given.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/assets/BackgroundWork.h"
#include "platform/assets/CacheFileSystem.h"
#include "platform/assets/HttpFetch.h"
#include "platform/assets/Operation.h"
#include "platform/assets/Parameters.h"
#include "platform/assets/ResourceDownloader.h"

namespace platform::engine {
class Engine;
class HttpClient;
class AssetBundle;
}  // namespace platform::engine

namespace platform::assets::detail {

class PackageCore;
class DownloadJob;

// A web-play bundle on its way into memory.
struct WebBundleLoad {
  bool done = false;
  std::unique_ptr<engine::AssetBundle> bundle;
  std::string error;
  std::shared_ptr<HttpFetch> fetch;
};

class RemotePlay {
 public:
  // Host play: `cache` is the cache file system's parameters, `cacheRoot` its folder. Web play: `web` the
  // web server file system's parameters, `webRoot` the address under which the package's files lie.
  static std::unique_ptr<RemotePlay> Host(PackageCore& core, FileSystemParameters cache, std::filesystem::path cacheRoot);
  static std::unique_ptr<RemotePlay> Web(PackageCore& core, FileSystemParameters web, std::string webRoot);
  ~RemotePlay();

  PlayMode Mode() const noexcept { return mode_; }
  // Once per frame in the package's asset phase.
  void Update();

  void RequestVersion(const std::shared_ptr<RequestPackageVersionOperation>& op, bool appendTimeTicks, int timeoutSeconds);
  void UpdateManifest(const std::shared_ptr<UpdatePackageManifestOperation>& op, std::string version, int timeoutSeconds);
  void ClearCache(const std::shared_ptr<ClearCacheFilesOperation>& op, ClearCacheMode mode);

  // Bundles of the active manifest that neither the cache holds whole nor the built-in file system has
  // with the manifest's hash.
  std::shared_ptr<const std::vector<DownloadFileInfo>> MissingFiles();
  void BeginDownload(const std::shared_ptr<ResourceDownloaderOperation>& op);
  void CancelDownload(ResourceDownloaderOperation& op);

  // Host play: where the bundle's file is and what deciphers it; an empty path with `error` set when it is
  // not at hand.
  struct Source {
    std::filesystem::path path;
    IDecryptionServices* decryption = nullptr;
    std::string error;
  };
  Source Locate(std::uint32_t bundle);
  // Web play: starts fetching the bundle into memory.
  std::shared_ptr<WebBundleLoad> LoadWebBundle(std::uint32_t bundle);

  // Main and fallback address of a file of the package.
  std::vector<std::string> Addresses(const std::string& fileName) const;
  // Any thread: a downloader takes a file before it writes its temporary and lets go once the file is in
  // the cache or given up, so that two downloaders of the package never fetch one file at once.
  bool Claim(const std::string& fileName);
  void Unclaim(const std::string& fileName);
  // The cache's record is still being read (host play, a long one); the cache is not used before it is in.
  bool Opening() const noexcept { return opening_; }
  CacheFileSystem& Cache() noexcept { return cache_; }
  BackgroundWork& Work() noexcept { return work_; }
  engine::HttpClient& Http() const;
  PackageCore& Core() const noexcept { return core_; }

 private:
  RemotePlay(PackageCore& core, PlayMode mode, FileSystemParameters parameters, std::filesystem::path cacheRoot,
             std::string webRoot);
  void FetchManifest(const std::shared_ptr<UpdatePackageManifestOperation>& op, const std::string& version,
                     int timeoutSeconds);
  struct Comparison;
  // Any thread, host play: compares the files of `manifest` with the cache on the workers (hashing those
  // there but not recorded) while `store`, when given, stores it in the cache; then activates it.
  void CompareAndActivate(const std::shared_ptr<UpdatePackageManifestOperation>& op,
                          std::shared_ptr<const CompactManifest> manifest, std::function<std::string()> store);
  // Makes `manifest` the active one, with what comparing its files found (none in web play).
  void Activate(const std::shared_ptr<UpdatePackageManifestOperation>& op, std::shared_ptr<const CompactManifest> manifest,
                Comparison* compared);
  HttpFetch::Completion Later(std::function<void(FetchResult&)> then);
  // Fetching a file of the package: its addresses, and in web play the web-cache switch.
  FetchOptions Options(const std::string& fileName, int timeoutSeconds, std::uint64_t maxBytes) const;
  // Any thread: the built-in file system's bundle with the same bytes.
  std::optional<BundleView> BuiltinCopy(const BundleView& bundle) const;
  struct ManifestFile;

  std::mutex claimsMutex_;  // guards claims_: downloaders' workers and the main thread
  std::set<std::string> claims_;
  PackageCore& core_;
  engine::Engine* engine_;
  PlayMode mode_;
  FileSystemParameters parameters_;
  std::string webRoot_;
  CacheFileSystem cache_;
  BackgroundWork work_{4};  // a large manifest's files are compared with the cache in four shares at once
  std::vector<std::shared_ptr<HttpFetch>> fetches_;
  std::vector<std::shared_ptr<DownloadJob>> downloads_;
  std::map<std::string, std::uint32_t, std::less<>> builtinByHash_;  // read-only once made
  std::vector<std::uint8_t> atHand_;  // of the active manifest's bundles: at hand when it came in
  std::uint64_t atHandChanges_ = 0;   // the cache record's changes then
  std::shared_ptr<const std::vector<DownloadFileInfo>> missing_;  // the rest then, in order
  std::uint64_t cleanUps_ = 0;        // clean-ups of bundle files begun
  std::uint64_t cleanUpsAtUpdate_ = 0;  // as many when the manifest update under way began
  std::vector<std::function<void()>> deferred_;
  bool opening_ = false;
  bool updating_ = false;
  bool remoteManifest_ = false;  // the active manifest came from the server (or its cached copy)
};

}  // namespace platform::assets::detail
