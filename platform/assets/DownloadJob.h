// The work of one resource downloader (not for callers). Each file goes from pending through, where an
// earlier run left a temporary, preparing (the temporary opened, locked and its bytes hashed off the main
// thread to see whether they can be resumed), then transferring (bytes written to the temporary and hashed
// on the transfer's worker as they arrive) and finishing (flushed, renamed into the cache and recorded, off
// the main thread) to done or failed.
//
// Threads: a transfer gives up its slot on its worker as soon as its last expected byte is in and starts
// the next pending file from there, so the frame rate does not pace the network. The main thread makes no
// file (a file's creation can cost the file system a large part of a frame): one package worker makes the
// temporaries of the next pending files ahead of their transfers, one after the other, since creations in
// one folder wait for each other; a transfer that starts before its temporary exists makes it on its worker
// when the answer's headers are in. Verified files wait until no other file of the download is on its
// way (or none is being transferred, or 256 wait), then one job flushes them side by side, renames them
// into the cache and records them, so a download commits in one go. Everything else (the outcome of a
// transfer, retries, the cache record, callbacks) happens on the main thread. `mutex_` guards the
// schedule: the pending queue, the slots, the disk bytes reserved, each file's step, claim and transfer id,
// and the events for the main thread; no file is opened while it is held. A file's bytes, fd and hash
// belong to whoever runs its current step.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets/CacheFileSystem.h"
#include "platform/assets/PackageManifest.h"
#include "platform/assets/ResourceDownloader.h"
#include "platform/assets/Sha256.h"

namespace platform::engine {
class HttpClient;
struct HttpCompletion;
}  // namespace platform::engine

namespace platform::assets::detail {

class RemotePlay;

// Whether a 206 answer's Content-Range ("bytes <first>-<last>/<total>") sends the rest of a file of `size`
// bytes from `offset` on.
bool RangeFits(std::string_view range, std::uint64_t offset, std::uint64_t size);

class DownloadJob : public std::enable_shared_from_this<DownloadJob> {
 public:
  DownloadJob(RemotePlay& remote, std::shared_ptr<ResourceDownloaderOperation> op);
  ~DownloadJob();
  DownloadJob(const DownloadJob&) = delete;
  DownloadJob& operator=(const DownloadJob&) = delete;

  void Begin();
  // Main thread, once per frame: retries, events, progress, the end.
  void Update();
  // Stops every transfer now (temporaries with bytes stay for a resume); the operation ends failed.
  void Cancel();
  // Forgets the transfers without touching the client (which has ended).
  void Detach() noexcept {
    http_ = nullptr;
    ended_ = true;
  }
  bool Ended() const noexcept { return ended_; }
  const ResourceDownloaderOperation* Operation() const noexcept { return op_.get(); }

 private:
  struct File;
  // What opening a file's temporary gave: its fd and the bytes in it, another holder, or an error.
  struct Opened {
    int fd = -1;
    std::uint64_t size = 0;
    bool busy = false;
    std::string error;
  };
  // Any thread: starts pending files while slots are free.
  void Pump();
  // Off the main thread, without mutex_: opens and locks the temporary and reserves the disk bytes it still
  // needs; without `keepBytes` it is emptied (the whole file comes).
  Opened OpenTemp(File& f, bool keepBytes);
  // On a package worker: makes the temporaries of the next pending files, one after the other, so that
  // transfers start on files that exist.
  void MakeAhead();
  // With mutex_ held: the first pending file whose temporary is still to be made.
  File* NextToMake();
  // With mutex_ held.
  void StartTransfer(File& f);
  void MarkFailed(File& f, std::string error);
  void Unclaim(File& f);
  // Main thread, mutex_ not held: the file is in the cache, verified; it counts as done.
  void MarkDone(File& f);
  // Main thread.
  void TransferEnded(File& f, const engine::HttpCompletion& c);
  void Prepared(File& f, Opened opened, bool whole);
  // Done without a transfer when the cache holds the file verified (put there by another downloader or
  // process); its temporary is let go.
  bool TakenFromCache(File& f);
  void Commit(File& f);
  void Committed(File& f, const std::string& error, const std::optional<FileStamp>& stamp);
  // With mutex_ held: a job that flushes and renames the files waiting for it.
  void PostCommits();
  // Main thread: posts that job once it is due, or `now`.
  void CommitWhenDue(bool now);
  // An address failed: the next one, else another attempt in the next frame while any are left, else the
  // file fails.
  void AddressFailed(File& f, const std::string& why);
  void Requeue(File& f);
  void RunEvents();
  void Report();

  RemotePlay& remote_;
  std::shared_ptr<ResourceDownloaderOperation> op_;
  engine::HttpClient* http_ = nullptr;
  std::vector<std::unique_ptr<File>> files_;

  std::mutex mutex_;
  std::deque<File*> pending_;
  int receiving_ = 0;            // transfers holding a slot
  std::uint64_t reserved_ = 0;   // disk bytes the started files still need
  std::vector<std::function<void()>> events_;  // for the main thread
  bool cancelled_ = false;
  std::vector<CacheFileSystem::Arrival> toCommit_;  // verified files for the next commit job, with their files
  std::vector<File*> committing_;
  bool committerPosted_ = false;
  int ahead_ = 0;              // temporaries made for transfers not yet started
  bool makerPosted_ = false;   // a MakeAhead job is posted or running

  // Main thread.
  int finishing_ = 0;  // files verified and not yet committed
  int done_ = 0;
  int failed_ = 0;
  std::uint64_t doneBytes_ = 0;
  std::int64_t reportedBytes_ = -1;
  int reportedCount_ = -1;
  std::string firstError_;
  bool ended_ = false;
};

}  // namespace platform::assets::detail
