// Hooks that the system installs into the package system: the decryption service for enciphered bundles,
// the remote services that address the resource server, and the web-play decryption service.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/AssetBundle.h"
#include "platform/engine/Stream.h"

namespace platform::assets {

struct DecryptFileInfo {
  std::string bundleName;
  std::string fileLoadPath;
  std::uint32_t fileLoadCRC = 0;
};

// What a bundle load through the decryption service gives back; a field the load does not fill stays empty.
// The package system keeps `managedStream` beside the bundle and closes it when it unloads the bundle.
struct DecryptResult {
  std::unique_ptr<engine::AssetBundle> result;
  std::unique_ptr<engine::AssetBundleCreateRequest> createRequest;
  std::unique_ptr<engine::Stream> managedStream;
};

// Called for every bundle that the manifest marks as enciphered. May throw (a file that cannot be opened);
// the package system turns that into a failed load.
class IDecryptionServices {
 public:
  virtual ~IDecryptionServices() = default;
  virtual DecryptResult LoadAssetBundle(const DecryptFileInfo& fileInfo) = 0;
  virtual DecryptResult LoadAssetBundleAsync(const DecryptFileInfo& fileInfo) = 0;
  virtual std::optional<std::vector<std::uint8_t>> ReadFileData(const DecryptFileInfo& fileInfo) = 0;
  virtual std::optional<std::string> ReadFileText(const DecryptFileInfo& fileInfo) = 0;
};

// Web play: deciphers bundle bytes fetched from the web server.
struct WebDecryptFileInfo {
  std::string bundleName;
  std::uint32_t fileLoadCRC = 0;
  std::vector<std::uint8_t> fileData;
};
class IWebDecryptionServices {
 public:
  virtual ~IWebDecryptionServices() = default;
  virtual std::unique_ptr<engine::AssetBundle> LoadFromMemory(const WebDecryptFileInfo& fileInfo) = 0;
};

// The addresses of a file on the resource server (host play).
class IRemoteServices {
 public:
  virtual ~IRemoteServices() = default;
  virtual std::string GetRemoteMainURL(const std::string& fileName) = 0;
  virtual std::string GetRemoteFallbackURL(const std::string& fileName) = 0;
};

}  // namespace platform::assets
