#include "platform/assets/DownloadJob.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <utility>

#include "platform/assets/PackageCore.h"
#include "platform/assets/RemotePlay.h"
#include "platform/engine/Engine.h"
#include "platform/engine/HttpClient.h"

namespace platform::assets::detail {

namespace {

// Large reads keep the per-chunk work (a write, a hash update) small against the bytes moved.
constexpr long kReceiveBuffer = 512 * 1024;
constexpr int kCurlTimedOut = 28;  // CURLE_OPERATION_TIMEDOUT
constexpr std::uint64_t kWritebackStep = 8u << 20;

std::string MiB(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

}  // namespace

bool RangeFits(std::string_view range, std::uint64_t offset, std::uint64_t size) {
  if (!range.starts_with("bytes ")) return false;
  range.remove_prefix(6);
  std::uint64_t first = 0, last = 0, total = 0;
  auto dash = range.find('-'), slash = range.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return false;
  auto num = [](std::string_view s, std::uint64_t& v) {
    return !s.empty() && std::from_chars(s.data(), s.data() + s.size(), v).ptr == s.data() + s.size();
  };
  if (!num(range.substr(0, dash), first) || !num(range.substr(dash + 1, slash - dash - 1), last)) return false;
  std::string_view totalText = range.substr(slash + 1);
  if (totalText != "*" && (!num(totalText, total) || total != size)) return false;
  // A range that ends before it begins fits nothing, even where its ends are the right numbers.
  return first <= last && first == offset && last + 1 == size;
}

struct DownloadJob::File {
  BundleRecord record;
  std::filesystem::path temp;
  std::filesystem::path target;
  std::vector<std::string> urls;

  // Main thread.
  int attemptsLeft = 0;
  std::size_t url = 0;
  std::string errors;  // of the current attempt, address by address
  bool rangeRetried = false;
  bool retry = false;  // waits for the next frame to try again
  bool busy = false;   // under the job's mutex: another downloader holds the file
  bool claimed = false;  // under the job's mutex: this downloader holds it
  std::uint64_t counted = 0;  // the most bytes the progress has counted for it

  // Under the job's mutex.
  enum class Step { Pending, Preparing, Transferring, Finishing, Done, Failed } step = Step::Pending;
  std::uint64_t transfer = 0;
  bool holdsSlot = false;
  std::uint64_t reserved = 0;
  // A temporary with bytes, or one that another process holds: opened (and hashed) off the main thread
  // before a request goes out.
  bool stale = false;
  bool opening = false;  // its temporary is being made ahead of its transfer
  bool ahead = false;    // made ahead, its transfer not yet started

  // Owned by whoever runs the file's current step.
  int fd = -1;
  // Bytes in the temporary before this transfer, all of them in `hash`; the transfer's worker resets it
  // when a server answers a range request with the whole file.
  std::atomic<std::uint64_t> offset{0};
  std::atomic<std::uint64_t> written{0};  // bytes of this transfer; the main thread reads both for progress
  Sha256 hash;
  std::string finalHash;  // once the last expected byte is in
  std::uint64_t writebackFrom = 0;  // writeback has been started for the bytes before
  std::string failure;    // why a callback stopped the transfer
  bool discard = false;   // the temporary's bytes are of no use
  bool rangeRefused = false;
  bool lockBusy = false;  // another process holds the temporary
  bool failNow = false;   // the temporary cannot be written: no further attempt

  // Lets go of the temporary without bringing it in; an empty one goes.
  void CloseFd() {
    CacheFileSystem::LetGoOfTemp(fd, temp);
    fd = -1;
  }
  void Truncate() {
    if (fd >= 0) ::ftruncate(fd, 0);
    offset = 0;
    writebackFrom = 0;
    hash.Reset();
  }
};

DownloadJob::DownloadJob(RemotePlay& remote, std::shared_ptr<ResourceDownloaderOperation> op)
    : remote_(remote), op_(std::move(op)) {}

DownloadJob::~DownloadJob() {
  // The engine may have ended first; its client then dropped every transfer already.
  if (!ended_ && http_) Cancel();
  for (auto& f : files_) f->CloseFd();
}

void DownloadJob::Begin() {
  http_ = &remote_.Http();
  // One listing of the download folder finds the temporaries of earlier runs (usually none) without a
  // look-up per file.
  std::map<std::string, std::uint64_t> temps;
  {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(remote_.Cache().DownloadFolder(), ec), end; !ec && it != end;
         it.increment(ec)) {
      std::error_code sizeError;
      if (auto size = it->file_size(sizeError); !sizeError) temps.emplace(it->path().filename().string(), size);
    }
  }
  std::uint64_t needed = 0;
  for (auto& info : *op_->files_) {
    auto f = std::make_unique<File>();
    // Name, size and hash are all that the transfer, the check and the cache record need.
    f->record.bundleName.assign(info.bundleName);
    f->record.fileName.assign(info.fileName);
    f->record.fileSize = info.fileSize;
    f->record.fileHash.assign(info.fileHash);
    f->temp = remote_.Cache().TempPath(f->record);
    f->target = remote_.Cache().BundlePath(f->record.fileName);
    f->attemptsLeft = op_->failedTryAgain_;
    f->urls = remote_.Addresses(f->record.fileName);
    if (f->urls.size() == 2 && f->urls[1] == f->urls[0]) f->urls.pop_back();  // one try per address and attempt
    std::uint64_t have = 0;
    if (auto it = temps.find(f->temp.filename().string()); it != temps.end()) {
      f->stale = it->second > 0;
      if (it->second <= f->record.fileSize) have = it->second;
    }
    needed += f->record.fileSize - have;
    files_.push_back(std::move(f));
  }
  std::uint64_t free = remote_.Cache().FreeBytes();
  // A download that cannot fit, or has nowhere to go, fails before it writes anything.
  std::string error;
  if (needed > free)
    error = "not enough free disk space: the download needs " + MiB(needed) + ", " + MiB(free) + " are free for " +
            remote_.Cache().Root().string();
  else if (!files_.empty())
    error = CacheFileSystem::MakeFolder(remote_.Cache().DownloadFolder());
  // What other processes brought in since the downloader was made counts as cached.
  if (error.empty()) remote_.Cache().Refresh();
  {
    std::lock_guard lock(mutex_);
    if (!error.empty()) {
      for (auto& f : files_) MarkFailed(*f, error);
    } else {
      for (auto& f : files_) {
        if (f->temp.empty() || f->target.empty()) {
          MarkFailed(*f, "its name or hash would lead out of the cache folder " + remote_.Cache().Root().string());
          continue;
        }
        // Brought in since the downloader was made (by another downloader): nothing left to fetch.
        if (remote_.Cache().IsCached(f->record)) {
          f->step = File::Step::Done;
          ++done_;
          doneBytes_ += f->record.fileSize;
          continue;
        }
        pending_.push_back(f.get());
      }
    }
  }
  Update();
}

void DownloadJob::Update() {
  if (ended_) return;
  for (auto& f : files_) {
    if (!f->retry) continue;
    f->retry = false;
    Requeue(*f);
  }
  std::vector<File*> busy;
  {
    std::lock_guard lock(mutex_);
    for (auto& f : files_)
      if (std::exchange(f->busy, false)) busy.push_back(f.get());
  }
  // What the other downloader, or another process, brought in counts as done here too.
  if (!busy.empty()) remote_.Cache().Refresh();
  for (File* f : busy) {
    if (!TakenFromCache(*f)) {
      std::lock_guard lock(mutex_);
      pending_.push_back(f);
    }
  }
  Pump();
  RunEvents();
  CommitWhenDue(false);
  Report();
  if (done_ + failed_ == static_cast<int>(files_.size())) {
    ended_ = true;
    if (op_->IsDone()) return;
    if (firstError_.empty()) op_->Succeed();
    else op_->Fail(firstError_);
  }
}

void DownloadJob::Pump() {
  std::lock_guard lock(mutex_);
  while (!cancelled_ && receiving_ < op_->maxNumber_) {
    // The first file whose temporary is not being made at this moment.
    auto next = std::find_if(pending_.begin(), pending_.end(), [](const File* f) { return !f->opening; });
    if (next == pending_.end()) break;
    File& f = **next;
    pending_.erase(next);
    if (f.fd >= 0) {  // made ahead, or again after a failed address or attempt
      if (std::exchange(f.ahead, false)) --ahead_;
      StartTransfer(f);
      continue;
    }
    // Another downloader of this package has the file: wait for it rather than write the same temporary.
    if (!f.claimed && !remote_.Claim(f.record.fileName)) {
      f.busy = true;
      continue;
    }
    f.claimed = true;
    f.offset = 0;
    f.hash.Reset();
    if (!f.stale) {
      StartTransfer(f);  // not made ahead: its worker makes the temporary when the answer comes
      continue;
    }
    // A temporary of an earlier run is resumed where its bytes still fit: they are hashed off the main
    // thread, and the transfer asks only for the rest.
    f.step = File::Step::Preparing;
    remote_.Work().Post([self = shared_from_this(), &f] {
      Opened opened = self->OpenTemp(f, true);
      bool whole = false;
      if (opened.fd >= 0) {
        f.fd = opened.fd;
        std::uint64_t size = opened.size;
        if (size > 0 && size <= f.record.fileSize && HashFilePrefix(f.temp, size, f.hash)) f.offset = size;
        else f.hash.Reset();
        if (f.offset == f.record.fileSize) {
          whole = f.hash.FinalHex() == f.record.fileHash;
          if (!whole) f.offset = 0;  // a whole-sized temporary with other bytes is of no use
        }
        if (f.offset == 0) f.Truncate();
      }
      return BackgroundWork::Completion([self, &f, opened = std::move(opened), whole]() mutable {
        self->Prepared(f, std::move(opened), whole);
      });
    });
  }
  if (!cancelled_ && !makerPosted_ && ahead_ < op_->maxNumber_ && NextToMake()) {
    makerPosted_ = true;
    remote_.Work().Post([self = shared_from_this()] {
      self->MakeAhead();
      return BackgroundWork::Completion();
    });
  }
}

DownloadJob::File* DownloadJob::NextToMake() {
  for (File* f : pending_)
    if (f->fd < 0 && !f->stale && !f->opening) return f;
  return nullptr;
}

void DownloadJob::MakeAhead() {
  for (;;) {
    File* f = nullptr;
    {
      std::lock_guard lock(mutex_);
      while (!cancelled_ && ahead_ < op_->maxNumber_ && (f = NextToMake()) != nullptr) {
        if (f->claimed || remote_.Claim(f->record.fileName)) break;
        std::erase(pending_, f);  // another downloader has it: Update looks again
        f->busy = true;
        f = nullptr;
      }
      if (!f) {
        makerPosted_ = false;
        return;
      }
      f->claimed = true;
      f->opening = true;
    }
    Opened opened = OpenTemp(*f, false);
    std::lock_guard lock(mutex_);
    f->opening = false;
    if (cancelled_) {
      CacheFileSystem::LetGoOfTemp(opened.fd, f->temp);
      Unclaim(*f);
    } else if (opened.fd >= 0) {
      f->fd = opened.fd;
      f->offset = 0;
      f->hash.Reset();
      f->ahead = true;
      ++ahead_;
    } else {
      std::erase(pending_, f);
      if (opened.busy) {
        f->busy = true;
        f->stale = true;
      } else {
        MarkFailed(*f, std::move(opened.error));
      }
    }
  }
}

DownloadJob::Opened DownloadJob::OpenTemp(File& f, bool keepBytes) {
  Opened o;
  // The temporary is also locked while it is written, against another process on the same cache.
  int fd = ::open(f.temp.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    o.error = "cannot write " + f.temp.string() + ": " + std::strerror(errno);
    return o;
  }
  // Locked, and still the file under that name: the holder renames it into the cache before it lets go.
  struct stat st {}, named {};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0 || ::stat(f.temp.c_str(), &named) != 0 ||
      st.st_ino != named.st_ino || st.st_dev != named.st_dev) {
    ::close(fd);
    o.busy = true;
    return o;
  }
  std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  if (!keepBytes && size > 0) {
    if (::ftruncate(fd, 0) != 0) {
      o.error = "cannot write " + f.temp.string() + ": " + std::strerror(errno);
      CacheFileSystem::LetGoOfTemp(fd, f.temp);
      return o;
    }
    size = 0;
  }
  std::uint64_t mine = f.record.fileSize - (size <= f.record.fileSize ? size : 0);
  std::uint64_t free = remote_.Cache().FreeBytes();
  std::lock_guard lock(mutex_);
  if (mine + reserved_ > free) {
    CacheFileSystem::LetGoOfTemp(fd, f.temp);
    o.error = "not enough free disk space for " + f.record.fileName + ": it needs " + MiB(mine) + ", " +
              MiB(free > reserved_ ? free - reserved_ : 0) + " are free for " + remote_.Cache().Root().string();
    return o;
  }
  reserved_ += mine;
  f.reserved = mine;
  o.fd = fd;
  o.size = size;
  return o;
}

void DownloadJob::StartTransfer(File& f) {
  ++receiving_;
  f.holdsSlot = true;
  f.step = File::Step::Transferring;
  f.failure.clear();
  f.finalHash.clear();
  f.discard = false;
  f.rangeRefused = false;
  f.lockBusy = false;
  f.failNow = false;
  f.written.store(0, std::memory_order_relaxed);
  f.writebackFrom = f.offset;
  engine::HttpTransfer t;
  t.url = f.urls[f.url];
  if (f.offset > 0) t.headers.push_back("Range: bytes=" + std::to_string(f.offset) + "-");
  t.connectTimeout = op_->timeoutSeconds_;
  t.lowSpeedLimit = 1;
  t.lowSpeedTime = op_->timeoutSeconds_;
  t.receiveBufferSize = kReceiveBuffer;
  File* file = &f;
  t.onHeaders = [this, file](const engine::HttpResponseHead& head) {
    File& f = *file;
    std::uint64_t size = f.record.fileSize;
    if (head.status == 200) {
      if (f.offset > 0) f.Truncate();  // the server sends the whole file: start over
      if (head.contentLength >= 0 && static_cast<std::uint64_t>(head.contentLength) != size) {
        f.failure = "the server sends " + std::to_string(head.contentLength) + " bytes, the manifest gives " +
                    std::to_string(size);
        return false;
      }
      if (f.fd < 0) {  // the first answer with bytes for this file: its temporary is made here
        Opened opened = OpenTemp(f, false);
        f.lockBusy = opened.busy;
        if (!opened.error.empty()) {
          f.failure = std::move(opened.error);
          f.failNow = true;
        }
        f.fd = opened.fd;
        return f.fd >= 0;
      }
      return true;
    }
    if (head.status == 206 && f.offset > 0) {
      if (RangeFits(head.contentRange, f.offset, size)) return true;
      f.failure = "the server's answer to a range request (" + std::string(head.contentRange) + ") does not fit";
      f.discard = true;
      return false;
    }
    if (head.status == 416) {
      f.rangeRefused = true;
      return false;
    }
    f.failure = "HTTP " + std::to_string(head.status) + (head.reason.empty() ? "" : " " + std::string(head.reason));
    return false;
  };
  t.onData = [this, file](std::span<const std::byte> bytes) {
    File& f = *file;
    std::uint64_t at = f.offset + f.written.load(std::memory_order_relaxed);
    if (at + bytes.size() > f.record.fileSize) {
      f.failure = "the body is longer than the " + std::to_string(f.record.fileSize) + " bytes the manifest gives";
      f.discard = true;
      return false;
    }
    const std::byte* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      ssize_t n = ::pwrite(f.fd, p, left, static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        f.failure = "cannot write " + f.temp.string() + ": " + std::strerror(n < 0 ? errno : ENOSPC);
        f.discard = true;
        return false;
      }
      p += n;
      at += static_cast<std::uint64_t>(n);
      left -= static_cast<std::size_t>(n);
    }
    f.hash.Update(bytes);
    f.written.fetch_add(bytes.size(), std::memory_order_relaxed);
    // Writeback starts while the bytes stream: the flush before the rename then waits for little, and the
    // disk works beside the network instead of after it.
    if (at - f.writebackFrom >= kWritebackStep || at == f.record.fileSize) {
      ::sync_file_range(f.fd, static_cast<off_t>(f.writebackFrom), static_cast<off_t>(at - f.writebackFrom),
                        SYNC_FILE_RANGE_WRITE);
      f.writebackFrom = at;
    }

    if (at == f.record.fileSize) {
      // Every expected byte is in: the slot goes to the next file now, from this worker. The outcome
      // (a body that goes on is still cut off and fails) is judged when the transfer completes.
      f.finalHash = f.hash.FinalHex();
      {
        std::lock_guard lock(mutex_);
        if (f.holdsSlot) {
          f.holdsSlot = false;
          --receiving_;
        }
      }
      Pump();
    }
    return true;
  };
  t.onComplete = [self = shared_from_this(), file](const engine::HttpCompletion& c) { self->TransferEnded(*file, c); };
  f.transfer = http_->Start(std::move(t));
}

void DownloadJob::TransferEnded(File& f, const engine::HttpCompletion& c) {
  {
    std::lock_guard lock(mutex_);
    f.transfer = 0;
    if (f.holdsSlot) {
      f.holdsSlot = false;
      --receiving_;
    }
    if (cancelled_) return;
  }
  f.offset += f.written.exchange(0, std::memory_order_relaxed);
  if (f.lockBusy) {
    // Another process writes the file: until it lets go, each try is a look at the lock, not a request.
    std::lock_guard lock(mutex_);
    f.step = File::Step::Pending;
    f.busy = true;
    f.stale = true;
  } else if (f.failNow) {
    std::lock_guard lock(mutex_);
    MarkFailed(f, f.failure);
  } else if (f.rangeRefused) {
    // The server has no bytes past what the temporary holds: those bytes are not this file's. Once
    // without using up an attempt, from the start.
    f.Truncate();
    if (!f.rangeRetried) {
      f.rangeRetried = true;
      Requeue(f);
      return Pump();
    }
    AddressFailed(f, "the server refuses the range (416) and the file does not fit");
  } else if (f.discard) {
    f.Truncate();
    AddressFailed(f, f.failure);
  } else if (!f.failure.empty()) {
    AddressFailed(f, f.failure);
  } else if (c.curlCode == kCurlTimedOut) {
    AddressFailed(f, "timed out: nothing arrived for " + std::to_string(op_->timeoutSeconds_) + " s (" + c.error + ")");
  } else if (c.curlCode != 0) {
    AddressFailed(f, c.error.empty() ? "transfer error " + std::to_string(c.curlCode) : c.error);
  } else if (f.offset < f.record.fileSize) {
    AddressFailed(f, "the body ended after " + std::to_string(f.offset) + " of " + std::to_string(f.record.fileSize) +
                         " bytes");
  } else if (f.finalHash != f.record.fileHash) {
    f.Truncate();
    AddressFailed(f, "the file's SHA-256 " + f.finalHash + " does not match the manifest's " + f.record.fileHash);
  } else {
    Commit(f);
  }
  Pump();
}

void DownloadJob::Prepared(File& f, Opened opened, bool whole) {
  if (whole) return Commit(f);
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) {
      f.CloseFd();
      return Unclaim(f);
    }
    if (opened.busy) {
      f.step = File::Step::Pending;
      f.busy = true;
      return;
    }
    if (!opened.error.empty()) return MarkFailed(f, std::move(opened.error));
  }
  // Another process may have let go of the file just now, once it was in the cache.
  remote_.Cache().Refresh();
  if (TakenFromCache(f)) return;
  Requeue(f);
  Pump();
}

bool DownloadJob::TakenFromCache(File& f) {
  if (!remote_.Cache().IsCached(f.record)) return false;
  f.Truncate();  // its bytes are of no use now: the temporary goes
  f.CloseFd();
  MarkDone(f);
  return true;
}

void DownloadJob::Commit(File& f) {
  std::lock_guard lock(mutex_);
  f.step = File::Step::Finishing;
  toCommit_.push_back({std::exchange(f.fd, -1), f.temp, f.record, {}, std::nullopt});
  committing_.push_back(&f);
  ++finishing_;
}

void DownloadJob::CommitWhenDue(bool now) {
  std::lock_guard lock(mutex_);
  // The verified files of one download go in together, once no other file is on its way (or none is being
  // transferred, while the rest wait for another holder); a large download commits them in batches.
  constexpr std::size_t kBatch = 256;
  const bool allIn = done_ + failed_ + finishing_ == static_cast<int>(files_.size());
  if (toCommit_.empty() || committerPosted_ || !(now || allIn || receiving_ == 0 || toCommit_.size() >= kBatch)) return;
  committerPosted_ = true;
  PostCommits();
}

void DownloadJob::PostCommits() {
  // One job at a time takes every file verified since the last: their flushes and the folder's share the
  // file system's journal commits, which a flush per file would each wait for.
  remote_.Work().Post([self = shared_from_this()] {
    std::vector<CacheFileSystem::Arrival> arrivals;
    std::vector<File*> files;
    {
      std::lock_guard lock(self->mutex_);
      arrivals.swap(self->toCommit_);
      files.swap(self->committing_);
    }
    self->remote_.Cache().BringIn(arrivals);
    std::vector<std::pair<std::string, std::optional<FileStamp>>> results;
    for (auto& a : arrivals) results.emplace_back(a.error, a.error.empty() ? a.stamp : std::nullopt);
    {
      std::lock_guard lock(self->mutex_);
      self->committerPosted_ = false;
    }
    return BackgroundWork::Completion([self, files = std::move(files), results = std::move(results)] {
      for (std::size_t i = 0; i < files.size(); ++i) {
        --self->finishing_;
        self->Committed(*files[i], results[i].first, results[i].second);
      }
      self->CommitWhenDue(self->ended_);
    });
  });
}

void DownloadJob::Committed(File& f, const std::string& error, const std::optional<FileStamp>& stamp) {
  if (!error.empty() || !stamp) {
    // The temporary stays; a later attempt hashes it again.
    f.offset = 0;
    f.hash.Reset();
    if (f.attemptsLeft-- > 0) {
      f.retry = true;
      std::lock_guard lock(mutex_);
      f.step = File::Step::Pending;
      f.stale = true;
      reserved_ -= f.reserved;
      f.reserved = 0;
      if (cancelled_) Unclaim(f);
      return;
    }
    std::lock_guard lock(mutex_);
    return MarkFailed(f, error.empty() ? "the verified file vanished from the cache" : error);
  }
  remote_.Cache().Record(f.record, *stamp);
  MarkDone(f);
}

void DownloadJob::AddressFailed(File& f, const std::string& why) {
  f.errors += (f.errors.empty() ? "" : "; ") + f.urls[f.url] + ": " + why;
  if (++f.url < f.urls.size()) return Requeue(f);  // the fallback address, in the same attempt
  f.url = 0;
  if (f.attemptsLeft-- > 0) {
    f.errors.clear();
    f.retry = true;  // Update queues it again in the next frame
    std::lock_guard lock(mutex_);
    f.step = File::Step::Pending;
    return;
  }
  f.CloseFd();
  std::lock_guard lock(mutex_);
  MarkFailed(f, f.errors);
}

void DownloadJob::Requeue(File& f) {
  std::lock_guard lock(mutex_);
  f.step = File::Step::Pending;
  pending_.push_front(&f);
}

void DownloadJob::Unclaim(File& f) {
  if (std::exchange(f.claimed, false)) remote_.Unclaim(f.record.fileName);
}

void DownloadJob::MarkDone(File& f) {
  {
    std::lock_guard lock(mutex_);
    f.step = File::Step::Done;
    reserved_ -= f.reserved;
    f.reserved = 0;
    Unclaim(f);
  }
  ++done_;
  doneBytes_ += f.record.fileSize;
}

void DownloadJob::MarkFailed(File& f, std::string error) {
  if (f.step == File::Step::Failed) return;
  f.step = File::Step::Failed;
  Unclaim(f);
  reserved_ -= f.reserved;
  f.reserved = 0;
  events_.push_back([this, &f, error = std::move(error)] {
    f.CloseFd();
    ++failed_;
    if (firstError_.empty()) firstError_ = f.record.fileName + ": " + error;
    if (op_->onError_) op_->onError_(DownloadErrorData{op_->packageName_, f.record.fileName, error});
  });
}

void DownloadJob::RunEvents() {
  std::vector<std::function<void()>> events;
  {
    std::lock_guard lock(mutex_);
    events.swap(events_);
  }
  for (auto& e : events) e();
}

void DownloadJob::Cancel() {
  if (ended_) return;
  std::vector<std::uint64_t> transfers;
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    for (auto& f : files_)
      if (f->transfer) transfers.push_back(std::exchange(f->transfer, 0));
  }
  // Not under the mutex: a worker may be waiting for it inside a callback that Cancel waits out.
  if (http_)
    for (auto id : transfers) http_->Cancel(id);
  for (auto& f : files_) {
    std::lock_guard lock(mutex_);
    if (f->step == File::Step::Transferring) f->CloseFd();
    // A file still finishing stays claimed until it is in: its commit goes on.
    if (f->step != File::Step::Finishing && f->step != File::Step::Preparing) Unclaim(*f);
  }
  ended_ = true;
  CommitWhenDue(true);  // what was verified goes in all the same
  if (!op_->IsDone()) op_->Fail("the download was cancelled");
}

void DownloadJob::Report() {
  std::uint64_t bytes = doneBytes_;
  {
    std::lock_guard lock(mutex_);
    for (auto& f : files_) {
      if (f->step == File::Step::Done) continue;
      // A file keeps the most it has counted: bytes thrown away for a retry, or a file that fails, never
      // take the number back.
      if (f->step == File::Step::Transferring || f->step == File::Step::Preparing || f->step == File::Step::Finishing)
        f->counted = std::max(f->counted, f->offset + f->written.load(std::memory_order_relaxed));
      bytes += std::min(f->counted, f->record.fileSize);
    }
  }
  op_->currentCount_ = done_;
  op_->currentBytes_ = static_cast<std::int64_t>(bytes);
  op_->SetProgress(op_->totalBytes_ > 0 ? static_cast<float>(static_cast<double>(bytes) / op_->totalBytes_) : 1.0f);
  if (static_cast<std::int64_t>(bytes) == reportedBytes_ && done_ == reportedCount_) return;
  reportedBytes_ = static_cast<std::int64_t>(bytes);
  reportedCount_ = done_;
  if (op_->onProgress_)
    op_->onProgress_(DownloadProgressData{op_->packageName_, op_->Progress(), op_->TotalDownloadCount(), done_,
                                          op_->totalBytes_, static_cast<std::int64_t>(bytes)});
}

}  // namespace platform::assets::detail
