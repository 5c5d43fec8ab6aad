// FileHelp for the game logic.
#include "bindings/Bindings.h"
#include "core/FileHelp.h"
#include "platform/interpreter/Binding.h"

using platform::interpreter::ClassBinding;
using Extensions = std::optional<std::vector<std::string>>;

void BindFileHelp(lua_State* L) {
  ClassBinding<FileHelp>(L, "FileHelp")
      .Constant("AssetsFolderName", FileHelp::AssetsFolderName)
      .Function<&FileHelp::FormatToEnginePath>("FormatToEnginePath")
      .Function<&FileHelp::FormatToSysFilePath>("FormatToSysFilePath")
      .Function<&FileHelp::FullPathToAssetPath>("FullPathToAssetPath")
      .Function<&FileHelp::GetFileExtension>("GetFileExtension")
      // files, folders = FileHelp.Recursive(path, pattern)
      .Function<[](const std::string& path, const std::string& pattern) {
        std::vector<std::string> files, paths;
        FileHelp::Recursive(path, files, paths, pattern);
        return std::tuple{files, paths};
      }>("Recursive")
      .Function<[](const std::string& path, const std::string& pattern) { return FileHelp::GetSpecifyFilesInFolder(path, pattern); },
                [](const std::string& path, Extensions extensions, bool exclude) {
                  return FileHelp::GetSpecifyFilesInFolder(path, extensions, exclude);
                }>("GetSpecifyFilesInFolder")
      .Function<&FileHelp::GetAllFilesInFolder>("GetAllFilesInFolder")
      .Function<&FileHelp::GetAllDirsInFolder>("GetAllDirsInFolder")
      .Function<&FileHelp::CheckFileAndCreateDirWhenNeeded>("CheckFileAndCreateDirWhenNeeded")
      .Function<&FileHelp::CheckDirAndCreateWhenNeeded>("CheckDirAndCreateWhenNeeded")
      .Function<&FileHelp::DeleteDirectory>("DeleteDirectory")
      .Function<&FileHelp::SafeWriteAllBytes>("SafeWriteAllBytes")
      .Function<&FileHelp::SafeWriteAllLines>("SafeWriteAllLines")
      .Function<&FileHelp::SafeWriteAllText>("SafeWriteAllText")
      .Function<&FileHelp::SafeReadAllBytes>("SafeReadAllBytes")
      .Function<&FileHelp::SafeReadAllLines>("SafeReadAllLines")
      .Function<&FileHelp::SafeReadAllText>("SafeReadAllText")
      .Function<&FileHelp::SafeClearDir>("SafeClearDir")
      .Function<&FileHelp::SafeDeleteDir>("SafeDeleteDir")
      .Function<&FileHelp::SafeDeleteFile>("SafeDeleteFile")
      .Function<&FileHelp::SafeRenameFile>("SafeRenameFile")
      .Function<&FileHelp::SafeCopyFile>("SafeCopyFile");
}
