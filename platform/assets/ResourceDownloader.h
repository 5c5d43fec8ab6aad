// The resource downloader of a package in host play: fetches every file of the active manifest that the
// cache lacks (not cached whole, not in the built-in file system with the manifest's hash), several at the
// same time, with further attempts per failing file and a time-out. Made by
// ResourcePackage::CreateResourceDownloader; it is an operation, so a task can
// `co_await platform::tasks::Until(downloader)` after BeginDownload.
//
// Every file streams to a temporary name tied to its expected hash, is hashed while its bytes arrive (off the
// main thread) and enters the cache only when its size and SHA-256 match the manifest. Callbacks and the
// completion run on the main thread in the engine's asset phase.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/Operation.h"

namespace platform::assets {

namespace detail {
class DownloadJob;
}

struct DownloadProgressData {
  std::string packageName;
  float progress = 0;  // bytes done / total bytes (1 when there is nothing to fetch)
  int totalDownloadCount = 0;
  int currentDownloadCount = 0;  // files done (verified and in the cache)
  std::int64_t totalDownloadBytes = 0;
  // Bytes received, of files in flight included; it never goes back. A file counts the most bytes it has had:
  // bytes thrown away for another attempt stay counted until the file has more, and a file that fails for
  // good keeps what it had, so the number ends below the total when any file failed. A verified file counts
  // its whole size.
  std::int64_t currentDownloadBytes = 0;
};

// A file that still fails after its further attempts; reported once per file.
struct DownloadErrorData {
  std::string packageName;
  std::string fileName;
  std::string errorInfo;
};

// A name borrowed from the manifest, which reads as a string where one is wanted.
struct BorrowedName : std::string_view {
  BorrowedName() = default;
  BorrowedName(std::string_view name) : std::string_view(name) {}  // NOLINT(google-explicit-constructor)
  operator std::string() const { return std::string(data(), size()); }  // NOLINT(google-explicit-constructor)
};

// A file the downloader fetches: a bundle of the active manifest, whose names it borrows (the downloader
// keeps that manifest for as long as it lives).
struct DownloadFileInfo {
  BorrowedName bundleName;
  BorrowedName fileName;
  std::uint64_t fileSize = 0;
  BorrowedName fileHash;
};

class ResourceDownloaderOperation : public Operation {
 public:
  using ProgressCallback = std::function<void(const DownloadProgressData&)>;
  using ErrorCallback = std::function<void(const DownloadErrorData&)>;

  ~ResourceDownloaderOperation() override;

  // Known at creation: what the cache lacks.
  int TotalDownloadCount() const noexcept { return static_cast<int>(files_->size()); }
  std::int64_t TotalDownloadBytes() const noexcept { return totalBytes_; }
  const std::vector<DownloadFileInfo>& Files() const noexcept { return *files_; }
  // Progress so far (main thread).
  int CurrentDownloadCount() const noexcept { return currentCount_; }
  std::int64_t CurrentDownloadBytes() const noexcept { return currentBytes_; }

  // Set before BeginDownload; a later set replaces the callback. Main thread; may be empty.
  void SetProgressCallback(ProgressCallback callback) { onProgress_ = std::move(callback); }
  void SetErrorCallback(ErrorCallback callback) { onError_ = std::move(callback); }

  // Starts fetching; again: no change. With nothing to fetch it succeeds at once. The operation ends
  // succeeded when every file is in the cache, failed (Error() names the first failing file) when any file
  // still fails after its further attempts; the other files are fetched all the same.
  void BeginDownload();
  // Stops every transfer; temporaries with bytes stay for a later resume, empty ones go; ends failed with
  // "the download was cancelled". A file that fails for good leaves no empty temporary either.
  void CancelDownload();

  int DownloadingMaxNumber() const noexcept { return maxNumber_; }
  int FailedTryAgain() const noexcept { return failedTryAgain_; }
  int TimeoutSeconds() const noexcept { return timeoutSeconds_; }

 private:
  friend class detail::DownloadJob;
  friend class ResourcePackage;

  std::string packageName_;
  // Shared with the package, which made the list on its workers, while the cache is as it was then.
  std::shared_ptr<const std::vector<DownloadFileInfo>> files_ = std::make_shared<const std::vector<DownloadFileInfo>>();
  std::shared_ptr<const void> names_;  // what files_ borrows from
  std::int64_t totalBytes_ = 0;
  int currentCount_ = 0;
  std::int64_t currentBytes_ = 0;
  int maxNumber_ = 1;
  int failedTryAgain_ = 0;
  int timeoutSeconds_ = 60;
  bool begun_ = false;
  ProgressCallback onProgress_;
  ErrorCallback onError_;
  std::function<void()> begin_;   // set by the package that made the downloader
  std::function<void()> cancel_;
};

}  // namespace platform::assets
