// File-system helpers: the two path-separator forms, listings, creation of missing folders, recursive deletion,
// and the Safe whole-file operations. Safe operations never throw: a failure is one D::LogError line naming
// the operation, the path(s) and the error, and a false or empty result. Every other operation throws the
// file system's errors (std::filesystem::filesystem_error, platform::engine::IoError, ArgumentError).
// Text is UTF-8; a read honours a byte-order mark (UTF-8, UTF-16, UTF-32). Whole-file writes and copies go
// through a temporary file and a rename, so a failed write never leaves a half-written file under the name;
// through a symbolic link they replace the link's target (the link stays), and a replaced file keeps its mode.
// Error lines are filled by composite formatting in one pass: a path's own braces stay as they are.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class FileHelp {
 public:
  static inline const std::string AssetsFolderName = "Assets";

  // Every "\" replaced by "/".
  static std::string FormatToEnginePath(const std::string& path);
  // Every "/" replaced by "\".
  static std::string FormatToSysFilePath(const std::string& path);
  // "Assets" + the path with the engine's data folder removed, when it lies in that folder; else empty.
  static std::optional<std::string> FullPathToAssetPath(const std::string& full_path);
  // The last component's extension with its dot, lower-cased; "" when it has none.
  static std::string GetFileExtension(const std::string& path);

  // Pre-order listing below `path`: files (engine form, ".meta" skipped) into `files`, folders into `paths`.
  // An empty pattern lists every file; the pattern never applies to folders.
  static void Recursive(const std::string& path, std::vector<std::string>& files, std::vector<std::string>& paths,
                        const std::string& searchPattern);
  // Every file at any depth; with `extensions`, only those whose GetFileExtension is (or, with `exclude`,
  // is not) one of them. Empty for an empty path.
  static std::optional<std::vector<std::string>> GetSpecifyFilesInFolder(
      const std::string& path, const std::optional<std::vector<std::string>>& extensions, bool exclude);
  // Every file at any depth whose name matches the wildcard `pattern` ("*", "?"). Empty for an empty path.
  static std::optional<std::vector<std::string>> GetSpecifyFilesInFolder(const std::string& path,
                                                                         const std::string& pattern);
  static std::optional<std::vector<std::string>> GetAllFilesInFolder(const std::string& path);
  // Every folder at any depth; a missing folder is an error.
  static std::vector<std::string> GetAllDirsInFolder(const std::string& path);

  static void CheckFileAndCreateDirWhenNeeded(const std::string& filePath);
  static void CheckDirAndCreateWhenNeeded(const std::string& folderPath);
  // Deletes the folder and everything below it; the first error stops it and reaches the caller. A symbolic
  // link inside is removed as a link: what it points to is never touched.
  static void DeleteDirectory(const std::string& dirPath);

  static bool SafeWriteAllBytes(const std::string& outFile, const std::vector<std::uint8_t>& outBytes);
  static bool SafeWriteAllLines(const std::string& outFile, const std::vector<std::string>& outLines);
  static bool SafeWriteAllText(const std::string& outFile, const std::string& text);
  static std::optional<std::vector<std::uint8_t>> SafeReadAllBytes(const std::string& inFile);
  static std::optional<std::vector<std::string>> SafeReadAllLines(const std::string& inFile);
  static std::optional<std::string> SafeReadAllText(const std::string& inFile);
  static bool SafeClearDir(const std::string& folderPath);
  static bool SafeDeleteDir(const std::string& folderPath);
  static bool SafeDeleteFile(const std::string& filePath);
  // Moves the source; a missing target folder or an existing target is an error. Onto another file system
  // the source is copied whole to a temporary name beside the target, renamed, then deleted.
  static bool SafeRenameFile(const std::string& sourceFileName, const std::string& destFileName);
  // Copies, replacing an existing target; a missing source gives false without a line.
  static bool SafeCopyFile(const std::string& fromFile, const std::string& toFile);
};
