// The work of one resource downloader (not for callers): its files move from waiting through preparing (a
// stale temporary of an earlier run is hashed to see whether it can be resumed), transferring (bytes are
// written to the temporary and hashed on the transfer's worker as they arrive) and finishing (flushed,
// renamed into the cache and recorded, off the main thread) to done or failed.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/assets/PackageManifest.h"
#include "platform/assets/ResourceDownloader.h"
#include "platform/assets/Sha256.h"

namespace platform::engine {
class HttpClient;
struct HttpCompletion;
}  // namespace platform::engine

namespace platform::assets::detail {

class RemotePlay;

class DownloadJob : public std::enable_shared_from_this<DownloadJob> {
 public:
  DownloadJob(RemotePlay& remote, std::shared_ptr<ResourceDownloaderOperation> op);
  ~DownloadJob();
  DownloadJob(const DownloadJob&) = delete;
  DownloadJob& operator=(const DownloadJob&) = delete;

  void Begin();
  // Main thread, once per frame: starts files while there are free slots, reports progress, ends.
  void Update();
  // Stops every transfer now (temporaries stay for a resume); the operation ends failed.
  void Cancel();
  bool Ended() const noexcept { return ended_; }
  const ResourceDownloaderOperation* Operation() const noexcept { return op_.get(); }

 private:
  struct File;
  void Start(File& f);
  void Transfer(File& f);
  void TransferEnded(File& f, const engine::HttpCompletion& c);
  // The bytes are all there: checks the hash, then Commit.
  void Finish(File& f);
  // Flushes, renames into the cache and records, off the main thread.
  void Commit(File& f);
  // An address failed: the next one, else another attempt while any are left, else the file fails.
  void AddressFailed(File& f, const std::string& why);
  void Fail(File& f, const std::string& error);
  void StopTransfer(File& f);
  // Bytes still to come for the files in flight (and, with `waitingToo`, those not started).
  std::uint64_t Outstanding(bool waitingToo) const;
  void Report();
  void End();

  RemotePlay& remote_;
  std::shared_ptr<ResourceDownloaderOperation> op_;
  engine::HttpClient* http_ = nullptr;
  std::vector<std::unique_ptr<File>> files_;
  std::size_t next_ = 0;  // first file not yet started
  int active_ = 0;
  int done_ = 0;
  int failed_ = 0;
  std::uint64_t doneBytes_ = 0;
  std::int64_t reportedBytes_ = -1;
  int reportedCount_ = -1;
  std::string firstError_;
  bool cancelled_ = false;
  bool ended_ = false;
};

}  // namespace platform::assets::detail
