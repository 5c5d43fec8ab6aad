// The package system's decryption service: opens each enciphered bundle file through a BundleStream and
// hands the stream to the engine's bundle load. Keeps nothing; one object serves any number of loads.
#pragma once
#include <cstdint>

#include "platform/assets/Services.h"

class FileStreamDecryption : public platform::assets::IDecryptionServices {
 public:
  FileStreamDecryption() = default;

  // Throws platform::engine::IoError when the file cannot be opened.
  platform::assets::DecryptResult LoadAssetBundle(const platform::assets::DecryptFileInfo& fileInfo) override;
  platform::assets::DecryptResult LoadAssetBundleAsync(const platform::assets::DecryptFileInfo& fileInfo) override;
  // Raw files are not deciphered through the service: always nothing.
  std::optional<std::vector<std::uint8_t>> ReadFileData(const platform::assets::DecryptFileInfo& fileInfo) override;
  std::optional<std::string> ReadFileText(const platform::assets::DecryptFileInfo& fileInfo) override;

 private:
  static std::uint32_t GetManagedReadBufferSize() { return 1024; }
};
