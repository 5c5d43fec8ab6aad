/*
 * Tries a list of addresses one transfer at a time until one delivers the body, then passes a
 * single result to the completion. Next() clears what belongs to one attempt and starts a transfer
 * whose callbacks fill it in; the last callback either reports success or records the reason,
 * advances index_ and calls Next() again. Only index_ and errors_ carry over from one attempt to
 * the next.
 */
#include "platform/assets/HttpFetch.h"

#include <zlib.h>

#include <algorithm>
#include <utility>

#include "platform/engine/HttpClient.h"

namespace platform::assets::detail {

std::shared_ptr<HttpFetch> HttpFetch::Start(engine::HttpClient& http, FetchOptions options, Completion done) {
  auto& urls = options.urls;
  // Keeps the first of equal addresses in order. After an erase `i` stays, because the next
  // element has moved into its place: in {a, b, a, c} the second a goes at i = 2, and c is checked
  // at i = 2.
  for (std::size_t i = 1; i < urls.size();) {
    if (std::find(urls.begin(), urls.begin() + static_cast<std::ptrdiff_t>(i), urls[i]) != urls.begin() + static_cast<std::ptrdiff_t>(i))
      urls.erase(urls.begin() + static_cast<std::ptrdiff_t>(i));
    else
      ++i;
  }
  auto fetch = std::make_shared<HttpFetch>(http, std::move(options), std::move(done));
  // Next() calls shared_from_this(), so it can run only once the shared pointer exists, not from
  // the constructor. With no addresses the completion runs before Start() returns.
  fetch->Next();
  return fetch;
}

HttpFetch::HttpFetch(engine::HttpClient& http, FetchOptions options, Completion done)
    : http_(http), options_(std::move(options)), done_(std::move(done)) {}

HttpFetch::~HttpFetch() { Cancel(); }

void HttpFetch::Cancel() {
  done_ = nullptr;
  // 0 means that no transfer is known, so a repeated Cancel() does not reach the client.
  if (transfer_) http_.Cancel(std::exchange(transfer_, 0));
}

void HttpFetch::Next() {
  if (index_ >= options_.urls.size()) {
    FetchResult result;
    result.url = options_.urls.empty() ? std::string() : options_.urls.back();
    result.error = options_.urls.empty() ? "no address to fetch from" : errors_;
    if (auto done = std::move(done_)) done(result);
    return;
  }
  body_.clear();
  received_ = 0;
  sinkFailed_ = false;
  hash_.Reset();
  crc_ = 0;
  status_ = 0;
  tooLong_ = false;
  engine::HttpTransfer t;
  t.url = options_.urls[index_];
  t.headers = options_.headers;
  t.connectTimeout = options_.timeoutSeconds;
  if (options_.wholeTransferTimeout) {
    t.timeout = options_.timeoutSeconds;
  } else {
    // Gives up when the rate stays under one byte per second for timeoutSeconds, however long the
    // whole body takes.
    t.lowSpeedLimit = 1;
    t.lowSpeedTime = options_.timeoutSeconds;
  }
  // The callbacks hold the fetch alive until the transfer ends; Cancel waits for the worker to let go.
  auto self = shared_from_this();
  t.onHeaders = [this](const engine::HttpResponseHead& head) {
    status_ = head.status;
    if (head.status != 200) return false;  // an error page is no file
    // A length that is absent or zero passes here; the count in onData then enforces the limit.
    if (head.contentLength > 0 && static_cast<std::uint64_t>(head.contentLength) > options_.maxBytes) {
      tooLong_ = true;
      return false;
    }
    return true;
  };
  t.onData = [this](std::span<const std::byte> bytes) {
    if (received_ + bytes.size() > options_.maxBytes) {
      tooLong_ = true;
      return false;
    }
    // received_ is advanced only afterwards, so here it is still the offset of this chunk.
    if (!options_.sink) body_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    else if (!options_.sink(received_, bytes)) return !(sinkFailed_ = true);
    received_ += bytes.size();
    if (options_.hash) {
      hash_.Update(bytes);
      crc_ = static_cast<std::uint32_t>(
          crc32(crc_, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    }
    return true;
  };
  t.onComplete = [this, self](const engine::HttpCompletion& c) {
    transfer_ = 0;
    const std::string& url = options_.urls[index_];
    std::string why;
    // The fetch's own reasons come first: refusing data in a callback also ends the transfer with
    // an error, which would hide them.
    if (tooLong_) {
      why = "the body is longer than the " + std::to_string(options_.maxBytes) + " bytes expected";
    } else if (sinkFailed_) {
      why = "its bytes could not be kept";
    } else if (c.status != 0 && c.status != 200) {
      why = "HTTP " + std::to_string(c.status) + (c.reason.empty() ? "" : " " + c.reason);
    } else if (c.curlCode != 0) {
      why = c.error.empty() ? "transfer error " + std::to_string(c.curlCode) : c.error;
    }
    if (why.empty()) {
      FetchResult result;
      result.ok = true;
      result.body = std::move(body_);
      if (options_.hash) result.hash = hash_.FinalHex();
      result.crc = crc_;
      result.url = url;
      // Moved out before the call, so a completion that calls Cancel() does not destroy the
      // function it is running in.
      if (auto done = std::move(done_)) done(result);
      return;
    }
    errors_ += (errors_.empty() ? "" : "; ") + url + ": " + why;
    ++index_;
    Next();
  };
  transfer_ = http_.Start(std::move(t));
}

}  // namespace platform::assets::detail
