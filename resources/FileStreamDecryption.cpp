/*
 * Opens an enciphered bundle through a BundleStream and starts the engine's load from it, either
 * at once or as a request; the raw-file reads answer nothing. Each result carries its stream,
 * since the engine is given only a reference to it.
 */
#include "resources/FileStreamDecryption.h"

#include "resources/BundleStream.h"

using platform::assets::DecryptFileInfo;
using platform::assets::DecryptResult;
using platform::engine::FileAccess;
using platform::engine::FileMode;
using platform::engine::FileShare;

DecryptResult FileStreamDecryption::LoadAssetBundle(const DecryptFileInfo& fileInfo) {
  auto stream = std::make_unique<BundleStream>(fileInfo.fileLoadPath, FileMode::Open, FileAccess::Read, FileShare::Read);
  DecryptResult result;
  result.result = platform::engine::AssetBundle::LoadFromStream(*stream, fileInfo.fileLoadCRC, GetManagedReadBufferSize());
  // Moved only after the load call has used *stream; the move passes on ownership and leaves the
  // BundleStream at the same address.
  result.managedStream = std::move(stream);
  return result;
}

DecryptResult FileStreamDecryption::LoadAssetBundleAsync(const DecryptFileInfo& fileInfo) {
  auto stream = std::make_unique<BundleStream>(fileInfo.fileLoadPath, FileMode::Open, FileAccess::Read, FileShare::Read);
  DecryptResult result;
  result.createRequest =
      platform::engine::AssetBundle::LoadFromStreamAsync(*stream, fileInfo.fileLoadCRC, GetManagedReadBufferSize());
  // The request may still be reading after this returns, so the result's stream must outlive it.
  result.managedStream = std::move(stream);
  return result;
}

std::optional<std::vector<std::uint8_t>> FileStreamDecryption::ReadFileData(const DecryptFileInfo&) { return std::nullopt; }

std::optional<std::string> FileStreamDecryption::ReadFileText(const DecryptFileInfo&) { return std::nullopt; }
