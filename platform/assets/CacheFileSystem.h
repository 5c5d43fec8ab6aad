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
// process leaves at worst a whole file that is not yet recorded. Main thread, except the static helpers
// and where a member says otherwise.
//
// Several processes may share the cache (a desktop build started twice). Files enter and leave BundleFiles,
// and verified.list is written, only under the cache's lock (a flock on <root> itself), and each record
// is on disk before the file's temporary is let go; a process reads what the others recorded since its
// last look (Refresh). A verified file that another process brought in is taken as it is and never
// renamed over, since that process holds a record of its inode and may have it open. A lock goes with its
// process, so one that was killed never blocks the others.
#pragma once
#include <atomic>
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
  // The cache's lock against other processes, and other threads too (each lock opens the folder anew);
  // makes the folder. It waits for the holder: workers, and Open only when it rewrites a long record.
  class Lock {
   public:
    explicit Lock(const std::filesystem::path& root);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    int fd_ = -1;
  };

  explicit CacheFileSystem(std::filesystem::path root);
  CacheFileSystem(const CacheFileSystem&) = delete;
  CacheFileSystem& operator=(const CacheFileSystem&) = delete;

  const std::filesystem::path& Root() const noexcept { return root_; }
  // Paths made from a manifest's names: empty, which every file operation refuses, when the name is not a
  // plain file name and so could lead out of its folder.
  std::filesystem::path BundlePath(const std::string& fileName) const;
  std::filesystem::path TempPath(const BundleView& bundle) const;
  // Any thread: the temporary's name in DownloadFolder(), empty as above.
  static std::string TempName(const BundleView& bundle);
  std::filesystem::path ManifestPath(const std::string& package, const std::string& version) const;
  std::filesystem::path ManifestHashPath(const std::string& package, const std::string& version) const;
  std::filesystem::path DownloadFolder() const { return root_ / "Downloading"; }

  // Reads verified.list, and writes it anew when it has grown long; a missing or damaged record only costs
  // hashing again.
  void Open();
  // Any thread: reads what other processes (and this one's workers) added to verified.list since the last
  // read; the whole of it when it was rewritten. Later lines win.
  void Refresh();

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
  // BundleFiles held open by one thread, for looking up many files in a row.
  class BundleFolder {
   public:
    explicit BundleFolder(const CacheFileSystem& cache);
    ~BundleFolder();
    BundleFolder(const BundleFolder&) = delete;
    BundleFolder& operator=(const BundleFolder&) = delete;

   private:
    friend class CacheFileSystem;
    int fd_ = -1;
    mutable std::string name_;
  };
  // Any thread: Check(bundle) of the file in `folder`, with `stamp` as above; quicker for many files.
  State CheckIn(const BundleFolder& folder, const BundleView& bundle, FileStamp* stamp) const;
  // Any thread: records in memory that the file now in BundleFiles with `stamp` has the bundle's hash;
  // verified.list already says so (BringIn, AppendRecords).
  void Record(const BundleView& bundle, const FileStamp& stamp);
  // A worker: appends records to verified.list, under the cache's lock. A record that is not written costs
  // only hashing again.
  void AppendRecords(const std::vector<std::pair<BundleView, FileStamp>>& verified) const;
  // Keeps in memory only the records of the files that `keep` names.
  void KeepOnly(const std::function<bool(std::string_view fileName)>& keep);
  // Any thread: the files recorded in memory that `keep` does not name.
  std::vector<std::string> Unkept(const std::function<bool(std::string_view fileName)>& keep) const;
  // Holding the cache's lock: rewrites verified.list with only the records of the files that `keep` names,
  // as the file says them (other processes' included), when one goes or the file has grown long. Error
  // text, empty on success.
  std::string RewriteKeeping(const std::function<bool(std::string_view fileName)>& keep) const;

  // A verified temporary on its way into BundleFiles.
  struct Arrival {
    int fd = -1;  // the temporary, locked; closed by BringIn
    std::filesystem::path temp;
    BundleRecord bundle;  // its name, size and hash
    std::string error;    // set by BringIn, empty on success
    std::optional<FileStamp> stamp;  // of the file now in BundleFiles
  };
  // A worker: flushes each temporary, then, under the cache's lock, renames it into BundleFiles (or, where
  // another process brought in a verified copy already, takes that one and removes the temporary) and
  // records it; flushes the folder and closes the temporaries last, so that a process waiting for one
  // finds its record once it is let go.
  void BringIn(std::vector<Arrival>& files) const;
  // Any thread: how often the records in memory have changed since the cache was made (what other
  // processes recorded included, once read).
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
  // Any thread: a temporary beside `path` that no other process writes (its name carries this process's id),
  // for a file that several processes may write at once (a manifest, its hash file).
  static std::filesystem::path OwnTemp(const std::filesystem::path& path, const char* suffix);
  // Any thread: writes `bytes` whole to `path` (a temporary of its own, flush, rename). Error text, empty on
  // success.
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
  using Records = std::map<std::string, RecordEntry, std::less<>>;
  // Flushes each file's bytes to disk, on several threads at once; a failure is the file's error.
  static void FlushAll(std::vector<Arrival>& files);
  // With a lock held: appends `lines` to verified.list, with its header when it has none.
  void AppendLocked(const std::string& lines) const;
  // Refresh; gives the number of record lines read.
  std::size_t ReadNew();

  std::filesystem::path root_;
  mutable std::shared_mutex recordsMutex_;  // guards records_: written on the main thread, read by workers too
  Records records_;
  // How far verified.list has been read, and which file that was; guarded by readMutex_.
  std::mutex readMutex_;
  std::uint64_t readTo_ = 0;
  std::uint64_t readInode_ = 0;
  bool readForeign_ = false;  // that file's header is not this format's
  std::atomic<std::uint64_t> changes_{0};
};

}  // namespace platform::assets::detail
