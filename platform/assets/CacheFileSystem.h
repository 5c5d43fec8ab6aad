// The cache file system of one package in host play, in the persistent data folder:
//
//   <root>/ManifestFiles/<package>_<version>.manifest.json    a manifest, stored only after it matched its hash
//   <root>/ManifestFiles/<package>_<version>.manifest.sha256  its hash file, as the resource server gave it
//   <root>/BundleFiles/<file name>                            bundle files, each verified before it came in
//   <root>/Downloading/<file name>.<sha256>.part             downloads under way, tied to the expected hash
//   <root>/verified.list                                      size, mtime and inode of each verified bundle
//
// A bundle counts as cached only when verified.list says that a file of exactly this size, mtime and inode
// had the manifest's SHA-256; anything else on disk is hashed again before it counts. A file enters
// BundleFiles by rename, after its bytes were flushed to disk, and is recorded after that, so a killed
// process leaves at worst a whole file that is not yet recorded. Main thread, except the static helpers.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "platform/assets/CompactManifest.h"

namespace platform::assets::detail {

// What identifies a file's bytes on disk without reading them.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t mtimeNs = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileStamp&) const = default;
};

class CacheFileSystem {
 public:
  explicit CacheFileSystem(std::filesystem::path root);
  ~CacheFileSystem() { Flush(); }
  CacheFileSystem(const CacheFileSystem&) = delete;
  CacheFileSystem& operator=(const CacheFileSystem&) = delete;

  const std::filesystem::path& Root() const noexcept { return root_; }
  // Paths made from a manifest's names: empty, which every file operation refuses, when the name is not a
  // plain file name and so could lead out of its folder.
  std::filesystem::path BundlePath(const std::string& fileName) const;
  std::filesystem::path TempPath(const BundleView& bundle) const;
  std::filesystem::path ManifestPath(const std::string& package, const std::string& version) const;
  std::filesystem::path ManifestHashPath(const std::string& package, const std::string& version) const;
  std::filesystem::path DownloadFolder() const { return root_ / "Downloading"; }

  // Reads verified.list; a missing or damaged record only costs hashing again.
  void Open();

  struct RecordEntry {
    std::string hash;
    FileStamp stamp;
  };
  enum class State { Cached, Missing, Unverified };
  // Unverified: a file of the manifest's size is there but not recorded as verified (hash it).
  State Check(const BundleView& bundle) const;
  // Check(bundle) == Cached, without a look at the disk when the record already rules it out.
  bool IsCached(const BundleView& bundle) const;
  // Any thread: the same for the file at `path`, against what the record said of it; `stamp` gets the
  // file's stamp when it is there with the right size.
  static State Check(const BundleView& bundle, const std::filesystem::path& path,
                     const std::optional<RecordEntry>& recorded, FileStamp* stamp = nullptr);
  // Any thread (the record is written on the main thread only).
  std::optional<RecordEntry> Recorded(std::string_view fileName) const;
  // Records that the file now in BundleFiles with `stamp` has the bundle's hash; the record on disk
  // follows at the next Flush.
  void Record(const BundleView& bundle, const FileStamp& stamp);
  // Appends the records made since the last flush to verified.list, in one write.
  void Flush();
  // Keeps only the records of `fileNames`; gives the record's new text, for WriteWhole off the main thread,
  // or an empty one when no record went (the file on disk and the next Flush already hold them all).
  std::string KeepOnly(const std::function<bool(std::string_view fileName)>& keep);
  // Main thread: how often the record has changed since the cache was made.
  std::uint64_t Changes() const noexcept { return changes_; }
  std::size_t RecordCount() const {
    std::shared_lock lock(recordsMutex_);
    return records_.size();
  }

  // Any thread. The stamp of a regular file, none when there is none.
  static std::optional<FileStamp> Stamp(const std::filesystem::path& path);
  // Any thread: flushes `fd` to disk, renames `from` to `to`, flushes the folder and closes `fd`. Error text,
  // empty on success; `fd` is closed either way.
  static std::string FlushAndRename(int fd, const std::filesystem::path& from, const std::filesystem::path& to);
  struct Move {
    int fd = -1;
    std::filesystem::path from;
    std::filesystem::path to;
    std::string error;  // set by FlushAndRename, empty on success
  };
  // Any thread: the same for every move, with one flush of each folder for all the renames into it.
  static void FlushAndRename(std::vector<Move>& moves);
  // Any thread: writes `bytes` whole to `path` (temporary name, flush, rename). Error text, empty on success.
  static std::string WriteWhole(const std::filesystem::path& path, const std::string& bytes);
  // Any thread: closes `fd`, a temporary that the caller holds locked; an empty one is removed first, while
  // still locked and still under its name, so that no empty temporary stays behind.
  static void LetGoOfTemp(int fd, const std::filesystem::path& temp);
  // Any thread: removes a temporary that no downloader holds, here or in another process; with `onlyEmpty`,
  // only an empty one. Error text, empty when it went or stays.
  static std::string RemoveIdleTemp(const std::filesystem::path& temp, bool onlyEmpty);
  // Any thread: makes `folder` and those above it. Error text naming the folder, empty on success.
  static std::string MakeFolder(const std::filesystem::path& folder);
  // Bytes free for the cache (the file system's available space).
  std::uint64_t FreeBytes() const;

 private:
  std::string Text() const;

  std::filesystem::path root_;
  mutable std::shared_mutex recordsMutex_;  // guards records_: written on the main thread, read by workers too
  std::map<std::string, RecordEntry, std::less<>> records_;
  std::string unflushed_;
  std::uint64_t changes_ = 0;
};

}  // namespace platform::assets::detail
