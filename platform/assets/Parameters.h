// Play modes and the parameters of a package's initialisation: one record per play mode with the file
// systems it uses.
#pragma once
#include <filesystem>
#include <memory>
#include <variant>

#include "platform/assets/Services.h"

namespace platform::assets {

enum class PlayMode { EditorSimulation = 0, Offline = 1, Host = 2, Web = 3 };

enum class FileSystemKind { Editor, Builtin, Cache, WebServer };

// Where a file system finds its package and what it deciphers with. An empty root is the system's default
// for that file system (AssetSystemSettings).
struct FileSystemParameters {
  FileSystemKind kind = FileSystemKind::Builtin;
  std::filesystem::path packageRoot;
  std::shared_ptr<IDecryptionServices> decryptionServices;
  std::shared_ptr<IRemoteServices> remoteServices;
  std::shared_ptr<IWebDecryptionServices> webDecryptionServices;
  bool disableWebCache = false;

  static FileSystemParameters Editor(std::filesystem::path packageRoot);
  static FileSystemParameters Builtin(std::shared_ptr<IDecryptionServices> decryption,
                                      std::filesystem::path packageRoot = {});
  static FileSystemParameters Cache(std::shared_ptr<IRemoteServices> remote,
                                    std::shared_ptr<IDecryptionServices> decryption,
                                    std::filesystem::path packageRoot = {});
  static FileSystemParameters WebServer(std::shared_ptr<IWebDecryptionServices> decryption, bool disableWebCache);
};

struct EditorSimulateModeParameters {
  FileSystemParameters editorFileSystem;
};
struct OfflinePlayModeParameters {
  FileSystemParameters builtinFileSystem;
};
struct HostPlayModeParameters {
  FileSystemParameters builtinFileSystem;
  FileSystemParameters cacheFileSystem;
};
struct WebPlayModeParameters {
  FileSystemParameters webServerFileSystem;
};

using InitializeParameters =
    std::variant<EditorSimulateModeParameters, OfflinePlayModeParameters, HostPlayModeParameters, WebPlayModeParameters>;

enum class ClearCacheMode { ClearAllBundleFiles, ClearUnusedBundleFiles, ClearAllManifestFiles, ClearUnusedManifestFiles };

}  // namespace platform::assets
