// Fetches a small file of the package (version file, hash file, manifest, a web-play bundle) into memory:
// its main address first, then its fallback. A body longer than `maxBytes` is cut off and fails. The
// completion runs on the main thread; nothing runs after Cancel().
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/assets/Sha256.h"

namespace platform::engine {
class HttpClient;
}

namespace platform::assets::detail {

struct FetchOptions {
  std::vector<std::string> urls;  // tried in order; a repeated address is tried once
  std::vector<std::string> headers;
  int timeoutSeconds = 60;
  // Whole-transfer limit (small files) or, when false, seconds without a byte (a large body on a slow link).
  bool wholeTransferTimeout = true;
  std::uint64_t maxBytes = 1 << 20;
  bool hash = false;  // SHA-256 and CRC32 while the bytes arrive (on the transfer's worker)
  // When set, the body goes here as it arrives (on the transfer's worker), not into FetchResult::body:
  // `offset` is where the bytes lie in the body, 0 again when the next address starts over. false stops
  // the transfer, which then fails.
  std::function<bool(std::uint64_t offset, std::span<const std::byte> bytes)> sink;
};

struct FetchResult {
  bool ok = false;
  std::string body;
  std::string hash;   // with FetchOptions::hash
  std::uint32_t crc = 0;
  std::string url;    // the address that answered (or the last one tried)
  std::string error;  // names every address tried and why it failed
};

class HttpFetch : public std::enable_shared_from_this<HttpFetch> {
 public:
  using Completion = std::function<void(FetchResult&)>;

  // Starts at once. Main thread.
  static std::shared_ptr<HttpFetch> Start(engine::HttpClient& http, FetchOptions options, Completion done);
  ~HttpFetch();
  void Cancel();
  // Forgets the transfer without touching the client (which has ended).
  void Detach() noexcept {
    done_ = nullptr;
    transfer_ = 0;
  }
  // The completion has run, or the fetch was cancelled.
  bool Ended() const noexcept { return !done_; }

  HttpFetch(engine::HttpClient& http, FetchOptions options, Completion done);

 private:
  void Next();

  engine::HttpClient& http_;
  FetchOptions options_;
  Completion done_;
  std::size_t index_ = 0;
  std::uint64_t transfer_ = 0;
  std::string errors_;
  // Written by the transfer's worker, read on the main thread after its completion.
  std::string body_;
  std::uint64_t received_ = 0;
  bool sinkFailed_ = false;
  Sha256 hash_;
  std::uint32_t crc_ = 0;
  long status_ = 0;
  bool tooLong_ = false;
};

}  // namespace platform::assets::detail
