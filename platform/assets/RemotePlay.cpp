#include "platform/assets/RemotePlay.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <set>

#include "platform/assets/DownloadJob.h"
#include "platform/assets/PackageCore.h"
#include "platform/engine/AssetBundle.h"
#include "platform/engine/Engine.h"
#include "platform/engine/HttpClient.h"

namespace platform::assets::detail {

namespace {

constexpr std::uint64_t kSmallFileLimit = 64 * 1024;
constexpr std::uint64_t kManifestLimit = std::uint64_t{256} << 20;
// About 2,000 records, read in a millisecond or two.
constexpr std::uintmax_t kRecordReadInFrame = 256 * 1024;

// The class library's time ticks (100 ns since 0001-01-01): only to make each version request unique for
// the caches between here and the server.
std::string TimeTicks() {
  auto since1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  return std::to_string(since1970 / 100 + 621355968000000000LL);
}

std::optional<std::string> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A manifest is used only when its bytes match the hash file and it is the package and version asked for.
// `parse` reads it once its hash has matched.
std::shared_ptr<const CompactManifest> CheckManifest(
    const std::function<std::shared_ptr<const CompactManifest>(std::string&)>& parse, const std::string& hash,
    const std::string& expectedHash, const std::string& package, const std::string& version, const std::string& where,
    std::string& error) {
  if (hash != expectedHash) {
    error = "the manifest " + where + " does not match its hash file (SHA-256 " + hash + ", the hash file says " +
            expectedHash + "); it is refused";
    return nullptr;
  }
  auto m = parse(error);
  if (!m) {
    error = "the manifest " + where + " is refused: " + error;
    return nullptr;
  }
  if (m->PackageName() != package || m->PackageVersion() != version) {
    error = "the manifest " + where + " is for " + std::string(m->PackageName()) + " " + std::string(m->PackageVersion()) +
            ", not " + package + " " + version + "; it is refused";
    return nullptr;
  }
  return m;
}


}  // namespace

std::unique_ptr<RemotePlay> RemotePlay::Host(PackageCore& core, FileSystemParameters cache,
                                             std::filesystem::path cacheRoot) {
  auto r = std::unique_ptr<RemotePlay>(new RemotePlay(core, PlayMode::Host, std::move(cache), std::move(cacheRoot), {}));
  // A short record is read in the frame; a long one (tens of thousands of files) would hold the frame up,
  // so it is read on a worker and nothing uses the cache until it is in.
  std::error_code ec;
  const auto recordBytes = std::filesystem::file_size(r->cache_.Root() / "verified.list", ec);
  if (ec || recordBytes <= kRecordReadInFrame) {
    r->cache_.Open();
  } else {
    r->opening_ = true;
    r->work_.Post([p = r.get()] {
      p->cache_.Open();
      return BackgroundWork::Completion([p] { p->opening_ = false; });
    });
  }
  if (core.builtinManifest)
    for (std::uint32_t i = 0; i < core.builtinManifest->BundleCount(); ++i)
      r->builtinByHash_.emplace(core.builtinManifest->BundleAt(i).fileHash, i);
  return r;
}

std::unique_ptr<RemotePlay> RemotePlay::Web(PackageCore& core, FileSystemParameters web, std::string webRoot) {
  return std::unique_ptr<RemotePlay>(new RemotePlay(core, PlayMode::Web, std::move(web), {}, std::move(webRoot)));
}

RemotePlay::RemotePlay(PackageCore& core, PlayMode mode, FileSystemParameters parameters,
                       std::filesystem::path cacheRoot, std::string webRoot)
    : core_(core), engine_(&engine::Engine::Current()), mode_(mode), parameters_(std::move(parameters)),
      webRoot_(std::move(webRoot)), cache_(std::move(cacheRoot)) {}

RemotePlay::~RemotePlay() {
  // After the engine has ended (the process's end), its client has dropped every transfer already.
  bool live = engine::Engine::TryCurrent() == engine_;
  for (auto& d : downloads_) live ? d->Cancel() : d->Detach();
  for (auto& f : fetches_) live ? f->Cancel() : f->Detach();
}

engine::HttpClient& RemotePlay::Http() const { return engine_->Http(); }

void RemotePlay::Update() {
  work_.Drain();
  auto deferred = std::move(deferred_);
  deferred_.clear();
  for (auto& d : deferred) d();
  std::erase_if(fetches_, [](const auto& f) { return f->Ended(); });
  for (auto& d : downloads_) d->Update();
  std::erase_if(downloads_, [](const auto& d) { return d->Ended(); });
}

std::vector<std::string> RemotePlay::Addresses(const std::string& fileName) const {
  if (mode_ == PlayMode::Web) return {webRoot_ + "/" + fileName};
  auto& remote = parameters_.remoteServices;
  if (!remote) return {};
  return {remote->GetRemoteMainURL(fileName), remote->GetRemoteFallbackURL(fileName)};
}

HttpFetch::Completion RemotePlay::Later(std::function<void(FetchResult&)> then) {
  // Completions reach callers in the asset phase, as every operation's do.
  return [this, then = std::move(then)](FetchResult& result) {
    deferred_.push_back([then, result = std::move(result)]() mutable { then(result); });
  };
}

FetchOptions RemotePlay::Options(const std::string& fileName, int timeoutSeconds, std::uint64_t maxBytes) const {
  FetchOptions o;
  o.urls = Addresses(fileName);
  if (mode_ == PlayMode::Web && parameters_.disableWebCache) o.headers = {"Cache-Control: no-cache", "Pragma: no-cache"};
  o.timeoutSeconds = timeoutSeconds;
  o.maxBytes = maxBytes;
  return o;
}

void RemotePlay::RequestVersion(const std::shared_ptr<RequestPackageVersionOperation>& op, bool appendTimeTicks,
                                int timeoutSeconds) {
  std::string name = PackageManifest::VersionFileName(core_.Name());
  FetchOptions o = Options(name, timeoutSeconds, kSmallFileLimit);
  // One tick for both addresses: the same root twice stays one address, asked for once.
  if (appendTimeTicks)
    for (const std::string ticks = "?t=" + TimeTicks(); auto& u : o.urls) u += ticks;
  fetches_.push_back(HttpFetch::Start(Http(), std::move(o), Later([op, name](FetchResult& r) {
    if (!r.ok) return op->Fail("cannot fetch the version file " + name + ": " + r.error);
    auto version = PackageManifest::ParseVersionFile(r.body);
    if (!version)
      return op->Fail("the version file " + r.url + " does not name a plain version: '" +
                      PackageManifest::TrimmedVersionText(r.body).substr(0, 64) + "'");
    op->SetPackageVersion(*version);
    op->Succeed();
  })));
}

void RemotePlay::UpdateManifest(const std::shared_ptr<UpdatePackageManifestOperation>& op, std::string version,
                                int timeoutSeconds) {
  if (version.empty()) return op->Fail("no package version given (request the package version first)");
  if (!IsPlainFileName(version)) return op->Fail("the package version '" + version + "' is not a plain name");
  if (updating_) return op->Fail("a manifest update of the package '" + core_.Name() + "' is under way");
  if (core_.manifest && core_.manifest->PackageVersion() == version && remoteManifest_) return op->Succeed();
  updating_ = true;
  cleanUpsAtUpdate_ = cleanUps_;
  if (mode_ == PlayMode::Web) return FetchManifest(op, version, timeoutSeconds);
  // A whole cached manifest of that version serves without the network.
  auto manifestPath = cache_.ManifestPath(core_.Name(), version);
  auto hashPath = cache_.ManifestHashPath(core_.Name(), version);
  // Without a hash file (a first start of this version) there is nothing to look at off the main thread.
  if (std::error_code ec; !std::filesystem::exists(hashPath, ec)) return FetchManifest(op, version, timeoutSeconds);
  work_.Post([this, op, version, timeoutSeconds, manifestPath, hashPath, package = core_.Name()] {
    std::shared_ptr<const CompactManifest> m;
    auto hashText = ReadFile(hashPath);
    auto expected = hashText ? PackageManifest::ParseHashFile(*hashText) : std::nullopt;
    Sha256 hash;
    std::string error;
    // Hashed and read at the same time, each in chunks, so the text is never held whole; what was read
    // counts only once the hash has matched.
    if (expected) {
      std::string parseError;
      auto parsing = std::async(std::launch::async, [&] {
        return CompactManifest::ParseFile(manifestPath, kManifestLimit, parseError);
      });
      const bool hashed = HashFilePrefix(manifestPath, std::nullopt, hash);
      auto parsed = parsing.get();
      auto parse = [&](std::string& e) {
        e = parseError;
        return parsed;
      };
      if (hashed) m = CheckManifest(parse, hash.FinalHex(), *expected, package, version, "in the cache", error);
    }
    if (m) {
      CompareAndActivate(op, std::move(m), nullptr);
      return BackgroundWork::Completion();
    }
    return BackgroundWork::Completion([this, op, version, timeoutSeconds] { FetchManifest(op, version, timeoutSeconds); });
  });
}

// The manifest's bytes on their way into the cache: written to a temporary beside the manifest as they
// arrive (on the transfer's worker), so that the text is never held in memory, then read from there. The
// temporary is this process's own: another process fetching the same manifest writes one of its own.
struct RemotePlay::ManifestFile {
  std::filesystem::path temp;
  int fd = -1;
  std::string error;
  ~ManifestFile() {
    if (fd >= 0) ::close(fd);
  }
  bool Write(std::uint64_t offset, std::span<const std::byte> bytes) {
    if (fd < 0) {
      if (error = CacheFileSystem::MakeFolder(temp.parent_path()); !error.empty()) return false;
      fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) return error = "cannot write '" + temp.string() + "': " + std::strerror(errno), false;
    }
    // The next address starts the body over.
    if (offset == 0 && ::ftruncate(fd, 0) != 0) return error = "cannot write '" + temp.string() + "'", false;
    for (std::size_t done = 0; done < bytes.size();) {
      ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return error = "cannot write '" + temp.string() + "': " + std::strerror(errno), false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Any thread: the temporary goes, whatever became of it.
  void Discard() {
    if (fd >= 0) ::close(std::exchange(fd, -1));
    if (!temp.empty()) ::unlink(temp.c_str());
  }
};

void RemotePlay::FetchManifest(const std::shared_ptr<UpdatePackageManifestOperation>& op, const std::string& version,
                               int timeoutSeconds) {
  std::string package = core_.Name();
  std::string hashName = PackageManifest::ManifestHashFileName(package, version);
  std::string manifestName = PackageManifest::ManifestFileName(package, version);
  const bool store = mode_ == PlayMode::Host;
  const auto manifestPath = store ? cache_.ManifestPath(package, version) : std::filesystem::path();
  const auto hashPath = store ? cache_.ManifestHashPath(package, version) : std::filesystem::path();
  if (store && (manifestPath.empty() || hashPath.empty())) {
    updating_ = false;
    return op->Fail("the manifest " + manifestName + " has no place in the cache");
  }
  // The hash file and the manifest are fetched at once; the manifest is judged once both have arrived.
  struct Pending {
    std::optional<FetchResult> hash, manifest;
    bool ended = false;
  };
  auto pending = std::make_shared<Pending>();
  auto file = std::make_shared<ManifestFile>();
  if (store) file->temp = CacheFileSystem::OwnTemp(manifestPath, ".part");
  auto fail = [this, op, file](std::string error) {
    updating_ = false;
    if (!file->temp.empty()) work_.Post([file] {
      file->Discard();
      return BackgroundWork::Completion();
    });
    op->Fail(std::move(error));
  };
  auto judge = [=, this] {
    if (pending->ended || !pending->hash || !pending->manifest) return;
    pending->ended = true;
    FetchResult& h = *pending->hash;
    FetchResult& r = *pending->manifest;
    if (!h.ok) return fail("cannot fetch the manifest's hash file " + hashName + ": " + h.error);
    auto expected = PackageManifest::ParseHashFile(h.body);
    if (!expected) return fail("the manifest's hash file " + h.url + " does not start with a SHA-256 in hex");
    if (!r.ok) return fail("cannot fetch the manifest " + manifestName + ": " + (file->error.empty() ? r.error : file->error));
    work_.Post([=, this, text = std::move(r.body), hash = r.hash, url = r.url, hashText = std::move(h.body)] {
      std::string error;
      auto parse = [&](std::string& e) {
        return store ? CompactManifest::ParseFile(file->temp, kManifestLimit, e) : CompactManifest::Parse(text, e);
      };
      auto parsed = CheckManifest(parse, hash, *expected, package, version, url, error);
      if (!parsed) file->Discard();
      if (parsed && store) {
        // Stored while the files are compared with the cache: the manifest first, its hash file last, so
        // that a cached pair is whole once both are in.
        CompareAndActivate(op, std::move(parsed), [=] {
          std::string stored = CacheFileSystem::FlushAndRename(std::exchange(file->fd, -1), file->temp, manifestPath);
          if (stored.empty()) stored = CacheFileSystem::WriteWhole(hashPath, hashText);
          if (!stored.empty()) file->Discard();
          return stored;
        });
        return BackgroundWork::Completion();
      }
      return BackgroundWork::Completion([=, this, parsed = std::move(parsed)]() mutable {
        if (parsed) return Activate(op, std::move(parsed), nullptr);
        updating_ = false;
        op->Fail(error);
      });
    });
  };
  fetches_.push_back(HttpFetch::Start(Http(), Options(hashName, timeoutSeconds, kSmallFileLimit), Later([=](FetchResult& h) {
    pending->hash = std::move(h);
    judge();
  })));
  FetchOptions m = Options(manifestName, timeoutSeconds, kManifestLimit);
  m.wholeTransferTimeout = false;
  m.hash = true;
  if (store) m.sink = [file](std::uint64_t offset, std::span<const std::byte> bytes) { return file->Write(offset, bytes); };
  fetches_.push_back(HttpFetch::Start(Http(), std::move(m), Later([=](FetchResult& r) {
    pending->manifest = std::move(r);
    judge();
  })));
}

// What comparing a manifest's files with the cache found, filled by shares on the workers.
struct RemotePlay::Comparison {
  std::shared_ptr<const CompactManifest> manifest;
  std::vector<std::uint8_t> atHand;  // by bundle
  std::vector<std::vector<DownloadFileInfo>> missing;  // by share: the files not at hand, in order
  std::shared_ptr<const std::vector<DownloadFileInfo>> missingList;  // all of them, once every share is in
  std::mutex mutex;                  // guards what follows
  std::vector<std::pair<std::uint32_t, FileStamp>> verified;  // hashed and found right
  std::string error;                 // a part's that failed (storing the manifest)
  std::uint32_t partsLeft = 0;
  // A part has ended; true for the last.
  bool PartEnded(std::string partError = {}) {
    std::lock_guard lock(mutex);
    if (error.empty()) error = std::move(partError);
    return --partsLeft == 0;
  }
};

void RemotePlay::CompareAndActivate(const std::shared_ptr<UpdatePackageManifestOperation>& op,
                                    std::shared_ptr<const CompactManifest> manifest, std::function<std::string()> store) {
  // Every file is compared with its record on the workers, in shares; those that are there with the right
  // size but not recorded (an earlier run ended before it recorded them, or they changed on disk) are hashed
  // once there too, and recorded. The manifest is stored in the cache beside them. The last part to end
  // makes the manifest the active one in the next frame.
  constexpr std::uint32_t kShares = 4;
  auto c = std::make_shared<Comparison>();
  c->manifest = std::move(manifest);
  c->partsLeft = kShares + (store ? 1 : 0);
  const std::uint32_t n = c->manifest->BundleCount();
  c->atHand.resize(n);
  c->missing.resize(kShares);
  // On the worker of the last part to end.
  auto activate = [this, op, c] {
    auto list = std::make_shared<std::vector<DownloadFileInfo>>();
    std::size_t count = 0;
    for (auto& share : c->missing) count += share.size();
    list->reserve(count);
    for (auto& share : c->missing) list->insert(list->end(), share.begin(), share.end());
    c->missing.clear();
    c->missingList = std::move(list);
    // What the shares verified, in memory too, and the lines they appended read past here, not in a frame:
    // a first start verifies every file.
    for (auto& [i, stamp] : c->verified) cache_.Record(c->manifest->BundleAt(i), stamp);
    cache_.Refresh();
    return BackgroundWork::Completion([this, op, c] { Activate(op, c->manifest, c.get()); });
  };
  if (store) work_.Post([c, store = std::move(store), activate] {
    return c->PartEnded(store()) ? activate() : BackgroundWork::Completion();
  });
  for (std::uint32_t share = 0; share < kShares; ++share) {
    const std::uint32_t begin = static_cast<std::uint32_t>(std::uint64_t{n} * share / kShares);
    const std::uint32_t end = static_cast<std::uint32_t>(std::uint64_t{n} * (share + 1) / kShares);
    work_.Post([this, c, share, begin, end, activate] {
      const CompactManifest& manifest = *c->manifest;
      std::vector<std::pair<std::uint32_t, FileStamp>> verified;
      const CacheFileSystem::BundleFolder folder(cache_);
      for (std::uint32_t i = begin; i < end; ++i) {
        const BundleView b = manifest.BundleAt(i);
        if (BuiltinCopy(b)) {
          c->atHand[i] = 1;
          continue;
        }
        FileStamp before;
        const auto state = cache_.CheckIn(folder, b, &before);
        if (state == CacheFileSystem::State::Cached) c->atHand[i] = 1;
        if (state != CacheFileSystem::State::Unverified) continue;
        const auto path = cache_.BundlePath(std::string(b.fileName));
        Sha256 hash;
        if (HashFilePrefix(path, std::nullopt, hash) && hash.FinalHex() == b.fileHash &&
            CacheFileSystem::Stamp(path) == before) {
          verified.emplace_back(i, before);
          c->atHand[i] = 1;
        }
      }
      auto& missing = c->missing[share];
      for (std::uint32_t i = begin; i < end; ++i) {
        if (c->atHand[i]) continue;
        const BundleView b = manifest.BundleAt(i);
        missing.push_back({b.bundleName, b.fileName, b.fileSize, b.fileHash});
      }
      std::vector<std::pair<BundleView, FileStamp>> records;
      for (auto& [i, stamp] : verified) records.emplace_back(manifest.BundleAt(i), stamp);
      cache_.AppendRecords(records);
      {
        std::lock_guard lock(c->mutex);
        c->verified.insert(c->verified.end(), verified.begin(), verified.end());
      }
      return c->PartEnded() ? activate() : BackgroundWork::Completion();
    });
  }
}

void RemotePlay::Activate(const std::shared_ptr<UpdatePackageManifestOperation>& op,
                          std::shared_ptr<const CompactManifest> manifest, Comparison* compared) {
  if (compared && !compared->error.empty()) {
    updating_ = false;
    return op->Fail(compared->error);
  }
  // Loaded bundles are known by their index in the manifest they came from.
  for (auto& [index, b] : core_.Bundles().Kept()) {
    if (b.holds > 0 || b.state == LoadedBundle::State::Loading) {
      updating_ = false;
      return op->Fail("the package '" + core_.Name() +
                      "' has bundles in use; release its handles before its manifest is updated");
    }
  }
  core_.UnloadAllUnused(1);
  core_.manifest = manifest;
  core_.Bundles() = LoadedBundles(manifest->BundleCount());
  atHand_.clear();
  missing_.reset();
  remoteManifest_ = true;
  updating_ = false;
  if (!compared) return op->Succeed();
  // What was at hand counts for the downloader unless a clean-up of the cache ran meanwhile.
  if (cleanUpsAtUpdate_ == cleanUps_) {
    atHand_ = std::move(compared->atHand);
    missing_ = std::move(compared->missingList);
    atHandChanges_ = cache_.Changes();
  }
  op->Succeed();
}

std::optional<BundleView> RemotePlay::BuiltinCopy(const BundleView& bundle) const {
  auto it = builtinByHash_.find(bundle.fileHash);
  if (it == builtinByHash_.end()) return std::nullopt;
  BundleView b = core_.builtinManifest->BundleAt(it->second);
  if (b.fileSize != bundle.fileSize || b.encrypted != bundle.encrypted) return std::nullopt;
  return b;
}

std::shared_ptr<const std::vector<DownloadFileInfo>> RemotePlay::MissingFiles() {
  if (mode_ != PlayMode::Host || !core_.manifest) return std::make_shared<const std::vector<DownloadFileInfo>>();
  cache_.Refresh();  // what other processes brought in since
  const CompactManifest& m = *core_.manifest;
  // What was at hand when the manifest came in was checked against the disk then, off the main thread, and
  // the list of the rest made there; while the cache's record is as it was then, that list holds.
  const bool fresh = atHand_.size() == m.BundleCount() && cache_.Changes() == atHandChanges_;
  if (fresh && missing_) return missing_;
  auto files = std::make_shared<std::vector<DownloadFileInfo>>();
  files->reserve(m.BundleCount() - static_cast<std::size_t>(std::count(atHand_.begin(), atHand_.end(), 1)));
  for (std::uint32_t i = 0; i < m.BundleCount(); ++i) {
    if (i < atHand_.size() && atHand_[i]) continue;
    const BundleView b = m.BundleAt(i);
    if (!fresh && (BuiltinCopy(b) || cache_.IsCached(b))) continue;
    files->push_back({b.bundleName, b.fileName, b.fileSize, b.fileHash});
  }
  return files;
}

bool RemotePlay::Claim(const std::string& fileName) {
  std::lock_guard lock(claimsMutex_);
  return claims_.insert(fileName).second;
}

void RemotePlay::Unclaim(const std::string& fileName) {
  std::lock_guard lock(claimsMutex_);
  claims_.erase(fileName);
}

void RemotePlay::BeginDownload(const std::shared_ptr<ResourceDownloaderOperation>& op) {
  downloads_.push_back(std::make_shared<DownloadJob>(*this, op));
  downloads_.back()->Begin();
}

void RemotePlay::CancelDownload(ResourceDownloaderOperation& op) {
  for (auto& d : downloads_)
    if (d->Operation() == &op) d->Cancel();
}

RemotePlay::Source RemotePlay::Locate(std::uint32_t index) {
  const BundleView record = core_.manifest->BundleAt(index);
  if (auto builtin = BuiltinCopy(record))
    return {core_.root / builtin->fileName, core_.fileSystem.decryptionServices.get(), {}};
  // A file there that the record does not vouch for may have been brought in by another process since.
  bool cached = cache_.IsCached(record);
  if (!cached && cache_.Check(record) == CacheFileSystem::State::Unverified) {
    cache_.Refresh();
    cached = cache_.IsCached(record);
  }
  if (cached)
    return {cache_.BundlePath(std::string(record.fileName)), parameters_.decryptionServices.get(), {}};
  return {{}, nullptr,
          "the bundle '" + std::string(record.bundleName) + "' (" + std::string(record.fileName) +
              ") is not in the cache; run the package's resource downloader first"};
}

std::shared_ptr<WebBundleLoad> RemotePlay::LoadWebBundle(std::uint32_t index) {
  auto load = std::make_shared<WebBundleLoad>();
  BundleRecord record = core_.manifest->Record(index);
  FetchOptions o = Options(record.fileName, 60, record.fileSize);
  o.wholeTransferTimeout = false;
  o.hash = true;
  auto decryption = parameters_.webDecryptionServices;
  load->fetch = HttpFetch::Start(Http(), std::move(o), Later([load, record, decryption](FetchResult& r) {
    load->done = true;
    load->fetch.reset();
    std::string what = "the bundle '" + record.bundleName + "' ";
    if (!r.ok) {
      load->error = what + "could not be fetched: " + r.error;
    } else if (r.body.size() != record.fileSize || r.hash != record.fileHash) {
      load->error = what + "from " + r.url + " does not match the manifest (" + std::to_string(r.body.size()) +
                    " bytes, SHA-256 " + r.hash + ")";
    } else {
      std::vector<std::uint8_t> bytes(r.body.begin(), r.body.end());
      r.body.clear();
      if (record.encrypted && !decryption) {
        load->error = what + "is enciphered and web play has no decryption service";
      } else if (record.encrypted) {
        load->bundle = decryption->LoadFromMemory(WebDecryptFileInfo{record.bundleName, record.fileCRC, std::move(bytes)});
        if (!load->bundle) load->error = what + "could not be deciphered";
      } else if (r.crc != record.fileCRC) {
        load->error = what + "is refused: CRC mismatch (expected " + std::to_string(record.fileCRC) + ", got " +
                      std::to_string(r.crc) + ")";
      } else {
        // Its CRC was checked while the bytes arrived, off the main thread.
        std::string error;
        load->bundle = engine::AssetBundle::LoadFromMemory(std::move(bytes), std::nullopt, &error);
        if (!load->bundle) load->error = what + "is refused: " + error;
      }
    }
  }));
  fetches_.push_back(load->fetch);
  return load;
}

void RemotePlay::ClearCache(const std::shared_ptr<ClearCacheFilesOperation>& op, ClearCacheMode mode) {
  if (mode_ != PlayMode::Host) return op->Succeed();  // web play keeps nothing
  bool bundles = mode == ClearCacheMode::ClearAllBundleFiles || mode == ClearCacheMode::ClearUnusedBundleFiles;
  bool all = mode == ClearCacheMode::ClearAllBundleFiles || mode == ClearCacheMode::ClearAllManifestFiles;
  if (!all && !core_.manifest) return op->Succeed();  // nothing tells what is unused
  if (bundles) {
    atHand_.clear();
    missing_.reset();
    ++cleanUps_;
  }
  std::vector<std::filesystem::path> folders;
  if (bundles) folders = {cache_.Root() / "BundleFiles", cache_.DownloadFolder()};
  else folders = {cache_.Root() / "ManifestFiles"};
  auto manifest = all ? nullptr : core_.manifest;
  // A large manifest names tens of thousands of files: the folders are scanned and the records to drop found
  // on the worker, and the main thread only drops those.
  work_.Post([this, op, folders, manifest, bundles, package = core_.Name()] {
    // What the active manifest uses stays, its downloads under way included: its files and their
    // temporaries are found by the manifest's own look-up, its manifest files by name.
    std::set<std::string, std::less<>> manifestFiles;
    if (manifest && !bundles) {
      manifestFiles.insert(PackageManifest::ManifestFileName(package, std::string(manifest->PackageVersion())));
      manifestFiles.insert(PackageManifest::ManifestHashFileName(package, std::string(manifest->PackageVersion())));
    }
    auto isBundleFile = [&](std::string_view name) { return manifest && manifest->FindFile(name).has_value(); };
    auto isTemp = [&](std::string_view name) {
      // <file name>.<SHA-256>.part
      constexpr std::size_t kTail = 1 + 64 + 5;
      if (!manifest || name.size() <= kTail) return false;
      auto i = manifest->FindFile(name.substr(0, name.size() - kTail));
      return i && CacheFileSystem::TempName(manifest->BundleAt(*i)) == name;
    };
    auto keep = [&](std::size_t folder, std::string_view name) {
      if (!bundles) return manifestFiles.contains(name);
      return folder == 0 ? isBundleFile(name) : isTemp(name);
    };
    std::string error;
    // Files leave, and the record is rewritten from what it says now, under the lock, so that nothing
    // another process brings in and records meanwhile is lost. The record is read and rewritten while the
    // folders are scanned: a record dropped before its file goes only makes that file one to clean up again.
    CacheFileSystem::Lock lock(cache_.Root());
    auto rewritten = std::async(std::launch::async, [&] { return bundles ? cache_.RewriteKeeping(isBundleFile) : ""; });
    for (std::size_t f = 0; f < folders.size(); ++f) {
      const bool downloads = bundles && f == 1;
      // Read with the system's own calls: a path is made only for a file that goes.
      DIR* dir = ::opendir(folders[f].c_str());
      if (!dir) continue;
      while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        const bool kept = keep(f, name);
        std::string failed;
        if (downloads) {
          // A temporary that a downloader holds stays, and a kept one with bytes stays for its resume; an empty
          // one is of no use to anyone.
          failed = CacheFileSystem::RemoveIdleTemp(folders[f] / name, kept);
        } else if (!kept) {
          const auto path = folders[f] / name;
          std::error_code rm;
          if (!std::filesystem::remove(path, rm) && rm) failed = "cannot remove '" + path.string() + "': " + rm.message();
        }
        if (error.empty()) error = std::move(failed);
      }
      ::closedir(dir);
    }
    if (std::string rewriteError = rewritten.get(); error.empty()) error = std::move(rewriteError);
    std::vector<std::string> unkept;
    if (bundles) unkept = cache_.Unkept(isBundleFile);
    return BackgroundWork::Completion([this, op, unkept = std::move(unkept), error] {
      if (!unkept.empty()) {
        const std::set<std::string_view> drop(unkept.begin(), unkept.end());
        cache_.KeepOnly([&](std::string_view name) { return !drop.contains(name); });
      }
      if (error.empty()) op->Succeed();
      else op->Fail(error);
    });
  });
}

}  // namespace platform::assets::detail
